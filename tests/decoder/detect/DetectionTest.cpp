// The detection engine: orientation tiles, candidates, the per-pass driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "decoder/detect/Cancellation.h"
#include "decoder/detect/Candidate.h"
#include "decoder/detect/Detector.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/LevelConversion.h"
#include "decoder/detect/Tile.h"
#include "decoder/detect/TileGrid.h"
#include "support/TestPages.h"

namespace {

using bcrtest::Page;

// Wraps a test page as a pyramid (level 0 borrows the page).
struct PagePyramid {
    bcrCImagePyramid pyramid;
    int32_t status;
    explicit PagePyramid(const Page& page)
        : status(
              pyramid.Build(page.pixels.data(), page.width, page.height, page.width, 0, 0, 0, 0)) {}
};

std::vector<bcrDetectedInfo> RunPass(bcrCDetector& detector, bcrCImagePyramid& pyramid, int pass,
                                     bool linear, bool matrix,
                                     const std::vector<bcrDecodedInfo>& decoded = {},
                                     int32_t* status = nullptr) {
    std::vector<bcrDetectedInfo> out;
    const int32_t s = detector.DetectPass(linear, matrix, pass, out, decoded.data(),
                                          static_cast<int32_t>(decoded.size()), &pyramid);
    if (status) *status = s;
    return out;
}

[[maybe_unused]] bcrPointF Centre(const bcrDetectedInfo& r) {
    double x = 0, y = 0;
    for (const auto& p : r.corner) {
        x += p.x;
        y += p.y;
    }
    return {x / 4, y / 4};
}

[[maybe_unused]] bool Contains(const bcrDetectedInfo& r, double x, double y) {
    // Convex quadrilateral, either winding.
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const bcrPoint a = r.corner[k], b = r.corner[(k + 1) % 4];
        const double c = double(b.x - a.x) * (y - a.y) - double(b.y - a.y) * (x - a.x);
        const int s = c > 0 ? 1 : (c < 0 ? -1 : 0);
        if (s == 0) continue;
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

// A page with one EAN-13 symbol drawn by zint's module row.
Page EanPage(int width, int height, double cx, double cy, double module, double angle,
             bcrtest::Quad* quad = nullptr, const char* data = "5901234123457") {
    Page page = bcrtest::BlankPage(width, height);
    const std::string row = bcrtest::ZintLinear(13, data);
    EXPECT_FALSE(row.empty());
    bcrtest::Placement where;
    where.cx = cx;
    where.cy = cy;
    where.moduleSize = module;
    where.angleDeg = angle;
    const bcrtest::Quad q = bcrtest::DrawLinear(page, row, module * 60, where);
    if (quad) *quad = q;
    bcrtest::Degrade(page, 0.7, 3, 7);
    return page;
}

}  // namespace

namespace {

// An image filled by a pattern function of (x, y).
template <typename F>
Page Pattern(int width, int height, F grey) {
    Page page = bcrtest::BlankPage(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) page.at(x, y) = grey(x, y);
    return page;
}

uint8_t VerticalBars(int x, int) { return (x / 4) % 2 ? 30 : 220; }
uint8_t HorizontalBars(int, int y) { return (y / 4) % 2 ? 30 : 220; }
uint8_t Checkerboard(int x, int y) { return ((x / 4) + (y / 4)) % 2 ? 30 : 220; }
uint8_t Uniform(int, int) { return 200; }
// Bars of little contrast: a grey range of 19 is below what a symbol shows,
// 24 is not.
uint8_t FaintBars19(int x, int) { return (x / 4) % 2 ? 200 : 219; }
uint8_t FaintBars24(int x, int) { return (x / 4) % 2 ? 200 : 224; }

struct TileCase {
    const char* name;
    uint8_t (*grey)(int, int);
    int32_t kind;
    int expectedStatus;  // 0 analysed, 1 rejected
    bool strong;         // strength > 0
    double angle;        // expected dominant angle (when strong)
};

TEST(OrientationTiles, DirectionsAndStrengthOfPatterns) {
    const TileCase cases[] = {
        {"vertical bars", VerticalBars, BCR_KIND_LINEAR, 0, true, 90},
        {"horizontal bars", HorizontalBars, BCR_KIND_LINEAR, 0, true, 0},
        {"vertical bars, matrix kind", VerticalBars, BCR_KIND_MATRIX, 1, false, 0},
        {"checkerboard, matrix kind", Checkerboard, BCR_KIND_MATRIX, 0, true, 0},
        {"checkerboard, linear kind", Checkerboard, BCR_KIND_LINEAR, 0, false, 0},
        {"uniform, linear kind", Uniform, BCR_KIND_LINEAR, 1, false, 0},
        {"uniform, matrix kind", Uniform, BCR_KIND_MATRIX, 1, false, 0},
        {"bars of grey range 19", FaintBars19, BCR_KIND_LINEAR, 1, false, 0},
        {"bars of grey range 24", FaintBars24, BCR_KIND_LINEAR, 0, true, 90},
    };
    bcrDirectionTables tables;
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = Pattern(200, 200, c.grey);
        bcrCGreyImage image;
        image.Wrap(const_cast<uint8_t*>(page.pixels.data()), 200, 200, 200);
        bcrLevelSettings s = bcrLevelSettings::ForKind(c.kind);
        s.tileSize = ChooseTileSize(200, 200, &s.small);
        ASSERT_EQ(s.tileSize, 40);
        ASSERT_EQ(ComputeLevelStatistics(image, s), 0);
        bcrCTile tile;
        tile.column = 2;
        tile.row = 2;
        tile.image = &image;
        tile.size = 40;
        bcrTileScratch scratch;
        EXPECT_EQ(AnalyseTile(tile, s, tables, scratch), c.expectedStatus);
        if (c.expectedStatus != 0) continue;
        EXPECT_EQ(tile.strength > 0, c.strong) << tile.strength;
        if (!c.strong) continue;
        // Checkerboard edges run along both axes: the angle is near 0 or 90.
        const double a = tile.angle;
        if (c.grey == Checkerboard)
            EXPECT_TRUE(a <= 5 || a >= 175 || std::fabs(a - 90) <= 5) << a;
        else
            EXPECT_EQ(a, c.angle);
    }
}

TEST(OrientationTiles, EdgeDirectionTable) {
    // Edge direction = gradient direction turned by 90 degrees, folded into
    // 0..179 (y grows downwards).
    const struct {
        int gx, gy, degrees;
    } cases[] = {{10, 0, 90},     {-10, 0, 90},  {0, 10, 0},    {0, -7, 0},    {10, 10, 135},
                 {-10, -10, 135}, {10, -10, 45}, {-10, 10, 45}, {128, 10, 94}, {127, -127, 45}};
    bcrDirectionTables tables;
    for (const auto& c : cases) {
        const double expected = std::fmod(std::atan2(c.gy, c.gx) * 180 / M_PI + 90 + 360, 180);
        EXPECT_NEAR(tables.Direction(c.gx, c.gy), std::round(expected), 1) << c.gx << "," << c.gy;
        EXPECT_EQ(tables.Direction(c.gx, c.gy), c.degrees) << c.gx << "," << c.gy;
    }
    // The lookup tables used on the pixels agree with the formula everywhere.
    int mismatches = 0;
    for (int gx = -127; gx <= 127; ++gx)
        for (int gy = -127; gy <= 127; ++gy) {
            if (gx == 0 && gy == 0) continue;
            const int u = std::abs(gx), v = std::abs(gy);
            const int table = (gx > 0) == (gy > 0) && gx != 0 && gy != 0
                                  ? tables.ByGradient(bcrDirectionTables::kSameSign, u, v)
                                  : tables.ByGradient(bcrDirectionTables::kOtherSigns, u, v);
            mismatches += table != tables.Direction(gx, gy);
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(tables.byIndex[bcrDirectionTables::kNoDirection], 255);
}

TEST(OrientationTiles, TileSizeFollowsSmallLevels) {
    const struct {
        int w, h, size;
        bool small;
    } cases[] = {{1000, 800, 40, false}, {150, 600, 30, false}, {600, 150, 30, false},
                 {25, 400, 25, true},    {199, 500, 33, false}, {200, 200, 40, false},
                 {31, 31, 31, false},    {30, 90, 30, true}};
    for (const auto& c : cases) {
        bool small = !c.small;
        EXPECT_EQ(ChooseTileSize(c.w, c.h, &small), c.size) << c.w << "x" << c.h;
        EXPECT_EQ(small, c.small) << c.w << "x" << c.h;
    }
}

TEST(DetectionPass, UniformAndNoisePagesYieldNothing) {
    Page uniform = bcrtest::BlankPage(900, 700, 210);
    Page noise = bcrtest::BlankPage(900, 700, 128);
    bcrtest::Degrade(noise, 0, 40, 3);
    for (Page* page : {&uniform, &noise}) {
        PagePyramid p(*page);
        ASSERT_EQ(p.status, 0);
        bcrCDetector detector;
        for (int pass = 4; pass >= 0; --pass) {
            int32_t status = -99;
            EXPECT_TRUE(RunPass(detector, p.pyramid, pass, true, true, {}, &status).empty());
            EXPECT_EQ(status, 0);
        }
    }
}

TEST(DetectionPass, ArgumentsAndNothingWanted) {
    Page page = bcrtest::BlankPage(100, 100);
    PagePyramid p(page);
    bcrCDetector detector;
    std::vector<bcrDetectedInfo> out;
    EXPECT_EQ(detector.DetectPass(true, false, 5, out, nullptr, 0, &p.pyramid),
              BCR_ERR_INVALID_ARG);
    EXPECT_EQ(detector.DetectPass(true, false, -1, out, nullptr, 0, &p.pyramid),
              BCR_ERR_INVALID_ARG);
    EXPECT_EQ(detector.DetectPass(true, false, 2, out, nullptr, 0, nullptr), BCR_ERR_INVALID_ARG);
    EXPECT_EQ(detector.DetectPass(false, false, 2, out, nullptr, 0, &p.pyramid), 0);
    EXPECT_TRUE(out.empty());
}

TEST(DetectionPass, CheckerboardGivesMatrixRegion) {
    Page page = bcrtest::BlankPage(800, 800, 230);
    for (int y = 250; y < 550; ++y)
        for (int x = 250; x < 550; ++x) page.at(x, y) = ((x / 8) + (y / 8)) % 2 ? 30 : 230;
    bcrtest::Degrade(page, 0.6, 2, 5);
    PagePyramid p(page);
    bcrCDetector detector;
    int found = 0;
    for (int pass = 4; pass >= 1; --pass) {
        for (const auto& r : RunPass(detector, p.pyramid, pass, true, true)) {
            if (!Contains(r, 400, 400)) continue;
            EXPECT_EQ(r.kind, 'M');
            ++found;
        }
    }
    EXPECT_GT(found, 0);
}

// EAN-13 symbols at several module sizes and angles are found, as 'L'
// regions holding the symbol's centre, on some pass.
TEST(DetectionPass, LinearSymbolsAtAnglesAndSizes) {
    for (double module : {3.0, 4.5, 9.0}) {
        for (double angle : {0.0, 30.0, 90.0, 135.0, 158.0}) {
            SCOPED_TRACE(testing::Message() << "module " << module << " angle " << angle);
            Page page = EanPage(1600, 1400, 800, 700, module, angle);
            PagePyramid p(page);
            bcrCDetector detector;
            int found = 0;
            for (int pass = 4; pass >= 1; --pass)
                for (const auto& r : RunPass(detector, p.pyramid, pass, true, false)) {
                    EXPECT_EQ(r.kind, 'L');
                    found += Contains(r, 800, 700);
                }
            EXPECT_GT(found, 0);
        }
    }
}

// Bars narrower than the level choice's floor (2.6 px) are still handed out
// on level 0, the finest level, whatever their angle.
TEST(DetectionPass, SmallLinearModulesAreFoundOnLevelZero) {
    for (double module : {2.0, 2.3}) {
        for (double angle : {0.0, 45.0, 90.0, 124.0}) {
            SCOPED_TRACE(testing::Message() << "module " << module << " angle " << angle);
            Page page = EanPage(1200, 1000, 600, 500, module, angle);
            PagePyramid p(page);
            bcrCDetector detector;
            int found = 0;
            for (int pass = 4; pass >= 1; --pass)
                for (const auto& r : RunPass(detector, p.pyramid, pass, true, false)) {
                    if (!Contains(r, 600, 500)) continue;
                    ++found;
                    EXPECT_EQ(r.level, 0);
                }
            EXPECT_GT(found, 0);
        }
    }
}

bcrDecodedInfo DecodedAt(const bcrtest::Quad& q) {
    bcrDecodedInfo d{};
    d.symbology = BCR_SYM_EAN13;
    for (int k = 0; k < 4; ++k)
        d.corner[k] = {static_cast<int32_t>(q.p[k].x), static_cast<int32_t>(q.p[k].y)};
    return d;
}

TEST(DetectionPass, DecodedSymbolIsPaintedOut) {
    bcrtest::Quad quad;
    const Page page = EanPage(1400, 1000, 700, 500, 6, 15, &quad);
    // Control: without the decoded record the symbol is found on pass 2 and 1.
    {
        PagePyramid p(page);
        bcrCDetector detector;
        int hits = 0;
        for (const auto& r : RunPass(detector, p.pyramid, 2, true, false))
            hits += Contains(r, 700, 500);
        EXPECT_EQ(hits, 1);
        hits = 0;
        for (const auto& r : RunPass(detector, p.pyramid, 1, true, false))
            hits += Contains(r, 700, 500);
        EXPECT_EQ(hits, 1);
    }
    PagePyramid p(page);
    bcrCDetector detector;
    ASSERT_FALSE(RunPass(detector, p.pyramid, 2, true, false).empty());
    // Decoded (with the usual 10-pixel lengthening of each side).
    bcrtest::Quad grown = quad;
    const bcrtest::Point c = quad.Centre();
    for (auto& pt : grown.p) {
        pt.x += (pt.x - c.x) * 0.1;
        pt.y += (pt.y - c.y) * 0.1;
    }
    const std::vector<bcrDecodedInfo> decoded{DecodedAt(grown)};
    for (const auto& r : RunPass(detector, p.pyramid, 1, true, false, decoded))
        EXPECT_FALSE(Contains(r, 700, 500));
    // The caller's page (level 0) is never painted.
    EXPECT_EQ(std::vector<uint8_t>(p.pyramid.Level(0)->Pixels(),
                                   p.pyramid.Level(0)->Pixels() + page.pixels.size()),
              page.pixels);
}

// One detector searches a level for both kinds of a pass with one
// fingerprint of it; the next call paints decoded symbols out, so it must
// measure the level again rather than keep the earlier fingerprint.
TEST(DetectionPass, SameDetectorMeasuresAPaintedLevelAgain) {
    bcrtest::Quad quad;
    const Page page = EanPage(1400, 1000, 700, 500, 6, 15, &quad);
    PagePyramid p(page);
    bcrCDetector detector;
    const std::vector<bcrDetectedInfo> first = RunPass(detector, p.pyramid, 2, true, true);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(),
                            [](const bcrDetectedInfo& r) { return Contains(r, 700, 500); }));
    const std::vector<bcrDecodedInfo> decoded{DecodedAt(quad)};
    for (const auto& r : RunPass(detector, p.pyramid, 2, true, true, decoded))
        EXPECT_FALSE(Contains(r, 700, 500));
    const bcrTileScratch* kept = p.pyramid.ScanScratch();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->map.fingerprint, p.pyramid.LevelStamp(2));
}

