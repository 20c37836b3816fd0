// The level scan measures the directions of a whole level at once and shares
// them between the detection kinds: every tile must come out exactly as the
// tile-by-tile analysis makes it, and the level statistics exactly as the grey
// image's own histograms give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "decoder/detect/GreyImage.h"
#include "decoder/detect/Histogram.h"
#include "decoder/detect/Tile.h"
#include "decoder/detect/TileGrid.h"
#include "support/TestPages.h"

namespace {

using bcrtest::Page;

bcrtest::Page SymbolPage(int width, int height) {
    Page page = bcrtest::BlankPage(width, height, 228);
    std::vector<bcrtest::Quad> keep;
    bcrtest::Placement where;
    where.cx = width * 0.3;
    where.cy = height * 0.35;
    where.moduleSize = 2.5;
    where.angleDeg = 20;
    keep.push_back(bcrtest::DrawLinear(page, bcrtest::ZintLinear(13, "5901234123457"), 120, where));
    where.cx = width * 0.7;
    where.cy = height * 0.7;
    where.moduleSize = 4;
    where.angleDeg = 35;
    keep.push_back(bcrtest::DrawModules(page, bcrtest::ZintModules(71, "tile scan"), where));
    where.cx = width * 0.25;
    where.cy = height * 0.78;
    where.moduleSize = 3;
    where.angleDeg = 0;
    keep.push_back(bcrtest::DrawModules(page, bcrtest::QrencodeModules("level scan"), where));
    bcrtest::AddTextClutter(page, 4, keep, 20);
    bcrtest::Degrade(page, 0.7, 3, 9);
    return page;
}

struct NamedPage {
    std::string name;
    Page page;

