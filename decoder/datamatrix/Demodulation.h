// Module-grid demodulation: finds the module grid of an upright symbol image
// (dark modules, light margin) and samples one value per module.
//
//   bcrC2DDemodulation   grid by periodicity alone; serves any matrix symbol
//   bcrCDMDemodulation   Data Matrix structure first (solid L, clock tracks),
//                        which also gives the rotation and the exact size;
//                        falls back to periodicity when it is not there
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/datamatrix/ModuleGrid.h"
#include "decoder/detect/GreyImage.h"

class bcrC2DDemodulation {
public:
    bcrC2DDemodulation() = default;
    virtual ~bcrC2DDemodulation() = default;

    // 0 with the grid filled; 2 no grid found or a module centre outside the
    // image; -2 out of memory; -14 cancelled; errors of the threshold.
    virtual int32_t Demodulate(const bcrCGreyImage& image, ModuleGrid& grid);

    // 0 as found; 1 the image was turned a quarter counter-clockwise, 2 a half
    // turn, 3 a quarter clockwise.
    int32_t rotation = 0;
    double moduleSize = 0;  // pixels

    // Settings of one line search over a gradient profile.
    struct LineSearch {
        int32_t first = 1;          // first index searched
        int32_t end = 0;            // one past the last index searched
        int32_t thresholdEnd = -1;  // one past the last index of the largest value (-1: end)
        double nearFactor = 0.5;    // closer than this x pitch: skipped
        double farFactor = 1.8;     // farther: a line is inserted one pitch on
        bool relaxEnds = false;     // threshold / 3 near both ends
    };
    // Lines of one axis from its gradient profile: pitch from the spacing
    // histogram of the peaks, then the accepted sub-pixel line positions.
    // 0, 2 (no pitch or fewer than 5 lines), -2.
    static int32_t FindLines(const std::vector<int64_t>& g, const LineSearch& search,
                             std::vector<double>& lines, double* pitch);
    // Samples module (c, r) at (x[c], y[r]) bilinearly; value = threshold -
    // rounded grey. 0, 2 a point outside the image, -2, -4.
    static int32_t SampleGrid(const bcrCGreyImage& image, const std::vector<double>& xs,
                              const std::vector<double>& ys, int32_t threshold, ModuleGrid& grid);
    // Otsu threshold of the whole image's grey histogram; >= 0 or an error.
    static int32_t ImageThreshold(const bcrCGreyImage& image);

protected:
    // FindLines over the column profile up to columnEnd and over the row
    // profile up to rowEnd; a thresholdMargin above 0 sets each axis's
    // thresholdEnd that far past its end. Status of FindLines.
    int32_t FindGridLines(const LineSearch& search, int32_t columnEnd, int32_t rowEnd,
                          int32_t thresholdMargin, std::vector<double>& columnLines,
                          std::vector<double>& rowLines) const;

    std::vector<int64_t> columnProfile_;
    std::vector<int64_t> rowProfile_;
};

class bcrCDMDemodulation : public bcrC2DDemodulation {
public:
    int32_t Demodulate(const bcrCGreyImage& image, ModuleGrid& grid) override;

    // The square or rectangular Data Matrix size (rows x columns) from the
    // counts measured on the clock tracks. lightCorner: the top-right module
    // is light (even sizes). dTop / dRight: irregularity of the top and right
    // tracks. 0 with the size, or 2 (fall back to periodicity).
    static int32_t ResolveSize(bool lightCorner, int32_t c, int32_t r, int32_t dTop, int32_t dRight,
                               int32_t* rowsOut, int32_t* columnsOut);

    // The first and last module centres along each axis, in pixels.
    struct ModuleSpan {
        double firstX, lastX, firstY, lastY;
    };

private:
    // The structure path; kNoDataMatrixStructure means fall back to
    // periodicity.
    int32_t DemodulateStructure(const bcrCGreyImage& image, ModuleGrid& grid);
    // Two-pixel gradient profiles and the variation of every column and row.
    // 0 or BCR_ERR_CANCELLED.
    int32_t TwoPixelProfiles(const bcrCGreyImage& image);
    // Per border line (top, bottom, right, left) its variation when it
    // alternates like a clock track, 0 when it is solid. 0 or an error of the
    // edge extraction.
    int32_t BorderVariations(const bcrCGreyImage& image, const ModuleSpan& span,
                             int32_t columnCount, int32_t rowCount, int64_t border[4]) const;
    // The symbol size from the top and right clock tracks of the upright
    // image: 0, the fall-back status when the tracks do not read, negative
    // errors.
    static int32_t SizeFromClockTracks(const bcrCGreyImage& work, const ModuleSpan& span,
                                       int32_t* rows, int32_t* columns);
    std::vector<int64_t> columnVariation_;
    std::vector<int64_t> rowVariation_;
};