// The kinds are often asked for by separate calls, each with a detector of
// its own: the level's statistics and directions stay with the page, so the
// linear search after a matrix search of the same level finds what a search
// of its own finds, and a level painted in between is measured again.
TEST(DetectionPass, LevelScanIsKeptWithThePageBetweenCalls) {
    bcrtest::Quad quad;
    const Page page = EanPage(1400, 1000, 700, 500, 6, 15, &quad);
    PagePyramid fresh(page);
    bcrCDetector alone;
    const std::vector<bcrDetectedInfo> expected = RunPass(alone, fresh.pyramid, 2, true, false);
    ASSERT_EQ(expected.size(), 1u);

    PagePyramid p(page);
    {
        bcrCDetector matrixCall;
        RunPass(matrixCall, p.pyramid, 2, false, true);
    }
    bcrTileScratch* kept = p.pyramid.ScanScratch();
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->map.valid);
    EXPECT_EQ(kept->map.pixels, p.pyramid.Level(2)->Pixels());
    const uint64_t before = kept->map.fingerprint;
    {
        bcrCDetector linearCall;
        const std::vector<bcrDetectedInfo> found = RunPass(linearCall, p.pyramid, 2, true, false);
        ASSERT_EQ(found.size(), expected.size());
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(found[0].corner[k].x, expected[0].corner[k].x);
            EXPECT_EQ(found[0].corner[k].y, expected[0].corner[k].y);
        }
        EXPECT_EQ(p.pyramid.ScanScratch(), kept);
        EXPECT_EQ(kept->map.fingerprint, before);  // taken over, not measured again
    }
    // Decoded and painted out of level 2 by the next call of the same pass.
    bcrCDetector afterDecoding;
    const std::vector<bcrDecodedInfo> decoded{DecodedAt(quad)};
    for (const auto& r : RunPass(afterDecoding, p.pyramid, 2, true, false, decoded))
        EXPECT_FALSE(Contains(r, 700, 500));
    EXPECT_NE(kept->map.fingerprint, before);
    EXPECT_EQ(kept->map.fingerprint, p.pyramid.LevelStamp(2));
    // A new page drops the kept state.
    ASSERT_EQ(p.pyramid.Build(page.pixels.data(), page.width, page.height, page.width, 0, 0, 0, 0),
              0);
    ASSERT_NE(p.pyramid.ScanScratch(), nullptr);
    EXPECT_FALSE(p.pyramid.ScanScratch()->map.valid);
}