    // The page as a level image, borrowing its pixels.
    bcrCGreyImage Image() const {
        bcrCGreyImage image;
        image.Wrap(const_cast<uint8_t*>(page.pixels.data()), page.width, page.height, page.width);
        return image;
    }
};

// Sizes that are no multiple of the tile size, so that the last column and
// row of tiles reach past the level.
std::vector<NamedPage> Pages() {
    std::vector<NamedPage> pages;
    Page faint = bcrtest::BlankPage(437, 389, 225);
    bcrtest::Degrade(faint, 0, 4, 1);
    pages.push_back({"faint noise", faint});
    Page strong = bcrtest::BlankPage(401, 263, 128);
    bcrtest::Degrade(strong, 0, 40, 2);
    pages.push_back({"strong noise", strong});
    pages.push_back({"symbols and text", SymbolPage(659, 517)});
    pages.push_back({"uniform", bcrtest::BlankPage(123, 77, 200)});
    return pages;
}

void ExpectSameTile(const bcrCTile& scanned, int32_t expectedStatus, const bcrCTile& expected) {
    SCOPED_TRACE(testing::Message() << "tile " << expected.column << "," << expected.row);
    EXPECT_EQ(scanned.state, expectedStatus == 1 ? 2 : 0);
    EXPECT_EQ(scanned.strength, expectedStatus == 1 ? 0 : expected.strength);
    if (expectedStatus == 1) return;
    EXPECT_EQ(scanned.angle, expected.angle);
    EXPECT_EQ(scanned.peakWeight, expected.peakWeight);
    EXPECT_EQ(scanned.balance, expected.balance);
    ASSERT_EQ(scanned.histogram.LastBin(), expected.histogram.LastBin());
    for (int32_t i = 0; i <= expected.histogram.LastBin(); ++i)
        ASSERT_EQ(scanned.histogram.Get(i), expected.histogram.Get(i)) << "bin " << i;
}

// Scans the level for one kind with the given scratch (which may hold the
// map of an earlier scan) and compares every tile with AnalyseTile.
void ScanAndCompare(const bcrCGreyImage& image, int32_t kind, bcrTileScratch& scratch,
                    const bcrDirectionTables& tables, int* analysed,
                    bcrLevelSettings* used = nullptr) {
    bcrLevelSettings s = bcrLevelSettings::ForKind(kind);
    if (used) *used = s;
    s.tileSize = ChooseTileSize(image.Width(), image.Height(), &s.small);
    ASSERT_EQ(ComputeLevelStatistics(image, s), 0);
    if (used) *used = s;
    bcrCTileGrid grid;
    ASSERT_EQ(grid.Build(image, s.tileSize), 0);
    int32_t strongest = -1;
    const int32_t status = grid.Scan(s, tables, scratch, &strongest);
    ASSERT_GE(status, 0);
    int32_t expectedStrongest = 0;
    for (const bcrCTile& scanned : grid.tiles) {
        bcrCTile reference;
        reference.column = scanned.column;
        reference.row = scanned.row;
        reference.image = &image;
        reference.size = s.tileSize;
        bcrTileScratch fresh;
        const int32_t expectedStatus = AnalyseTile(reference, s, tables, fresh);
        ASSERT_GE(expectedStatus, 0);
        if (!s.small) ExpectSameTile(scanned, expectedStatus, reference);
        if (expectedStatus == 0 && scanned.balance > 0) {
            // The dark/light split from the image's own grey histogram at the
            // tile's Otsu threshold, for both kinds.
            bcrCHistogram grey;
            const int32_t left = scanned.column * s.tileSize, top = scanned.row * s.tileSize;
            ASSERT_EQ(
                image.GreyHistogram(left, top, left + s.tileSize, top + s.tileSize, grey, false),
                0);
            const int32_t split = grey.OtsuThreshold(nullptr, nullptr);
            const double dark = split > 0 ? grey.Sum(0, split - 1) : 0;
            const double light = grey.Sum(split, 255);
            const double balance = 1 - std::fabs(dark - light) / (dark + light);
            EXPECT_EQ(scanned.balance, balance > 0.7 ? 1 : balance);
        }
        if (expectedStatus == 0) {
            expectedStrongest = std::max(expectedStrongest, reference.strength);
            ++*analysed;
        }
    }
    EXPECT_EQ(strongest, expectedStrongest);
}

TEST(LevelScan, EveryTileAsTheTileByTileAnalysisMakesIt) {
    bcrDirectionTables tables;
    int analysed = 0;
    for (const NamedPage& p : Pages()) {
        SCOPED_TRACE(p.name);
        const bcrCGreyImage image = p.Image();
        // Both kinds on the same scratch: matrix first, as the driver runs
        // them (the linear scan takes over the matrix scan's map and
        // counts), and linear first (the matrix scan gathers its cross-test
        // cells from a map it did not measure).
        for (const int32_t first : {BCR_KIND_MATRIX, BCR_KIND_LINEAR}) {
            SCOPED_TRACE(first == BCR_KIND_MATRIX ? "matrix first" : "linear first");
            const int32_t second = first == BCR_KIND_MATRIX ? BCR_KIND_LINEAR : BCR_KIND_MATRIX;
            bcrTileScratch scratch;
            ScanAndCompare(image, first, scratch, tables, &analysed);
            ScanAndCompare(image, second, scratch, tables, &analysed);
        }
    }
    // The pages hold tiles of both kinds that get as far as a strength.
    EXPECT_GT(analysed, 100);
}

// The direction histogram of a linear tile from first principles: the Sobel
// gradient (divided by 8) of every pixel of the tile inside the level's
// border with a grey in the window and a magnitude of at least G / 2, its
// edge direction by the formula, the counts summed over 15 bins twice.
std::vector<int32_t> ReferenceHistogram(const bcrCGreyImage& image, const bcrLevelSettings& s,
                                        const bcrCTile& tile, const bcrDirectionTables& tables) {
    bcrCHistogram h(179);
    const int t = s.tileSize;
    for (int y = std::max(1, tile.row * t); y < std::min((tile.row + 1) * t, image.Height() - 1);
         ++y) {
        for (int x = std::max(1, tile.column * t);
             x < std::min((tile.column + 1) * t, image.Width() - 1); ++x) {
            auto at = [&](int dx, int dy) { return int(image.Row(y + dy)[x + dx]); };
            if (at(0, 0) < s.lo || at(0, 0) > s.hi) continue;
            const int gx =
                (at(1, -1) + 2 * at(1, 0) + at(1, 1) - at(-1, -1) - 2 * at(-1, 0) - at(-1, 1)) / 8;
            const int gy =
                (at(-1, 1) + 2 * at(0, 1) + at(1, 1) - at(-1, -1) - 2 * at(0, -1) - at(1, -1)) / 8;
            const int u = std::abs(gx), v = std::abs(gy);
            if ((gx == 0 && gy == 0) ||
                std::max(u, v) + std::min(u, v) / 2 < s.gradientThreshold / 2)
                continue;
            h.Increment(tables.Direction(gx, gy));
        }
    }
    h.SmoothCircular(15);
    h.SmoothCircular(15);
    return std::vector<int32_t>(h.Data(), h.Data() + 180);
}

// Every linear tile that the scan analyses carries the histogram made from
// first principles, also on levels narrower than a tile or than a group of
// pixels measured at once.
TEST(LevelScan, LinearHistogramsFromFirstPrinciples) {
    std::vector<NamedPage> pages = Pages();
    for (const int width : {9, 12, 47}) {
        Page narrow = bcrtest::BlankPage(width, 150, 220);
        for (int y = 0; y < narrow.height; ++y)
            for (int x = 0; x < width; ++x)
                if ((x + y / 3) % 5 < 2) narrow.at(x, y) = 40;
        bcrtest::Degrade(narrow, 0.8, 3, 5);
        pages.push_back({"narrow " + std::to_string(width), narrow});
    }
    bcrDirectionTables tables;
    int compared = 0;
    for (const NamedPage& p : pages) {
        SCOPED_TRACE(p.name);
        const bcrCGreyImage image = p.Image();
        bcrLevelSettings s = bcrLevelSettings::ForKind(BCR_KIND_LINEAR);
        s.tileSize = ChooseTileSize(image.Width(), image.Height(), &s.small);
        ASSERT_EQ(ComputeLevelStatistics(image, s), 0);
        bcrCTileGrid grid;
        ASSERT_EQ(grid.Build(image, s.tileSize), 0);
        bcrTileScratch scratch;
        int32_t strongest = 0;
        ASSERT_GE(grid.Scan(s, tables, scratch, &strongest), 0);
        for (const bcrCTile& tile : grid.tiles) {
            if (tile.state != 0) continue;
            SCOPED_TRACE(testing::Message() << "tile " << tile.column << "," << tile.row);
            const std::vector<int32_t> expected = ReferenceHistogram(image, s, tile, tables);
            ASSERT_EQ(tile.histogram.LastBin(), 179);
            for (int i = 0; i < 180; ++i) ASSERT_EQ(tile.histogram.Get(i), expected[i]) << i;
            ++compared;
        }
    }
    EXPECT_GT(compared, 50);
}

// The map kept from one scan is not reused once the level's pixels change
// (a decoded symbol painted out between passes) at the same address, even
// when the level statistics stay as they were.
TEST(LevelScan, ChangedPixelsAreMeasuredAgain) {
    bcrDirectionTables tables;
    Page page = SymbolPage(659, 517);
    bcrCGreyImage image;
    image.Wrap(page.pixels.data(), page.width, page.height, page.width);
    const struct {
        const char* name;
        bcrPointI from, to;
        uint8_t grey;
    } changes[] = {{"ink square on the paper", {600, 30}, {612, 42}, 30},
                   {"paper over part of the linear symbol", {190, 175}, {204, 189}, 228}};
    bcrTileScratch scratch;
    int analysed = 0;
    bcrLevelSettings before, after;
    ScanAndCompare(image, BCR_KIND_MATRIX, scratch, tables, &analysed, &before);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const uint64_t fingerprint = scratch.map.fingerprint;
        image.FillQuadrilateral(c.from, {c.to.x, c.from.y}, c.to, {c.from.x, c.to.y}, c.grey);
        ScanAndCompare(image, BCR_KIND_LINEAR, scratch, tables, &analysed, &after);
        EXPECT_NE(scratch.map.fingerprint, fingerprint);
        // Only the pixels tell the maps apart.
        EXPECT_EQ(after.lo, before.lo);
        EXPECT_EQ(after.hi, before.hi);
        EXPECT_EQ(after.gradientThreshold / 2, before.gradientThreshold / 2);
        before = after;
    }
}

