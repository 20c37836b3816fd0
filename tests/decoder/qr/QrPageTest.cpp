// QR Code and Micro QR found by their finder patterns anywhere on a page:
// symbols made by qrencode and zint, drawn on an A4 page (200 dpi) among
// text-like strokes and rules, read in whole-image mode and through the
// detector library's one-call read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fennick.h"
#include "parvel.h"
#include "tests/support/TestPages.h"

namespace {

enum class Maker { Qrencode, Zint };

struct QrCase {
    const char* name;
    Maker maker;
    std::string data;
    std::vector<std::string> args;
    double module;
    double angle;
    bool lightOnDark = false;
    bool framed = false;
};

bcrtest::ModuleMatrix Make(const QrCase& k) {
    if (k.maker == Maker::Qrencode) return bcrtest::QrencodeModules(k.data, k.args);
    return bcrtest::ZintModules(97, k.data, k.args);
}

// A frame of `thickness` pixels drawn `gap` pixels outside the quadrilateral
// (enlarged about its centre).
void DrawFrame(bcrtest::Page& page, const bcrtest::Quad& q, double gap, double thickness,
               uint8_t ink) {
    const bcrtest::Point c = q.Centre();
    const double half = std::hypot(q.p[0].x - c.x, q.p[0].y - c.y);
    for (double d = gap; d < gap + thickness; d += 0.25) {
        const double s = (half + d * std::sqrt(2.0)) / half;
        for (int k = 0; k < 4; ++k) {
            const bcrtest::Point a = q.p[k], b = q.p[(k + 1) % 4];
            const double ax = c.x + (a.x - c.x) * s, ay = c.y + (a.y - c.y) * s;
            const double bx = c.x + (b.x - c.x) * s, by = c.y + (b.y - c.y) * s;
            const int steps = static_cast<int>(std::hypot(bx - ax, by - ay) * 2) + 1;
            for (int i = 0; i <= steps; ++i) {
                const int x = static_cast<int>(ax + (bx - ax) * i / steps);
                const int y = static_cast<int>(ay + (by - ay) * i / steps);
                if (x >= 0 && y >= 0 && x < page.width && y < page.height) page.at(x, y) = ink;
            }
        }
    }
}

struct Made {
    bcrtest::Page page;
    bcrtest::Quad quad;
};

// The symbol about a third down an A4 page at 200 dpi, text and rules around.
Made MakePage(const QrCase& k, const bcrtest::ModuleMatrix& modules) {
    Made m;
    m.page = bcrtest::BlankPage(1654, 2339, 232);
    bcrtest::Placement where;
    where.cx = 911.3;
    where.cy = 803.6;
    where.moduleSize = k.module;
    where.angleDeg = k.angle;
    where.ink = 30;
    where.paper = 232;
    // Quiet zones as printed: 4 modules around QR, 2 around Micro QR.
    const bool micro = modules.size() <= 17;
    const int quietModules = micro ? 2 : 4;
    where.lightOnDark = k.lightOnDark;
    where.quietZone = k.lightOnDark ? quietModules : 0;
    m.quad = bcrtest::DrawModules(m.page, modules, where);
    const double quiet = quietModules * k.module;
    if (k.framed) DrawFrame(m.page, m.quad, 2 * k.module, 2, 30);
    bcrtest::AddTextClutter(m.page, 7, {m.quad}, quiet + (k.framed ? 2 * k.module + 4 : 0), 30);
    bcrtest::Degrade(m.page, 0.5, 2, 11);
    return m;
}

void ExpectRecord(const QrCase& k, const Made& m, const bcrDecodedInfo& r) {
    EXPECT_EQ(r.symbology, BCR_SYM_QR);
    EXPECT_EQ(std::string(r.text, static_cast<size_t>(r.textLength)), k.data);
    // Corner i of the record is the symbol's corner i, within a module (and
    // the half pixel of the two corner conventions). Records carry every
    // side lengthened by 10 pixels at both ends.
    const bcrtest::Quad& q = m.quad;
    for (int i = 0; i < 4; ++i) {
        const bcrtest::Point a = q.p[i], next = q.p[(i + 1) % 4], previous = q.p[(i + 3) % 4];
        const double ln = std::hypot(next.x - a.x, next.y - a.y);
        const double lp = std::hypot(previous.x - a.x, previous.y - a.y);
        const double ex = a.x - 10 * ((next.x - a.x) / ln + (previous.x - a.x) / lp);
        const double ey = a.y - 10 * ((next.y - a.y) / ln + (previous.y - a.y) / lp);
        const double d = std::hypot(r.corner[i].x - ex, r.corner[i].y - ey);
        EXPECT_LE(d, k.module + 1.0) << "corner " << i << " at " << r.corner[i].x << ","
                                     << r.corner[i].y << " expected " << ex << "," << ey;
    }
}

const QrCase kCases[] = {
    {"v1 2px", Maker::Qrencode, "HELLO WORLD 1", {"-v", "1", "-l", "L"}, 2.0, 0},
    {"v1 3px 45", Maker::Qrencode, "HELLO WORLD 1", {"-v", "1", "-l", "M"}, 3.0, 45},
    {"v1 4px odd", Maker::Qrencode, "HELLO WORLD 1", {"-v", "1", "-l", "Q"}, 4.0, 163},
    {"v7 2px odd",
     Maker::Qrencode,
     "version seven, error level M, on a page",
     {"-v", "7", "-l", "M"},
     2.0,
     -17},
    {"v7 3px 0",
     Maker::Qrencode,
     "version seven, error level M, on a page",
     {"-v", "7", "-l", "M"},
     3.0,
     0},
    {"v7 3px 45",
     Maker::Qrencode,
     "version seven, error level M, on a page",
     {"-v", "7", "-l", "M"},
     3.0,
     45},
    {"v20 2px 0",
     Maker::Qrencode,
     "version twenty at two pixels a module",
     {"-v", "20", "-l", "L"},
     2.0,
     0},
    {"v20 3px 45",
     Maker::Qrencode,
     "version twenty at three pixels a module",
     {"-v", "20", "-l", "Q"},
     3.0,
     45},
    {"v20 4px odd",
     Maker::Qrencode,
     "version twenty at four pixels a module",
     {"-v", "20", "-l", "M"},
     4.0,
     71},
    {"v40 2px 0", Maker::Qrencode, "version forty, the largest", {"-v", "40", "-l", "L"}, 2.0, 0},
    {"v40 3px odd", Maker::Qrencode, "version forty, the largest", {"-v", "40", "-l", "H"}, 3.0, 8},
    {"v40 3px 45", Maker::Qrencode, "version forty, the largest", {"-v", "40", "-l", "L"}, 3.0, 45},
    {"v40 4px odd",
     Maker::Qrencode,
     "version forty, the largest",
     {"-v", "40", "-l", "M"},
     4.0,
     -29},
    {"v5 light on dark",
     Maker::Qrencode,
     "light modules on a dark ground",
     {"-v", "5"},
     3.0,
     27,
     true},
    {"v3 framed", Maker::Qrencode, "inside a printed frame", {"-v", "3"}, 3.0, 12, false, true},
    {"M1 2px 0", Maker::Qrencode, "12345", {"-M", "-v", "1"}, 2.0, 0},
    {"M1 3px 45", Maker::Zint, "12345", {"--vers=1"}, 3.0, 45},
    {"M2 2px odd", Maker::Zint, "MICRO2", {"--vers=2"}, 2.0, 33},
    {"M2 3px 0", Maker::Qrencode, "MICRO2", {"-M", "-v", "2"}, 3.0, 0},
    {"M3 2px 45", Maker::Qrencode, "MICRO QR M3", {"-M", "-v", "3"}, 2.0, 45},
    {"M3 3px odd", Maker::Zint, "micro M3", {"--vers=3"}, 3.0, 201},
    {"M4 2px 0", Maker::Zint, "MICRO QR M4 TEXT", {"--vers=4"}, 2.0, 0},
    {"M4 3px 45", Maker::Qrencode, "MICRO QR M4 TEXT", {"-M", "-v", "4"}, 3.0, 45},
    {"M4 3px odd", Maker::Qrencode, "MICRO QR M4 TEXT", {"-M", "-v", "4"}, 3.0, -12},
    {"M3 light on dark", Maker::Zint, "micro M3", {"--vers=3"}, 3.0, 19, true},
    {"M4 framed", Maker::Zint, "MICRO QR M4 TEXT", {"--vers=4"}, 3.0, 7, false, true},
};

const QrCase& Case(const std::string& name) {
    for (const QrCase& k : kCases)
        if (name == k.name) return k;
    ADD_FAILURE() << "no case " << name;
    return kCases[0];
}

TEST(QrPage, WholeImageReadsEachSymbolWithItsCorners) {
    const int32_t codes[] = {BCR_SYM_QR};
    for (const QrCase& k : kCases) {
        SCOPED_TRACE(k.name);
        const bcrtest::ModuleMatrix modules = Make(k);
        ASSERT_FALSE(modules.empty());
        const Made m = MakePage(k, modules);
        const bcrDetectedInfo whole{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'M', 0};
        bcrDecodedInfo* list = nullptr;
        int32_t count = 0;
        const int32_t status =
            bcrDecodeSymbols(m.page.pixels.data(), m.page.width, m.page.height, m.page.width, codes,
                             1, whole, BCR_OPT_READ_ALL, &list, &count, nullptr);
        EXPECT_EQ(status, BCR_OK);
        EXPECT_EQ(count, 1);
        if (status == BCR_OK && count >= 1) ExpectRecord(k, m, list[0]);
        if (::testing::Test::HasFailure() && std::getenv("BCR_KEEP_FAILED_PAGES"))
            bcrtest::WritePgm(m.page, std::string("/tmp/qrpage_") + k.name + ".pgm");
        bcrDeleteDecodedInfoList(list, count);
    }
}

TEST(QrPage, OneCallReadFindsTheSymbolsTheFindersSee) {
    // A framed large QR, a light-on-dark Micro QR and a turned small QR on
    // one page, read with the detector library's pass loop.
    const QrCase cases[] = {Case("v40 3px 45"), Case("M3 light on dark"), Case("v7 2px odd")};
    bcrtest::Page page = bcrtest::BlankPage(1654, 2339, 232);
    std::vector<bcrtest::Quad> quads;
    const double centres[3][2] = {{520.4, 640.2}, {1230.7, 900.1}, {700.3, 1700.8}};
    for (int i = 0; i < 3; ++i) {
        bcrtest::Placement where;
        where.cx = centres[i][0];
        where.cy = centres[i][1];
        where.moduleSize = cases[i].module;
        where.angleDeg = cases[i].angle;
        where.ink = 30;
        where.paper = 232;
        where.lightOnDark = cases[i].lightOnDark;
        where.quietZone = cases[i].lightOnDark ? 4 : 0;
        quads.push_back(bcrtest::DrawModules(page, Make(cases[i]), where));
    }
    DrawFrame(page, quads[0], 6, 2, 30);
    bcrtest::AddTextClutter(page, 3, quads, 24, 30);
    bcrtest::Degrade(page, 0.5, 2, 5);

    const int32_t codes[] = {BCR_SYM_QR};
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(bcrReadSymbols(page.pixels.data(), page.width, page.height, page.width, codes, 1,
                             BCR_OPT_READ_ALL, 0, 0, 0, 0, &list, &count),
              BCR_OK);
    EXPECT_EQ(count, 3);
    if (count != 3 && std::getenv("BCR_KEEP_FAILED_PAGES"))
        bcrtest::WritePgm(page, "/tmp/qrpage_three.pgm");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name);
        const bcrDecodedInfo* match = nullptr;
        for (int32_t j = 0; j < count; ++j)
            if (std::string(list[j].text, static_cast<size_t>(list[j].textLength)) == cases[i].data)
                match = &list[j];
        ASSERT_NE(match, nullptr);
        ExpectRecord(cases[i], Made{bcrtest::Page{}, quads[i]}, *match);
    }
    bcrDeleteSymbolList(list, count);
}