TEST(DetectionPass, NearDuplicatesCollapseWithinTwentyPixels) {
    const struct {
        int dx, dy, level, kept;
    } cases[] = {{19, 19, 0, 1}, {-19, 19, 0, 1}, {20, 20, 0, 2}, {19, 20, 0, 2},
                 {20, 0, 0, 2},  {0, 0, 0, 1},    {4, 4, 2, 1},   {5, 5, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " at level " << c.level);
        bcrDetectedInfo a{}, b{};
        const bcrPoint square[4] = {{100, 100}, {140, 100}, {140, 140}, {100, 140}};
        for (int k = 0; k < 4; ++k) {
            a.corner[k] = square[k];
            b.corner[k] = {square[k].x + c.dx, square[k].y + c.dy};
        }
        a.kind = b.kind = 'L';
        a.level = b.level = c.level;
        std::vector<bcrDetectedInfo> records{a, b};
        bcrCDetector::RemoveNearDuplicates(records);
        ASSERT_EQ(static_cast<int>(records.size()), c.kept);
        EXPECT_EQ(records[0].corner[0].x, 100);  // the first one stays
    }
}

TEST(DetectionPass, PassOneOnTinyLevelOneSearchesLevelZero) {
    const struct {
        int w, h, level;
    } cases[] = {{26, 202, 0}, {202, 26, 0}, {80, 80, 1}, {400, 300, 1}};
    for (const auto& c : cases) {
        Page page = bcrtest::BlankPage(c.w, c.h);
        PagePyramid p(page);
        ASSERT_EQ(p.status, 0);
        bcrCDetector detector;
        int32_t status;
        RunPass(detector, p.pyramid, 1, true, false, {}, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(detector.searchedLevel, c.level) << c.w << "x" << c.h;
    }
}

// The strength carried into a pass is that of the previous pass's verified
// regions that hold a decoded record: a region that decoded nothing sets no
// bar.
TEST(DetectionPass, KindBelowHalfTheCarriedStrengthIsSwitchedOff) {
    const Page page = EanPage(1400, 1000, 700, 500, 6, 15);
    bcrCarriedRegion corner;  // far above any tile
    corner.corner[0] = {0, 0};
    corner.corner[1] = {100, 0};
    corner.corner[2] = {100, 100};
    corner.corner[3] = {0, 100};
    corner.strength = 1 << 30;
    bcrDecodedInfo read{};
    read.corner[0] = {20, 20};
    read.corner[1] = {60, 20};
    read.corner[2] = {60, 60};
    read.corner[3] = {20, 60};
    for (const bool decodedThere : {true, false}) {
        PagePyramid p(page);
        bcrCDetector detector;
        p.pyramid.SetCarriedLinear(corner.strength);
        p.pyramid.CarriedRegions(bcrCImagePyramid::kSlotLinear).push_back(corner);
        std::vector<bcrDecodedInfo> decoded;
        if (decodedThere) decoded.push_back(read);
        RunPass(detector, p.pyramid, 2, true, false, decoded);
        if (decodedThere) {
            EXPECT_EQ(p.pyramid.CarriedLinear(), -1);
            EXPECT_TRUE(RunPass(detector, p.pyramid, 1, true, false).empty());
        } else {
            EXPECT_NE(p.pyramid.CarriedLinear(), -1);
            EXPECT_FALSE(RunPass(detector, p.pyramid, 1, true, false).empty());
        }
        // The matrix kind keeps its own slot.
        EXPECT_NE(p.pyramid.CarriedMatrix(), -1);
    }
}

TEST(DetectionPass, TinyPagesAreSearchedWithoutFault) {
    for (auto size :
         {std::pair{36, 36}, std::pair{10, 130}, std::pair{130, 10}, std::pair{12, 12}}) {
        Page page = bcrtest::BlankPage(size.first, size.second);
        bcrtest::Degrade(page, 0, 50, 1);
        PagePyramid p(page);
        ASSERT_EQ(p.status, 0);
        bcrCDetector detector;
        for (int pass = 4; pass >= 0; --pass) {
            int32_t status = -99;
            RunPass(detector, p.pyramid, pass, true, true, {}, &status);
            EXPECT_EQ(status, 0) << size.first << "x" << size.second << " pass " << pass;
        }
    }
}

// A linear candidate found on level 4 or 3 is measured on level 2 (or, when
// that fails, level 1) and placed on its own level or the next finer one, or
// rejected when its modules are too small there; one found
// on level 1 may go down to level 0, which accepts modules down to 1.5 px
// while coarser levels keep the 2.6 px floor.
TEST(Candidates, OutputLevelOfLinearCandidate) {
    struct Case {
        int32_t searchLevel;
        double module;  // level-0 pixels
        int32_t result;
        int32_t level;
        double tolerance;  // of the module measured on the output level
    };
    const Case cases[] = {
        {4, 12, 1, -1, 0},    // 3 px on level 2: 0.75 on level 4, 1.5 on level 3
        {4, 24, 0, 3, 0.3},   // 6 px on level 2: 1.5 on level 4, 3 on level 3
        {4, 48, 0, 4, 0.3},   // 12 px on level 2: 3 on level 4
        {4, 8, 1, -1, 0},     // 2 px on level 2, too thin to try level 1
        {3, 12, 0, 2, 0.3},   // 3 px on level 2: 1.5 on level 3
        {3, 8, 1, -1, 0},     // 2 px on level 2, 4 px on level 1: 1 on level 3
        {1, 1.2, 1, -1, 0},   // too narrow even for level 0
        {1, 2.0, 0, 0, 0.4},  // 1 px on level 1, 2 px on level 0
        {1, 2.4, 0, 0, 0.4}, {1, 6.0, 0, 1, 0.4},  // 3 px on level 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.searchLevel << " module " << c.module);
        // Vertical bars over the middle 3/4 of a page of 1600 (level 4) or
        // 800 (levels 3 and 1) pixels; the box covers them on the search level.
        const int size = c.searchLevel == 4 ? 1600 : 800, margin = size / 8;
        Page page = bcrtest::BlankPage(size, size, 230);
        for (int y = margin; y < size - margin; ++y)
            for (int x = margin; x < size - margin; ++x)
                page.at(x, y) = int((x - margin) / c.module) % 2 ? 230 : 30;
        PagePyramid p(page);
        bcrCModuleEstimator estimator;
        const int32_t lo = c.searchLevel >= 3 ? 12 : 60, hi = c.searchLevel >= 3 ? 87 : 340;
        const bcrPointI box[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
        int32_t level = -1;
        double module = 0;
        EXPECT_EQ(ChooseLevel(BCR_KIND_LINEAR, c.searchLevel, box, 2.6, p.pyramid, estimator,
                              &level, &module),
                  c.result);
        if (c.result == 0) {
            EXPECT_EQ(level, c.level);
            EXPECT_NEAR(module, c.module / (1 << c.level), c.tolerance);
        }
    }
}

// Turned narrow/wide bars of 4 px shrink to about 1 px on level 2, where they
// blur into runs that measure about 3 px; the level-1 measurement (2 px)
// exposes that, so the candidate waits for the finer passes instead of
// being read from a level where its bars are unresolved.
TEST(Candidates, AliasedCoarseModuleIsNotTrusted) {
    const double module = 3.95, angle = 34 * 3.14159265358979 / 180;
    const double c = std::cos(angle), s = std::sin(angle);
    std::vector<int> pattern;  // 1 dark, 0 light, one entry per module
    uint32_t seed = 12345;
    for (int e = 0, colour = 1; e < 90; ++e, colour ^= 1) {
        seed = seed * 1103515245u + 12345u;
        const int width = (seed >> 16) % 2 ? 3 : 1;
        pattern.insert(pattern.end(), width, colour);
    }
    const double length = pattern.size() * module;
    Page page = bcrtest::BlankPage(1200, 1000, 235);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1200; ++x) {
            const double u = (x - 600) * c + (y - 500) * s, v = -(x - 600) * s + (y - 500) * c;
            if (std::fabs(u) >= length / 2 || std::fabs(v) >= 60) continue;
            if (pattern[std::min<size_t>(size_t((u + length / 2) / module), pattern.size() - 1)])
                page.at(x, y) = 40;
        }
    bcrtest::Degrade(page, 0.8, 0, 1);
    PagePyramid p(page);
    bcrCModuleEstimator estimator;
    // The symbol's box (half length 363, half height 70) on level 3.
    const bcrPointI box[4] = {{42, 30}, {117, 80}, {107, 95}, {32, 44}};
    int32_t level = -1;
    double found = 0;
    EXPECT_EQ(ChooseLevel(BCR_KIND_LINEAR, 3, box, 2.6, p.pyramid, estimator, &level, &found), 1)
        << "level " << level << " module " << found;
    // Found on level 1, the same box goes to level 0 with its true module.
    bcrPointI fine[4];
    for (int k = 0; k < 4; ++k) fine[k] = {box[k].x * 4, box[k].y * 4};
    ASSERT_EQ(ChooseLevel(BCR_KIND_LINEAR, 1, fine, 2.6, p.pyramid, estimator, &level, &found), 0);
    EXPECT_EQ(level, 0);
    EXPECT_NEAR(found, module, 0.5);
}

// A matrix candidate found on level 3 or 4 is kept on its own level only with
// cells of at least 2.5 px there; one on level 2 is measured there alone.
// The look taken on level 3 before the level-2 estimate must not turn away
// cells just large enough (22 px: 2.75 on level 3), nor the finer cells
// below the floor pass.
TEST(Candidates, OutputLevelOfMatrixCandidate) {
    struct Case {
        int32_t searchLevel;
        int cell;  // level-0 pixels
        int32_t result;
        int32_t level;
    };
    const Case cases[] = {
        {3, 22, 0, 3},   // 5.5 px on level 2: 2.75 on level 3
        {3, 32, 0, 3},   // 4 on level 3
        {3, 12, 1, -1},  // 3 px on level 2: 1.5 on level 3
        {4, 48, 0, 4},   // 3 on level 4
        {4, 24, 1, -1},  // 1.5 on level 4
        {2, 16, 0, 2},   // 4 on level 2
        {2, 8, 1, -1},   // 2 on level 2, too small for the floor of 2.5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.searchLevel << " cell " << c.cell);
        const int size = 1600, margin = size / 8;
        Page page = bcrtest::BlankPage(size, size, 230);
        for (int y = margin; y < size - margin; ++y)
            for (int x = margin; x < size - margin; ++x)
                page.at(x, y) = ((x - margin) / c.cell + (y - margin) / c.cell) % 2 ? 230 : 30;
        PagePyramid p(page);
        bcrCModuleEstimator estimator;
        const int32_t lo = (margin >> c.searchLevel) + 2,
                      hi = ((size - margin) >> c.searchLevel) - 2;
        const bcrPointI box[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
        int32_t level = -1;
        double module = 0;
        EXPECT_EQ(ChooseLevel(BCR_KIND_MATRIX, c.searchLevel, box, 2.5, p.pyramid, estimator,
                              &level, &module),
                  c.result);
        if (c.result == 0) {
            EXPECT_EQ(level, c.level);
            EXPECT_NEAR(module, double(c.cell) / (1 << c.level), 0.4);
        }
    }
}

// The share of its oriented box a region fills does not depend on how the
// region is turned against the tile grid.
TEST(Candidates, RegionDensityIsIndependentOfTheAngle) {
    struct Case {
        std::vector<std::pair<int, int>> cells;  // column, row
        double angle;
        double density;
    };
    const Case cases[] = {
        {{{3, 3}}, 90, 1.0},
        {{{3, 3}}, 45, 1.0},
        {{{3, 3}}, 135, 1.0},
        {{{2, 2}, {3, 2}, {2, 3}, {3, 3}}, 0, 1.0},
        // The same square turned by 45 degrees is a diamond in its box.
        {{{2, 2}, {3, 2}, {2, 3}, {3, 3}}, 45, 4 / ((std::sqrt(2.0) + 1) * (std::sqrt(2.0) + 1))},
        // A band of tiles along a 45 degree diagonal, as a turned barcode
        // leaves it: one tile across, five along (the box around the tile
        // corners would be half empty).
        {{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, 135, 5 / (4 * std::sqrt(2.0) + 1)},
        {{{2, 2}, {3, 2}, {2, 3}}, 90, 0.75},
        {{{1, 1}, {3, 3}}, 90, 2.0 / 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cells.size() << " tiles at " << c.angle);
        std::vector<bcrCTile> storage(c.cells.size());
        std::vector<bcrCTile*> tiles;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            storage[i].column = c.cells[i].first;
            storage[i].row = c.cells[i].second;
            tiles.push_back(&storage[i]);
        }
        EXPECT_NEAR(RegionDensity(tiles, 40, c.angle), c.density, 0.01);
    }
    EXPECT_EQ(RegionDensity({}, 40, 0), 0);
}

TEST(Candidates, OrientedBoxOfOneTileAndAngleRefinement) {
    bcrCTile tile;
    tile.column = 2;
    tile.row = 1;
    std::vector<bcrCTile*> tiles{&tile};
    bcrPointI box[4];
    OrientedBox(tiles, 40, 90, 0, box);  // vertical bars: the box is the tile itself
    const bcrPointI expected[4] = {{80, 40}, {120, 40}, {120, 80}, {80, 80}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(box[k].x, expected[k].x);
        EXPECT_EQ(box[k].y, expected[k].y);
    }
    OrientedBox(tiles, 40, 90, 10, box);
    EXPECT_EQ(box[0].x, 70);
    EXPECT_EQ(box[2].y, 90);
    // Horizontal bars: P0 -> P1 runs upwards, across the bars.
    OrientedBox(tiles, 40, 0, 0, box);
    EXPECT_EQ(box[0].x, box[1].x);
    EXPECT_GT(box[0].y, box[1].y);

    // A symmetric peak refines to its centre, also next to the ends of the
    // half turn.
    for (int peak : {0, 3, 90, 156, 178}) {
        bcrCHistogram h(179);
        for (int d = -12; d <= 12; ++d) h.Set((peak + d + 180) % 180, 100 - 4 * std::abs(d));
        double angle = -1;
        ASSERT_TRUE(RefineAngleLinear(h, &angle)) << peak;
        EXPECT_EQ(angle, peak);
    }
    bcrCHistogram flat(179);
    flat.Fill(5);
    double angle;
    EXPECT_FALSE(RefineAngleLinear(flat, &angle));
}

TEST(DetectionPass, CancellationStopsThePass) {
    const Page page = EanPage(1400, 1000, 700, 500, 6, 15);
    PagePyramid p(page);
    bcrCDetector detector;
    bcr::TerminateControl(bcr::LibraryControl());
    int32_t status = 0;
    const auto regions = RunPass(detector, p.pyramid, 2, true, true, {}, &status);
    bcr::LibraryControl().stopped.store(0);
    EXPECT_EQ(status, BCR_ERR_CANCELLED);
    EXPECT_TRUE(regions.empty());
}

}  // namespace

namespace {

TEST(DetectionPass, QrCodeGivesMatrixRegion) {
    const bcrtest::ModuleMatrix qr = bcrtest::QrencodeModules("DETECTION TEST 0123456789");
    ASSERT_FALSE(qr.empty());
    for (double angle : {0.0, 30.0}) {
        SCOPED_TRACE(angle);
        Page page = bcrtest::BlankPage(1200, 1000, 235);
        bcrtest::Placement where;
        where.cx = 500;
        where.cy = 450;
        where.moduleSize = 10;
        where.angleDeg = angle;
        bcrtest::DrawModules(page, qr, where);
        bcrtest::Degrade(page, 0.7, 3, 4);
        PagePyramid p(page);
        bcrCDetector detector;
        int found = 0;
        for (int pass = 4; pass >= 1; --pass) {
            for (const auto& r : RunPass(detector, p.pyramid, pass, false, true)) {
                EXPECT_EQ(r.kind, 'M');
                found += Contains(r, 500, 450);
            }
        }
        EXPECT_GT(found, 0);
    }
}

// Two symbols one above the other with a blank gap: one candidate, split
// into one quadrilateral per symbol.
TEST(Verification, StackedSymbolsSplitIntoTwoQuadrilaterals) {
    Page page = bcrtest::BlankPage(1000, 1000, 235);
    const std::string row = bcrtest::ZintLinear(13, "5901234123457");
    bcrtest::Placement where;
    where.moduleSize = 4;
    where.cx = 500;
    where.cy = 380;
    bcrtest::DrawLinear(page, row, 200, where);
    where.cy = 620;
    bcrtest::DrawLinear(page, row, 200, where);
    bcrtest::Degrade(page, 0.6, 2, 3);
    PagePyramid p(page);
    bcrCDetector detector;
    const auto regions = RunPass(detector, p.pyramid, 1, true, false);
    int upper = 0, lower = 0;
    for (const auto& r : regions) {
        const bool u = Contains(r, 500, 380), l = Contains(r, 500, 620);
        EXPECT_FALSE(u && l);
        upper += u;
        lower += l;
    }
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(lower, 1);
    size_t accepted = 0, quads = 0;
    for (const auto& c : detector.candidates)
        if (c->rejection == BCR_REJECT_NONE) {
            ++accepted;
            quads += c->quadrilaterals.size();
        }
    EXPECT_EQ(accepted, 1u);
    EXPECT_EQ(quads, 2u);
}

}  // namespace
