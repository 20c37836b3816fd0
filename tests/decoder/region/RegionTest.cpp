// Region decoding through the exported region mode: regions cut out of the
// pyramid at any level and angle, read by the linear reader, and mapped back
// to page coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/DecodeEntry.h"
#include "decoder/Locator.h"
#include "decoder/RegionDecoder.h"
#include "decoder/Status.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/detect/ImagePyramid.h"
#include "support/TestPages.h"
#include "tests/decoder/region/RegionPages.h"

namespace {

using regiontest::BoxAround;
using regiontest::DecodeRegion;
using regiontest::RegionAround;
using regiontest::RenderLinear;

// Symbology numbers handed to bcrtest::ZintLinear to build a module row; they are not the
// library's BCR_SYM_ codes, which each case names separately.
constexpr int kZintEan = 13;
constexpr int kZintCode128 = 20;
constexpr int kZintCode39 = 8;

// The corners a record should carry: the symbol's corners with every side
// lengthened by 10 pixels at both ends, clamped into the page.
void ExpectedCorners(const bcrtest::Quad& q, int w, int h, double out[8]) {
    // Flattens the quad into x, y pairs in corner order, the layout LengthenSides works on in
    // place.
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = q.p[i].x;
        out[2 * i + 1] = q.p[i].y;
    }
    // The black page of the same size gives LengthenSides the bounds it clamps to, as
    // LengthenSidesMovesEveryCornerOutwards checks on a black page too.
    bcrCGreyImage page;
    std::vector<uint8_t> pixels(size_t(w) * h, 0);
    page.Wrap(pixels.data(), w, h, w);
    bcrCLocator().LengthenSides(page, out);
}

