// The matrix reader end to end: QR Code symbols made by zint, rendered into
// grey pages at several module sizes, angles and both polarities, decoded
// through bcrDecodeSymbols in region mode and whole-image mode.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoder/Locator.h"
#include "decoder/datamatrix/ReadMatrix.h"
#include "decoder/detect/ImagePyramid.h"
#include "parvel.h"
#include "support/TestPages.h"

namespace {

struct Symbol {
    std::string text;
    std::vector<std::string> zintArgs;
    int32_t size;
    int32_t appendFlag = 0, appendIndex = 1, appendCount = 1, appendParity = 0, fnc1 = 0;
};

const Symbol& SymbolNamed(const std::string& name) {
    static const std::vector<std::pair<std::string, Symbol>> symbols = {
        {"v1", {"HELLO QR", {"--vers=1", "--secure=2"}, 21}},
        {"v3", {"Matrix reader 0123456789", {"--vers=3", "--secure=3"}, 29}},
        {"v7", {"Version seven with version information, 7777777", {"--vers=7", "--secure=1"}, 45}},
        {"append", {"part two", {"--vers=2", "--structapp=2,4,99"}, 25, 1, 2, 4, 99, 0}},
        {"gs1", {"01095011015300033103000123", {"--vers=2", "--gs1"}, 25, 0, 1, 1, 0, 1}},
        // 50 modules and more: the large-symbol refinement.
        {"v10",
         {"A version ten symbol: 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz",
          {"--vers=10", "--secure=2"},
          57}},
        {"v27",
         {"Version 27, a large symbol. 0123456789012345678901234567890123456789",
          {"--vers=27", "--secure=4"},
          125}},
    };
    for (const auto& s : symbols) {
        if (s.first == name) return s.second;
    }
    static const Symbol none{};
    return none;
}

bcrtest::ModuleMatrix Modules(const Symbol& s) {
    std::string data = s.text;
    std::vector<std::string> args = s.zintArgs;
    if (s.fnc1 == 1) data = "[01]09501101530003[3103]000123";
    return bcrtest::ZintModules(58, data, args);
}

bcrtest::Point Offset(bcrtest::Point p, bcrtest::Point from, double d) {
    const double dx = p.x - from.x, dy = p.y - from.y, l = std::hypot(dx, dy);
    return {p.x + d * dx / l, p.y + d * dy / l};
}

// The symbol's corner i pushed outwards by d pixels along both of its sides.
bcrtest::Point Outwards(const bcrtest::Quad& q, int i, double d) {
    const bcrtest::Point a = Offset(q.p[i], q.p[(i + 1) % 4], d);
    return Offset(a, q.p[(i + 3) % 4], d);
}

struct Case {
    const char* symbol;
    double module;
    double angle;
    bool lightOnDark;
    double regionMargin;  // pixels between the symbol and the region's sides
};

struct Rendered {
    bcrtest::Page page;
    bcrtest::Quad quad;
    bcrtest::ModuleMatrix modules;
};

Rendered Render(const Case& k) {
    Rendered r;
    r.modules = Modules(SymbolNamed(k.symbol));
    const double side = r.modules.size() * k.module;
    const int dim = static_cast<int>(side * 1.5) + 120;
    r.page = bcrtest::BlankPage(dim, dim, 230);
    bcrtest::Placement where;
    where.cx = dim / 2.0 + 3.3;
    where.cy = dim / 2.0 - 2.7;
    where.moduleSize = k.module;
    where.angleDeg = k.angle;
    where.lightOnDark = k.lightOnDark;
    where.quietZone = k.lightOnDark ? 4 : 0;
    r.quad = bcrtest::DrawModules(r.page, r.modules, where);
    return r;
}

// A region around the symbol as detection would give it: corners clockwise
// on the screen, starting with the symbol's own top-left for odd angles and
// with the screen's top-left for quarter turns.
bcrDetectedInfo RegionFor(const Rendered& r, const Case& k) {
    int first = 0;
    const bool quarter = std::fmod(std::fabs(k.angle), 90.0) == 0;
    if (quarter) {
        for (int i = 1; i < 4; ++i) {
            if (r.quad.p[i].x + r.quad.p[i].y < r.quad.p[first].x + r.quad.p[first].y) first = i;
        }
    }
    bcrDetectedInfo region{};
    for (int i = 0; i < 4; ++i) {
        const bcrtest::Point p = Outwards(r.quad, (first + i) % 4, k.regionMargin);
        region.corner[i] = {static_cast<int32_t>(std::lround(p.x)),
                            static_cast<int32_t>(std::lround(p.y))};
    }
    region.kind = 'M';
    region.level = 0;
    return region;
}

void ExpectRecord(const bcrDecodedInfo& d, const Symbol& s, const Rendered& r) {
    EXPECT_EQ(d.symbology, BCR_SYM_QR);
    EXPECT_EQ(d.variant, 2);
    ASSERT_NE(d.text, nullptr);
    EXPECT_EQ(std::string(d.text, d.textLength), s.text);
    EXPECT_EQ(d.text[d.textLength], 0);
    EXPECT_EQ(d.symbolInfo[0], 0);
    EXPECT_EQ(d.symbolInfo[1], 0);
    EXPECT_EQ(d.symbolInfo[2], s.size);
    EXPECT_EQ(d.symbolInfo[3], s.size);
    EXPECT_EQ(d.appendFlag, s.appendFlag);
    EXPECT_EQ(d.appendIndex, s.appendIndex);
    EXPECT_EQ(d.appendCount, s.appendCount);
    EXPECT_EQ(d.appendParity, s.appendParity);
    EXPECT_EQ(d.appendFileId, 0);
    EXPECT_EQ(d.fnc1Mode, s.fnc1);
    // Corner i is the symbol's own corner i, with the sides lengthened by 10
    // pixels at both ends.
    for (int i = 0; i < 4; ++i) {
        const bcrtest::Point want = Outwards(r.quad, i, 10);
        EXPECT_NEAR(d.corner[i].x, want.x, 3.5) << "corner " << i;
        EXPECT_NEAR(d.corner[i].y, want.y, 3.5) << "corner " << i;
    }
}

const int32_t kQR[] = {BCR_SYM_QR};

TEST(ReadMatrix, QRSymbolsInRegionMode) {
    const Case cases[] = {
        {"v1", 3, 0, false, 4},      {"v1", 4, 90, false, 6},  {"v1", 5, 180, false, -3},
        {"v1", 6, 270, false, 5},    {"v3", 7, 0, true, 5},    {"v3", 8, 90, true, 4},
        {"v3", 4, 180, true, 3},     {"v3", 5, 270, true, 6},  {"v7", 3, 0, false, 4},
        {"v7", 4, 17, false, 4},     {"v3", 6, 33, false, 5},  {"v3", 5, -24, true, 4},
        {"v1", 8, 123, false, 5},    {"v7", 5, 208, true, 4},  {"append", 4, 0, false, 4},
        {"append", 5, 270, true, 4}, {"gs1", 4, 90, false, 4}, {"gs1", 6, -12, true, 5},
        {"v10", 3, 0, false, 4},     {"v10", 4, 6, true, 3},   {"v27", 3, 90, false, 4},
        {"v27", 4, -3, false, 5},    {"v10", 5, 3, false, 4},  {"v10", 5, 17, true, 4},
        {"v10", 4, 96, false, 3},    {"v27", 5, 11, false, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << k.symbol << " module " << k.module << " angle " << k.angle
                     << (k.lightOnDark ? " light on dark" : " dark on light"));
        Rendered r = Render(k);
        ASSERT_FALSE(r.modules.empty()) << "zint failed";
        bcrCImagePyramid pyramid;
        ASSERT_EQ(pyramid.Build(r.page.pixels.data(), r.page.width, r.page.height, r.page.width, 0,
                                0, 0, 0),
                  0);
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        const int32_t status =
            bcrDecodeSymbols(r.page.pixels.data(), r.page.width, r.page.height, r.page.width, kQR,
                             1, RegionFor(r, k), 0, &list, &count, &pyramid);
        ASSERT_EQ(status, BCR_OK);
        ASSERT_EQ(count, 1);
        ExpectRecord(list[0], SymbolNamed(k.symbol), r);
        bcrDeleteDecodedInfoList(list, count);
    }
}

TEST(ReadMatrix, QRSymbolsInWholeImageMode) {
    const Case cases[] = {
        {"v3", 4, 0, false, 0},   {"v3", 5, 90, true, 0},   {"v7", 4, 21, false, 0},
        {"v1", 6, 180, false, 0}, {"v7", 3, 270, false, 0}, {"append", 8, -37, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << k.symbol << " module " << k.module << " angle " << k.angle);
        Rendered r = Render(k);
        ASSERT_FALSE(r.modules.empty());
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        // The region's kind must be valid even though whole-image mode reads
        // only its corners.
        const bcrDetectedInfo whole{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'M', 0};
        const int32_t status =
            bcrDecodeSymbols(r.page.pixels.data(), r.page.width, r.page.height, r.page.width, kQR,
                             1, whole, 0, &list, &count, nullptr);
        ASSERT_EQ(status, BCR_OK);
        ASSERT_EQ(count, 1);
        ExpectRecord(list[0], SymbolNamed(k.symbol), r);
        bcrDeleteDecodedInfoList(list, count);
    }
}

TEST(ReadMatrix, LocationFindsCornersAndPolarity) {
    for (bool lightOnDark : {false, true}) {
        SCOPED_TRACE(lightOnDark ? "light on dark" : "dark on light");
        const Case k{"v3", 5, 8, lightOnDark, 0};
        Rendered r = Render(k);
        bcrCGreyImage image;
        image.Wrap(r.page.pixels.data(), r.page.width, r.page.height, r.page.width);
        // The region box: the symbol's bounding box.
        double x0 = 1e9, y0 = 1e9, x2 = -1e9, y2 = -1e9;
        for (const bcrtest::Point& p : r.quad.p) {
            x0 = std::fmin(x0, p.x);
            y0 = std::fmin(y0, p.y);
            x2 = std::fmax(x2, p.x);
            y2 = std::fmax(y2, p.y);
        }
        bcrCLocator locator;
        ASSERT_EQ(locator.LocateMatrix(image, int(x0), int(y0), int(x2), int(y0), int(x2), int(y2),
                                       int(x0), int(y2)),
                  0);
        // The located symbol comes first; further candidates are fallbacks.
        ASSERT_GE(locator.candidates.size(), 1u);
        const MatrixCandidate& c = locator.candidates[0];
        EXPECT_EQ(c.polarity, lightOnDark ? 1 : 0);
        // Tilted 8 degrees counter-clockwise, the symbol's top-left corner is
        // the region's corner 0.
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(c.corner[2 * i], r.quad.p[i].x, 2.0) << i;
            EXPECT_NEAR(c.corner[2 * i + 1], r.quad.p[i].y, 2.0) << i;
        }
    }
}

