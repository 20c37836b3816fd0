// Grey image operations on small images whose results can be worked out by hand.
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/detect/Histogram.h"

namespace {

// w x h image with p(x, y) = 10 x + y (a linear ramp, so bilinear samples are
// exact up to rounding).
bcrCGreyImage Ramp(int32_t w, int32_t h) {
    bcrCGreyImage img;
    EXPECT_EQ(0, img.Allocate(w, h, true));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) img.Row(y)[x] = static_cast<uint8_t>(10 * x + y);
    }
    return img;
}

std::vector<std::vector<int>> Rows(const bcrCGreyImage& img) {
    std::vector<std::vector<int>> rows;
    for (int32_t y = 0; y < img.Height(); ++y) {
        rows.emplace_back(img.Row(y), img.Row(y) + img.Width());
    }
    return rows;
}

int CountValue(const bcrCGreyImage& img, uint8_t v) {
    int n = 0;
    for (int32_t y = 0; y < img.Height(); ++y) {
        for (int32_t x = 0; x < img.Width(); ++x) n += img.At(x, y) == v;
    }
    return n;
}

using Grid = std::vector<std::vector<int>>;

}  // namespace

TEST(GreyImage, AllocateWrapAndAssign) {
    bcrCGreyImage img;
    EXPECT_EQ(BCR_ERR_INVALID_ARG, img.Allocate(0, 5, true));
    EXPECT_EQ(BCR_ERR_INVALID_ARG, img.Allocate(5, -1, false));
    ASSERT_EQ(0, img.Allocate(5, 3, true));
    EXPECT_EQ(8, img.Stride());
    ASSERT_EQ(0, img.Allocate(5, 3, false));
    EXPECT_EQ(5, img.Stride());
    EXPECT_FALSE(img.IsBorrowed());

    uint8_t page[2 * 4] = {1, 2, 3, 0, 4, 5, 6, 0};
    bcrCGreyImage wrapped;
    wrapped.Wrap(page, 3, 2, 4);
    EXPECT_TRUE(wrapped.IsBorrowed());
    EXPECT_EQ(5, wrapped.At(1, 1));
    ASSERT_EQ(0, img.Assign(wrapped));
    EXPECT_FALSE(img.IsBorrowed());
    EXPECT_NE(page, img.Pixels());
    EXPECT_EQ((Grid{{1, 2, 3}, {4, 5, 6}}), Rows(img));
    img.Invert();
    EXPECT_EQ((Grid{{254, 253, 252}, {251, 250, 249}}), Rows(img));
    img.Fill(7);
    EXPECT_EQ((Grid{{7, 7, 7}, {7, 7, 7}}), Rows(img));
    EXPECT_EQ(1, page[0]);  // the borrowed buffer was copied, not shared
}

// A page-sized buffer let go of is kept by the thread for the next image it
// fits (no more than twice that image's size) and never for a larger one,
// whether it leaves by Reset, by a move or with its image. (On a thread of
// its own, which starts with nothing kept.)
static void ReuseLargeBuffers() {
    const uint8_t* kept = nullptr;
    {
        bcrCGreyImage first;
        ASSERT_EQ(0, first.Allocate(1500, 1000, false));
        kept = first.Pixels();
    }
    bcrCGreyImage same, larger, small, moved;
    ASSERT_EQ(0, same.Allocate(1000, 1500, true));
    EXPECT_EQ(kept, same.Pixels());
    same.Reset();
    ASSERT_EQ(0, larger.Allocate(2000, 1000, false));
    EXPECT_NE(kept, larger.Pixels());
    larger.Fill(7);  // every byte of it is its own
    kept = larger.Pixels();
    moved = std::move(larger);
    moved.Reset();
    ASSERT_EQ(0, small.Allocate(500, 1000, false));  // less than half
    EXPECT_NE(kept, small.Pixels());
    ASSERT_EQ(0, same.Allocate(1200, 1000, true));
    EXPECT_EQ(kept, same.Pixels());
    same.Fill(9);
    EXPECT_EQ(9, same.At(1199, 999));
}

