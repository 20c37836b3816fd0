// Data Matrix ECC 200: symbol sizes, module placement, interleaved
// Reed-Solomon blocks over GF(256) (field polynomial 0x12D) and the data
// encodation schemes (ASCII, C40, Text, X12, EDIFACT, Base 256).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/datamatrix/CipherDataMatrix.h"

class bcrCReedSolomon;

// One ECC 200 symbol size (ISO/IEC 16022 symbol attributes). Rectangles are
// listed with rows < columns. Everything else about a size follows from
// these values: mapping matrix = regions x region size; total codewords =
// mapping modules / 8; for 144 x 144 the last two of the ten blocks hold
// one data codeword fewer.
struct DMSymbolSize {
    int32_t rows;
    int32_t columns;
    int32_t regionsVertical;
    int32_t regionsHorizontal;
    int32_t regionRows;     // data modules per region, vertically
    int32_t regionColumns;  // data modules per region, horizontally
    int32_t blocks;         // interleaved Reed-Solomon blocks
    int32_t dataPerBlock;   // data codewords of a full block
    int32_t ecPerBlock;     // error-correction codewords per block
};

// The 24 square sizes in increasing order, the 6 rectangles of ISO/IEC
// 16022, then the 18 rectangles of the extension (ISO/IEC 21471), in the
// order of their version numbers 1 to 48.
constexpr int32_t kDMSymbolSizeCount = 48;
constexpr int32_t kDMFirstExtension = 30;  // index of 8 x 48
extern const DMSymbolSize kDMSymbolSizes[kDMSymbolSizeCount];

// The size with exactly these rows and columns, or null.
const DMSymbolSize* FindDMSymbolSize(int32_t rows, int32_t columns);

// Placement map values besides codeword bits (10 x codeword + bit).
constexpr int32_t BCR_DM_FIXED_LIGHT = 0;
constexpr int32_t BCR_DM_FIXED_DARK = 1;

// Builds the placement map of a mapping matrix of nrow x ncol modules with
// the ECC 200 placement (the eight-module shape, the four corner cases and
// the fixed bottom-right modules when the corner is left unfilled). Each
// entry is 10 x k + b for bit b (1 most significant, 8 least) of codeword k
// (counted from 1), or a fixed value. Returns the number of codewords placed,
// -4 for sizes below 6, -2 when memory runs out.
int32_t BuildDMPlacement(int32_t nrow, int32_t ncol, std::vector<int32_t>& map);

class bcrCCipherDMECC200 : public bcrCCipherDM {
public:
    // Starts with the tables of the 10 x 10 size; `valid` tells whether
    // that succeeded.
    bcrCCipherDMECC200();
    ~bcrCCipherDMECC200() override;

    int32_t Decode(const ModuleGrid& grid, std::vector<uint8_t>& text) override;
    // Size check and orientation: writes the upright grid and sets turns,
    // rows and columns. 0, 2 not an ECC 200 size or no finder, -2.
    int32_t SampleSymbol(const ModuleGrid& grid, ModuleGrid& symbol) override;
    // Decodes an upright grid of the size last set up (set up again when
    // the grid's size differs). 0, 2, -4 inconsistent tables, -2, -14.
    int32_t DecodeSymbol(const ModuleGrid& symbol, std::vector<uint8_t>& text) override;

    // Tables of one size (rows < columns for rectangles): 0, 2 for a size
    // ECC 200 does not have (clears `valid`), -2 out of memory.
    int32_t SetupSize(int32_t rowCount, int32_t columnCount);

    // Turns corrected data codewords into text; sets the structured-append,
    // FNC1 and macro results. 0 (the text may be empty), 2 for a stream that
    // is invalid or runs past the data, -2.
    int32_t DecodeData(const uint8_t* data, int32_t count, std::vector<uint8_t>& text);

    // Tables of the current size.
    int32_t regions = 0;
    int32_t mappingRows = 0;
    int32_t mappingColumns = 0;
    int32_t regionDataHeight = 0;
    int32_t regionDataWidth = 0;
    int32_t interleavedBlocks = 0;
    int32_t dataPerBlock = 0;
    int32_t ecPerBlock = 0;
    int32_t totalCodewords = 0;
    int32_t dataCodewords = 0;
    std::vector<int32_t> placement;  // mappingRows x mappingColumns, row-major
    std::unique_ptr<bcrCReedSolomon> codec;

private:
    // The structured-append and FNC1 results of DecodeData, as none.
    void ClearDataResults();
    int32_t DecodeStream(const uint8_t* data, int32_t count, std::vector<uint8_t>& text);
    // Macro header, structured append and FNC1 at the start of the data
    // codewords `d` (one FNC1 in second position is removed in place); *pos
    // moves past them. 0, or 2 for an invalid structured-append header.
    int32_t ReadStreamHeader(std::vector<uint8_t>& d, int32_t* pos, bool* macro,
                             std::vector<uint8_t>& text);
    int32_t CorrectCodewords(std::vector<int32_t>& codewords,
                             const std::vector<int32_t>& confidences);
    int32_t codecEc_ = 0;
};
