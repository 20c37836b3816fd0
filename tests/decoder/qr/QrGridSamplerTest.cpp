// The QR grid sampled from the finders on a wavy print: the cells between
// alignment patterns follow the distortion that one map from the finders
// cannot.
#include <gtest/gtest.h>

#include <cmath>

#include "decoder/datamatrix/ModuleGrid.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/detect/QrFinder.h"
#include "decoder/qr/QrGridSampler.h"
#include "tests/support/TestPages.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 4.5, kPeriod = 400;  // pixels

// The page seen through a smooth displacement: out(x, y) = page(x + a sin(ky), y + a sin(kx)).
bcrtest::Page Warped(const bcrtest::Page& page) {
    bcrtest::Page out = page;
    const double k = 2 * kPi / kPeriod;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const double sx = x + kAmplitude * std::sin(k * y),
                         sy = y + kAmplitude * std::sin(k * x);
            const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
            if (ix < 0 || iy < 0 || ix + 1 >= page.width || iy + 1 >= page.height) continue;
            const double fx = sx - ix, fy = sy - iy;
            const double grey =
                (page.at(ix, iy) * (1 - fx) + page.at(ix + 1, iy) * fx) * (1 - fy) +
                (page.at(ix, iy + 1) * (1 - fx) + page.at(ix + 1, iy + 1) * fx) * fy;
            out.at(x, y) = static_cast<uint8_t>(grey + 0.5);
        }
    }
    return out;
}

// Where a point of the flat page lands on the warped one.
bcrPointF Landed(double x, double y) {
    const double k = 2 * kPi / kPeriod;
    bcrPointF d{x, y};
    for (int i = 0; i < 20; ++i)
        d = {x - kAmplitude * std::sin(k * d.y), y - kAmplitude * std::sin(k * d.x)};
    return d;
}

TEST(QrGridSampler, CellsBetweenAlignmentPatternsFollowAWavyPrint) {
    const bcrtest::ModuleMatrix modules =
        bcrtest::QrencodeModules("a wavy page", {"-v", "25", "-l", "L"});
    ASSERT_EQ(modules.size(), 117u);
    const double module = 3;
    bcrtest::Page flat = bcrtest::BlankPage(480, 480, 230);
    bcrtest::Placement where;
    where.cx = 240;
    where.cy = 240;
    where.moduleSize = module;
    const bcrtest::Quad quad = bcrtest::DrawModules(flat, modules, where);
    bcrtest::Page page = Warped(flat);
    bcrCGreyImage image;
    image.Wrap(page.pixels.data(), page.width, page.height, page.width);
    bcrCLocalThreshold threshold;
    ASSERT_EQ(threshold.Build(image, 16), 0);

    // The finders where they landed, as the finder search reports them.
    bcrQrSymbolGuess guess;
    guess.module = module;
    const double x0 = quad.p[0].x, y0 = quad.p[0].y, far = (117 - 3.5) * module;
    guess.finder[0] = Landed(x0 + 3.5 * module, y0 + 3.5 * module);
    guess.finder[1] = Landed(x0 + far, y0 + 3.5 * module);
    guess.finder[2] = Landed(x0 + 3.5 * module, y0 + far);
    PlaceQrGuess(guess, 117);

    ModuleGrid grid;
    bcrPointF corners[4];
    ASSERT_EQ(SampleQrGrid(image, threshold, guess, grid, corners), 0);
    ASSERT_EQ(grid.width, 117u);
    int32_t wrong = 0, wrongByFinders = 0;
    for (uint32_t r = 0; r < 117; ++r) {
        for (uint32_t c = 0; c < 117; ++c) {
            const bool dark = modules[r][c] == '1';
            if ((grid.At(r, c) > 0) != dark) ++wrong;
            // One map from the finders alone.
            const bcrPointF p = guess.Map(c + 0.5, r + 0.5);
            const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
            if ((page.at(x, y) < threshold.At(x, y)) != dark) ++wrongByFinders;
        }
    }
    EXPECT_LE(wrong, 117 * 117 / 200);          // under 0.5 %
    EXPECT_GE(wrongByFinders, 117 * 117 / 20);  // the distortion matters: over 5 %
    // The far corner follows the print too.
    const bcrPointF truth = Landed(x0 + 117 * module, y0 + 117 * module);
    EXPECT_LE(std::hypot(corners[2].x - truth.x, corners[2].y - truth.y), module);
}

}  // namespace