TEST(QrPage, LastDetectionPassGivesTurnedSymbolsTheirOwnCorners) {
    // A 3-pixel QR symbol at 45 degrees and a Micro QR at an odd angle: on
    // the last pass each gets a matrix region whose corners are the
    // symbol's own (in some cyclic order), within a module.
    const QrCase cases[] = {Case("v7 3px 45"), Case("M4 3px odd")};
    for (const QrCase& k : cases) {
        SCOPED_TRACE(k.name);
        const Made m = MakePage(k, Make(k));
        struct Holder {
            void* context = nullptr;
        } holder;
        bool found = false;
        for (int32_t pass = 4; pass >= 1; --pass) {
            bcrDetectedInfo* list = nullptr;
            int32_t count = 0;
            const int32_t status =
                bcrDetectSymbols(m.page.pixels.data(), m.page.width, m.page.height, m.page.width, 0,
                                 1, 0, 0, 0, 0, 0, &list, &count, nullptr, 0, pass, &holder);
            ASSERT_TRUE(status == BCR_OK || status == BCR_NOT_FOUND) << status;
            for (int32_t i = 0; pass == 1 && i < count; ++i) {
                double best = 1e18;
                for (int shift = 0; shift < 4; ++shift) {
                    double worst = 0;
                    for (int c = 0; c < 4; ++c) {
                        const bcrtest::Point t = m.quad.p[(c + shift) % 4];
                        worst = std::max(worst, std::hypot(list[i].corner[c].x - t.x,
                                                           list[i].corner[c].y - t.y));
                    }
                    best = std::min(best, worst);
                }
                if (list[i].kind == 'M' && best <= k.module + 1) found = true;
            }
            bcrDeleteDetectedInfoList(nullptr, list, count);
        }
        EXPECT_TRUE(found);
        bcrDeleteDetectedInfoList(holder.context, nullptr, 0);
    }
}

}  // namespace
