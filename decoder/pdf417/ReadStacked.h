// The stacked reader: a PDF417 symbol in an 'L' region image becomes a
// codeword matrix (rows averaged between row boundaries, or single scan lines
// voting per cell), which the PDF417 cipher corrects and decodes.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/ReaderBase.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/linear/EdgeProfile.h"
#include "decoder/pdf417/CipherPDF417.h"

// Pattern tests and the geometry of the symbol found in the working image.
class bcrCStackedLocator {
public:
    // 0 when the 9 edges (8 elements) are a codeword: its packed widths, its
    // cluster (0, 3, 6) and value; first by element widths, then by
    // edge-to-similar-edge distances. kNotThisKind otherwise. Sets confidence.
    int32_t DecodeCodeword(const int32_t* edges, uint32_t* pattern, int32_t* cluster,
                           int32_t* value);
    // The two forms alone (same outputs, 0 or kNotThisKind).
    int32_t DecodeByWidths(const int32_t* edges, uint32_t* pattern, int32_t* cluster,
                           int32_t* value);
    int32_t DecodeByDistances(const int32_t* edges, uint32_t* pattern, int32_t* cluster,
                              int32_t* value);
    // 0 when edges[0 .. 8] form the start pattern / edges[0 .. 9] the stop
    // pattern; sets moduleWidth and confidence. kNotThisKind otherwise.
    int32_t FindStart(const int32_t* edges);
    int32_t FindStop(const int32_t* edges);

    bool rotated = false;
    bool flipped = false;
    int32_t cropLeft = 0, cropRight = 0;
    int32_t moduleWidth = 0;  // 1/256 pixel
    int32_t confidence = 0;   // 1 .. 128 of the last pattern decoded
    int32_t startPosition = -1, stopPosition = -1;
    int32_t columns = 0, rows = 0;
    double rowPitch = 0;
    // Symbol corners in the working image, reading order: top-left,
    // top-right, bottom-right, bottom-left (x, y pairs).
    double corners[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

class bcrCReadStacked : public bcrCReaderBase {
public:
    bcrCReadStacked();
    ~bcrCReadStacked() override = default;

    // 0 decoded (record and corners set), kNotThisKind, negative errors.
    int32_t Read(ReadJob& job) override;

    // The steps, on the working image.
    int32_t CropToSymbol(const bcrCGreyImage& region, int32_t threshold, double module);
    int32_t FindRowBoundaries(std::vector<double>& boundaries);
    int32_t ExtractByRows();
    int32_t ExtractByScanLines(int32_t pass);

    // The extraction that gave the decoded matrix: 0 by rows, 1 and 2 the
    // scan-line passes 0 and 1; -1 before a decode.
    int32_t method = -1;

    bcrCStackedLocator locator;
    bcrCCodewordMatrix matrix;
    bcrCCipherPDF417 cipher;
    bcrCGreyImage work;
    bcrCEdgeProfile profile;

private:
    struct ScanLineIndicators;  // StackedScanLines.cpp

    int32_t ReadImage(ReadJob& job);
    int32_t DecodeCurrent(std::vector<uint8_t>& text);
    void FillIndicators(int32_t R, int32_t Q, int32_t c);
    int32_t ScanLineEdges(const uint8_t* row, int32_t n);
    // The steps of ExtractByScanLines: the start and stop patterns (which
    // also fix the orientation), the row indicators, the symbol parameters
    // they vote for (false when they do not settle them) and the codeword
    // columns read from one side. readAgain tells whether the other side may
    // still be read when this one fails.
    int32_t FindStartAndStop();
    int32_t ReadIndicators(ScanLineIndicators& indicators);
    bool DecideParameters(ScanLineIndicators& indicators);
    int32_t ReadColumns(const ScanLineIndicators& indicators, bool leftward, bool* readAgain);
    std::vector<int32_t> edges_;  // the last line's edges from a light-to-dark one on
};

// The reader factory registered for selector 1.
bcrCReaderBase* bcrNewReadStacked();
