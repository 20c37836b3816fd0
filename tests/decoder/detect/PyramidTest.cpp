// Image pyramid construction, painting and level conversion.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/detect/Cancellation.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/LevelConversion.h"
#include "decoder/detect/MatrixFinders.h"
#include "support/VectorWidths.h"

namespace {

// Allocates a w x h image and fills it with v; a failed Allocate is only recorded by EXPECT_EQ, so
// the image is returned anyway.
bcrCGreyImage Constant(int32_t w, int32_t h, uint8_t v) {
    bcrCGreyImage img;
    EXPECT_EQ(0, img.Allocate(w, h, false));
    img.Fill(v);
    return img;
}

// Copies just the Width() visible pixels of each row and never the stride padding, so two images
// with different strides but the same content compare equal as Grids.
std::vector<std::vector<int>> Rows(const bcrCGreyImage& img) {
    std::vector<std::vector<int>> rows;
    for (int32_t y = 0; y < img.Height(); ++y)
        rows.emplace_back(img.Row(y), img.Row(y) + img.Width());
    return rows;
}

using Grid = std::vector<std::vector<int>>;

using bcrtest::ForEachVectorWidth;

}  // namespace

// ToLevel moves a point from level `from` to level `to`. Going up k levels divides by 2^k and
// subtracts (2^k - 1) / 2^(k+1). Going down k levels multiplies by 2^k and adds (2^k - 1) / 2. The
// result is truncated towards zero.
TEST(LevelConversion, IntegerAndFloatingPoint) {
    struct Case {
        int32_t x, y, from, to, ex, ey;
    } cases[] = {
        {10, 10, 0, 2, 2, 2},      // 10/4 - 0.375 = 2.125
        {2, 2, 2, 0, 9, 9},        // 2*4 + 1.5 = 9.5
        {5, 7, 1, 0, 10, 14},      // *2 + 0.5
        {100, 100, 0, 4, 5, 5},    // 100/16 - 0.46875 = 5.78
        {3, 3, 4, 0, 55, 55},      // 3*16 + 7.5
        {1, 0, 0, 1, 0, 0},        // 0.5 - 0.25, -0.25 truncated towards 0
        {-10, 10, 0, 1, -5, 4},    // -5.25 truncated towards zero
        {123, 45, 0, 5, 123, 45},  // difference of 5: unchanged
        {123, 45, 6, 0, 123, 45}, {123, 45, 3, 3, 123, 45},
    };
    // Each case checks both coordinates. Negative results truncate towards zero, so -10 from level
    // 0 to 1 gives -5.25 and then -5, not -6.
    for (const Case& c : cases) {
        const bcrPointI p = ToLevel(c.x, c.y, c.from, c.to);
        EXPECT_EQ(c.ex, p.x) << c.x << " " << c.from << "->" << c.to;
        EXPECT_EQ(c.ey, p.y) << c.y << " " << c.from << "->" << c.to;
    }
    // ToLevelF uses the same mapping without truncation: 10 / 8 - 7/16 = 0.8125, and 3 / 8 - 7/16
    // = -0.0625.
    const bcrPointF f = ToLevelF(10, 3, 0, 3);
    EXPECT_DOUBLE_EQ(10.0 / 8 - 0.4375, f.x);
    EXPECT_DOUBLE_EQ(3.0 / 8 - 0.4375, f.y);  // negative, not truncated
    // ToLevelQuad converts the corners in place with the integer mapping. With 0 -> 2, x 20
    // becomes 5 - 0.375 = 4.625, truncated to 4, and y 30 becomes 7.125, truncated to 7.
    bcrPoint quad[4] = {{10, 10}, {20, 10}, {20, 30}, {10, 30}};
    ToLevelQuad(quad, 0, 2);
    EXPECT_EQ(2, quad[0].x);
    EXPECT_EQ(4, quad[1].x);
    EXPECT_EQ(7, quad[2].y);
}