// The fingerprint of a level changes with any one pixel, wherever it lies in
// its row (pixels are read 32, 16 and 1 at a time), and with the order of
// the pixels and of the rows, but not with the padding after each row.
TEST(LevelScan, FingerprintSeesEveryPixelAndNoPadding) {
    for (const int width : {57, 70}) {
        const int height = 5, stride = width + 11;
        std::vector<uint8_t> pixels(size_t(stride) * height);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 % 251);
        bcrCGreyImage level;
        level.Wrap(pixels.data(), width, height, stride);
        const uint64_t original = LevelFingerprint(level);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < stride; ++x) {
                SCOPED_TRACE(testing::Message() << width << " wide, pixel " << x << "," << y);
                uint8_t& p = pixels[size_t(y) * stride + x];
                p = uint8_t(p + 1);
                if (x < width)
                    EXPECT_NE(LevelFingerprint(level), original);
                else
                    EXPECT_EQ(LevelFingerprint(level), original);
                p = uint8_t(p - 1);
            }
        }
        std::swap_ranges(pixels.begin(), pixels.begin() + 16, pixels.begin() + 32);
        EXPECT_NE(LevelFingerprint(level), original) << "pixels 0..15 and 32..47 swapped";
        std::swap_ranges(pixels.begin(), pixels.begin() + 16, pixels.begin() + 32);
        std::swap_ranges(pixels.begin(), pixels.begin() + width, pixels.begin() + stride);
        EXPECT_NE(LevelFingerprint(level), original) << "rows 0 and 1 swapped";
    }
}

