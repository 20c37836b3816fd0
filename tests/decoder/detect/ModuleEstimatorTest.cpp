// Module-size estimation on synthetic patterns whose module is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "decoder/detect/GreyImage.h"
#include "decoder/detect/ModuleEstimator.h"

namespace {

// Vertical stripes: column x is dark when (x / period) is even (period pixels
// per stripe), starting with `offset` light columns.
bcrCGreyImage Stripes(int32_t w, int32_t h, const std::vector<int32_t>& widths, uint8_t dark = 30,
                      uint8_t light = 220) {
    bcrCGreyImage img;
    EXPECT_EQ(img.Allocate(w, h, true), 0);
    std::vector<uint8_t> row(size_t(w), light);
    int32_t x = 0;
    bool isDark = true;
    for (size_t k = 0; x < w; k = (k + 1) % widths.size()) {
        for (int32_t i = 0; i < widths[k] && x < w; ++i, ++x)
            row[size_t(x)] = isDark ? dark : light;
        isDark = !isDark;
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t i = 0; i < w; ++i) img.Row(y)[i] = row[size_t(i)];
    return img;
}

struct StripeCase {
    std::vector<int32_t> widths;  // repeating element widths, bar first
    double module;
};

TEST(ModuleEstimator, RegularStripesGiveTheirModule) {
    const StripeCase cases[] = {
        {{4, 4}, 4.0},
        {{2, 2}, 2.0},
        {{6, 6}, 6.0},
        {{3, 3}, 3.0},
        // Mixed widths: the dominant pair is the narrow one.
        {{3, 3, 3, 3, 6, 3, 3, 3}, 3.0},
    };
    for (const auto& c : cases) {
        const bcrCGreyImage img = Stripes(200, 40, c.widths);
        bcrCModuleEstimator est;
        double module = 0;
        ASSERT_EQ(est.EstimateImage(img, &module, 15), 0) << c.module;
        EXPECT_NEAR(module, c.module, 0.01) << c.module;
        EXPECT_GT(est.threshold, 30);
        EXPECT_LT(est.threshold, 220);
    }
}

TEST(ModuleEstimator, AlternatingFourPixelColumnsArePairWidth64) {
    const bcrCGreyImage img = Stripes(160, 32, {4, 4});
    bcrCModuleEstimator est;
    double module = 0;
    ASSERT_EQ(est.EstimateImage(img, &module, 15), 0);
    EXPECT_DOUBLE_EQ(module, 4.0);
    EXPECT_EQ(est.pairHistogram.ArgMax(-1, -1), 64);
    EXPECT_DOUBLE_EQ(est.scale, 1.0);
    // 160 columns of 4 pixels: 39 crossings inside samples 1 .. n-2.
    EXPECT_GE(est.transitions, 38);
}

TEST(ModuleEstimator, NothingToMeasureGivesTwo) {
    bcrCGreyImage uniform;
    ASSERT_EQ(uniform.Allocate(100, 50, true), 0);
    uniform.Fill(128);
    bcrCModuleEstimator est;
    double module = 7;
    EXPECT_EQ(est.EstimateImage(uniform, &module, 15), 2);
    EXPECT_EQ(module, 0);

    // A quadrilateral less than 3 samples across holds no pair.
    const bcrCGreyImage img = Stripes(100, 50, {4, 4});
    EXPECT_EQ(est.EstimateInQuad(img, {10, 10}, {12, 10}, {12, 40}, {10, 40}, 15, &module), 2);
    EXPECT_EQ(est.EstimateImage(img, &module, 0), 2);
}

TEST(ModuleEstimator, MeasuresAlongTheFirstSide) {
    // Horizontal stripes are measured only when the quadrilateral is turned.
    bcrCGreyImage img = Stripes(120, 120, {5, 5});
    ASSERT_EQ(img.RotateClockwise(), 0);
    bcrCModuleEstimator est;
    double module = 0;
    EXPECT_EQ(est.EstimateImage(img, &module, 15), 2);
    ASSERT_EQ(est.EstimateInQuad(img, {0, 0}, {0, 119}, {119, 119}, {119, 0}, 15, &module), 0);
    EXPECT_NEAR(module, 5.0, 0.01);
}

TEST(ModuleEstimator, MatrixModuleFromBothAxes) {
    // A checkerboard of 6 x 3 pixel cells: r = 2, far from a sub-peak.
    bcrCGreyImage img;
    ASSERT_EQ(img.Allocate(180, 180, true), 0);
    for (int32_t y = 0; y < 180; ++y)
        for (int32_t x = 0; x < 180; ++x) img.Row(y)[x] = ((x / 6 + y / 3) % 2) ? 220 : 30;
    bcrCModuleEstimator est;
    double module = 0;
    ASSERT_EQ(est.EstimateImageMatrix(img, &module, 30), 0);
    EXPECT_NEAR(module, 4.5, 0.05);
    EXPECT_EQ(est.minPairWidth, 14);
}

TEST(ModuleEstimator, InBoxAcceptsBarsAndRejectsFewTransitions) {
    const bcrCGreyImage bars = Stripes(200, 60, {3, 3});
    bcrCModuleEstimator est;
    double module = 0;
    // Corners beyond the image are clamped.
    EXPECT_EQ(est.EstimateInBox(bcrCModuleEstimator::kLinear, bars, &module, {0, 0}, {250, 0},
                                {250, 80}, {0, 80}),
              0);
    EXPECT_NEAR(module, 3.0, 0.05);
    // Five wide bars: fewer than 15 transitions per line.
    const bcrCGreyImage wide = Stripes(200, 60, {20, 20});
    EXPECT_EQ(est.EstimateInBox(bcrCModuleEstimator::kLinear, wide, &module, {0, 0}, {199, 0},
                                {199, 59}, {0, 59}),
              1);
    // Nothing measurable is not a rejection.
    bcrCGreyImage flat;
    ASSERT_EQ(flat.Allocate(50, 50, true), 0);
    flat.Fill(90);
    EXPECT_EQ(est.EstimateInBox(bcrCModuleEstimator::kLinear, flat, &module, {0, 0}, {49, 0},
                                {49, 49}, {0, 49}),
              0);
    EXPECT_EQ(module, 0);
    // Matrix kind: stripes have transitions along one axis only.
    EXPECT_EQ(est.EstimateInBox(bcrCModuleEstimator::kMatrix, bars, &module, {0, 0}, {199, 0},
                                {199, 59}, {0, 59}),
              0);
}

}  // namespace

namespace {

// Stripes on grey paper framed by white: the box's split falls between the
// paper and the frame, and the module comes from each line's own levels.
TEST(ModuleEstimator, GreyPaperInAWhiteFrameIsMeasuredAlongEachLine) {
    const int32_t frame = 40;
    bcrCGreyImage stripes = Stripes(120, 30, {3, 3, 3, 3, 6, 3}, 40, 150);
    bcrCGreyImage img;
    ASSERT_EQ(img.Allocate(120 + 2 * frame, 30 + 2 * frame, true), 0);
    for (int32_t y = 0; y < img.Height(); ++y)
        for (int32_t x = 0; x < img.Width(); ++x) img.Row(y)[x] = 255;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 120; ++x) img.Row(y + frame)[x + frame] = stripes.Row(y)[x];
    bcrCModuleEstimator est;
    double module = 0;
    ASSERT_EQ(est.EstimateImage(img, &module, 15), 0);
    EXPECT_NEAR(module, 3.0, 0.1);
}

}  // namespace