// Level 1 is (size - 1) / 2, because the binomial windows are centred on odd pixels; each later
// level halves with floor. For example 64 -> 31 -> 15 -> 7 -> 3. Build still reports 5 levels when
// the last one is empty, as with 10 x 10.
TEST(Pyramid, LevelSizes) {
    struct Case {
        int32_t w, h;
        int32_t sizes[5][2];
    } cases[] = {
        {101, 101, {{101, 101}, {50, 50}, {25, 25}, {12, 12}, {6, 6}}},
        {100, 64, {{100, 64}, {49, 31}, {24, 15}, {12, 7}, {6, 3}}},
        {2480, 3508, {{2480, 3508}, {1239, 1753}, {619, 876}, {309, 438}, {154, 219}}},
        {20, 40, {{20, 40}, {9, 19}, {4, 9}, {2, 4}, {1, 2}}},
        {10, 10, {{10, 10}, {4, 4}, {2, 2}, {1, 1}, {0, 0}}},  // too small: empty level 4
    };
    for (const Case& c : cases) {
        bcrCGreyImage page = Constant(c.w, c.h, 77);
        bcrCImagePyramid pyramid;
        ASSERT_EQ(0, pyramid.Build(&page, 0, 0, 0, 0));
        ASSERT_EQ(5, pyramid.LevelCount());
        for (int k = 0; k < 5; ++k) {
            const bcrCGreyImage* level = pyramid.Level(k);
            ASSERT_NE(nullptr, level);
            EXPECT_EQ(c.sizes[k][0], level->Width()) << c.w << "x" << c.h << " level " << k;
            EXPECT_EQ(c.sizes[k][1], level->Height()) << c.w << "x" << c.h << " level " << k;
            // A constant page reduces to the same constant: binomial weights sum to 16 and box
            // weights to 4. The bottom-right pixel therefore shows that each level's last row and
            // column were written.
            if (k > 0 && !level->IsEmpty()) {
                EXPECT_EQ(0, level->Stride() % 4);
                EXPECT_EQ(77, level->At(level->Width() - 1, level->Height() - 1));
            }
        }
        EXPECT_EQ(nullptr, pyramid.Level(5));
        EXPECT_EQ(nullptr, pyramid.Level(-1));
    }
}

// Worked numbers: (2, 2) has corner weight 1 in all four windows, so 160 / 16 = 10 everywhere. (1,
// 1) has weight 4 and (2, 1) weight 2, so 640 + 160 = 800 and 800 >> 4 = 50 for window (0, 0).
// Window (1, 0) gets only 160 / 16 = 10.
TEST(Pyramid, ReductionPixelValues) {
    // Level 1: 3 x 3 binomial around (2i + 1, 2j + 1), weights 1-2-1 / 2-4-2 / 1-2-1.
    bcrCGreyImage src = Constant(5, 5, 0);
    src.Row(2)[2] = 160;  // a corner of all four windows
    bcrCGreyImage dst;
    ASSERT_EQ(0, ReduceBinomial(src, dst));
    EXPECT_EQ((Grid{{10, 10}, {10, 10}}), Rows(dst));
    src.Fill(0);
    src.Row(1)[1] = 160;  // centre of window (0, 0)
    src.Row(1)[2] = 80;   // edge neighbour of windows (0, 0) and (1, 0)
    ASSERT_EQ(0, ReduceBinomial(src, dst));
    EXPECT_EQ((Grid{{40 + 10, 10}, {0, 0}}), Rows(dst));
    // All-255 input must come back as 255, so the weighted sum of 4080 must not wrap before the
    // shift.
    src.Fill(255);
    ASSERT_EQ(0, ReduceBinomial(src, dst));
    EXPECT_EQ((Grid{{255, 255}, {255, 255}}), Rows(dst));

    // Further levels: mean of the 2 x 2 block, an odd last column dropped.
    uint8_t box[2 * 5] = {1, 2, 3, 4, 99, 5, 6, 7, 8, 99};
    bcrCGreyImage b;
    // The 99 column is the odd fifth column of a width-5 image. ReduceBox outputs only 5 / 2 = 2
    // columns, so that column must not reach the result.
    b.Wrap(box, 5, 2, 5);
    ASSERT_EQ(0, ReduceBox(b, dst));
    EXPECT_EQ((Grid{{3, 5}}), Rows(dst));  // 14 >> 2, 22 >> 2
}

