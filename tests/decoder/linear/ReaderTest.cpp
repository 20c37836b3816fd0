// The linear engine's steps on upright bar images: cropping to the bars,
// the vertical-variation test and the fusion of several scan lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/linear/LinearEngine.h"
#include "decoder/linear/ReadLinear.h"
#include "support/TestPages.h"

namespace {

constexpr int kZintEan = 13;

// An upright module row drawn at `module` pixels per module, `quiet` pixels
// of paper on both sides, bars `height` rows high.
struct BarImage {
    bcrtest::Page page;
    bcrCGreyImage image;  // wraps page
};

void Draw(BarImage& b, const std::string& row, double module, int height, int quiet = 40,
          double blur = 0.6) {
    const int w = int(row.size() * module) + 2 * quiet;
    b.page = bcrtest::BlankPage(w, height);
    bcrtest::Placement where;
    where.cx = w / 2.0;
    where.cy = height / 2.0;
    where.moduleSize = module;
    bcrtest::DrawLinear(b.page, row, height + 4, where);
    bcrtest::Degrade(b.page, blur, 2.0, 3);
    b.image.Wrap(b.page.pixels.data(), w, height, w);
}

// Paper over the rows from..to (inclusive) of the columns x0..x1.
void Blank(BarImage& b, int from, int to, int x0 = 0, int x1 = -1) {
    if (x1 < 0) x1 = b.page.width - 1;
    for (int y = from; y <= to; ++y)
        for (int x = x0; x <= x1; ++x) b.page.at(x, y) = 235;
}

TEST(LinearEngine, ScanLineConsensusOutvotesOneDamagedRow) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "590123412345");
    ASSERT_FALSE(row.empty());
    BarImage b;
    Draw(b, row, 3, 24);
    // Rows 9, 12 and 15 are scanned first; on row 15 one bar of the fourth
    // character disappears.
    const int firstBarOfChar = 40 + 3 * (3 + 7 * 3);
    Blank(b, 15, 15, firstBarOfChar - 1, firstBarOfChar + 3 * 4);
    bcrCLinearEngine engine;
    ASSERT_TRUE(engine.valid);
    engine.passFlags = 1;  // the three first rows only
    int32_t code = 0;
    const char* name = nullptr;
    std::string text;
    ASSERT_EQ(engine.DecodeScanLines(b.image.Pixels(), 24, b.image.Width(), b.image.Stride(), &code,
                                     &name, &text),
              0);
    EXPECT_EQ(code, BCR_SYM_EAN13);
    EXPECT_STREQ(name, "EAN-13");
    EXPECT_EQ(text, "5901234123457");
    EXPECT_EQ(engine.consensusCount, 60);
    // The damaged row alone is no symbol.
    ASSERT_EQ(engine.edgeExtractor.ExtractEdges(b.image.Row(15), b.image.Width()), 0);
    std::string alone;
    EXPECT_NE(
        engine.DecodeEdges(engine.edgeExtractor.positions.data(), engine.edgeExtractor.edgeCount,
                           engine.edgeExtractor.strengths.data(),
                           engine.edgeExtractor.polarities.data(), &code, &name, &alone),
        0);
    // Where two of the three rows agree the consensus holds two votes.
    int32_t twoVotes = 0;
    for (int32_t i = 0; i < engine.consensusCount; ++i)
        if (engine.consensusVotes[size_t(i)] == 2) ++twoVotes;
    EXPECT_GE(twoVotes, 2);
}

TEST(LinearEngine, LaterPassesFindRowsTheFirstPassMissed) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "1234567");  // EAN-8
    ASSERT_FALSE(row.empty());
    BarImage b;
    Draw(b, row, 3, 64);
    // The first pass scans rows 32, 40 and 24; paper hides rows 21 .. 43.
    Blank(b, 21, 43);
    int32_t code = 0;
    const char* name = nullptr;
    std::string text;
    bcrCLinearEngine first;
    first.passFlags = 1;
    EXPECT_EQ(first.DecodeScanLines(b.image.Pixels(), 64, b.image.Width(), b.image.Stride(), &code,
                                    &name, &text),
              2);
    bcrCLinearEngine all;
    ASSERT_EQ(all.DecodeScanLines(b.image.Pixels(), 64, b.image.Width(), b.image.Stride(), &code,
                                  &name, &text),
              0);
    EXPECT_EQ(text, "12345670");
    EXPECT_EQ(code, BCR_SYM_EAN8);
    EXPECT_GT(all.scannedRows.size(), 3u);
}