TEST(ReadMatrix, DamagedSymbolReportsItsCorrections) {
    const Case k{"v3", 5, 0, false, 4};
    const Symbol& s = SymbolNamed(k.symbol);
    Rendered r;
    r.modules = Modules(s);
    ASSERT_FALSE(r.modules.empty());
    // A blot over 3 x 3 modules in the data area: a few wrong codewords.
    for (int row = 12; row < 15; ++row) {
        for (int col = 14; col < 17; ++col)
            r.modules[row][col] = r.modules[row][col] == '1' ? '0' : '1';
    }
    const int dim = 300;
    r.page = bcrtest::BlankPage(dim, dim, 230);
    bcrtest::Placement where;
    where.cx = dim / 2.0;
    where.cy = dim / 2.0;
    where.moduleSize = k.module;
    r.quad = bcrtest::DrawModules(r.page, r.modules, where);
    bcrCImagePyramid pyramid;
    ASSERT_EQ(pyramid.Build(r.page.pixels.data(), dim, dim, dim, 0, 0, 0, 0), 0);
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(bcrDecodeSymbols(r.page.pixels.data(), dim, dim, dim, kQR, 1, RegionFor(r, k), 0,
                               &list, &count, &pyramid),
              BCR_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(list[0].text, list[0].textLength), s.text);
    EXPECT_GE(list[0].symbolInfo[0], 1);
    EXPECT_LE(list[0].symbolInfo[0], 4);
    bcrDeleteDecodedInfoList(list, count);
}