// Smallest distance between two angles on the circle, in the range 0 to 180; for a = 350 and b =
// 10, fmod gives 340 and the result is min(340, 20) = 20.
double AngleGap(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

struct EndToEndCase {
    int zint;          // zint symbology
    const char* data;  // given to zint (no check digit)
    const char* text;  // all digits
    // The BCR_SYM_ code the record must report, checked against what the reader detects among all
    // four wanted codes.
    int32_t symbology;
    double module;  // pixels at level 0
    double angle;   // degrees, counter-clockwise on the page
    // At level L one pyramid pixel covers 2^L page pixels, so a module of 6 at level 2 is 1.5
    // pixels in the image the reader sees.
    int level;      // pyramid level of the region
};

// Each row pairs zint input without a check digit with the full text the decoder must return,
// which ends in the check digit; larger modules go with higher levels so the modules stay readable
// after downscaling.
const EndToEndCase kCases[] = {
    {kZintEan, "590123412345", "5901234123457", BCR_SYM_EAN13, 2, 0, 0},
    {kZintEan, "590123412345", "5901234123457", BCR_SYM_EAN13, 3, 90, 0},
    {kZintEan, "400638133393", "4006381333931", BCR_SYM_EAN13, 4, 180, 0},
    {kZintEan, "978020137962", "9780201379624", BCR_SYM_EAN13, 5, 270, 0},
    {kZintEan, "012345678905", "0123456789050", BCR_SYM_EAN13, 3, 17, 0},
    {kZintEan, "123456789012", "1234567890128", BCR_SYM_EAN13, 4, 143, 0},
    {kZintEan, "789012345678", "7890123456784", BCR_SYM_EAN13, 3, 251, 0},
    {kZintEan, "345678901234", "3456789012340", BCR_SYM_EAN13, 2.5, 333, 0},
    {kZintEan, "590123412345", "5901234123457", BCR_SYM_EAN13, 4, 0, 1},
    {kZintEan, "400638133393", "4006381333931", BCR_SYM_EAN13, 5, 90, 1},
    {kZintEan, "123456789012", "1234567890128", BCR_SYM_EAN13, 6, 200, 1},
    {kZintEan, "890123456789", "8901234567890", BCR_SYM_EAN13, 6, 0, 2},
    {kZintEan, "1234567", "12345670", BCR_SYM_EAN8, 2, 0, 0},
    {kZintEan, "9638507", "96385074", BCR_SYM_EAN8, 3, 180, 0},
    {kZintEan, "5512345", "55123457", BCR_SYM_EAN8, 4, 90, 0},
    {kZintEan, "0000000", "00000000", BCR_SYM_EAN8, 5, 270, 0},
    {kZintEan, "9638507", "96385074", BCR_SYM_EAN8, 3, 38, 0},
    {kZintEan, "1234567", "12345670", BCR_SYM_EAN8, 6, 300, 1},
    {kZintEan, "5512345", "55123457", BCR_SYM_EAN8, 6, 120, 2},
    {kZintCode128, "Hello 128", "Hello 128", BCR_SYM_CODE128, 3, 33, 0},
    {kZintCode128, "Hello 128", "Hello 128", BCR_SYM_CODE128, 6, 300, 1},
    {kZintCode39, "CODE39TEST", "CODE39TEST", BCR_SYM_CODE39, 4, 210, 1},
};

TEST(RegionDecode, LinearSymbolsAtAnyAngleAndLevel) {
    // Every case renders with RenderLinear's default seed 1, so the page and its noise are the
    // same on every run.
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text) + " module " + std::to_string(c.module) + " angle " +
                     std::to_string(c.angle) + " level " + std::to_string(c.level));
        const std::string row = bcrtest::ZintLinear(c.zint, c.data);
        ASSERT_FALSE(row.empty());
        const auto r = RenderLinear(row, c.module, c.angle);
        // The region is padded by 6 pixels, and RegionAround picks corner 0 from the page layout,
        // not from the symbol's reading start.
        const bcrDetectedInfo region = RegionAround(r.quad, 6, c.level);
        // All four linear codes are wanted, so the symbology in the record has to come from the
        // reader rather than from the request.
        const auto d = DecodeRegion(r.page, region,
                                    {BCR_SYM_EAN13, BCR_SYM_EAN8, BCR_SYM_CODE39, BCR_SYM_CODE128});
        ASSERT_EQ(d.status, BCR_OK);
        // Exactly one record: a single symbol must not be reported twice.
        ASSERT_EQ(d.records.size(), 1u);
        const bcrDecodedInfo& rec = d.records[0];
        EXPECT_EQ(d.texts[0], c.text);
        EXPECT_EQ(rec.textLength, int32_t(std::string(c.text).size()));
        EXPECT_EQ(rec.symbology, c.symbology);
        EXPECT_EQ(rec.variant, 0);
        EXPECT_EQ(rec.symbolInfo[2], 1);
        if (c.symbology == BCR_SYM_EAN13 || c.symbology == BCR_SYM_EAN8) {
            EXPECT_EQ(rec.symbolInfo[3], c.symbology == BCR_SYM_EAN13 ? 12 : 8);
        }
        EXPECT_EQ(rec.appendCount, 1);
        EXPECT_EQ(rec.appendIndex, 1);

        double expected[8];
        // The record's corners are compared with the symbol's corners lengthened by 10 pixels and
        // clamped, not with the region's corners.
        ExpectedCorners(r.quad, r.page.width, r.page.height, expected);
        // A pixel of level L is 2^L pixels of the page.
        const double tolerance = 3.0 + 1.5 * (1 << c.level);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(rec.corner[i].x, expected[2 * i], tolerance) << "corner " << i;
            EXPECT_NEAR(rec.corner[i].y, expected[2 * i + 1], tolerance) << "corner " << i;
            EXPECT_GE(rec.corner[i].x, 0);
            EXPECT_GE(rec.corner[i].y, 0);
            EXPECT_LT(rec.corner[i].x, r.page.width);
            EXPECT_LT(rec.corner[i].y, r.page.height);
        }
        // The case's counter-clockwise page angle becomes the reading angle: 90 gives 270, and 0
        // gives fmod(360, 360) = 0, so no angle of 360 is expected.
        const double reading = std::fmod(360.0 - c.angle, 360.0);
        // The angle tolerance is 1 degree at level 0, with half a degree added per level.
        EXPECT_LT(AngleGap(rec.angle, reading), 1.0 + 0.5 * c.level) << rec.angle;
        EXPECT_GE(rec.angle, 0.0f);
        EXPECT_LE(rec.angle, 360.0f);
    }
}

// The region's corner 0 may lie at either end of the symbol, and its first
// side may point in any direction on the page (here also down and to the
// left): the record still starts at the reading start.
TEST(RegionDecode, RegionCornerOrderDoesNotDecideTheReadingOrder) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "9638507");
    ASSERT_FALSE(row.empty());
    // Angles 120, 240 and 300 put the symbol's first side pointing left and up or down on the
    // page.
    for (double angle : {0.0, 120.0, 240.0, 300.0}) {
        const auto r = RenderLinear(row, 3, angle);
        double expected[8];
        // The expected corners are computed once per angle, before the shift loop, so both region
        // orders must yield the same corner order.
        ExpectedCorners(r.quad, r.page.width, r.page.height, expected);
        // Shifts 0 and 2 override RegionAround's own choice and put the region's corner 0 at one
        // end of the symbol and then at the other.
        for (int shift : {0, 2}) {
            SCOPED_TRACE(std::to_string(angle) + " shift " + std::to_string(shift));
            const auto d =
                DecodeRegion(r.page, RegionAround(r.quad, 6, 0, 'L', shift), {BCR_SYM_EAN8});
            ASSERT_EQ(d.status, BCR_OK);
            EXPECT_EQ(d.texts[0], "96385074");
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(d.records[0].corner[i].x, expected[2 * i], 4.0) << i;
                EXPECT_NEAR(d.records[0].corner[i].y, expected[2 * i + 1], 4.0) << i;
            }
        }
    }
}