TEST(Pyramid, ReductionMatchesTheDefinitionOnWideRows) {
    ForEachVectorWidth([] {
        // Wide enough for the 16-pixel blocks, odd and even sizes, a padded stride.
        for (int32_t w : {67, 68, 100, 131}) {
            bcrCGreyImage src;
            ASSERT_EQ(0, src.Allocate(w, 9, true));
            // Linear congruential bytes are written across the whole stride, padding included. A
            // reduction that read past Width would therefore very likely disagree with the
            // per-pixel reference below.
            uint32_t seed = 99u + static_cast<uint32_t>(w);
            for (int32_t y = 0; y < 9; ++y) {
                for (int32_t x = 0; x < src.Stride(); ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    src.Row(y)[x] = static_cast<uint8_t>(seed >> 24);
                }
            }
            bcrCGreyImage l1, l2;
            ASSERT_EQ(0, ReduceBinomial(src, l1));
            // Widths 67 and 68 both give 33 at level 1, so one case has an odd width and one an
            // even width with the same output size.
            ASSERT_EQ((w - 1) / 2, l1.Width());
            for (int32_t j = 0; j < l1.Height(); ++j) {
                for (int32_t i = 0; i < l1.Width(); ++i) {
                    const int32_t x = 2 * i + 1, y = 2 * j + 1;
                    int32_t sum = 0;
                    for (int32_t dy = -1; dy <= 1; ++dy) {
                        for (int32_t dx = -1; dx <= 1; ++dx) {
                            // The factor (2 - (dx != 0)) * (2 - (dy != 0)) gives 4 at the centre,
                            // 2 on edges and 1 on corners. The weights sum to 16, which is the >>
                            // 4 below.
                            sum += src.At(x + dx, y + dy) * (2 - (dx != 0)) * (2 - (dy != 0));
                        }
                    }
                    ASSERT_EQ(sum >> 4, l1.At(i, j)) << w << ": " << i << "," << j;
                }
            }
            ASSERT_EQ(0, ReduceBox(src, l2));
            // Box reduction floors the width, so 67 gives 33 and the last column is dropped.
            ASSERT_EQ(w / 2, l2.Width());
            for (int32_t j = 0; j < l2.Height(); ++j) {
                for (int32_t i = 0; i < l2.Width(); ++i) {
                    const int32_t sum = src.At(2 * i, 2 * j) + src.At(2 * i + 1, 2 * j) +
                                        src.At(2 * i, 2 * j + 1) + src.At(2 * i + 1, 2 * j + 1);
                    ASSERT_EQ(sum >> 2, l2.At(i, j)) << w << ": " << i << "," << j;
                }
            }
        }
    });
}

// Build makes all levels and the block ranges in one pass over level 0:
// each level must equal the reductions made one by one, and the ranges a
// measurement of level 0 alone, also where level 1 leaves the last row or
// column out and where a level is empty.
TEST(Pyramid, BuildMatchesTheReductionsAndBlockRangesMadeAlone) {
    ForEachVectorWidth([] {
        const struct {
            int32_t w, h;
        } cases[] = {{101, 101}, {100, 64}, {67, 34}, {20, 40},
                     {130, 7},   {10, 10},  {3, 2},   {40, 1}};
        // Cases such as 3 x 2 and 40 x 1 give level-1 height (h - 1) / 2 = 0. This checks that the
        // pyramid and the one-by-one chain agree on which levels are empty.
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
            bcrCGreyImage page;
            ASSERT_EQ(0, page.Allocate(c.w, c.h, true));
            uint32_t seed = 7u * static_cast<uint32_t>(c.w) + static_cast<uint32_t>(c.h);
            for (int32_t y = 0; y < c.h; ++y) {
                for (int32_t x = 0; x < page.Stride(); ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    page.Row(y)[x] = static_cast<uint8_t>(seed >> 24);
                }
            }
            bcrCImagePyramid pyramid;
            ASSERT_EQ(0, pyramid.Build(&page, 0, 0, 0, 0));
            bcrCGreyImage alone[5];
            for (int32_t k = 1; k < 5; ++k) {
                // Level 1 is reduced from the page with the binomial filter, and higher levels
                // from the previous standalone level with the box filter. An empty level below
                // leaves alone[k] empty, matching the pyramid's empty level.
                const bcrCGreyImage& below = k == 1 ? page : alone[k - 1];
                if (!below.IsEmpty()) {
                    ASSERT_EQ(
                        0, k == 1 ? ReduceBinomial(below, alone[k]) : ReduceBox(below, alone[k]));
                }
                ASSERT_EQ(alone[k].IsEmpty(), pyramid.Level(k)->IsEmpty()) << "level " << k;
                if (!alone[k].IsEmpty()) {
                    EXPECT_EQ(Rows(alone[k]), Rows(*pyramid.Level(k))) << "level " << k;
                }
            }
            // The block ranges Build keeps must match a separate measurement of level 0 in grid
            // size and in the Low and High values as returned.
            bcrCBlockRanges blocks;
            ASSERT_EQ(0, blocks.Build(page));
            const bcrCBlockRanges* kept = pyramid.BlockRanges();
            ASSERT_NE(nullptr, kept);
            EXPECT_EQ(blocks.Columns(), kept->Columns());
            EXPECT_EQ(blocks.Rows(), kept->Rows());
            EXPECT_EQ(blocks.Low(), kept->Low());
            EXPECT_EQ(blocks.High(), kept->High());
        }
    });
}