TEST(ReadMatrix, NothingReadWhereNoSymbolIs) {
    // A blank page, a region of text-like clutter, and QR not among the codes.
    bcrtest::Page blank = bcrtest::BlankPage(300, 300, 220);
    bcrtest::Page clutter = bcrtest::BlankPage(300, 300, 220);
    bcrtest::AddTextClutter(clutter, 5, {}, 0);
    bcrtest::Page noise = bcrtest::BlankPage(300, 300, 128);
    bcrtest::Degrade(noise, 0.7, 60, 11);
    for (bcrtest::Page* page : {&blank, &clutter, &noise}) {
        bcrCImagePyramid pyramid;
        ASSERT_EQ(pyramid.Build(page->pixels.data(), 300, 300, 300, 0, 0, 0, 0), 0);
        const bcrDetectedInfo region{{{60, 60}, {240, 60}, {240, 240}, {60, 240}}, 'M', 0};
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        EXPECT_EQ(bcrDecodeSymbols(page->pixels.data(), 300, 300, 300, kQR, 1, region, 0, &list,
                                   &count, &pyramid),
                  BCR_NOT_FOUND);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0);
    }
    Case k{"v3", 5, 0, false, 4};
    Rendered r = Render(k);
    bcrCImagePyramid pyramid;
    ASSERT_EQ(
        pyramid.Build(r.page.pixels.data(), r.page.width, r.page.height, r.page.width, 0, 0, 0, 0),
        0);
    const int32_t dataMatrixOnly[] = {BCR_SYM_DATAMATRIX};
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(bcrDecodeSymbols(r.page.pixels.data(), r.page.width, r.page.height, r.page.width,
                               dataMatrixOnly, 1, RegionFor(r, k), 0, &list, &count, &pyramid),
              BCR_NOT_FOUND);
}

