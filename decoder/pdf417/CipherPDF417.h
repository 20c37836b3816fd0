// PDF417 codeword decoding: a codeword matrix (rows of left row indicator,
// data codewords, right row indicator) is checked, corrected over GF(929) and
// expanded by the text, byte and numeric compaction modes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bcr_types.h"
#include "decoder/ecc/ReedSolomon.h"

// The value of a codeword that could not be read.
constexpr int32_t BCR_PDF417_UNREAD = 929;

// rows x columns codewords (row indicators included), row-major, with a
// parallel confidence per cell (0 unknown).
struct bcrCCodewordMatrix {
    int32_t rows = 0;
    int32_t columns = 0;
    std::vector<int32_t> values;
    std::vector<int32_t> confidences;

    // All cells 929 with confidence 0; 0 or BCR_ERR_NO_MEMORY.
    int32_t Resize(int32_t r, int32_t c);
    int32_t& At(int32_t r, int32_t c) { return values[size_t(r) * columns + c]; }
    int32_t At(int32_t r, int32_t c) const { return values[size_t(r) * columns + c]; }
    int32_t& Confidence(int32_t r, int32_t c) { return confidences[size_t(r) * columns + c]; }
};

// Codeword value of a packed element-width pattern (eight 4-bit digits, first
// element on top) in cluster 0, 3 or 6; -1 when the pattern is not one.
int32_t bcrPdf417LookupWidths(int32_t cluster, uint32_t packed);
// Codeword value whose first six edge-to-similar-edge distances are the six
// packed digits (first in the top digit) in cluster 0, 3 or 6; -1 when none.
int32_t bcrPdf417LookupDistances(int32_t cluster, uint32_t packedSix);

class bcrCStackCipher {
public:
    virtual ~bcrCStackCipher() = default;
    // Slot 0: data to rows of signed element widths (bars positive).
    virtual int32_t Encode(const uint8_t* data, int32_t length,
                           std::vector<std::vector<int32_t>>& rows, int32_t* flags) = 0;
    // Slot 1: rows of signed element widths to the symbol's data.
    virtual int32_t DecodeRows(const std::vector<std::vector<int32_t>>& rows,
                               std::vector<uint8_t>& text) = 0;
};

class bcrCCipherPDF417 : public bcrCStackCipher {
public:
    bcrCCipherPDF417() = default;
    ~bcrCCipherPDF417() override = default;

    // 0 with the data in text; kNotThisKind (text empty); kMalformedByteRun
    // for a byte compaction 924 segment that is not a multiple of five
    // codewords; BCR_ERR_NO_MEMORY; BCR_ERR_CANCELLED; other negative codec
    // statuses passed up.
    int32_t DecodeMatrix(const bcrCCodewordMatrix& matrix, std::vector<uint8_t>& text);

    // Rows of 41 .. 273 signed element widths (n mod 8 = 1, start pattern
    // to stop pattern), 3 .. 90 rows of the same length; else kNotThisKind.
    int32_t DecodeRows(const std::vector<std::vector<int32_t>>& rows,
                       std::vector<uint8_t>& text) override;

    // Encodes the data in byte compaction (924 for a multiple of six bytes,
    // else 901) into rows of signed element widths, start pattern to stop
    // pattern. *flags (optional) gets 0. 0, BCR_ERR_INVALID_ARG,
    // kNotEncodable for too much data or a requested size it does not fit,
    // BCR_ERR_NO_MEMORY, BCR_ERR_CANCELLED.
    int32_t Encode(const uint8_t* data, int32_t length, std::vector<std::vector<int32_t>>& rows,
                   int32_t* flags) override;

    // Expands the corrected data codewords v[0 .. v[0]-1] (v[0] the length
    // descriptor). 0, kNotThisKind, kMalformedByteRun, BCR_ERR_NO_MEMORY.
    int32_t DecodeData(const int32_t* v, int32_t count, std::vector<uint8_t>& text);

    bool valid = true;
    int32_t errorsCorrected = 0;
    int32_t erasuresFilled = 0;
    bool byteModeSeen = false;
    // ECI designators of the last DecodeData, with the text offsets where
    // their data starts.
    std::vector<bcrEciMark> eci;
    std::unique_ptr<bcrCReedSolomon> codec;
    // Confidence mode: DecodeByConfidence with these (row-major, indicators
    // included, same shape as the matrix) instead of the erasure decoder.
    bool confidenceMode = false;
    std::vector<int32_t> confidenceMatrix;

    // Encoding settings.
    int32_t requestedLevel = -1;    // 0 .. 8, -1 automatic
    int32_t requestedRows = -1;     // 3 .. 90, -1 automatic
    int32_t requestedColumns = -1;  // 1 .. 30, -1 automatic
    double moduleWidth = 1, rowHeight = 3;

private:
    // Rows and columns for `needed` codewords: the requested ones, or the
    // most nearly square symbol; false when none fits (3 to 90 rows, 1 to 30
    // columns, at most 928 codewords).
    bool ChooseSize(int32_t needed, int32_t* rows, int32_t* columns) const;
    int32_t DecodeText(const int32_t* v, int32_t begin, int32_t end, std::vector<uint8_t>& text);
    int32_t DecodeBytes(const int32_t* v, int32_t begin, int32_t end, int32_t mode,
                        std::vector<uint8_t>& text);
    int32_t DecodeNumeric(const int32_t* v, int32_t begin, int32_t end, std::vector<uint8_t>& text);
};