TEST(RegionDecode, MirroredPrintIsReadWithTheFlipOption) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "590123412345");
    ASSERT_FALSE(row.empty());
    for (double angle : {0.0, 90.0, 205.0}) {
        SCOPED_TRACE(angle);
        // The print is mirrored vertically at render time, and BCR_OPT_FLIP_VERTICAL is what lets
        // the reader undo it.
        const auto r = RenderLinear(row, 3, angle, /*mirrored=*/true);
        const auto d = DecodeRegion(r.page, RegionAround(r.quad, 6, 0), {BCR_SYM_EAN13},
                                    BCR_OPT_FLIP_VERTICAL);
        ASSERT_EQ(d.status, BCR_OK);
        ASSERT_EQ(d.records.size(), 1u);
        EXPECT_EQ(d.texts[0], "5901234123457");
        // The reader saw the symbol mirrored: its corner 0 is the printed
        // symbol's bottom-left, and the order runs counter-clockwise.
        bcrtest::Quad mirrored;
        // Reversing the order maps corner i to 3 − i: corner 0 becomes the printed symbol's corner
        // 3, and the orientation of the corner order flips.
        for (int i = 0; i < 4; ++i) mirrored.p[i] = r.quad.p[3 - i];
        double lengthened[8];
        for (int i = 0; i < 4; ++i) {
            lengthened[2 * i] = mirrored.p[i].x;
            lengthened[2 * i + 1] = mirrored.p[i].y;
        }
        bcrCGreyImage page;
        std::vector<uint8_t> px(size_t(r.page.width) * r.page.height);
        page.Wrap(px.data(), r.page.width, r.page.height, r.page.width);
        // The same lengthening and clamping as ExpectedCorners, applied to the reversed order.
        bcrCLocator().LengthenSides(page, lengthened);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(d.records[0].corner[i].x, lengthened[2 * i], 4.0) << i;
            EXPECT_NEAR(d.records[0].corner[i].y, lengthened[2 * i + 1], 4.0) << i;
        }
    }
}

// Replaces the check digit's pattern (the last right-hand character) of an
// EAN module row by the pattern of another digit.
std::string WithCheckDigit(std::string row, int digit) {
    // One seven-module pattern per digit 0 to 9, indexed by the digit.
    static const char* kRight[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                                     "1001110", "1010000", "1000100", "1001000", "1110100"};
    // Skips the three trailing modules and overwrites the seven before them: for a row of n
    // modules, that is modules n − 10 to n − 4. The row length stays the same.
    row.replace(row.size() - 3 - 7, 7, kRight[digit]);
    return row;
}

TEST(RegionDecode, WantedCodesAndCheckDigitDecide) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "590123412345");  // check digit 7
    ASSERT_FALSE(row.empty());
    const auto good = RenderLinear(row, 3, 0);
    const bcrDetectedInfo region = RegionAround(good.quad, 6, 0);
    // The symbol itself reads well, so each NOT_FOUND here comes only from the wanted codes or the
    // region kind.
    EXPECT_EQ(DecodeRegion(good.page, region, {BCR_SYM_CODE128}).status, BCR_NOT_FOUND);
    EXPECT_EQ(DecodeRegion(good.page, region, {BCR_SYM_EAN8}).status, BCR_NOT_FOUND);
    // One wanted code that matches is enough, even when it follows a code of another family in the
    // list.
    EXPECT_EQ(DecodeRegion(good.page, region, {BCR_SYM_PDF417, BCR_SYM_EAN13}).status, BCR_OK);
    // Matrix codes never run the linear reader; a linear region never the matrix one.
    EXPECT_EQ(DecodeRegion(good.page, region, {BCR_SYM_QR}).status, BCR_NOT_FOUND);
    bcrDetectedInfo asMatrix = region;
    // The same corners with kind 'M' send the region to the matrix reader, which cannot read
    // EAN-13.
    asMatrix.kind = 'M';
    EXPECT_EQ(DecodeRegion(good.page, asMatrix, {BCR_SYM_EAN13}).status, BCR_NOT_FOUND);

    for (int digit = 0; digit <= 9; ++digit) {
        // 7 is the real check digit, so this loop tries only the nine wrong ones.
        if (digit == 7) continue;
        SCOPED_TRACE(digit);
        // The altered row has the same length and is rendered with the same settings and seed, so
        // the region cut from the good page still fits the bad page.
        const auto bad = RenderLinear(WithCheckDigit(row, digit), 3, 0);
        const auto d = DecodeRegion(bad.page, region, {BCR_SYM_EAN13, BCR_SYM_EAN8});
        // A wrong check digit yields neither a record nor a guessed text: the status is NOT_FOUND
        // and the list is empty.
        EXPECT_EQ(d.status, BCR_NOT_FOUND);
        EXPECT_TRUE(d.records.empty());
    }
}