TEST(ReadMatrix, ArbitraryRegionsGiveTheTextOrNothing) {
    // Regions thrown at random over a page holding a symbol and clutter: a
    // record, when there is one, carries the symbol's text.
    const Case k{"v3", 4, 12, false, 0};
    Rendered r = Render(k);
    bcrtest::AddTextClutter(r.page, 3, {r.quad}, 12);
    bcrCImagePyramid pyramid;
    ASSERT_EQ(
        pyramid.Build(r.page.pixels.data(), r.page.width, r.page.height, r.page.width, 0, 0, 0, 0),
        0);
    uint32_t x = 2024;
    auto next = [&](int32_t limit) {
        x = x * 1664525u + 1013904223u;
        return static_cast<int32_t>((x >> 8) % static_cast<uint32_t>(limit));
    };
    for (int trial = 0; trial < 60; ++trial) {
        const int32_t cx = next(r.page.width), cy = next(r.page.height);
        const int32_t hw = 5 + next(150), hh = 5 + next(150), skew = next(40) - 20;
        bcrDetectedInfo region{{{cx - hw, cy - hh + skew},
                                {cx + hw, cy - hh},
                                {cx + hw, cy + hh - skew},
                                {cx - hw, cy + hh}},
                               'M',
                               next(3)};
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        const int32_t status =
            bcrDecodeSymbols(r.page.pixels.data(), r.page.width, r.page.height, r.page.width, kQR,
                             1, region, 0, &list, &count, &pyramid);
        ASSERT_TRUE(status == BCR_OK || status == BCR_NOT_FOUND || status == BCR_ERR_INVALID_ARG)
            << status;
        if (status == BCR_OK) {
            EXPECT_EQ(std::string(list[0].text, list[0].textLength), SymbolNamed(k.symbol).text);
            bcrDeleteDecodedInfoList(list, count);
        }
    }
}

