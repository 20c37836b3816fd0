// The region locator: the small geometry object with which the readers turn a
// rough region into exact symbol corners. One is built with its defaults for
// one reader attempt or one result mapping.
//
// Corner quadrilaterals are eight doubles or four points, clockwise on the
// screen: corner 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left of the
// image they refer to.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/detect/Geometry.h"
#include "decoder/detect/GreyImage.h"

// One located matrix symbol: polarity (1 light modules on dark) and corners.
struct MatrixCandidate {
    uint8_t polarity = 0;
    double corner[8] = {};  // x0, y0, x1, y1, x2, y2, x3, y3
};

class bcrCLocator {
public:
    bcrCLocator() = default;

    // Parameter set (matrix location).
    int32_t coarseAngleCount = 13;       // slanted search lines per side
    double coarseAngleStep = 0.0872665;  // 5 degrees; -30 .. +30
    double fineAngleRange = 0.0698132;   // 4 degrees
    int32_t finePositionMargin = 5;
    int32_t searchMarginOutside = 10;
    int32_t searchMarginInside = 10;
    int32_t innerWindow = 6;
    int32_t outerWindow = 3;
    int32_t leftGuard = 2;
    int32_t rightGuard = 2;
    double moduleSize = 0;  // written by the large-symbol test; set by the
                            // linear reader before LocateLinear
    uint8_t largeSymbol = 0;
    int32_t sideMargin = 10;  // LengthenSides
    // Linear location.
    double linearAngleRange = 0.0698132;  // 4 degrees, side lines
    double linearFineRange = 0.0523599;   // 3 degrees, end lines
    int32_t linearSideWindow = 6;         // pixels searched around a side line

    // Inputs of the corner operations.
    int32_t symbology = 0;       // BCR_SYM_*
    int32_t characterCount = 0;  // fourth symbolInfo word of a linear result
    int32_t sideFlag = 0;        // 1 when a linear symbol was read right to left

    std::vector<MatrixCandidate> candidates;

    // --- profile operations (BCR_OK, or kLocatorUnusable for a too short
    // profile or bad positions)
    // Step profile with the guards g1 = leftGuard, g2 = rightGuard: out[g2-1] =
    // sum in[0..g2-1] - sum in[g2..g2+g1-1], then running s += 2 in[i] -
    // in[i+g1] - in[i-g2] for g2 <= i < n - g1. Other outputs are 0.
    int32_t StepProfile(const std::vector<int32_t>& in, std::vector<int32_t>& out) const;
    // Mean grey value along each of a family of parallel slanted lines:
    // vertical lines (horizontalLines false) run from (p, a0) to (p + slant,
    // a1) for p from `from` to `to` (either order; outputs in the order from
    // -> to); horizontal lines from (a0, p) to (a1, p + slant). Bresenham
    // steps, samples beyond the image take the nearest edge pixel, sum shifted
    // right by the smallest k with 4 * 2^k >= steps.
    int32_t LineMeanProfile(const bcrCGreyImage& image, bool horizontalLines, int32_t from,
                            int32_t to, int32_t a0, int32_t a1, int32_t slant,
                            std::vector<int32_t>& out) const;
    // First global maximum, skipping the guards at both ends, refined by a
    // parabola (i + 0.5 when the three values are equal). All-zero profile:
    // length / 2. `value` (optional) gets the maximum.
    int32_t FindPeak(const std::vector<int32_t>& profile, double* position, int32_t* value) const;
    // First global maximum and first global minimum (three equal values: i).
    int32_t FindPeakAndValley(const std::vector<int32_t>& profile, double* maxPosition,
                              int32_t* maxValue, double* minPosition, int32_t* minValue) const;

    // --- corner operations applied to every result (image: the level-0 page)
    // Lengthens each side by sideMargin at both ends and clamps the corners
    // into the image. BCR_OK, or kLocatorUnusable at a side of length 0 (what
    // was done stays).
    int32_t LengthenSides(const bcrCGreyImage& image, double corners[8]) const;
    // Moves the ends of a linear symbol onto its true ends (EAN-13 light
    // margin, Interleaved 2 of 5 ends, then an activity search past the outer
    // end). BCR_OK, or kLocatorUnusable for a degenerate side.
    int32_t RefineLinearEnds(const bcrCGreyImage& image, double corners[8]) const;

    // --- reader operations
    // Refines the quadrilateral of a linear symbol in a region image in place
    // (corner 0 top-left .. 3 bottom-left). BCR_OK refined or left as found,
    // kLocatorImageTooSmall below 30 x 30, kLocatorUnusable corners not in
    // that order.
    int32_t LocateLinear(const bcrCGreyImage& image, bcrPointF corners[4]);
    // Matrix symbol location (defined with the matrix reader): appends the
    // located symbol first, then fallbacks for the reader to try in order
    // (a large symbol's whole-side location, the light-on-dark reading
    // inside a dark frame, a wider search around the region); 0, 1 unusable
    // region, 2 not found, negative errors.
    int32_t LocateMatrix(const bcrCGreyImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2, int32_t x3, int32_t y3);
};