TEST(GreyImage, LargeBuffersAreReusedOnlyWhereTheyFit) {
    std::thread fresh(ReuseLargeBuffers);
    fresh.join();
}

TEST(GreyImage, CopyRegionClampsToTheImage) {
    const bcrCGreyImage src = Ramp(6, 5);
    bcrCGreyImage dst;
    ASSERT_EQ(0, dst.CopyRegion(src, 1, 2, 3, 4));
    EXPECT_EQ((Grid{{12, 22}, {13, 23}}), Rows(dst));
    // x0, y0 raised to 0; x1, y1 lowered to width - 1 and height - 1.
    ASSERT_EQ(0, dst.CopyRegion(src, -3, -3, 100, 100));
    EXPECT_EQ(5, dst.Width());
    EXPECT_EQ(4, dst.Height());
    EXPECT_EQ(43, dst.At(4, 3));
    EXPECT_EQ(BCR_ERR_INVALID_ARG, dst.CopyRegion(src, 3, 1, 3, 4));  // empty rectangle
}

TEST(GreyImage, Rotations) {
    uint8_t page[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        int32_t (bcrCGreyImage::*rotate)();
        Grid expected;
    } cases[] = {
        {&bcrCGreyImage::RotateClockwise, {{4, 1}, {5, 2}, {6, 3}}},
        {&bcrCGreyImage::Rotate180, {{6, 5, 4}, {3, 2, 1}}},
        {&bcrCGreyImage::RotateCounterClockwise, {{3, 6}, {2, 5}, {1, 4}}},
    };
    for (const Case& c : cases) {
        bcrCGreyImage img;
        img.Wrap(page, 3, 2, 3);
        ASSERT_EQ(0, (img.*c.rotate)());
        EXPECT_EQ(c.expected, Rows(img));
        EXPECT_EQ(0, img.Stride() % 4);
        EXPECT_FALSE(img.IsBorrowed());
    }
    EXPECT_EQ(1, page[0]);
    bcrCGreyImage empty;
    EXPECT_EQ(BCR_ERR_INVALID_ARG, empty.RotateClockwise());
}