TEST(ReadMatrix, LargeSymbolsLeaveTheirWholeSideLocationAsSecondCandidate) {
    for (const char* name : {"v3", "v10"}) {
        const Case k{name, 4, 5, false, 0};
        Rendered r = Render(k);
        bcrCGreyImage image;
        image.Wrap(r.page.pixels.data(), r.page.width, r.page.height, r.page.width);
        double x0 = 1e9, y0 = 1e9, x2 = -1e9, y2 = -1e9;
        for (const bcrtest::Point& p : r.quad.p) {
            x0 = std::fmin(x0, p.x);
            y0 = std::fmin(y0, p.y);
            x2 = std::fmax(x2, p.x);
            y2 = std::fmax(y2, p.y);
        }
        bcrCLocator locator;
        ASSERT_EQ(locator.LocateMatrix(image, int(x0), int(y0), int(x2), int(y0), int(x2), int(y2),
                                       int(x0), int(y2)),
                  0);
        const bool large = std::string(name) == "v10";  // 57 modules, at least 50
        EXPECT_EQ(locator.largeSymbol, large ? 1 : 0) << name;
        // The corner-region location first, then (for a large symbol) the
        // whole-side one, both of the symbol's polarity.
        ASSERT_GE(locator.candidates.size(), large ? 2u : 1u) << name;
        EXPECT_EQ(locator.candidates[0].polarity, 0) << name;
        if (large) {
            const MatrixCandidate& a = locator.candidates[0];
            const MatrixCandidate& b = locator.candidates[1];
            EXPECT_EQ(b.polarity, 0) << name;
            double apart = 0;
            for (int i = 0; i < 8; ++i)
                apart = std::fmax(apart, std::fabs(a.corner[i] - b.corner[i]));
            EXPECT_GT(apart, 0) << name;
            EXPECT_LT(apart, 3 * k.module) << name;
        }
    }
}