// Bars slanted by 9 degrees inside the region vary from row to row (vertical
// activity about 0.18 of the horizontal): Code 39
// is refused there (a misread is too likely), Code 128 is still read.
TEST(RegionDecode, SlantedBarsAreRefusedForCode39Only) {
    struct Case {
        int zint;
        const char* data;
        int32_t code;
    };
    // 8 and 20 are the same zint numbers as kZintCode39 and kZintCode128.
    const Case cases[] = {{8, "CODE39", BCR_SYM_CODE39}, {20, "Code128", BCR_SYM_CODE128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const std::string row = bcrtest::ZintLinear(c.zint, c.data);
        ASSERT_FALSE(row.empty());
        // Seed 1 and a bar height of 140 pixels make the bars tall, so a 9-degree slant shifts
        // each bar by many pixels between the top and bottom rows of the box.
        const auto r = RenderLinear(row, 3, 9, false, 1, 140);
        // RegionAround follows the symbol's sides, so the bars are upright inside the region and
        // both codes must read.
        const auto aligned = DecodeRegion(r.page, RegionAround(r.quad, 6, 0), {c.code});
        ASSERT_EQ(aligned.status, BCR_OK);
        EXPECT_EQ(aligned.texts[0], c.data);
        EXPECT_EQ(aligned.records[0].symbology, c.code);
        // BoxAround is axis-aligned and ignores the angle, so the bars stay slanted inside it.
        const auto boxed = DecodeRegion(r.page, BoxAround(r.quad, 6, 0), {c.code});
        EXPECT_EQ(boxed.status, c.code == BCR_SYM_CODE39 ? BCR_NOT_FOUND : BCR_OK);
    }
}

TEST(RegionDecode, RegionTestRefusesCrossingSidesKindsAndLevels) {
    struct Case {
        bcrDetectedInfo region;
        bool valid;
    };
    // The cases show the accepted values: kinds 'L' and 'M' only, case-sensitive, and levels 0 to
    // 4; crossing sides are refused for both kinds.
    const Case cases[] = {
        {{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 'L', 0}, true},
        {{{{0, 0}, {100, 100}, {100, 0}, {0, 100}}, 'L', 0}, false},  // bow-tie 0, 2, 1, 3
        {{{{0, 0}, {100, 0}, {0, 100}, {100, 100}}, 'M', 0}, false},  // sides 1-2 and 3-0 cross
        {{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'M', 0}, true},
        {{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 'M', 4}, true},
        {{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 'L', 5}, false},
        {{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 'L', -1}, false},
        {{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0, 0}, false},
        {{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 'l', 0}, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(IsValidRegion(cases[i].region), cases[i].valid) << i;
}

TEST(RegionDecode, LevelConversionOfTheRegion) {
    // A uniform grey page has nothing to read, so this test checks only how the region is
    // converted and cut out.
    std::vector<uint8_t> pixels(400 * 300, 200);
    bcrCImagePyramid pyramid;
    ASSERT_EQ(pyramid.Build(pixels.data(), 400, 300, 400, 0, 0, 0, 0), 0);
    bcrCRegionDecoder decoder;
    // Corners are given in page pixels even though the level is 2.
    const bcrDetectedInfo region{{{100, 40}, {300, 40}, {300, 120}, {100, 120}}, 'L', 2};
    std::vector<bcr::DecodedRecord> out;
    EXPECT_EQ(decoder.DecodeRegion(region, out, {BCR_SYM_EAN13}, 0, &pyramid), BCR_NOT_FOUND);
    EXPECT_TRUE(out.empty());
    // 100 / 4 - 0.375 = 24.625 and 40 / 4 - 0.375 = 9.625, truncated.
    EXPECT_EQ(decoder.region.corner[0].x, 24);
    EXPECT_EQ(decoder.region.corner[0].y, 9);
    // 300 / 4 − 0.375 = 74.625 and 120 / 4 − 0.375 = 29.625, truncated to 74 and 29.
    EXPECT_EQ(decoder.region.corner[2].x, 74);
    EXPECT_EQ(decoder.region.corner[2].y, 29);
    EXPECT_EQ(decoder.region.level, 2);

    // The region image holds the region and a 27-pixel margin on each side.
    decoder.retry = 0;
    ASSERT_EQ(decoder.ExtractRegionImage(), 0);
    // The region is 74 − 24 = 50 level pixels wide, plus 27 on each side.
    EXPECT_EQ(decoder.job.regionImage.Width(), 50 + 54);
    EXPECT_EQ(decoder.job.regionImage.Height(), 20 + 54);
    // The asserted numbers fit image x = level x − originX + 1: 24 + 2 + 1 = 27 for corner 0 and
    // 74 + 2 + 1 = 77 for corner 2.
    EXPECT_EQ(decoder.job.originX, 24 - 26);
    EXPECT_EQ(decoder.job.originY, 9 - 26);
    EXPECT_EQ(decoder.job.result.corner[0].x, 27);
    EXPECT_EQ(decoder.job.result.corner[2].x, 104 - 27);
    EXPECT_EQ(decoder.job.scale, 1);
    // A retry above level 0 cuts the region from the next finer level.
    decoder.retry = 1;
    ASSERT_EQ(decoder.ExtractRegionImage(), 0);
    EXPECT_EQ(decoder.region.level, 1);
    EXPECT_EQ(decoder.region.corner[0].x, 48);  // 24 * 2 + 0.5, truncated
    // The region is now 100 pixels wide, but the margin stays 27 pixels at the new level.
    EXPECT_EQ(decoder.job.regionImage.Width(), 100 + 54);
    // ... and at level 0 from a copy enlarged twice.
    decoder.region = {{{10, 10}, {60, 10}, {60, 40}, {10, 40}}, 'M', 0};
    ASSERT_EQ(decoder.ExtractRegionImage(), 0);
    EXPECT_EQ(decoder.job.scale, 2);
    EXPECT_EQ(decoder.job.regionImage.Width(), 2 * (50 + 54));
    // The 27-pixel margin is doubled by scale 2, to 54.
    EXPECT_EQ(decoder.job.result.corner[0].x, 54);
}

TEST(RegionDecode, LengthenSidesMovesEveryCornerOutwards) {
    std::vector<uint8_t> pixels(100 * 100, 0);
    bcrCGreyImage page;
    page.Wrap(pixels.data(), 100, 100, 100);
    bcrCLocator locator;
    // A 10-by-10 square; each side grows by 10 pixels at both ends, so the corners move from 10
    // and 20 to 0 and 30.
    double square[8] = {10, 10, 20, 10, 20, 20, 10, 20};
    EXPECT_EQ(locator.LengthenSides(page, square), 0);
    const double expected[8] = {0, 0, 30, 0, 30, 30, 0, 30};
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(square[i], expected[i]) << i;
    // At the border the corners are clamped into the image.
    double border[8] = {2, 95, 97, 95, 97, 99, 2, 99};
    EXPECT_EQ(locator.LengthenSides(page, border), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(border[2 * i], 0);
        EXPECT_LE(border[2 * i], 99);
        EXPECT_GE(border[2 * i + 1], 0);
        EXPECT_LE(border[2 * i + 1], 99);
    }
    EXPECT_DOUBLE_EQ(border[0], 0);
    EXPECT_DOUBLE_EQ(border[5], 99);
    // A side of length 0 stops the operation.
    double point[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    // All corners are the same point, so the first side has length 0 and the call returns
    // kLocatorUnusable.
    EXPECT_EQ(locator.LengthenSides(page, point), bcr::kLocatorUnusable);
}

// Pages and regions that hold nothing readable: no crash, no read outside
// the page, status 1 (or -2 for a region whose image could not be made: too
// large for memory, or far larger than the page it is cut from).
TEST(RegionDecode, BadRegionsAndPagesGiveNothing) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "590123412345");
    ASSERT_FALSE(row.empty());
    const auto r = RenderLinear(row, 3, 0);
    const int w = r.page.width, h = r.page.height;
    // Same size as the symbol page, so the regions cut around r.quad fall on the same pixels but
    // find no bars.
    bcrtest::Page flat = bcrtest::BlankPage(w, h, 128);
    bcrtest::Page noise = bcrtest::BlankPage(w, h, 128);
    // The noise page and the small page use seeds of their own, so their contents differ from each
    // other and from r.page.
    bcrtest::Degrade(noise, 0, 60, 7);
    bcrtest::Page small = bcrtest::BlankPage(64, 40, 128);
    bcrtest::Degrade(small, 0, 60, 5);
    struct Case {
        const bcrtest::Page* page;
        bcrDetectedInfo region;
        int32_t status;
    };
    // Regions that fall partly or entirely off the page, or that span seven page sizes, give
    // NOT_FOUND. Corners near 2e9 give BCR_ERR_NO_MEMORY, and a region whose last two corners
    // repeat its first two, flat at y = 10, gives NOT_FOUND.
    const Case cases[] = {
        {&flat, RegionAround(r.quad, 6, 0), BCR_NOT_FOUND},
        {&noise, RegionAround(r.quad, 6, 0), BCR_NOT_FOUND},
        {&noise, RegionAround(r.quad, 6, 3), BCR_NOT_FOUND},
        {&r.page, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'L', 0}, BCR_NOT_FOUND},
        {&r.page, {{{5, 5}, {6, 5}, {6, 6}, {5, 6}}, 'L', 4}, BCR_NOT_FOUND},
        {&r.page,
         {{{w - 20, h - 20}, {w + 400, h - 20}, {w + 400, h + 90}, {w - 20, h + 90}}, 'L', 0},
         BCR_NOT_FOUND},
        {&r.page,
         {{{-900, -500}, {-300, -500}, {-300, -400}, {-900, -400}}, 'L', 1},
         BCR_NOT_FOUND},
        {&r.page,
         {{{-3 * w, -3 * h}, {4 * w, -3 * h}, {4 * w, 4 * h}, {-3 * w, 4 * h}}, 'L', 0},
         BCR_NOT_FOUND},
        {&r.page,
         {{{0, 0}, {2000000000, 0}, {2000000000, 2000000000}, {0, 2000000000}}, 'L', 0},
         BCR_ERR_NO_MEMORY},
        {&r.page, {{{10, 10}, {300, 10}, {300, 10}, {10, 10}}, 'L', 0}, BCR_NOT_FOUND},
        // On a small page, a region reaching far beyond it is refused before
        // an image thousands of times the page's size is cut and read.
        {&small, {{{5, 5}, {59, 5}, {59, 35}, {8965, 0}}, 'L', 0}, BCR_ERR_NO_MEMORY},
        {&small,
         {{{-2000, -1500}, {2000, -1500}, {2000, 1500}, {-2000, 1500}}, 'M', 0},
         BCR_ERR_NO_MEMORY},
        {&small, {{{-192, -120}, {256, -120}, {256, 160}, {-192, 160}}, 'M', 0}, BCR_NOT_FOUND},
    };
    // The smallest page that is searched at all, at every level.
    bcrtest::Page tiny = bcrtest::BlankPage(36, 36, 128);
    bcrtest::Degrade(tiny, 0, 60, 9);
    // At level 4 the 36-pixel page shrinks to about 2 pixels, and this must still end with
    // NOT_FOUND.
    for (int level = 0; level <= 4; ++level) {
        const bcrDetectedInfo all{{{0, 0}, {35, 0}, {35, 35}, {0, 35}}, 'L', level};
        EXPECT_EQ(DecodeRegion(tiny, all, {BCR_SYM_EAN13}).status, BCR_NOT_FOUND) << level;
    }
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // BCR_SYM_QR is wanted too, so the 'M' cases on the small page reach the matrix path.
        const auto d = DecodeRegion(*cases[i].page, cases[i].region,
                                    {BCR_SYM_EAN13, BCR_SYM_EAN8, BCR_SYM_CODE39, BCR_SYM_QR});
        EXPECT_EQ(d.status, cases[i].status) << i;
        // Even an error status must leave the list empty.
        EXPECT_TRUE(d.records.empty()) << i;
    }
}