// A tile of blank paper is rejected for its contrast; one small dark dot
// anywhere in it (also in the last columns and rows) keeps it analysed.
TEST(LevelScan, ContrastOfTheWholeTileCounts) {
    bcrDirectionTables tables;
    const struct {
        int dx, dy;  // dot position within tile (2, 2); -1: no dot
        int32_t expected;
    } cases[] = {{-1, -1, 1}, {0, 0, 0}, {15, 20, 0}, {31, 5, 0}, {36, 36, 0}, {20, 37, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dot at " << c.dx << "," << c.dy);
        Page page = bcrtest::BlankPage(200, 200, 200);
        for (int y = 0; y < 3 && c.dx >= 0; ++y)
            for (int x = 0; x < 3; ++x) page.at(80 + c.dx + x, 80 + c.dy + y) = 120;
        bcrCGreyImage image;
        image.Wrap(page.pixels.data(), 200, 200, 200);
        bcrLevelSettings s = bcrLevelSettings::ForKind(BCR_KIND_LINEAR);
        s.tileSize = ChooseTileSize(200, 200, &s.small);
        ASSERT_EQ(ComputeLevelStatistics(image, s), 0);
        bcrCTile tile;
        tile.column = tile.row = 2;
        tile.image = &image;
        tile.size = s.tileSize;
        bcrTileScratch scratch;
        EXPECT_EQ(AnalyseTile(tile, s, tables, scratch), c.expected);
        bcrCTileGrid grid;
        ASSERT_EQ(grid.Build(image, s.tileSize), 0);
        int32_t strongest = 0;
        ASSERT_GE(grid.Scan(s, tables, scratch, &strongest), 0);
        EXPECT_EQ(grid.At(2, 2)->state, c.expected == 1 ? 2 : 0);
    }
}

// The grey window and thresholds equal those made from the image's own
// sampled grey histogram and gradient histogram.
TEST(LevelStatistics, AgreeWithTheImageHistograms) {
    std::vector<NamedPage> pages = Pages();
    Page dark = bcrtest::BlankPage(300, 211, 60);
    for (int y = 0; y < dark.height; ++y)
        for (int x = 0; x < dark.width; ++x)
            if ((x / 7 + y / 5) % 3 == 0) dark.at(x, y) = 200;
    bcrtest::Degrade(dark, 1.0, 6, 3);
    pages.push_back({"mostly dark", dark});
    pages.push_back({"tiny", bcrtest::BlankPage(3, 3, 90)});
    for (const NamedPage& p : pages) {
        SCOPED_TRACE(p.name);
        const bcrCGreyImage image = p.Image();
        bcrLevelSettings s = bcrLevelSettings::ForKind(BCR_KIND_LINEAR);
        ASSERT_EQ(ComputeLevelStatistics(image, s), 0);

        bcrCHistogram grey;
        ASSERT_EQ(image.SampledGreyHistogram(2, grey, false), 0);
        const int32_t otsu = grey.OtsuThreshold(nullptr, nullptr);
        EXPECT_EQ(s.threshold, otsu >= 0 ? otsu : 128);
        const int32_t a = grey.FirstNonEmpty(), b = grey.LastNonEmpty(), c = (a + b) / 2;
        const int32_t spread = static_cast<int32_t>(0.3 * (b - a));
        const bool mostlyDark = grey.Sum(c, 255) < grey.Sum(0, c);
        EXPECT_EQ(s.lo, mostlyDark ? c - spread : a);
        EXPECT_EQ(s.hi, mostlyDark ? b : c + spread);
        bcrCHistogram gradient, fast;
        ASSERT_EQ(image.GradientHistogram(s.lo, s.hi, gradient, 1), 0);
        // The whole histogram, also for other grey windows.
        for (const auto& window : {std::make_pair(s.lo, s.hi), std::make_pair(0, 255),
                                   std::make_pair(100, 180), std::make_pair(201, 199)}) {
            bcrCHistogram reference;
            ASSERT_EQ(image.GradientHistogram(window.first, window.second, reference, 1), 0);
            ASSERT_EQ(LevelGradientHistogram(image, window.first, window.second, fast), 0);
            ASSERT_EQ(fast.LastBin(), reference.LastBin());
            for (int32_t i = 0; i <= reference.LastBin(); ++i)
                ASSERT_EQ(fast.Get(i), reference.Get(i))
                    << "bin " << i << " window " << window.first << ".." << window.second;
        }
        const int32_t g = std::max(gradient.UpperQuantile(4) / 2, gradient.LastNonEmpty() / 3);
        EXPECT_EQ(s.gradientThreshold, std::max(g, 0));
    }
    bcrCGreyImage empty;
    bcrLevelSettings s;
    EXPECT_EQ(ComputeLevelStatistics(empty, s), -4);
}

// Statistics kept in the scratch serve the next kind on the same pixels and
// are computed anew once the pixels change.
TEST(LevelStatistics, KeptOnlyForTheSamePixels) {
    Page page = SymbolPage(659, 517);
    bcrCGreyImage image;
    image.Wrap(page.pixels.data(), page.width, page.height, page.width);
    bcrTileScratch scratch;
    auto same = [](const bcrLevelSettings& a, const bcrLevelSettings& b) {
        return a.lo == b.lo && a.hi == b.hi && a.threshold == b.threshold &&
               a.gradientThreshold == b.gradientThreshold;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        bcrLevelSettings plain, kept;
        ASSERT_EQ(ComputeLevelStatistics(image, plain), 0);
        ASSERT_EQ(ComputeLevelStatistics(image, kept, scratch), 0);
        EXPECT_TRUE(same(plain, kept));
        ASSERT_EQ(ComputeLevelStatistics(image, kept, scratch), 0);
        EXPECT_TRUE(same(plain, kept));
        // Darker and darker: the window and thresholds move.
        image.FillQuadrilateral({0, 0}, {659, 0}, {659, 200 + 100 * round}, {0, 200 + 100 * round},
                                static_cast<uint8_t>(90 - 30 * round));
        bcrLevelSettings changed;
        ASSERT_EQ(ComputeLevelStatistics(image, changed), 0);
        EXPECT_FALSE(same(changed, plain));
    }
}

}  // namespace