TEST(ReadMatrix, CornerTurning) {
    bcrPointF c[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    bcrCReadMatrix::TurnCorners(c, 5);  // one step: new corner i = old corner i + 1
    EXPECT_EQ(c[0].x, 1);
    EXPECT_EQ(c[0].y, 0);
    EXPECT_EQ(c[3].x, 0);
    EXPECT_EQ(c[3].y, 0);
}

// A parallelogram is resampled evenly: output pixel (i, j) shows the page at
// P0 + u (P1 - P0) + v (P3 - P0) with u = (j - 5 + 0.5) / W and
// v = (i - 5 + 0.5) / H (5 the margin). On a linear grey ramp the bilinear
// sample is exact, so every pixel is checked; beyond the page the fill is
// light, and a light-on-dark cut-out comes out inverted.
TEST(ReadMatrix, SymbolImageOfAParallelogramSamplesItEvenly) {
    bcrtest::Page page = bcrtest::BlankPage(200, 200, 0);
    auto ramp = [](double x, double y) { return 40 + 0.5 * x + 0.3 * y; };
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) page.at(x, y) = static_cast<uint8_t>(ramp(x, y) + 0.5);
    bcrCGreyImage region;
    region.Wrap(page.pixels.data(), page.width, page.height, page.width);
    struct Case {
        bcrPointF corners[4];
        uint8_t polarity;
    };
    const Case cases[] = {
        {{{50, 40}, {150, 60}, {160, 160}, {60, 140}}, 0},    // sheared, inside the page
        {{{50, 40}, {150, 60}, {160, 160}, {60, 140}}, 1},    // the same, light on dark
        {{{120, 20}, {230, 30}, {240, 130}, {130, 120}}, 0},  // partly beyond the right edge
    };
    for (const Case& k : cases) {
        const bcrPointF* c = k.corners;
        bcrCGreyImage symbol;
        ASSERT_EQ(bcrCReadMatrix::ExtractSymbolImage(region, symbol, c, k.polarity), 0);
        const int w = symbol.Width() - 10, h = symbol.Height() - 10;
        ASSERT_GT(w, 90);
        ASSERT_GT(h, 90);
        int outside = 0;
        for (int i = 0; i < symbol.Height(); ++i)
            for (int j = 0; j < symbol.Width(); ++j) {
                const double u = (j - 5 + 0.5) / w, v = (i - 5 + 0.5) / h;
                const double x = c[0].x + u * (c[1].x - c[0].x) + v * (c[3].x - c[0].x);
                const double y = c[0].y + u * (c[1].y - c[0].y) + v * (c[3].y - c[0].y);
                int expected = 255;
                if (x >= 0 && x < 199 && y >= 0 && y < 199)
                    expected = static_cast<int>(ramp(x, y) + 0.5);
                else
                    ++outside;
                if (k.polarity == 1) expected = 255 - expected;
                ASSERT_NEAR(symbol.At(j, i), expected, 1) << "row " << i << " column " << j;
            }
        EXPECT_EQ(outside > 0, c[2].x > 200);
    }
}

TEST(ReadMatrix, LocateMatrixRejectsUnusableRegions) {
    bcrtest::Page small = bcrtest::BlankPage(29, 40, 200);
    bcrCGreyImage image;
    image.Wrap(small.pixels.data(), small.width, small.height, small.width);
    bcrCLocator locator;
    EXPECT_EQ(locator.LocateMatrix(image, 5, 5, 20, 5, 20, 30, 5, 30), 1);
    bcrtest::Page page = bcrtest::BlankPage(80, 80, 200);
    image.Wrap(page.pixels.data(), page.width, page.height, page.width);
    EXPECT_EQ(locator.LocateMatrix(image, 20, 20, 20, 20, 20, 60, 20, 60), 1);  // no width
    EXPECT_EQ(locator.LocateMatrix(image, 20, 20, 60, 20, 60, 20, 20, 20), 1);  // no height
    EXPECT_EQ(locator.LocateMatrix(image, 20, 20, 60, 20, 60, 60, 20, 60), 2);  // nothing there
    EXPECT_TRUE(locator.candidates.empty());
}

}  // namespace