TEST(RegionDecode, RefinedEndsTakeInTheLeadingDigitOfEan13) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "590123412345");
    ASSERT_FALSE(row.empty());
    // At 25 degrees the symbol is rotated off the axes, so the projection below tests the movement
    // along the symbol and not along x.
    const auto r = RenderLinear(row, 3, 25);
    const bcrDetectedInfo region = RegionAround(r.quad, 6, 0);
    const auto plain = DecodeRegion(r.page, region, {BCR_SYM_EAN13});
    const auto refined = DecodeRegion(r.page, region, {BCR_SYM_EAN13}, BCR_OPT_REFINE_LINEAR);
    ASSERT_EQ(plain.status, BCR_OK);
    ASSERT_EQ(refined.status, BCR_OK);
    const bcrDecodedInfo& a = plain.records[0];
    const bcrDecodedInfo& b = refined.records[0];
    // The start side moves back by 0.111 of the symbol's length (about 32
    // pixels here); nothing else is printed near the symbol, so the far side
    // stays.
    const double length = std::hypot(r.quad.p[1].x - r.quad.p[0].x, r.quad.p[1].y - r.quad.p[0].y);
    const double ux = (r.quad.p[1].x - r.quad.p[0].x) / length;
    const double uy = (r.quad.p[1].y - r.quad.p[0].y) / length;
    for (int i : {0, 3}) {
        // Plain minus refined, projected on the reading direction: a positive value means the
        // refined start corners moved back, away from the symbol.
        const double along =
            (a.corner[i].x - b.corner[i].x) * ux + (a.corner[i].y - b.corner[i].y) * uy;
        // length + 20 because the record's side already includes the 10 pixels of lengthening at
        // each end, and 0.111 is applied to that lengthened side.
        EXPECT_NEAR(along, 0.111 * (length + 20), 3.0) << i;
    }
    // The end corners 1 and 2 must stay within 1 pixel.
    for (int i : {1, 2}) {
        EXPECT_NEAR(a.corner[i].x, b.corner[i].x, 1.0) << i;
        EXPECT_NEAR(a.corner[i].y, b.corner[i].y, 1.0) << i;
    }
}

