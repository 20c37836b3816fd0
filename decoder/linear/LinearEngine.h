// The linear engine: finds the bar pattern in a region image, measures bars
// and spaces along one or more rows, fuses the rows into one consensus edge
// list and lets the 1D decoders try it.
//
// Bars run vertically in the region image: the scan direction is x. The
// reading direction (left to right or right to left) is found by the
// decoders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/detect/GreyImage.h"
#include "decoder/linear/DecoderBase1D.h"
#include "decoder/linear/EdgeProfile.h"

// The edges of one scanned row.
struct ScanLineEdges {
    int32_t row = 0;
    int32_t edgeCount = 0;
    std::vector<int32_t> positions;  // 1/256 pixel
    std::vector<uint8_t> polarities;
    std::vector<int32_t> strengths;
};

class bcrCLinearEngine {
public:
    static constexpr int32_t kDecoderCount = 7;
    static constexpr int32_t kMinRowEdges = 20;

    bcrCLinearEngine();
    ~bcrCLinearEngine();
    bcrCLinearEngine(const bcrCLinearEngine&) = delete;
    bcrCLinearEngine& operator=(const bcrCLinearEngine&) = delete;

    // Copies at most 256 codes; 0.
    int32_t SetAllowedCodes(const int32_t* codes, int32_t count);

    // Finds the bar pattern along x (module width x, grey threshold T):
    // 0 with the kept columns start..end (left offset = start, right margin =
    // width - end - 1), kNotThisKind when not found.
    int32_t CropToSymbol(const bcrCGreyImage& image, double moduleWidth, int32_t threshold,
                         bcrCGreyImage& cropped, int32_t* leftOffset, int32_t* rightMargin);
    // Vertical over horizontal activity of the central band: 0 with the ratio
    // (0 below 6 rows), kNotThisKind when too narrow, too little horizontal activity or a
    // ratio above 0.25.
    int32_t VerticalVariationRatio(const uint8_t* pixels, int32_t height, int32_t width,
                                   int32_t stride, double* ratio);
    // One averaged scan line over the central band.
    int32_t DecodeBandProfile(const uint8_t* pixels, int32_t height, int32_t width, int32_t stride,
                              int32_t threshold, int32_t* code, const char** name,
                              std::string* text);
    // One averaged scan line over the central band, its edges taken at the
    // extremes of the gradient (no threshold): for blur and uneven light.
    int32_t DecodeGradientProfile(const uint8_t* pixels, int32_t height, int32_t width,
                                  int32_t stride, int32_t* code, const char** name,
                                  std::string* text);
    // Several rows (3, 7, 15, 31), fused by CombineScanLines.
    int32_t DecodeScanLines(const uint8_t* pixels, int32_t height, int32_t width, int32_t stride,
                            int32_t* code, const char** name, std::string* text);
    // Majority fusion of the kept rows into the consensus edges: 0,
    // kNotThisKind, kNoScanLines.
    int32_t CombineScanLines();
    // Tries up to four start and end positions on an edge list.
    int32_t DecodeEdges(const int32_t* positions, int32_t count, const int32_t* strengths,
                        const uint8_t* polarities, int32_t* code, const char** name,
                        std::string* text);
    // Runs the allowed decoders (or only `onlyCode`) in their fixed order on
    // one edge list.
    int32_t TryDecoders(const int32_t* positions, int32_t count, const int32_t* strengths,
                        const uint8_t* polarities, int32_t* code, const char** name,
                        std::string* text, int32_t onlyCode = 0);
    // An EAN-13 or EAN-8 main symbol at either end of the edges first..last,
    // beside an add-on: 0 decoded, kNotThisKind for none, negative errors.
    int32_t DecodeEanBesideAddOn(const int32_t* positions, int32_t count, const int32_t* strengths,
                                 const uint8_t* polarities, int32_t first, int32_t last,
                                 int32_t* code, const char** name, std::string* text);

    int32_t reversed = 0;
    int32_t characterCount = 0;
    int32_t lineCount = 3;
    int32_t maximumLines = 31;
    int32_t passFlags = 3;  // bit 1: refinement passes of DecodeScanLines

    std::vector<ScanLineEdges> rowSlots;   // maximumLines slots
    std::vector<ScanLineEdges*> keptRows;  // rows with enough edges, by row index
    bcrCEdgeProfile edgeExtractor;
    // Code 39, Code 128, EAN-8, EAN-13, Industrial 2 of 5, Interleaved 2 of 5,
    // Codabar; null when memory ran out.
    std::unique_ptr<bcrCDecoderBase1D> decoders[kDecoderCount];
    int32_t allowedCodes[256] = {3, 4, 5, 6, 9, 8, 7};
    int32_t allowedCount = 7;

    // Consensus edges.
    std::vector<int32_t> consensusPositions;
    std::vector<uint8_t> consensusPolarities;
    std::vector<int32_t> consensusVotes;
    std::vector<int32_t> consensusStrengths;
    int32_t consensusCount = 0;

    std::vector<int32_t> scannedRows;
    double moduleWidth = 0;
    int32_t trimTries = 4;
    int32_t extentStartX = 0;  // symbol extent: x of the first and last edge used
    int32_t extentEndX = 0;
    int32_t extentTop = 0;
    int32_t extentBottom = 0;
    uint8_t smoothingWanted = 1;
    uint8_t localBinarisation = 0;
    uint8_t code128AppendFlag = 0;
    int32_t code128Fnc1Position = 0;

    // Option values.
    uint8_t code128FunctionBytes = 0;
    uint8_t code39FullAscii = 1;
    int32_t code39Check = 0;
    int32_t codabarCheckMode = 0;
    int32_t ind2of5CheckMode = 0;
    int32_t itfCheckMode = 0;

    uint8_t valid = 0;

private:
    int32_t ScanRows(const uint8_t* pixels, int32_t height, int32_t width, int32_t stride,
                     const std::vector<int32_t>& rows);
    void ResetExtent(int32_t width, int32_t height);
    bool Allowed(int32_t code) const;
    std::vector<int32_t> profile_;
    std::vector<int32_t> work_;
    std::vector<uint8_t> bytes_;
    std::vector<int32_t> widths_;
};

// Central band of rows used for a mean profile: all rows up to 16, else
// h/2 - k .. h/2 + k with k = 4 up to 64 rows and h >> 4 above.
void LinearCentralBand(int32_t height, int32_t* first, int32_t* last);