// Data Matrix symbols in regions such as detection gives them on scanned
// pages: a light-on-dark symbol in a narrow dark frame (its quiet zone)
// whose region is the frame, and regions that cut a symbol short or reach
// well past it. Each must read, with the symbol's own corners.
TEST(ReadMatrix, DataMatrixInFramesAndOffsetRegions) {
    struct FrameCase {
        const char* text;
        double module;
        double angle;
        bool lightOnDark;
        int quietZone;   // modules painted around the symbol
        double grow[4];  // region side offsets in modules: left, top, right, bottom (+ outwards)
    };
    const FrameCase cases[] = {
        // Region = outer edge of a one-module dark frame.
        {"AW715C5U9U3256CUKU", 4.0, 0, true, 1, {1, 1, 1, 1}},
        {"96P-9852-XE", 3.5, 3, true, 1, {1, 1, 1, 1}},
        {"9076372346977505", 5.3, 0, true, 1, {-0.5, -0.5, 2, 1.5}},
        // Two-module frame, region shifted against it.
        {"Senor VGB-23764-AZ", 3.0, -2, true, 2, {2, 1.5, 3, 2}},
        // Dark on light: the region stops four modules short of the right side.
        {"INV77513|20251102|EUR", 4.3, 0, false, 0, {0, 0, -4, 0}},
        {"INV77513|20251102|EUR", 4.3, 0, false, 0, {-4, 0, 0, 0}},
        {"INV77513|20251102|EUR", 4.3, 1, false, 0, {0, 0, -5, 0}},
        {"INV77513|20251102|EUR", 3.3, 0, false, 0, {0, -5, 0, 0}},
        {"AW715C5U9U3256CUKU", 4.0, 2, true, 1, {1.5, 0.5, 1, 1}},
        {"96P-9852-XE", 3.5, 0, true, 1, {1, 1, 1, 1}},
        {"3M6UZQ", 3.0, 0, true, 2, {2, 2, 2, 2}},
    };
    const int32_t kDM[] = {BCR_SYM_DATAMATRIX};
    for (const FrameCase& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << k.text << " module " << k.module << " angle " << k.angle);
        const bcrtest::ModuleMatrix modules = bcrtest::ZintModules(71, k.text, {"--square"});
        ASSERT_FALSE(modules.empty()) << "zint failed";
        const double side = modules.size() * k.module;
        const int dim = static_cast<int>(side) + 160;
        bcrtest::Page page = bcrtest::BlankPage(dim, dim, 226);
        bcrtest::Placement where;
        where.cx = dim / 2.0 + 1.3;
        where.cy = dim / 2.0 - 0.6;
        where.moduleSize = k.module;
        where.angleDeg = k.angle;
        where.ink = 45;
        where.paper = 226;
        where.lightOnDark = k.lightOnDark;
        where.quietZone = k.quietZone;
        const bcrtest::Quad quad = bcrtest::DrawModules(page, modules, where);
        bcrtest::Degrade(page, 0.5, 3, 7);
        double x0 = 1e9, y0 = 1e9, x2 = -1e9, y2 = -1e9;
        for (const bcrtest::Point& p : quad.p) {
            x0 = std::fmin(x0, p.x);
            y0 = std::fmin(y0, p.y);
            x2 = std::fmax(x2, p.x);
            y2 = std::fmax(y2, p.y);
        }
        x0 -= k.grow[0] * k.module;
        y0 -= k.grow[1] * k.module;
        x2 += k.grow[2] * k.module;
        y2 += k.grow[3] * k.module;
        bcrDetectedInfo region{};
        region.corner[0] = {int32_t(std::lround(x0)), int32_t(std::lround(y0))};
        region.corner[1] = {int32_t(std::lround(x2)), int32_t(std::lround(y0))};
        region.corner[2] = {int32_t(std::lround(x2)), int32_t(std::lround(y2))};
        region.corner[3] = {int32_t(std::lround(x0)), int32_t(std::lround(y2))};
        region.kind = 'M';
        bcrCImagePyramid pyramid;
        ASSERT_EQ(
            pyramid.Build(page.pixels.data(), page.width, page.height, page.width, 0, 0, 0, 0), 0);
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        ASSERT_EQ(bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, kDM, 1,
                                   region, 0, &list, &count, &pyramid),
                  BCR_OK);
        EXPECT_EQ(count, 1);
        if (count != 1) {
            bcrDeleteDecodedInfoList(list, count);
            continue;
        }
        EXPECT_EQ(list[0].symbology, BCR_SYM_DATAMATRIX);
        ASSERT_NE(list[0].text, nullptr);
        EXPECT_EQ(std::string(list[0].text, list[0].textLength), k.text);
        // The symbol's own corners (lengthened by 10 pixels at both ends),
        // not the frame's, which lie a module or more further out.
        for (int i = 0; i < 4; ++i) {
            const bcrtest::Point want = Outwards(quad, i, 10);
            EXPECT_NEAR(list[0].corner[i].x, want.x, 1.5 * k.module) << "corner " << i;
            EXPECT_NEAR(list[0].corner[i].y, want.y, 1.5 * k.module) << "corner " << i;
        }
        bcrDeleteDecodedInfoList(list, count);
    }
}
