// Module-grid demodulation of rendered symbol images: the Data Matrix
// structure path in every quarter turn, the size resolution, and the
// periodicity fallback that QR symbols take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/datamatrix/Demodulation.h"
#include "support/TestPages.h"

namespace {

// An upright symbol image as the matrix reader cuts it out: the modules
// drawn at `module` pixels with `margin` light pixels around, turned by
// `angle` degrees counter-clockwise.
bcrtest::Page SymbolImage(const bcrtest::ModuleMatrix& m, double module, int margin, double angle) {
    // Width is columns times module size, truncated, plus a margin on both sides: 18 columns at 6
    // pixels with margin 5 give 108 + 10 = 118.
    const int w = static_cast<int>(m[0].size() * module) + 2 * margin;
    const int h = static_cast<int>(m.size() * module) + 2 * margin;
    // Only quarter turns are drawn here, and at 90 or 270 degrees the page's width and height swap
    // so the turned symbol still fits.
    const bool swap = angle == 90 || angle == 270;
    // The page is filled with grey 235, so the margin reads as light around the dark modules.
    bcrtest::Page page = bcrtest::BlankPage(swap ? h : w, swap ? w : h, 235);
    bcrtest::Placement where;
    where.cx = page.width / 2.0;
    where.cy = page.height / 2.0;
    where.moduleSize = module;
    where.angleDeg = angle;
    bcrtest::DrawModules(page, m, where);
    return page;
}

// The page's own width is passed as the row stride; in each test the page is declared before the
// image, so its pixels stay in scope while the image is read.
void Wrap(bcrtest::Page& page, bcrCGreyImage& image) {
    image.Wrap(page.pixels.data(), page.width, page.height, page.width);
}

// Every module's sign agrees with the matrix.
void ExpectGrid(const ModuleGrid& grid, const bcrtest::ModuleMatrix& m) {
    // A failing ASSERT only returns from this helper, so the test goes on to its next case.
    ASSERT_EQ(grid.height, m.size());
    ASSERT_EQ(grid.width, m[0].size());
    int wrong = 0;
    for (size_t r = 0; r < m.size(); ++r) {
        for (size_t c = 0; c < m[0].size(); ++c) {
            // A positive sample counts as dark: values are threshold minus grey, so grey 200
            // against 128 gives -72, which is light.
            const bool dark = grid.At(static_cast<uint32_t>(r), static_cast<uint32_t>(c)) > 0;
            if (dark != (m[r][c] == '1')) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Every symbol is drawn at each quarter turn, and the grid must come back upright, matching the
// unturned matrix `m`, while `rotation` reports the turn that was undone.
TEST(DMDemodulation, EachQuarterTurnGivesTheSameGridAndItsRotation) {
    struct Sym {
        const char* data;
        std::vector<std::string> args;
        double module;
    };
    const Sym syms[] = {
        {"DEMODULATION 0123456789", {"--square"}, 6},
        {"rectangular symbol", {"--vers=27"}, 5},  // 12 x 36
        {"A much longer Data Matrix text to get a bigger square symbol 0123456789",
         {"--square"},
         4},
    };
    // Angle of the picture (counter-clockwise) and the rotation that sets it
    // upright again.
    const struct {
        double angle;
        int32_t rotation;
    } turns[] = {{0, 0}, {90, 3}, {180, 2}, {270, 1}};
    for (const Sym& s : syms) {
        const bcrtest::ModuleMatrix m = bcrtest::ZintModules(71, s.data, s.args);
        ASSERT_FALSE(m.empty()) << "zint failed for " << s.data;
        for (const auto& t : turns) {
            SCOPED_TRACE(std::string(s.data) + " at " + std::to_string(t.angle));
            bcrtest::Page page = SymbolImage(m, s.module, 5, t.angle);
            bcrCGreyImage image;
            Wrap(page, image);
            bcrCDMDemodulation demod;
            ModuleGrid grid;
            ASSERT_EQ(demod.Demodulate(image, grid), 0);
            EXPECT_EQ(demod.rotation, t.rotation);
            // The measured module size may be off by at most 0.2 pixels from the size it was drawn
            // at.
            EXPECT_NEAR(demod.moduleSize, s.module, 0.2);
            ExpectGrid(grid, m);
        }
    }
}

// A Data Matrix style structure of odd size (dark top-right corner, as
// ECC 000-140 symbols have): solid left column and bottom row, alternating
// top row and right column starting dark, pseudo-random interior.
bcrtest::ModuleMatrix OddStructure(int n, uint32_t seed) {
    // The matrix starts all light, then each cell is overwritten by the generator.
    bcrtest::ModuleMatrix m(n, std::string(n, '0'));
    uint32_t x = seed;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // A linear congruential step; bit 16 of the state picks each module.
            x = x * 1103515245u + 12345u;
            m[r][c] = ((x >> 16) & 1) ? '1' : '0';
        }
    }
    // The border is written after the interior so it wins. With n odd, index n - 1 is even, so the
    // top-right cell is dark from both the top row and the right column.
    for (int i = 0; i < n; ++i) {
        m[i][0] = '1';
        m[n - 1][i] = '1';
        m[0][i] = i % 2 == 0 ? '1' : '0';
        m[i][n - 1] = i % 2 == 0 ? '1' : '0';
    }
    return m;
}

TEST(DMDemodulation, OddSizeWithDarkTopRightCorner) {
    // Both sizes are odd, which is what gives the dark top-right corner.
    for (int n : {21, 15}) {
        const bcrtest::ModuleMatrix m = OddStructure(n, 99u + n);
        for (double angle : {0.0, 180.0}) {
            SCOPED_TRACE(::testing::Message() << n << " at " << angle);
            bcrtest::Page page = SymbolImage(m, 6, 5, angle);
            bcrCGreyImage image;
            Wrap(page, image);
            bcrCDMDemodulation demod;
            ModuleGrid grid;
            ASSERT_EQ(demod.Demodulate(image, grid), 0);
            // Only half turns are tried, and 180 degrees must be undone by rotation 2.
            EXPECT_EQ(demod.rotation, angle == 0 ? 0 : 2);
            ExpectGrid(grid, m);
        }
    }
}

TEST(DMDemodulation, NoiseNeverCrashes) {
    uint32_t x = 4242;
    for (int trial = 0; trial < 20; ++trial) {
        // Widths run from 20 to 153 and heights from 25 to 114, so shapes vary from trial to
        // trial.
        const int w = 20 + trial * 7, h = 25 + (trial * 13) % 90;
        bcrtest::Page page = bcrtest::BlankPage(w, h, 0);
        for (uint8_t& p : page.pixels) {
            x = x * 1664525u + 1013904223u;
            // The top byte of the generator state becomes the grey level.
            p = static_cast<uint8_t>(x >> 24);
        }
        bcrCGreyImage image;
        Wrap(page, image);
        bcrCDMDemodulation demod;
        ModuleGrid grid;
        const int32_t status = demod.Demodulate(image, grid);
        // Only success (0) or no grid found (2) may come back from noise, never any other status.
        EXPECT_TRUE(status == 0 || status == 2) << status;
        if (status == 0) {
            EXPECT_GT(grid.width * grid.height, 0u);
        }
    }
}

TEST(DMDemodulation, QRSymbolFallsBackToPeriodicity) {
    // A version 3 QR symbol has 29 x 29 modules.
    const bcrtest::ModuleMatrix m = bcrtest::ZintModules(58, "periodicity fallback", {"--vers=3"});
    ASSERT_FALSE(m.empty());
    for (double angle : {0.0, 90.0}) {
        bcrtest::Page page = SymbolImage(m, 5, 5, angle);
        bcrCGreyImage image;
        Wrap(page, image);
        bcrCDMDemodulation demod;
        ModuleGrid grid;
        ASSERT_EQ(demod.Demodulate(image, grid), 0);
        // The periodicity path does not turn the grid, so rotation stays 0 even for the picture
        // drawn at 90 degrees.
        EXPECT_EQ(demod.rotation, 0);
        EXPECT_NEAR(demod.moduleSize, 5, 0.2);
        // The grid is sampled as the picture lies.
        bcrtest::ModuleMatrix expected = m;
        if (angle == 90) {
            const size_t n = m.size();
            for (size_t r = 0; r < n; ++r) {
                // A counter-clockwise turn: the picture's top row is the original's right column
                // read top to bottom, so with n = 29, expected[0][c] = m[c][28].
                for (size_t c = 0; c < n; ++c) expected[r][c] = m[c][n - 1 - r];
            }
        }
        ExpectGrid(grid, expected);
    }
}

TEST(DMDemodulation, PeriodicityAloneReadsADataMatrixGrid) {
    const bcrtest::ModuleMatrix m = bcrtest::ZintModules(71, "base class", {"--square"});
    ASSERT_FALSE(m.empty());
    bcrtest::Page page = SymbolImage(m, 6, 5, 0);
    bcrCGreyImage image;
    Wrap(page, image);
    // This uses the base class, which only has the periodicity path, with no Data Matrix structure
    // search.
    bcrC2DDemodulation demod;
    ModuleGrid grid;
    ASSERT_EQ(demod.Demodulate(image, grid), 0);
    EXPECT_EQ(demod.rotation, 0);
    ExpectGrid(grid, m);
}

TEST(DMDemodulation, FeaturelessImagesFindNoGrid) {
    // Uniform black, mid grey and white images have no edges, so each must give status 2.
    for (uint8_t grey : {uint8_t(0), uint8_t(128), uint8_t(255)}) {
        bcrtest::Page page = bcrtest::BlankPage(60, 60, grey);
        bcrCGreyImage image;
        Wrap(page, image);
        bcrCDMDemodulation demod;
        ModuleGrid grid;
        EXPECT_EQ(demod.Demodulate(image, grid), 2) << int(grey);
    }
    // An image that was never wrapped over any pixels must also give status 2.
    bcrCGreyImage empty;
    bcrCDMDemodulation demod;
    ModuleGrid grid;
    EXPECT_EQ(demod.Demodulate(empty, grid), 2);
}

TEST(DMDemodulation, SizeResolution) {
    struct Case {
        bool light;
        int32_t c, r, dTop, dRight;
        int32_t status, rows, columns;
    };
    // In the expected results, rows with light set resolve to even Data Matrix sizes, while rows
    // with light clear resolve to odd square sizes only.
    const Case cases[] = {
        {true, 34, 12, 0, 0, 0, 12, 36},  // 34 top edges, 12 right edges
        {true, 18, 8, 0, 0, 0, 8, 18},
        {true, 46, 16, 0, 0, 0, 16, 48},
        {true, 30, 29, 5, 9, 0, 26, 26},  // measured as 30
        {true, 66, 60, 5, 9, 0, 64, 64},  // measured as 66
        {true, 142, 140, 5, 9, 0, 144, 144},
        {true, 60, 66, 9, 5, 0, 64, 64},   // the right track is the steadier one
        {true, 34, 38, 0, 0, 0, 32, 32},   // 34 loses 2
        {true, 44, 12, 0, 0, 2, 0, 0},     // 2R < C + 4 and no rectangle
        {true, 8, 300, 0, 0, 2, 0, 0},     // both counts out of range
        {true, 24, 24, 0, 0, 0, 24, 24},   // equal counts stand
        {false, 21, 23, 5, 9, 0, 21, 21},  // odd sizes
        {false, 21, 23, 9, 5, 0, 23, 23},
        {false, 60, 25, 0, 0, 0, 25, 25},
        {false, 21, 60, 0, 0, 0, 21, 21},
        {false, 60, 70, 0, 0, 2, 0, 0},
    };
    for (const Case& k : cases) {
        // Set to -1 so that outputs left unwritten show up; they are compared only when the status
        // is 0.
        int32_t rows = -1, columns = -1;
        EXPECT_EQ(
            bcrCDMDemodulation::ResolveSize(k.light, k.c, k.r, k.dTop, k.dRight, &rows, &columns),
            k.status)
            << k.c << " x " << k.r;
        if (k.status == 0) {
            EXPECT_EQ(rows, k.rows) << k.c << " x " << k.r;
            EXPECT_EQ(columns, k.columns) << k.c << " x " << k.r;
        }
    }
}

TEST(DMDemodulation, SamplePointsMustLeaveRoomForInterpolation) {
    // Page of 40 x 30 pixels, so bilinear sampling needs x < 39 and y < 29 to have a right and a
    // lower neighbour.
    bcrtest::Page page = bcrtest::BlankPage(40, 30, 200);
    bcrCGreyImage image;
    Wrap(page, image);
    ModuleGrid grid;
    // The first list gives the column x positions and the second the row y positions; 38.9 and
    // 28.5 are just inside the limits.
    EXPECT_EQ(bcrC2DDemodulation::SampleGrid(image, {1.0, 38.9}, {0.0, 28.5}, 128, grid), 0);
    // Row 1, column 1 samples (38.9, 28.5) on the uniform 200 page, which gives 128 - 200 = -72.
    EXPECT_EQ(grid.At(1, 1), 128 - 200);
    // x = 39.0 has no right neighbour on a 40-pixel-wide page.
    EXPECT_EQ(bcrC2DDemodulation::SampleGrid(image, {1.0, 39.0}, {5.0}, 128, grid), 2);
    EXPECT_EQ(bcrC2DDemodulation::SampleGrid(image, {1.0}, {29.0}, 128, grid), 2);
    // A negative coordinate is rejected, even one only just below zero.
    EXPECT_EQ(bcrC2DDemodulation::SampleGrid(image, {-0.01}, {5.0}, 128, grid), 2);
}

}  // namespace