TEST(RegionDecode, LocatorProfilesAndLinearEnds) {
    bcrCLocator locator;
    std::vector<int32_t> out;
    // With two values summed on each side of a step, a profile of four holds no step with a full
    // guard on both sides.
    EXPECT_EQ(locator.StepProfile({1, 2, 3, 4}, out),
              bcr::kLocatorUnusable);  // not longer than twice a guard
    ASSERT_EQ(locator.StepProfile({9, 9, 9, 1, 1, 1}, out), 0);
    // Each step value is the sum of two values before the step minus the sum of two after it; the
    // other entries are not checked.
    EXPECT_EQ(out[2], 16);  // (9 + 9) - (1 + 1) at the step between 2 and 3
    double pos = 0;
    int32_t value = 0;
    ASSERT_EQ(locator.FindPeak(out, &pos, &value), 0);
    EXPECT_EQ(value, 16);
    // A flat profile of 7 still succeeds and puts the peak at the middle, position 3.
    EXPECT_EQ(locator.FindPeak({0, 0, 0, 0, 0, 0, 0}, &pos, &value), 0);
    EXPECT_DOUBLE_EQ(pos, 3);
    // Four values are too few for FindPeak, just as they were for StepProfile.
    EXPECT_EQ(locator.FindPeak({1, 2, 3, 4}, &pos, &value), bcr::kLocatorUnusable);

    // On a blank page only the EAN-13 lengthening at the start acts.
    std::vector<uint8_t> pixels(300 * 200, 230);
    bcrCGreyImage page;
    page.Wrap(pixels.data(), 300, 200, 300);
    struct Case {
        int32_t symbology;
        int32_t sideFlag;
        double expected[8];
    };
    // The corners form a rectangle 100 pixels long, so 0.111 of the length is 11.1. sideFlag 0
    // moves corners 0 and 3 back, and sideFlag 1 moves corners 1 and 2 forward.
    const Case cases[] = {
        {BCR_SYM_EAN13, 0, {100 - 11.1, 50, 200, 50, 200, 100, 100 - 11.1, 100}},
        {BCR_SYM_EAN13, 1, {100, 50, 211.1, 50, 211.1, 100, 100, 100}},
        {BCR_SYM_CODE128, 0, {100, 50, 200, 50, 200, 100, 100, 100}},
        {BCR_SYM_ITF, 0, {100, 50, 200, 50, 200, 100, 100, 100}},  // no character count
    };
    for (const auto& c : cases) {
        // A fresh locator per case, so the symbology and sideFlag from an earlier case cannot
        // carry over.
        bcrCLocator l;
        l.symbology = c.symbology;
        l.sideFlag = c.sideFlag;
        double corners[8] = {100, 50, 200, 50, 200, 100, 100, 100};
        EXPECT_EQ(l.RefineLinearEnds(page, corners), 0);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(corners[i], c.expected[i], 1e-9) << c.symbology << " " << i;
    }
    bcrCLocator itf;
    itf.symbology = BCR_SYM_ITF;
    // With a character count set, ITF is lengthened by 0.1 × 100 = 10 at both ends: from 100 to
    // 90, and from 200 to 210.
    itf.characterCount = 4;  // 0.1 of the length at both ends
    double corners[8] = {100, 50, 200, 50, 200, 100, 100, 100};
    EXPECT_EQ(itf.RefineLinearEnds(page, corners), 0);
    EXPECT_NEAR(corners[0], 90, 1e-9);
    EXPECT_NEAR(corners[2], 210, 1e-9);
    // Corners 0 and 1 coincide, so the first side has length 0 and nothing can be lengthened.
    double flat[8] = {100, 50, 100, 50, 200, 100, 100, 100};
    bcrCLocator ean;
    ean.symbology = BCR_SYM_EAN13;
    EXPECT_EQ(ean.RefineLinearEnds(page, flat), bcr::kLocatorUnusable);
}