TEST(LinearEngine, CropKeepsTheBarsAndAQuietMargin) {
    const std::string ean8 = bcrtest::ZintLinear(kZintEan, "9638507");
    ASSERT_FALSE(ean8.empty());
    struct Case {
        std::string row;
        double module;
        int32_t status;
    };
    const Case cases[] = {
        {ean8, 3, 0},                         // 201 pixels of bars
        {"10101010101010101010", 1.8, 2},     // 36 pixels of bars: 47 kept
        {"1111100000111110000011111", 3, 2},  // too few crossings
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        BarImage b;
        Draw(b, c.row, c.module, 40, 60, 0);
        bcrCLinearEngine engine;
        bcrCGreyImage cropped;
        int32_t left = -1, right = -1;
        EXPECT_EQ(engine.CropToSymbol(b.image, c.module, 130, cropped, &left, &right), c.status);
        if (c.status != 0) {
            EXPECT_EQ(left, 0);
            EXPECT_EQ(right, 0);
            continue;
        }
        // The bars cover columns 60 .. 260; their edges fall half-way between
        // columns (59.5 and 260.5, truncated), and 5 columns of margin stay.
        EXPECT_EQ(left, 59 - 5);
        EXPECT_EQ(right, b.image.Width() - (260 + 5) - 1);
        EXPECT_EQ(cropped.Width(), b.image.Width() - left - right);
        EXPECT_EQ(cropped.Height(), 40);
    }
}

TEST(LinearEngine, VerticalVariationRatio) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "9638507");
    ASSERT_FALSE(row.empty());
    bcrCLinearEngine engine;
    double ratio = -1;
    BarImage upright;
    Draw(upright, row, 3, 40);
    EXPECT_EQ(engine.VerticalVariationRatio(upright.image.Pixels(), 40, upright.image.Width(),
                                            upright.image.Stride(), &ratio),
              0);
    EXPECT_LT(ratio, 0.05);
    // Bars slanted by 30 degrees vary strongly from row to row.
    bcrtest::Page slanted = bcrtest::BlankPage(400, 120);
    bcrtest::Placement where;
    where.cx = 200;
    where.cy = 60;
    where.moduleSize = 3;
    where.angleDeg = 30;
    bcrtest::DrawLinear(slanted, row, 400, where);
    EXPECT_EQ(
        engine.VerticalVariationRatio(slanted.pixels.data() + 20 * 400 + 100, 60, 200, 400, &ratio),
        2);
    EXPECT_GT(ratio, 0.25);
    // Fewer than 6 rows have no ratio; a flat image has no horizontal activity.
    EXPECT_EQ(engine.VerticalVariationRatio(upright.image.Pixels(), 5, upright.image.Width(),
                                            upright.image.Stride(), &ratio),
              0);
    EXPECT_EQ(ratio, 0);
    std::vector<uint8_t> flat(100 * 30, 200);
    EXPECT_EQ(engine.VerticalVariationRatio(flat.data(), 30, 100, 100, &ratio), 2);
    EXPECT_EQ(engine.VerticalVariationRatio(flat.data(), 30, 19, 100, &ratio), 2);
}

TEST(LinearReader, ReadsBothDirectionsAndReportsTheReadingStart) {
    const std::string row = bcrtest::ZintLinear(kZintEan, "590123412345");
    ASSERT_FALSE(row.empty());
    for (bool turned : {false, true}) {
        SCOPED_TRACE(turned);
        BarImage b;
        Draw(b, row, 3, 90, 45);
        ReadJob job;
        ASSERT_EQ(job.regionImage.Assign(b.image), 0);
        if (turned) {
            ASSERT_EQ(job.regionImage.Rotate180(), 0);
        }
        job.found = 1;
        const std::vector<int32_t> codes{BCR_SYM_EAN13};
        bcrCReadLinear reader;
        ASSERT_EQ(reader.Run(job, &codes, 0), 0);
        ASSERT_EQ(job.found, 1);
        EXPECT_EQ(job.result.text, "5901234123457");
        EXPECT_EQ(reader.engine.reversed, turned ? 1 : 0);
        // The bars span columns 45 .. 330 and every row.
        const double x0 = turned ? 330 : 45, x1 = turned ? 45 : 330;
        const double y0 = turned ? 90 : 0, y1 = turned ? 0 : 90;
        EXPECT_NEAR(job.corners[0].x, x0, 2.0);
        EXPECT_NEAR(job.corners[1].x, x1, 2.0);
        EXPECT_NEAR(job.corners[0].y, y0, 3.0);
        EXPECT_NEAR(job.corners[3].y, y1, 3.0);
    }
}

}  // namespace
