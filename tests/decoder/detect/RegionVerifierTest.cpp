// Verification of matrix candidates: a box over printed text is rejected
// however busy its edges are, while the same box over a Data Matrix or QR
// symbol, dark on light or light on dark, keeps a quadrilateral on the symbol.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/Candidate.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/detect/Histogram.h"
#include "decoder/detect/RegionVerifier.h"
#include "support/TestPages.h"

namespace {

using bcrtest::Page;

constexpr int kPageSide = 420;
constexpr double kCentre = kPageSide / 2.0;

// Ink along the segment (x0, y0)-(x1, y1), `width` pixels wide.
void Stroke(Page& page, double x0, double y0, double x1, double y1, double width) {
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    const int left = int(std::fmin(x0, x1) - width), right = int(std::fmax(x0, x1) + width);
    const int top = int(std::fmin(y0, y1) - width), bottom = int(std::fmax(y0, y1) + width);
    for (int y = std::max(top, 0); y <= bottom && y < page.height; ++y)
        for (int x = std::max(left, 0); x <= right && x < page.width; ++x) {
            double t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
            t = std::fmin(1, std::fmax(0, t));
            if (std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2) page.at(x, y) = 30;
        }
}

// Ink on the ring of the ellipse centred at (cx, cy).
void Ring(Page& page, double cx, double cy, double rx, double ry, double width) {
    for (int y = int(cy - ry - width); y <= int(cy + ry + width); ++y)
        for (int x = int(cx - rx - width); x <= int(cx + rx + width); ++x) {
            if (x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
            const double u = (x - cx) / rx, v = (y - cy) / ry;
            if (std::fabs(std::sqrt(u * u + v * v) - 1) * std::fmin(rx, ry) <= width / 2)
                page.at(x, y) = 30;
        }
}

// Eleven-point print at 300 dpi: x-height 22 px, 3 px strokes, lines 50 px
// apart, letters o, l, n, x, e, p and H in a fixed jumble.
Page TextPage() {
    Page page = bcrtest::BlankPage(kPageSide, kPageSide, 235);
    const double xh = 22, w = 3;
    const std::string letters = "onlxepHnoxlpenHoxnpleoHxln";
    for (int line = 0; line < 8; ++line) {
        const double base = 40 + 50 * line;
        double x = 12 + 7 * (line % 3);
        for (size_t k = 0; x < kPageSide - 30; ++k) {
            switch (letters[(k + 5 * line) % letters.size()]) {
                case 'o':
                    Ring(page, x + 9, base - xh / 2, 9, xh / 2, w);
                    x += 22;
                    break;
                case 'l':
                    Stroke(page, x + 3, base, x + 3, base - 1.45 * xh, w);
                    x += 10;
                    break;
                case 'n':
                    Stroke(page, x + 2, base, x + 2, base - xh, w);
                    Ring(page, x + 10, base - xh * 0.55, 8, xh * 0.45, w);
                    x += 24;
                    break;
                case 'x':
                    Stroke(page, x, base - xh, x + 18, base, w);
                    Stroke(page, x, base, x + 18, base - xh, w);
                    x += 23;
                    break;
                case 'p':
                    Stroke(page, x + 2, base + 0.45 * xh, x + 2, base - xh, w);
                    Ring(page, x + 11, base - xh / 2, 9, xh / 2, w);
                    x += 24;
                    break;
                case 'e':
                    Ring(page, x + 9, base - xh / 2, 9, xh / 2, w);
                    Stroke(page, x, base - xh / 2, x + 18, base - xh / 2, w);
                    x += 22;
                    break;
                default:  // H
                    Stroke(page, x + 2, base, x + 2, base - 1.45 * xh, w);
                    Stroke(page, x + 24, base, x + 24, base - 1.45 * xh, w);
                    Stroke(page, x + 2, base - 0.72 * xh, x + 24, base - 0.72 * xh, w);
                    x += 32;
                    break;
            }
            x += 5;                   // letter spacing
            if (k % 5 == 4) x += 15;  // word space
        }
    }
    bcrtest::Degrade(page, 0.6, 3, 21);
    return page;
}

Page SymbolPage(const bcrtest::ModuleMatrix& modules, double module, bool lightOnDark) {
    Page page = bcrtest::BlankPage(kPageSide, kPageSide, 235);
    bcrtest::Placement where;
    where.cx = kCentre;
    where.cy = kCentre;
    where.moduleSize = module;
    where.lightOnDark = lightOnDark;
    where.quietZone = lightOnDark ? 2 : 0;
    bcrtest::DrawModules(page, modules, where);
    bcrtest::Degrade(page, 0.6, 3, 22);
    return page;
}

// A matrix candidate on level 0 as region construction leaves it: an upright
// box of `side` pixels around the page centre, the module size and the
// region's grey threshold.
bcrCCandidate BoxCandidate(const bcrCGreyImage& image, double side, double module) {
    bcrCCandidate c;
    const int lo = int(kCentre - side / 2), hi = int(kCentre + side / 2);
    c.corners[0] = {lo, lo};
    c.corners[1] = {hi, lo};
    c.corners[2] = {hi, hi};
    c.corners[3] = {lo, hi};
    c.outputLevel = 0;
    c.moduleSize = module;
    c.meanBalance = 0.7;
    bcrCHistogram grey;
    EXPECT_EQ(image.GreyHistogram(lo, lo, hi, hi, grey, false), 0);
    c.regionThreshold = grey.OtsuThreshold(nullptr, nullptr);
    return c;
}

struct VerifyCase {
    const char* name;
    std::function<Page()> page;
    double module;  // candidate module size
    bool symbol;    // a quadrilateral on the centre is expected
};

TEST(Verification, MatrixCandidateOverTextIsRejectedOverSymbolsKept) {
    const bcrtest::ModuleMatrix dm = bcrtest::ZintModules(71, "VERIFY 0123456789 ABCDEFGH");
    const bcrtest::ModuleMatrix qr = bcrtest::QrencodeModules("VERIFY 0123456789 ABCDEFGHIJ");
    ASSERT_FALSE(dm.empty());
    ASSERT_FALSE(qr.empty());
    const VerifyCase cases[] = {
        {"printed text", TextPage, 2.5, false},
        {"Data Matrix", [&] { return SymbolPage(dm, 8, false); }, 8, true},
        {"Data Matrix light on dark", [&] { return SymbolPage(dm, 8, true); }, 8, true},
        {"QR Code", [&] { return SymbolPage(qr, 7, false); }, 7, true},
    };
    for (const VerifyCase& k : cases) {
        SCOPED_TRACE(k.name);
        Page page = k.page();
        bcrCGreyImage image;
        image.Wrap(page.pixels.data(), page.width, page.height, page.width);
        bcrCCandidate candidate = BoxCandidate(image, 240, k.module);
        bcrCRegionVerifier verifier;
        verifier.kind = BCR_KIND_MATRIX;
        verifier.image = &image;
        verifier.edgeThreshold = 12;
        const int32_t status = verifier.Verify(candidate);
        if (!k.symbol) {
            // The text is busy enough along both axes to leave active
            // stretches (one per line of print): only its sparse ink tells
            // it from a symbol.
            EXPECT_TRUE(verifier.Stretches(verifier.profiles[0], verifier.stretches[0]));
            EXPECT_TRUE(verifier.Stretches(verifier.profiles[1], verifier.stretches[1]));
            EXPECT_EQ(status, 1);
            EXPECT_EQ(candidate.rejection, BCR_REJECT_VERIFY);
            EXPECT_TRUE(candidate.quadrilaterals.empty());
            continue;
        }
        ASSERT_EQ(status, 0);
        ASSERT_EQ(candidate.quadrilaterals.size(), 1u);
        double share = 0;
        ASSERT_EQ(verifier.InkShare(candidate.quadrilaterals[0], &share), 0);
        EXPECT_GT(share, 0.35);
        bcrPointI lo = candidate.quadrilaterals[0].p[0], hi = candidate.quadrilaterals[0].p[2];
        EXPECT_LT(lo.x, kCentre);
        EXPECT_LT(lo.y, kCentre);
        EXPECT_GT(hi.x, kCentre);
        EXPECT_GT(hi.y, kCentre);
    }
}

TEST(Verification, InkShareOfUniformAndOutsideQuadrilaterals) {
    Page page = bcrtest::BlankPage(100, 100, 200);
    bcrCGreyImage image;
    image.Wrap(page.pixels.data(), page.width, page.height, page.width);
    bcrCRegionVerifier verifier;
    verifier.image = &image;
    double share = 1;
    const bcrQuadI uniform{{{10, 10}, {90, 10}, {90, 90}, {10, 90}}};
    ASSERT_EQ(verifier.InkShare(uniform, &share), 0);
    EXPECT_EQ(share, 0);
    share = 1;
    const bcrQuadI outside{{{200, 200}, {300, 200}, {300, 300}, {200, 300}}};
    ASSERT_EQ(verifier.InkShare(outside, &share), 0);
    EXPECT_EQ(share, 0);
    // Left half dark: a half share.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x) page.at(x, y) = 20;
    ASSERT_EQ(verifier.InkShare(uniform, &share), 0);
    EXPECT_NEAR(share, 0.5, 0.03);
}

}  // namespace