TEST(RegionDecode, StopDuringTheCutOutEndsTheRegion) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "590123412345");
    ASSERT_FALSE(row.empty());
    const auto r = RenderLinear(row, 3, 0);
    bcrCImagePyramid pyramid;
    ASSERT_EQ(
        pyramid.Build(r.page.pixels.data(), r.page.width, r.page.height, r.page.width, 0, 0, 0, 0),
        0);
    std::vector<bcr::DecodedRecord> out;
    // The stop flag is global library state; it is set before the call and cleared right after, so
    // that later tests still decode.
    bcr::LibraryControl().stopped = 1;
    const int32_t status =
        bcr::DecodeRegionMode(RegionAround(r.quad, 6, 0), {BCR_SYM_EAN13}, 0, &pyramid, out);
    bcr::LibraryControl().stopped = 0;
    EXPECT_EQ(status, BCR_ERR_CANCELLED);
    EXPECT_TRUE(out.empty());
}

// Arbitrary quadrilaterals over a page with a symbol, at every level: every
// call ends with a record, nothing, or a region image that cannot be made.
TEST(RegionDecode, ArbitraryRegionsNeverFail) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "590123412345");
    ASSERT_FALSE(row.empty());
    const auto r = RenderLinear(row, 3, 31);
    bcrCImagePyramid pyramid;
    ASSERT_EQ(
        pyramid.Build(r.page.pixels.data(), r.page.width, r.page.height, r.page.width, 0, 0, 0, 0),
        0);
    uint32_t seed = 12345;
    // A linear congruential step in 32-bit unsigned arithmetic, which wraps. It drops the low 8
    // bits and maps into the inclusive range lo to hi; for lo = 0 and hi = 4 the modulus is 5.
    auto next = [&](int32_t lo, int32_t hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + int32_t((seed >> 8) % uint32_t(hi - lo + 1));
    };
    int tried = 0;
    for (int i = 0; i < 300; ++i) {
        bcrDetectedInfo region{};
        // Corners reach up to 200 pixels beyond each page edge, so regions often lie partly off
        // the page.
        for (auto& c : region.corner)
            c = {next(-200, r.page.width + 200), next(-200, r.page.height + 200)};
        // About one region in four is of kind 'M'.
        region.kind = next(0, 3) == 0 ? 'M' : 'L';
        region.level = next(0, 4);
        // Regions refused by IsValidRegion are skipped, so only regions the decoder accepts are
        // counted.
        if (!IsValidRegion(region)) continue;
        ++tried;
        std::vector<bcr::DecodedRecord> out;
        const int32_t status = bcr::DecodeRegionMode(
            region, {BCR_SYM_EAN13, BCR_SYM_EAN8, BCR_SYM_CODE128, BCR_SYM_QR}, 0, &pyramid, out);
        EXPECT_TRUE(status == BCR_OK || status == BCR_NOT_FOUND) << i << " " << status;
        // Records must appear exactly when the status is OK.
        EXPECT_EQ(out.empty(), status != BCR_OK) << i;
        for (const auto& rec : out) {
            for (const auto& c : rec.corner) {
                EXPECT_GE(c.x, 0);
                EXPECT_LT(c.x, r.page.width);
                EXPECT_GE(c.y, 0);
                EXPECT_LT(c.y, r.page.height);
            }
        }
    }
    // At least 50 of the 300 random regions must have passed the check, or the loop would prove
    // little.
    EXPECT_GT(tried, 50);
}

TEST(RegionDecode, NullPyramidIsAnInvalidArgument) {
    bcrCRegionDecoder decoder;
    std::vector<bcr::DecodedRecord> out;
    const bcrDetectedInfo region{{{0, 0}, {100, 0}, {100, 50}, {0, 50}}, 'L', 0};
    // The region itself is valid, so the missing pyramid alone causes BCR_ERR_INVALID_ARG.
    EXPECT_EQ(decoder.DecodeRegion(region, out, {BCR_SYM_EAN13}, 0, nullptr), BCR_ERR_INVALID_ARG);
}

}  // namespace
