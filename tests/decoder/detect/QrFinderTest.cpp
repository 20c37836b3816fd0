// The QR finder-pattern search on its own: finders of made symbols in both
// polarities are found where they are, with their module size; the bars of
// linear symbols, whose runs can stand in the ratio 1:1:3:1:1 along every
// straight line, are not taken for finders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoder/detect/GreyImage.h"
#include "decoder/detect/QrFinder.h"
#include "tests/support/TestPages.h"

namespace {

std::vector<bcrQrFinderPattern> Patterns(bcrtest::Page& page) {
    bcrCGreyImage image;
    image.Wrap(page.pixels.data(), page.width, page.height, page.width);
    bcrCLocalThreshold threshold;
    EXPECT_EQ(threshold.Build(image, 16), 0);
    std::vector<bcrQrFinderPattern> found;
    EXPECT_EQ(FindQrFinderPatterns(image, threshold, 2, found), 0);
    return found;
}

TEST(QrFinderPatterns, FindsTheThreeFindersInBothPolaritiesAtAnAngle) {
    const bcrtest::ModuleMatrix modules = bcrtest::QrencodeModules("finders", {"-v", "2"});
    ASSERT_EQ(modules.size(), 25u);
    for (bool lightOnDark : {false, true}) {
        SCOPED_TRACE(lightOnDark);
        bcrtest::Page page = bcrtest::BlankPage(300, 300, 230);
        bcrtest::Placement where;
        where.cx = 150;
        where.cy = 150;
        where.moduleSize = 3;
        where.angleDeg = 30;
        where.lightOnDark = lightOnDark;
        where.quietZone = lightOnDark ? 4 : 0;
        const bcrtest::Quad q = bcrtest::DrawModules(page, modules, where);
        bcrtest::Degrade(page, 0.5, 2, 1);
        const std::vector<bcrQrFinderPattern> found = Patterns(page);
        // Finder centres 3.5 modules in from corners 0, 1 and 3.
        for (int corner : {0, 1, 3}) {
            const bcrtest::Point c = q.Centre();
            const double f = (12.5 - 3.5) / 12.5;
            const double x = c.x + (q.p[corner].x - c.x) * f, y = c.y + (q.p[corner].y - c.y) * f;
            bool seen = false;
            for (const bcrQrFinderPattern& p : found) {
                if (std::hypot(p.centre.x - x, p.centre.y - y) < 1.5 &&
                    p.darkCore == !lightOnDark && std::fabs(p.module - 3) < 0.5)
                    seen = true;
            }
            EXPECT_TRUE(seen) << "corner " << corner;
        }
    }
}

// Rows are cut into runs 16 pixels at a time; a finder at the image's left
// edge starts its rows with ink, one at the right edge ends them in a block
// narrower than 16 pixels.
TEST(QrFinderPatterns, FindsFindersAtTheImageEdges) {
    const bcrtest::ModuleMatrix modules = bcrtest::QrencodeModules("edges", {"-v", "1"});
    ASSERT_EQ(modules.size(), 21u);
    // 21 modules of 4 pixels from x = 0; the image is 84 + 86 pixels wide
    // and the mirrored symbol sits against its right edge.
    bcrtest::Page page = bcrtest::BlankPage(170, 100, 230);
    bcrtest::Placement where;
    where.cx = 42;
    where.cy = 50;
    where.moduleSize = 4;
    bcrtest::DrawModules(page, modules, where);
    bcrtest::ModuleMatrix mirrored = modules;
    for (std::string& row : mirrored) row.assign(row.rbegin(), row.rend());
    where.cx = 128;
    bcrtest::DrawModules(page, mirrored, where);
    const std::vector<bcrQrFinderPattern> found = Patterns(page);
    // Finder centres 3.5 modules in from the outer corners.
    const struct { double x, y; } centres[] = {{14, 22}, {14, 78}, {156, 22}, {156, 78}};
    for (const auto& c : centres) {
        bool seen = false;
        for (const bcrQrFinderPattern& p : found)
            seen = seen || (std::hypot(p.centre.x - c.x, p.centre.y - c.y) < 1.5 && p.darkCore);
        EXPECT_TRUE(seen) << "finder at (" << c.x << ", " << c.y << ")";
    }
}

// The page search scans every 4th row and goes back to every 2nd only near
// finder-like hits: for finders of a module of 1.4 pixels and more it must
// give exactly what scanning every 2nd row gives (centres, modules, hit
// counts, order), among text and at every turn, in both polarities.
TEST(QrFinderPatterns, SparseRowsFindWhatEveryOtherRowFinds) {
    const struct {
        const char* data;
        std::vector<std::string> options;
        double cx, cy, module, angle;
        bool lightOnDark;
    } symbols[] = {
        {"small", {"-v", "1"}, 150, 150, 1.45, 0, false},
        {"small turned", {"-v", "1"}, 400, 150, 1.9, 33, false},
        {"diamond", {"-v", "2"}, 700, 170, 2, 45, false},
        {"light on dark", {"-v", "2"}, 1050, 180, 2.5, 12, true},
        {"larger", {"-v", "3"}, 250, 520, 3.5, 71, false},
        {"large", {"-v", "2"}, 720, 560, 6, 20, false},
        {"micro", {"-M", "-v", "2"}, 1100, 500, 1.8, 200, false},
        {"micro large", {"-M", "-v", "3"}, 1100, 800, 4, 0, true},
        {"huge turned", {"-v", "1"}, 320, 1130, 11, 40, false},
        {"light turned", {"-v", "1"}, 900, 1150, 7, 58, true},
    };
    bcrtest::Page page = bcrtest::BlankPage(1300, 1350, 230);
    std::vector<bcrtest::Quad> quads;
    for (const auto& s : symbols) {
        bcrtest::Placement where;
        where.cx = s.cx;
        where.cy = s.cy;
        where.moduleSize = s.module;
        where.angleDeg = s.angle;
        where.lightOnDark = s.lightOnDark;
        where.quietZone = s.lightOnDark ? 3 : 0;
        quads.push_back(
            bcrtest::DrawModules(page, bcrtest::QrencodeModules(s.data, s.options), where));
    }
    bcrtest::AddTextClutter(page, 5, quads, 12);
    bcrtest::Degrade(page, 0.6, 3, 8);
    bcrCGreyImage image;
    image.Wrap(page.pixels.data(), page.width, page.height, page.width);
    bcrCLocalThreshold threshold;
    ASSERT_EQ(threshold.Build(image, 16), 0);
    std::vector<bcrQrFinderPattern> everyOther, sparse;
    ASSERT_EQ(FindQrFinderPatterns(image, threshold, 2, everyOther), 0);
    ASSERT_EQ(FindQrFinderPatternsSparse(image, threshold, sparse), 0);
    // Three finders for each QR symbol, one for each Micro QR.
    EXPECT_GE(everyOther.size(), 3u * 8 + 2);
    ASSERT_EQ(sparse.size(), everyOther.size());
    for (size_t i = 0; i < sparse.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sparse[i].centre.x, everyOther[i].centre.x);
        EXPECT_EQ(sparse[i].centre.y, everyOther[i].centre.y);
        EXPECT_EQ(sparse[i].module, everyOther[i].module);
        EXPECT_EQ(sparse[i].hits, everyOther[i].hits);
        EXPECT_EQ(sparse[i].darkCore, everyOther[i].darkCore);
    }
}

TEST(QrFinderPatterns, BarsOfLinearSymbolsAreNoFinders) {
    // Industrial 2 of 5 has narrow-narrow-wide-narrow-narrow runs; at 45
    // degrees its stripes give equal straight chords too.
    const std::string row = bcrtest::ZintLinear(7, "23894005968889");
    ASSERT_FALSE(row.empty());
    for (double angle : {0.0, 45.0, 136.0}) {
        SCOPED_TRACE(angle);
        bcrtest::Page page = bcrtest::BlankPage(1400, 1400, 235);
        bcrtest::Placement where;
        where.cx = 700;
        where.cy = 700;
        where.moduleSize = 4.5;
        where.angleDeg = angle;
        bcrtest::DrawLinear(page, row, 300, where);
        bcrtest::Degrade(page, 0.9, 2, 3);
        EXPECT_LE(Patterns(page).size(), 2u);
    }
}

}  // namespace