TEST(GreyImage, FillTriangleAndClippedQuadrilateral) {
    bcrCGreyImage img;
    ASSERT_EQ(0, img.Allocate(10, 10, true));
    img.Fill(0);
    ASSERT_EQ(0, img.FillTriangle(0, 0, 4, 0, 0, 4, 9));
    // Row y covers 0 <= x < 4 - y (right end exclusive).
    EXPECT_EQ(10, CountValue(img, 9));
    EXPECT_EQ(9, img.At(3, 0));
    EXPECT_EQ(0, img.At(4, 0));
    EXPECT_EQ(9, img.At(0, 3));

    struct Case {
        bcrPointI p[4];
        int filled;
    } cases[] = {
        {{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, 6 * 5},        // rows 0..5, x 0..4
        {{{-50, -50}, {60, -50}, {60, 60}, {-50, 60}}, 100},  // covers everything
        {{{20, 20}, {30, 20}, {30, 30}, {20, 30}}, 0},        // entirely outside
        {{{7, -3}, {14, -3}, {14, 2}, {7, 2}}, 3 * 3},        // rows 0..2, x 7..9
        {{{2, 2}, {6, 2}, {6, 6}, {2, 6}}, 5 * 4},            // inside: rows 2..6, x 2..5
    };
    for (const Case& c : cases) {
        img.Fill(0);
        ASSERT_EQ(0, img.FillQuadrilateral(c.p[0], c.p[1], c.p[2], c.p[3], 200));
        EXPECT_EQ(c.filled, CountValue(img, 200)) << c.p[0].x << "," << c.p[0].y;
    }
    bcrCGreyImage empty;
    EXPECT_EQ(BCR_ERR_FAILED, empty.FillQuadrilateral({0, 0}, {1, 0}, {1, 1}, {0, 1}, 1));
}

TEST(GreyImage, SampleLine) {
    const bcrCGreyImage img = Ramp(8, 8);
    struct Case {
        double x0, y0, x1, y1;
        std::vector<int> expected;
    } cases[] = {
        {1, 1, 5, 1, {21, 31, 41, 51}},           // first sample one step after the start
        {1, 1, 5, 1, {21, 31, 41, 51, 51, 51}},   // shorter segment: last sample repeated
        {1.5, 2, 1.5, 6, {18, 19, 20, 21}},       // interpolated between columns
        {0, 0, 3, 4, {7, 14, 20, 27, 34}},        // diagonal, rounded
        {5, 1, 10, 1, {61, 255, 255, 255, 255}},  // x = w - 1 and beyond: outside
        {1, 1, -3, 1, {1, 255, 255, 255}},        // left of the image
        {3, 4, 3, 4, {34, 34, 34}},               // zero length: the start pixel
        {2, 2, 6, 2, {32, 42}},                   // len shorter than the segment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        std::vector<uint8_t> out(c.expected.size(), 0);
        ASSERT_EQ(0, img.SampleLine(c.x0, c.y0, c.x1, c.y1, out.data(),
                                    static_cast<int32_t>(out.size()), 255));
        EXPECT_EQ(c.expected, std::vector<int>(out.begin(), out.end()));
    }
    uint8_t one = 0;
    EXPECT_EQ(BCR_ERR_INVALID_ARG, img.SampleLine(0, 0, 1, 1, &one, 0, 0));
    EXPECT_EQ(BCR_ERR_INVALID_ARG, img.SampleLine(0, 0, 1, 1, nullptr, 1, 0));
}

TEST(GreyImage, ExtractRectangleWritesRowsBottomUp) {
    const bcrCGreyImage img = Ramp(8, 8);
    struct Case {
        bcrPointF p0, p1, p2;
        Grid expected;
    } cases[] = {
        // Row r samples P0P1 moved r steps towards P2, stored from the bottom row up.
        {{1, 1}, {4, 1}, {1, 3}, {{22, 32, 42}, {21, 31, 41}}},
        {{4, 1}, {4, 4}, {2, 1}, {{32, 33, 34}, {42, 43, 44}}},
        // Partly outside: the outside value.
        {{5, 5}, {8, 5}, {5, 6}, {{65, 99, 99}}},
    };
    for (const Case& c : cases) {
        bcrCGreyImage dst;
        ASSERT_EQ(0, img.ExtractRectangle(dst, c.p0, c.p1, c.p2, 99));
        EXPECT_EQ(c.expected, Rows(dst));
    }
    bcrCGreyImage dst;
    EXPECT_EQ(BCR_ERR_INVALID_ARG, img.ExtractRectangle(dst, {1, 1}, {1.2, 1}, {1, 3}, 0));
}

TEST(GreyImage, ScaleBilinear) {
    const bcrCGreyImage src = Ramp(5, 5);
    bcrCGreyImage dst;
    ASSERT_EQ(0, src.ScaleBilinear(dst, 2.0));
    ASSERT_EQ(10, dst.Width());
    ASSERT_EQ(10, dst.Height());
    // Pixel (i, j) samples (i/2, j/2): 5 i + j/2, rounded.
    EXPECT_EQ(0, dst.At(0, 0));
    EXPECT_EQ(6, dst.At(1, 1));  // 5.5
    EXPECT_EQ(15, dst.At(3, 0));
    EXPECT_EQ(38, dst.At(7, 6));  // 35 + 3
    // Past the last source column or row the last computed value is repeated:
    // (7, 0) for the rest of row 0, (7, 7) = 38.5 for the bottom rows.
    EXPECT_EQ(35, dst.At(8, 0));
    EXPECT_EQ(35, dst.At(9, 0));
    EXPECT_EQ(39, dst.At(9, 7));
    EXPECT_EQ(39, dst.At(0, 8));
    EXPECT_EQ(39, dst.At(9, 9));

    EXPECT_EQ(BCR_ERR_INVALID_ARG, src.ScaleBilinear(dst, 0));
    EXPECT_EQ(BCR_ERR_INVALID_ARG, src.ScaleBilinear(dst, -1));
    // trunc(5 * 0.8 + 0.5) = 4 is too small.
    EXPECT_EQ(BCR_ERR_INVALID_ARG, src.ScaleBilinear(dst, 0.8));
    ASSERT_EQ(0, src.ScaleBilinear(dst, 0.9));
    EXPECT_EQ(5, dst.Width());
}

TEST(GreyImage, GreyHistograms) {
    const bcrCGreyImage img = Ramp(8, 8);
    bcrCHistogram h;
    ASSERT_EQ(0, img.GreyHistogram(2, 3, 5, 6, h, false));
    EXPECT_EQ(255, h.LastBin());
    EXPECT_EQ(9, h.Total());
    for (int v : {23, 24, 25, 33, 34, 35, 43, 44, 45}) EXPECT_EQ(1, h.Get(v)) << v;
    // Bounds clamped to 0..width-1 / height-1 (exclusive ends); keep accumulates.
    ASSERT_EQ(0, img.GreyHistogram(-5, -5, 100, 100, h, true));
    EXPECT_EQ(9 + 49, h.Total());
    EXPECT_EQ(0, h.Get(77));
    ASSERT_EQ(0, img.GreyHistogram(-5, -5, 100, 100, h, false));
    EXPECT_EQ(49, h.Total());

    ASSERT_EQ(0, img.SampledGreyHistogram(2, h, false));
    EXPECT_EQ(16, h.Total());
    EXPECT_EQ(1, h.Get(64));
    EXPECT_EQ(0, h.Get(11));
    EXPECT_EQ(BCR_ERR_INVALID_ARG, img.SampledGreyHistogram(0, h, false));

    // Quadrilateral: the segments joining the runs P0->P1 and P3->P2.
    ASSERT_EQ(0, img.QuadrilateralHistogram({1, 1}, {4, 1}, {4, 3}, {1, 3}, h, false));
    EXPECT_EQ(12, h.Total());
    for (int x = 1; x <= 4; ++x) {
        for (int y = 1; y <= 3; ++y) EXPECT_EQ(1, h.Get(10 * x + y)) << x << "," << y;
    }
    // Pixels off the image are not counted.
    ASSERT_EQ(0, img.QuadrilateralHistogram({5, -2}, {9, -2}, {9, 1}, {5, 1}, h, false));
    EXPECT_EQ(3 * 2, h.Total());  // x 5..7, rows 0..1
}

TEST(GreyImage, GradientHistogram) {
    // Vertical edge: 0 left of x = 4, 100 from x = 4 on.
    bcrCGreyImage img;
    ASSERT_EQ(0, img.Allocate(9, 9, true));
    for (int32_t y = 0; y < 9; ++y) {
        for (int32_t x = 0; x < 9; ++x) img.Row(y)[x] = x >= 4 ? 100 : 0;
    }
    bcrCHistogram h;
    // Pixels x, y in 1, 3, 5, 7; only x = 3 sees the edge (gx = 100).
    ASSERT_EQ(0, img.GradientHistogram(0, 255, h, 1));
    EXPECT_EQ(4096, h.LastBin());
    EXPECT_EQ(12, h.Get(0));
    EXPECT_EQ(4, h.Get(100));
    EXPECT_EQ(16, h.Total());
    // Only greys 50..255 count.
    ASSERT_EQ(0, img.GradientHistogram(50, 255, h, 1));
    EXPECT_EQ(8, h.Total());
    EXPECT_EQ(0, h.Get(100));
    // Radius 2: x = 2, 4, 6 (border 2); x = 2 and 4 see |gx| = 100 + 0 and 100 + 100.
    ASSERT_EQ(0, img.GradientHistogram(0, 255, h, 2));
    EXPECT_EQ(3 * 3, h.Total());
    EXPECT_EQ(3, h.Get(100));
    EXPECT_EQ(3, h.Get(200));
    EXPECT_EQ(3, h.Get(0));
}