// An all-zero rectangle means the whole page and borrows its pixels. Any other rectangle is
// copied, with x1 and y1 exclusive: 5..25 by 4..20 gives 20 x 16, whose (0, 0) is page (5, 4) = 5
// + 3 * 4. Its level 1 is (20 - 1) / 2 = 9 wide.
TEST(Pyramid, BuildFromARectangleAndArguments) {
    bcrCGreyImage page;
    ASSERT_EQ(0, page.Allocate(40, 30, false));
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) page.Row(y)[x] = static_cast<uint8_t>(x + 3 * y);
    }
    bcrCImagePyramid pyramid;
    // The whole page is borrowed, a rectangle copied.
    ASSERT_EQ(0, pyramid.Build(&page, 0, 0, 0, 0));
    EXPECT_EQ(page.Pixels(), pyramid.Level(0)->Pixels());
    EXPECT_TRUE(pyramid.Level(0)->IsBorrowed());
    // The carried values set here must be cleared to 0 by the next Build.
    pyramid.SetCarriedLinear(5);
    pyramid.SetCarried(bcrCImagePyramid::kSlotMatrix, 6);
    EXPECT_EQ(6, pyramid.CarriedMatrix());
    ASSERT_EQ(0, pyramid.Build(&page, 5, 4, 25, 20));
    EXPECT_EQ(0, pyramid.CarriedLinear());
    EXPECT_EQ(0, pyramid.CarriedMatrix());
    const bcrCGreyImage* level0 = pyramid.Level(0);
    EXPECT_FALSE(level0->IsBorrowed());
    EXPECT_EQ(20, level0->Width());
    EXPECT_EQ(16, level0->Height());
    EXPECT_EQ(5 + 3 * 4, level0->At(0, 0));
    EXPECT_EQ(9, pyramid.Level(1)->Width());

    struct Bad {
        int32_t x0, y0, x1, y1;
    } bad[] = {{-1, 0, 10, 10}, {0, -1, 10, 10}, {10, 0, 5, 10},
               {0, 10, 10, 5},  {0, 0, 40, 10},  {0, 0, 10, 30}};
    // Each bad rectangle gives -4: a negative origin, an end before its start, or an end at the
    // page's width or height.
    for (const Bad& r : bad) {
        EXPECT_EQ(-4, pyramid.Build(&page, r.x0, r.y0, r.x1, r.y1)) << r.x0 << "," << r.y0;
    }
    // A failed Build leaves no block ranges. The raw-pixel overload takes pixels, width, height
    // and stride before the rectangle, and rejects a stride below the width.
    EXPECT_EQ(-4, pyramid.Build(static_cast<const bcrCGreyImage*>(nullptr), 0, 0, 0, 0));
    EXPECT_EQ(nullptr, pyramid.BlockRanges());
    EXPECT_EQ(0, pyramid.Build(page.Pixels(), 40, 30, 40, 0, 0, 0, 0));
    EXPECT_EQ(-4, pyramid.Build(page.Pixels(), 40, 30, 39, 0, 0, 0, 0));  // stride < width
}

