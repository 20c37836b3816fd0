// The matrix finder table: which families the asked codes call for, each
// finder run only for its family over one measurement of the blocks, and the
// blocks of one image refused for another, and the grey range of every
// block against a pixel-by-pixel count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "decoder/detect/DataMatrixFinder.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/detect/MatrixFinders.h"
#include "decoder/detect/QrFinder.h"
#include "tests/support/TestPages.h"
#include "tests/support/VectorWidths.h"

namespace {

using bcrtest::ForEachVectorWidth;

TEST(MatrixFinders, FamiliesOfTheAskedCodes) {
    const struct {
        std::vector<int32_t> codes;
        uint32_t families;
    } cases[] = {
        {{}, 0},
        {{BCR_SYM_EAN13, BCR_SYM_PDF417, BCR_SYM_CODE128}, 0},
        {{BCR_SYM_QR}, BCR_FINDER_QR},
        {{BCR_SYM_CODE39, BCR_SYM_DATAMATRIX}, BCR_FINDER_DATAMATRIX},
        {{BCR_SYM_QR, BCR_SYM_EAN8, BCR_SYM_DATAMATRIX}, BCR_FINDER_ALL},
    };
    for (const auto& c : cases) EXPECT_EQ(MatrixFinderFamilies(c.codes), c.families);
}

// A page of text with a QR symbol at the left and a Data Matrix symbol at
// the right (both dark on light), and their centres.
struct TwoSymbolPage {
    bcrtest::Page page = bcrtest::BlankPage(900, 600, 232);
    bcrtest::Point qr, dataMatrix;

    TwoSymbolPage() {
        const bcrtest::ModuleMatrix qrModules =
            bcrtest::QrencodeModules("left symbol", {"-v", "2"});
        const bcrtest::ModuleMatrix dmModules = bcrtest::ZintModules(71, "RIGHT", {"--vers=4"});
        EXPECT_FALSE(qrModules.empty());
        EXPECT_FALSE(dmModules.empty());
        bcrtest::Placement where;
        where.cx = 230;
        where.cy = 300;
        where.moduleSize = 4;
        where.angleDeg = 12;
        where.quietZone = 2;
        const bcrtest::Quad qrQuad = bcrtest::DrawModules(page, qrModules, where);
        where.cx = 650;
        where.angleDeg = -20;
        where.quietZone = 1;
        const bcrtest::Quad dmQuad = bcrtest::DrawModules(page, dmModules, where);
        bcrtest::AddTextClutter(page, 17, {qrQuad, dmQuad}, 30);
        bcrtest::Degrade(page, 0.5, 2.0, 17);
        qr = qrQuad.Centre();
        dataMatrix = dmQuad.Centre();
    }
};

bool RegionAt(const std::vector<bcrDetectedInfo>& regions, bcrtest::Point centre) {
    for (const bcrDetectedInfo& r : regions) {
        double x = 0, y = 0;
        for (const bcrPoint& p : r.corner) {
            x += p.x / 4.0;
            y += p.y / 4.0;
        }
        if (std::hypot(x - centre.x, y - centre.y) < 12) return true;
    }
    return false;
}

TEST(MatrixFinders, EachFinderRunsForItsFamilyOnly) {
    TwoSymbolPage p;
    bcrCGreyImage image;
    image.Wrap(p.page.pixels.data(), p.page.width, p.page.height, p.page.width);
    const struct {
        uint32_t families;
        bool qr, dataMatrix;
    } cases[] = {
        {0, false, false},
        {BCR_FINDER_QR, true, false},
        {BCR_FINDER_DATAMATRIX, false, true},
        {BCR_FINDER_ALL, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.families);
        std::vector<bcrDetectedInfo> found;
        ASSERT_EQ(FindMatrixCandidates(image, 0, c.families, found), 0);
        EXPECT_EQ(RegionAt(found, p.qr), c.qr);
        EXPECT_EQ(RegionAt(found, p.dataMatrix), c.dataMatrix);
        EXPECT_EQ(found.size(), size_t(c.qr) + size_t(c.dataMatrix));
    }
}

TEST(MatrixFinders, BlocksOfAnotherImageAreRefused) {
    TwoSymbolPage p;
    bcrCGreyImage image, half;
    image.Wrap(p.page.pixels.data(), p.page.width, p.page.height, p.page.width);
    half.Wrap(p.page.pixels.data(), p.page.width / 2, p.page.height, p.page.width);
    bcrCBlockRanges blocks;
    ASSERT_EQ(blocks.Build(half), 0);
    std::vector<bcrDetectedInfo> found;
    EXPECT_EQ(FindQrCandidates(image, blocks, 0, found), BCR_ERR_INVALID_ARG);
    EXPECT_EQ(FindDataMatrixCandidates(image, blocks, 0, found), BCR_ERR_INVALID_ARG);
    EXPECT_TRUE(found.empty());
    // The finder table measures the blocks itself rather than take them.
    ASSERT_EQ(FindMatrixCandidates(image, 0, BCR_FINDER_ALL, found, &blocks), 0);
    EXPECT_TRUE(RegionAt(found, p.qr));
    EXPECT_TRUE(RegionAt(found, p.dataMatrix));
    found.clear();
    // Built for the image itself, they give what each finder finds alone.
    ASSERT_EQ(blocks.Build(image), 0);
    ASSERT_EQ(FindQrCandidates(image, blocks, 0, found), 0);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_TRUE(RegionAt(found, p.qr));
}

// Full and partial blocks, images narrower than their rows, a block row
// shorter than a block and a single block: each block's darkest and
// lightest pixel, and no pixel of the row padding counted.
TEST(MatrixFinders, BlockRangesAreTheDarkestAndLightestPixelOfEachBlock) {
    ForEachVectorWidth([] {
        const struct {
            int32_t width, height, stride;
        } cases[] = {{64, 32, 64}, {50, 37, 64}, {17, 15, 17},
                     {16, 16, 40}, {3, 5, 3},    {161, 70, 200}};
        std::mt19937 random(5);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.width << " x " << c.height << ", stride " << c.stride);
            // Pixels 40 .. 220, padding at 0 and 255 alternately (it must not count).
            std::vector<uint8_t> pixels(size_t(c.stride) * c.height);
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.stride; ++x)
                    pixels[size_t(y) * c.stride + x] =
                        x < c.width ? uint8_t(40 + random() % 181) : uint8_t(x % 2 ? 255 : 0);
            bcrCGreyImage image;
            image.Wrap(pixels.data(), c.width, c.height, c.stride);
            bcrCBlockRanges blocks;
            ASSERT_EQ(blocks.Build(image), 0);
            ASSERT_EQ(blocks.Columns(), (c.width + 15) / 16);
            ASSERT_EQ(blocks.Rows(), (c.height + 15) / 16);
            for (int32_t by = 0; by < blocks.Rows(); ++by) {
                for (int32_t bx = 0; bx < blocks.Columns(); ++bx) {
                    uint8_t darkest = 255, lightest = 0;
                    for (int32_t y = by * 16; y < std::min(c.height, by * 16 + 16); ++y)
                        for (int32_t x = bx * 16; x < std::min(c.width, bx * 16 + 16); ++x) {
                            darkest = std::min(darkest, image.At(x, y));
                            lightest = std::max(lightest, image.At(x, y));
                        }
                    const size_t i = size_t(by) * blocks.Columns() + bx;
                    EXPECT_EQ(blocks.Low()[i], darkest) << "block " << bx << ", " << by;
                    EXPECT_EQ(blocks.High()[i], lightest) << "block " << bx << ", " << by;
                }
            }
        }
    });
}

}  // namespace
