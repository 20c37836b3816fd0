// Scan-line measurement: one row of grey values becomes a list of edges.
//
// Edge lists are shared by the linear engine, the stacked reader and the
// module-grid demodulation. An edge position is an int in sub-pixel units of
// 1/256 pixel (pixel x lies at 256 x); polarity is 255 for a light-to-dark
// edge (the start of a bar) and 1 for a dark-to-light edge (the end of a bar);
// dark means lower grey values. Runs are signed: bars positive, spaces
// negative.
#pragma once

#include <cstdint>
#include <vector>

class bcrCEdgeProfile {
public:
    bcrCEdgeProfile();

    // Makes the three output arrays at least n long; 0, or BCR_ERR_NO_MEMORY.
    int32_t SetWidth(int32_t n);
    // Stores the smoothing weights (odd count) and their sum; 0,
    // BCR_ERR_INVALID_ARG for a bad count, BCR_ERR_NO_MEMORY.
    int32_t SetKernel(const int32_t* weights, int32_t count);
    // A Gaussian of deviation moduleWidth / 4 (floor 3) with smoothing on when
    // moduleWidth / 4 is at least 0.51; smoothing off otherwise.
    int32_t SetSmoothing(double moduleWidth);

    // Edges of a row of at least 32 pixels: 0 with edgeCount edges in
    // positions/polarities/strengths, kNotThisKind when the row yields none
    // (edgeCount 0), BCR_ERR_NO_MEMORY.
    int32_t ExtractEdges(const uint8_t* row, int32_t length);
    // Edges at the crossings of a fixed grey threshold (strength 63): 0, or
    // kNotThisKind with edgeCount 0 when fewer than 16 runs were found.
    int32_t ThresholdEdges(const uint8_t* profile, int32_t length, uint8_t threshold);

    // Edges from the profile's gradient: every monotonic ramp gives one edge
    // at its steepest step, placed to a fraction of a pixel by a parabola
    // through that step and its neighbours. A ramp counts when it rises by
    // 1/8 of the contrast around it (the grey range within `window` samples)
    // and that contrast is at least 1/4 of the profile's strongest; of two
    // neighbouring ramps of one polarity the larger stays. Needs no
    // threshold, so uneven light and blur that keeps narrow elements from
    // reaching full contrast still give their edges. 0 with edgeCount edges
    // (strength 0..31 from the rise), kNotThisKind when fewer than 16 edges were found,
    // negative errors.
    int32_t GradientEdges(const int32_t* profile, int32_t length, int32_t window);
    // Re-places the edges of the last GradientEdges call on the same profile
    // by the ink they enclose: each bar's width is its darkness summed
    // between the middles of its neighbouring spaces (grey scaled between
    // the light and dark levels found within window / 2 samples on either
    // side, interpolated across the bar), centred on its darkness centroid.
    // Exact for sharp elements of about one pixel and kept by blur, which
    // moves ink but does not remove it. 0, kNotThisKind when there are no edges,
    // BCR_ERR_NO_MEMORY.
    int32_t RefineByInk(const int32_t* profile, int32_t length, int32_t window);
    // Binarises an int profile between its local extremes: out gets 0 or 255
    // per sample. 0, or BCR_ERR_INVALID_ARG for a null pointer or negative length.
    static int32_t LocalBinarize(const int32_t* profile, int32_t length, int32_t* out);
    // Moving sum over a window of (window | 1) samples, centred; the ends take
    // the nearest full window's sum. An out-of-range window copies the input.
    static int32_t BoxSum(const int32_t* input, int32_t length, int32_t window, int32_t* out);
    // Middles of the first runs holding the maximum (peak) and the minimum
    // (valley) over first .. min(end, length) - 1.
    static int32_t PeakAndValley(const int32_t* values, int32_t length, int32_t first, int32_t end,
                                 int32_t* peak, int32_t* valley);

    uint8_t valid = 0;      // 1 after construction
    uint8_t smoothing = 0;  // rows convolved with the kernel before the edge search
    std::vector<int32_t> kernel;
    int32_t kernelSum = 0;
    int32_t edgeCount = 0;            // edges found by the last call
    std::vector<int32_t> positions;   // sub-pixel units; at least edgeCount long
    std::vector<int32_t> strengths;   // 0..31, 63 for fixed-threshold edges
    std::vector<uint8_t> polarities;  // 255 light to dark, 1 dark to light

private:
    int32_t Append(int32_t position, uint8_t polarity, int32_t strength);
    // Sizes the work arrays for n samples and copies the row into row_,
    // smoothed when smoothing is on.
    int32_t LoadRow(const uint8_t* pixels, int32_t n);
    // Work arrays of one call, kept to avoid per-row allocation.
    std::vector<int32_t> row_;
    std::vector<int32_t> hi_;
    std::vector<int32_t> lo_;
    std::vector<int32_t> segStart_;
    std::vector<int32_t> segEnd_;
    std::vector<int32_t> score_;
    std::vector<int32_t> q_;
};

// Edge polarities.
constexpr uint8_t BCR_EDGE_LIGHT_TO_DARK = 255;
constexpr uint8_t BCR_EDGE_DARK_TO_LIGHT = 1;
