// QR Code and Micro QR finder patterns: the concentric squares (dark 7 x 7,
// light 5 x 5, dark 3 x 3 modules) whose every line through the centre
// crosses runs in the ratio 1:1:3:1:1. Rows are scanned for that ratio on a
// locally thresholded image, each hit is confirmed across the column and the
// diagonals, and the confirmed patterns are grouped into QR symbols (three
// finders at the corners of a right angle) or taken as Micro QR symbols (one
// finder with its two timing tracks).
#pragma once

#include <cstdint>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/Geometry.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/detect/MatrixFinders.h"

// Threshold between ink and paper per square block, taken halfway between
// the darkest and the lightest pixel of the 3 x 3 blocks around it; a block
// without contrast around it counts as paper.
class bcrCLocalThreshold {
public:
    // BCR_OK, BCR_ERR_CANCELLED; throws std::bad_alloc.
    int32_t Build(const bcrCGreyImage& image, int32_t block);
    // The same over blocks of 16 pixels from their grey ranges, already
    // measured. BCR_OK; throws std::bad_alloc.
    int32_t Build(const bcrCBlockRanges& ranges);
    // (x, y) inside the image.
    int32_t At(int32_t x, int32_t y) const {
        if (shift_ >= 0) return values_[(y >> shift_) * columns_ + (x >> shift_)];
        return values_[(y / block_) * columns_ + x / block_];
    }
    // The thresholds of the blocks of row y, one per block; 0 for paper.
    const int16_t* RowValues(int32_t y) const {
        return &values_[static_cast<size_t>(y / block_) * columns_];
    }
    int32_t Block() const { return block_; }
    // The thresholds of all blocks row by row, Columns() a row; Shift() is
    // log2 of the block when it is a power of two, else -1.
    const int16_t* Values() const { return values_.data(); }
    int32_t Columns() const { return columns_; }
    int32_t Shift() const { return shift_; }

private:
    void FromRanges(int32_t block, int32_t columns, int32_t rows, const uint8_t* lo,
                    const uint8_t* hi);
    int32_t block_ = 16;
    int32_t shift_ = 4;  // log2 of the block when it is a power of two, else -1
    int32_t columns_ = 0;
    std::vector<int16_t> values_;
};

struct bcrQrFinderPattern {
    bcrPointF centre;      // pixel (i, j) covers [i, i+1) x [j, j+1)
    double module = 0;     // module size in pixels
    int32_t hits = 0;      // rows that found it
    bool darkCore = true;  // false: a light-on-dark symbol
};

// A symbol seen through its finders. Module coordinates (u, v) run from
// (0, 0) at the outer top-left corner to (n, n) at the bottom-right.
struct bcrQrSymbolGuess {
    bool micro = false;
    bool darkModules = true;
    int32_t dimension = 0;  // modules a side
    double module = 0;
    bcrPointF origin;     // image point of (0, 0)
    bcrPointF across;     // image step of one module in u
    bcrPointF down;       // image step of one module in v
    bcrPointF finder[3];  // top-left, top-right, bottom-left finder centres (Micro: [0])

    // Image point of module coordinates (u, v) by the affine map of the finders.
    bcrPointF Map(double u, double v) const {
        return {origin.x + u * across.x + v * down.x, origin.y + u * across.y + v * down.y};
    }
};

// Sets a QR guess's map from its three finder centres for `n` modules a side.
void PlaceQrGuess(bcrQrSymbolGuess& g, int32_t n);

// Finder patterns of `image`, rows scanned every `rowStep` rows. BCR_OK,
// BCR_ERR_CANCELLED; throws std::bad_alloc.
int32_t FindQrFinderPatterns(const bcrCGreyImage& image, const bcrCLocalThreshold& threshold,
                             int32_t rowStep, std::vector<bcrQrFinderPattern>& out);

// The patterns FindQrFinderPatterns finds every 2 rows, for finders whose
// core those rows cross at least twice (a module of 1.4 pixels and more):
// every 4th row is scanned first, and the rows near a hit whose column
// crosses a finder's runs too are scanned after. Far cheaper on a page of
// text. BCR_OK, BCR_ERR_CANCELLED; throws std::bad_alloc.
int32_t FindQrFinderPatternsSparse(const bcrCGreyImage& image, const bcrCLocalThreshold& threshold,
                                   std::vector<bcrQrFinderPattern>& out);

// QR symbols (finder triples whose timing tracks alternate and whose
// separators are light, each for at least the share `needed` of their
// modules), then Micro QR symbols from the finders left over. BCR_OK,
// BCR_ERR_CANCELLED; throws std::bad_alloc.
int32_t GuessQrSymbols(const bcrCGreyImage& image, const bcrCLocalThreshold& threshold,
                       const std::vector<bcrQrFinderPattern>& patterns, double needed,
                       std::vector<bcrQrSymbolGuess>& out);

// Both steps above on `image`: `threshold` is built over blocks of 16
// pixels (and kept for sampling), the finders are scanned every `rowStep`
// rows and grouped with the share `needed`. BCR_OK, BCR_ERR_CANCELLED;
// throws std::bad_alloc.
int32_t FindQrSymbols(const bcrCGreyImage& image, int32_t rowStep, double needed,
                      bcrCLocalThreshold& threshold, std::vector<bcrQrSymbolGuess>& out);

// The matrix finder for QR Code and Micro QR (see MatrixFinders.h).
int32_t FindQrCandidates(const bcrCGreyImage& image, const bcrCBlockRanges& blocks, int32_t level,
                         std::vector<bcrDetectedInfo>& out);
// The same measuring the blocks itself.
int32_t FindQrCandidates(const bcrCGreyImage& image, int32_t level,
                         std::vector<bcrDetectedInfo>& out);