// With -1 as the last argument, level 0 (here the caller's borrowed page) must stay untouched
// while levels 1 and 2 are painted. Level 2 coordinates map down with the ToLevel rule.
TEST(Pyramid, PaintingLeavesTheCallersPageAlone) {
    bcrCGreyImage page = Constant(101, 101, 200);
    bcrCImagePyramid pyramid;
    ASSERT_EQ(0, pyramid.Build(&page, 0, 0, 0, 0));
    // A square given at level 2 (x, y 4..8), painted on levels 0..2.
    const bcrPointF quad[4] = {{4, 4}, {8, 4}, {8, 8}, {4, 8}};
    ASSERT_EQ(0, pyramid.PaintQuadrilateral(quad, 0, 2, -1));
    for (int32_t y = 0; y < 101; ++y) {
        for (int32_t x = 0; x < 101; ++x) ASSERT_EQ(200, page.At(x, y));
    }
    // Level 2: corners unchanged (rounded), so x 4..7 on rows 4..8.
    const bcrCGreyImage* l2 = pyramid.Level(2);
    EXPECT_EQ(0, l2->At(4, 4));
    EXPECT_EQ(0, l2->At(7, 8));
    EXPECT_EQ(200, l2->At(8, 4));
    EXPECT_EQ(200, l2->At(3, 4));
    // Level 1: 4 -> 8.5 -> 9, 8 -> 16.5 -> 17.
    const bcrCGreyImage* l1 = pyramid.Level(1);
    EXPECT_EQ(0, l1->At(9, 9));
    EXPECT_EQ(0, l1->At(16, 17));
    EXPECT_EQ(200, l1->At(8, 9));
    EXPECT_EQ(200, l1->At(17, 9));
    EXPECT_EQ(200, l1->At(9, 18));
    // Levels above b are untouched.
    EXPECT_EQ(200, pyramid.Level(3)->At(3, 3));
    // The borrowed page keeps its block ranges; a painted copy loses them.
    EXPECT_NE(nullptr, pyramid.BlockRanges());
    // A 100 x 100 rectangle of a 101 x 101 page is a copy, not a borrow, yet Build still gives it
    // block ranges.
    ASSERT_EQ(0, pyramid.Build(&page, 0, 0, 100, 100));
    ASSERT_NE(nullptr, pyramid.BlockRanges());
    // Painting from level 1 keeps the ranges, because level 0 is not touched. Painting from level
    // 0 does change level 0 and drops them. Level-2 corners 4 and 8 map to 17 and 33 at level 0,
    // so (24, 24) is inside.
    ASSERT_EQ(0, pyramid.PaintQuadrilateral(quad, 0, 2, 1));
    EXPECT_NE(nullptr, pyramid.BlockRanges());
    ASSERT_EQ(0, pyramid.PaintQuadrilateral(quad, 0, 2, 0));
    EXPECT_EQ(nullptr, pyramid.BlockRanges());
    EXPECT_EQ(0, pyramid.Level(0)->At(24, 24));
    // A level beyond the last, or a lowest level above the level the quad is given at, is refused
    // with -4.
    EXPECT_EQ(-4, pyramid.PaintQuadrilateral(quad, 0, 5, 0));
    EXPECT_EQ(-4, pyramid.PaintQuadrilateral(quad, 0, 2, 3));
}

// The stamp the level scans recognise a measured level by: a level painted
// over gets a new one, the others keep theirs, and a new Build renews all.
TEST(Pyramid, LevelStampsChangeWithEveryPaintAndBuild) {
    bcrCGreyImage page = Constant(101, 101, 200);
    bcrCImagePyramid pyramid;
    ASSERT_EQ(0, pyramid.Build(&page, 0, 0, 0, 0));
    // Stamps are nonzero and distinct between levels, and out-of-range indices give 0.
    uint64_t before[5];
    for (int32_t k = 0; k < 5; ++k) {
        before[k] = pyramid.LevelStamp(k);
        EXPECT_NE(0u, before[k]);
        for (int32_t i = 0; i < k; ++i) EXPECT_NE(before[i], before[k]);
    }
    EXPECT_EQ(0u, pyramid.LevelStamp(5));
    EXPECT_EQ(0u, pyramid.LevelStamp(-1));
    const bcrPointF quad[4] = {{4, 4}, {8, 4}, {8, 8}, {4, 8}};
    ASSERT_EQ(0, pyramid.PaintQuadrilateral(quad, 0, 2, -1));  // level 0 is the caller's
    const bool painted[5] = {false, true, true, false, false};
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(painted[k], pyramid.LevelStamp(k) != before[k]) << "level " << k;
    uint64_t after[5];
    for (int32_t k = 0; k < 5; ++k) after[k] = pyramid.LevelStamp(k);
    // A rebuild of the same page must give every level a stamp unlike both the original and the
    // post-paint values, so a scan cannot mistake a rebuilt level for one it already measured.
    ASSERT_EQ(0, pyramid.Build(&page, 0, 0, 0, 0));
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_NE(before[k], pyramid.LevelStamp(k)) << "level " << k;
        EXPECT_NE(after[k], pyramid.LevelStamp(k)) << "level " << k;
    }
}

TEST(Pyramid, BuildStopsWhenCancelled) {
    bcrCGreyImage page = Constant(64, 64, 10);
    bcrCImagePyramid pyramid;
    // The stop flag is library-wide state. It is cleared right after Build so later tests are not
    // cancelled. The cancelled Build returns -14, stops before all five levels, and keeps no block
    // ranges.
    bcr::LibraryControl().stopped = 1;
    const int32_t st = pyramid.Build(&page, 0, 0, 0, 0);
    bcr::LibraryControl().stopped = 0;
    EXPECT_EQ(-14, st);
    EXPECT_LT(pyramid.LevelCount(), 5);
    EXPECT_EQ(nullptr, pyramid.BlockRanges());
}
