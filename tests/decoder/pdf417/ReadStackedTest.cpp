// The stacked reader on rendered zint symbols: directly on a region image and
// end to end through the region mode of bcrDecodeSymbols.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/ReadJob.h"
#include "decoder/Status.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/pdf417/ReadStacked.h"
#include "parvel.h"
#include "support/TestPages.h"
#include "tests/decoder/region/RegionPages.h"

namespace {

// Pairs a rendered page with the quadrilateral that DrawModules returns for the symbol. The tests
// compare the reader's corners against quad.p[0..3] within a tolerance that grows with the module
// size.
struct Region {
    bcrtest::Page page;
    bcrtest::Quad quad;
};

// A zint symbol drawn upright (or turned by angle) on a page just large
// enough, rows three modules high.
Region Render(const bcrtest::ModuleMatrix& modules, double module, double angle, double blur = 0.5,
              uint32_t seed = 3, bool mirrored = false) {
    Region r;
    // The width is the module columns times the module size. The height counts three module sizes
    // per row, because every row is drawn three modules high. For example, a 120-module-wide,
    // 10-row matrix at module 2 gives w = 240 and h = 60.
    const double w = modules[0].size() * module, h = modules.size() * 3 * module;
    // The page side is the diagonal plus a 40-pixel margin, so a symbol turned by any angle fits
    // the square. With w = 240 and h = 60, hypot is about 247.4, giving side = 247 + 40 = 287.
    const int side = int(std::hypot(w, h)) + 40;
    // fmod(180, 180) is 0, so both 0 and 180 degrees count as upright and get a page of just w +
    // 40 by h + 40. Angles such as 90 or 23 use the square page.
    const bool upright = std::fmod(angle, 180.0) == 0;
    r.page = bcrtest::BlankPage(upright ? int(w) + 40 : side, upright ? int(h) + 40 : side);
    // The centre is offset by +0.3 and -0.2 pixels, so the symbol's centre is not placed on a
    // whole-pixel coordinate.
    bcrtest::Placement where;
    where.cx = r.page.width / 2.0 + 0.3;
    where.cy = r.page.height / 2.0 - 0.2;
    where.moduleSize = module;
    where.moduleHeight = 3 * module;
    where.angleDeg = angle;
    where.mirrorVertical = mirrored;
    // The quad is taken from the drawing before Degrade blurs and perturbs the pixels. The
    // expected corners are therefore the exact geometric ones.
    r.quad = bcrtest::DrawModules(r.page, modules, where);
    bcrtest::Degrade(r.page, blur, 3.0, seed);
    return r;
}

// Collects the reader's status, its method, the decoded text, the outline record and the four
// corners. ReadPage overwrites every field, including the defaults of 99 and -1.
struct ReadResult {
    int32_t status = 99;
    int32_t method = -1;
    std::string text;
    bcrDecodedInfo info{};
    bcrPointF corners[4];
};

// Runs the stacked reader on the page as its region image, with symbology list {1}. That is the
// symbology the tests expect back in info.symbology.
ReadResult ReadPage(bcrtest::Page& page) {
    ReadResult out;
    ReadJob job;
    job.regionImage.Wrap(page.pixels.data(), page.width, page.height, page.width);
    // found is raised before Run, so a reader that returns 0 yet clears it is detected on the line
    // below.
    job.found = 1;
    std::vector<int32_t> codes = {1};
    bcrCReadStacked reader;
    out.status = reader.Run(job, &codes, 0);
    out.method = reader.method;
    // A zero status with found cleared means nothing was decoded. It is reported as 2, the status
    // every refusal test expects.
    if (out.status == 0 && !job.found) out.status = 2;
    out.text = job.result.text;
    // bcr::Outline turns the job's result into the bcrDecodedInfo record whose symbolInfo and
    // append fields the tests check.
    out.info = bcr::Outline(job.result);
    for (int i = 0; i < 4; ++i) out.corners[i] = job.corners[i];
    return out;
}

// Three symbols are read at three module sizes, upright and upside down, for 18 reads in all.
// symbolInfo[2] must equal the zint row count, and symbolInfo[3] must equal the data columns
// requested with --cols. A single symbol reports append index and count 1.
TEST(ReadStacked, ReadsUprightAndTurnedSymbols) {
    const struct {
        std::string data;
        std::vector<std::string> args;
        int cols;
    } symbols[] = {
        {"PDF417 stacked", {"--cols=2"}, 2},
        {"Rows averaged between boundaries 0123456789", {"--cols=4"}, 4},
        {"Seven columns, level 4: abcdefghijklmnopqrstuvwxyz", {"--cols=7", "--secure=4"}, 7},
    };
    for (const auto& s : symbols) {
        const bcrtest::ModuleMatrix m = bcrtest::ZintModules(55, s.data, s.args);
        ASSERT_FALSE(m.empty());
        for (double module : {2.0, 3.0, 5.0}) {
            for (double angle : {0.0, 180.0}) {
                SCOPED_TRACE(testing::Message()
                             << s.data << " module " << module << " angle " << angle);
                Region r = Render(m, module, angle);
                const ReadResult res = ReadPage(r.page);
                ASSERT_EQ(res.status, 0);
                EXPECT_EQ(res.text, s.data);
                EXPECT_EQ(res.info.symbology, 1);
                EXPECT_EQ(res.info.symbolInfo[2], int(m.size()));
                EXPECT_EQ(res.info.symbolInfo[3], s.cols);
                EXPECT_EQ(res.info.appendIndex, 1);
                EXPECT_EQ(res.info.appendCount, 1);
                for (int i = 0; i < 4; ++i) {
                    // The corner tolerance is 2 modules plus 2 pixels, for example 8 pixels at
                    // module size 3.
                    EXPECT_NEAR(res.corners[i].x, r.quad.p[i].x, 2 * module + 2) << i;
                    EXPECT_NEAR(res.corners[i].y, r.quad.p[i].y, 2 * module + 2) << i;
                }
            }
        }
    }
}

// Each extraction method on its own, on symbols it can and cannot read.
TEST(ReadStacked, ExtractionMethods) {
    // method records which extraction the reader ended with. Cases with 1 expect the alternative
    // to reading by rows, while the tall symbol expects 0.
    const struct {
        const char* name;
        std::string data;
        std::vector<std::string> args;
        double module, angle;
        bool mirrored;
        int method;  // expected method, -1 any
    } cases[] = {
        // Three rows are too few to be read by rows.
        {"3 rows", "Three", {"--rows=3", "--cols=5"}, 3, 0, false, 1},
        {"3 rows upside down", "Three", {"--rows=3", "--cols=5"}, 3, 180, false, 1},
        // Printed mirrored top to bottom: the row numbers fall.
        {"mirrored", "Mirrored rows 0123", {"--cols=3"}, 3, 0, true, 1},
        {"mirrored upside down", "Mirrored rows 0123", {"--cols=3"}, 3, 180, true, 1},
        {"many rows",
         "A tall symbol with many rows to read: 0123456789 ABCDEFGHIJ",
         {"--cols=2"},
         2,
         0,
         false,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bcrtest::ModuleMatrix m = bcrtest::ZintModules(55, c.data, c.args);
        ASSERT_FALSE(m.empty());
        // This checks that zint kept --rows=3. Otherwise the case would not exercise a symbol with
        // too few rows.
        if (std::string(c.name).find("3 rows") == 0) {
            ASSERT_EQ(m.size(), 3u);
        }
        // A fixed seed of 7 and blur of 0.5 keep the degradation identical for every case.
        // c.mirrored flips the print top to bottom.
        Region r = Render(m, c.module, c.angle, 0.5, 7, c.mirrored);
        const ReadResult res = ReadPage(r.page);
        ASSERT_EQ(res.status, 0);
        EXPECT_EQ(res.text, c.data);
        if (c.method >= 0) {
            EXPECT_EQ(res.method, c.method);
        }
        // Corner 0 is the start of the first row read, at the bottom of a
        // mirrored print.
        for (int i = 0; i < 4; ++i) {
            // For a mirrored print the expected corners are taken in reverse order, so corner i is
            // compared with quad point 3 - i. For example, the reader's corner 0 is matched to
            // quad point 3.
            const bcrtest::Point& p = r.quad.p[c.mirrored ? 3 - i : i];
            EXPECT_NEAR(res.corners[i].x, p.x, 2 * c.module + 2) << i;
            EXPECT_NEAR(res.corners[i].y, p.y, 2 * c.module + 2) << i;
        }
    }
}

// The scan-line readings from either side, straight on a working image:
// upright, upside down, slightly skewed, and tall (the row pitch must hold
// over 70 rows).
TEST(ReadStacked, ScanLinePasses) {
    std::string tall;
    // 11 and 26 share no factor, so (i * 11) % 26 runs through all 26 letters before repeating: i
    // = 0, 1, 2 give 'a', 'l', 'w'. The 700 letters at 6 columns make the tall symbol.
    for (int i = 0; i < 700; ++i) tall += char('a' + (i * 11) % 26);
    const struct {
        std::string data;
        std::vector<std::string> args;
        double module, angle;
        int cols;
    } cases[] = {
        {"Scan lines from the left and from the right", {"--cols=4", "--secure=2"}, 3, 0, 4},
        {"Scan lines from the left and from the right", {"--cols=4", "--secure=2"}, 3, 180, 4},
        {"Scan lines from the left and from the right", {"--cols=4", "--secure=2"}, 3, 2, 4},
        {tall, {"--cols=6"}, 2, 0, 6},
    };
    for (const auto& c : cases) {
        const bcrtest::ModuleMatrix m = bcrtest::ZintModules(55, c.data, c.args);
        ASSERT_FALSE(m.empty());
        Region r = Render(m, c.module, c.angle);
        // Both passes run on the same rendered page. Each pass uses a fresh reader, so no state
        // from pass 0 reaches pass 1.
        for (int32_t pass : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << "rows " << m.size() << " angle " << c.angle << " pass " << pass);
            bcrCReadStacked reader;
            // The page is packed at width bytes per row. It is copied row by row through Row(y)
            // into the reader's working image, which ExtractByScanLines reads.
            ASSERT_EQ(reader.work.Allocate(r.page.width, r.page.height, false), 0);
            for (int y = 0; y < r.page.height; ++y)
                std::memcpy(reader.work.Row(y), &r.page.pixels[size_t(y) * r.page.width],
                            size_t(r.page.width));
            ASSERT_EQ(reader.ExtractByScanLines(pass), 0);
            // Only the 180-degree render counts as rotated. The 2-degree skew must still be
            // reported as not rotated.
            EXPECT_EQ(reader.locator.rotated, c.angle == 180.0);
            EXPECT_EQ(reader.matrix.rows, int(m.size()));
            // The matrix has the data columns plus two, one for each row indicator. For example,
            // --cols=4 gives 6.
            EXPECT_EQ(reader.matrix.columns, c.cols + 2);
            bcrCCipherPDF417 cipher;
            std::vector<uint8_t> text;
            ASSERT_EQ(cipher.DecodeMatrix(reader.matrix, text), 0);
            EXPECT_EQ(std::string(text.begin(), text.end()), c.data);
            // Zero corrections are required only at 0 and 180 degrees. The 2-degree skew may
            // legitimately need some correction.
            if (std::fmod(c.angle, 180.0) == 0) {
                EXPECT_EQ(cipher.errorsCorrected, 0);
            }
        }
    }
    // Nothing like a start or stop pattern.
    bcrCReadStacked reader;
    // A uniform grey field of 200 contains no edges, so the scan lines find no start or stop
    // pattern.
    ASSERT_EQ(reader.work.Allocate(200, 60, false), 0);
    reader.work.Fill(200);
    EXPECT_EQ(reader.ExtractByScanLines(0), bcr::kNoStartOrStopPattern);
}

// Damage across the symbol is corrected and counted.
TEST(ReadStacked, DamagedSymbol) {
    const std::string data = "Damaged but readable: ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const bcrtest::ModuleMatrix m = bcrtest::ZintModules(55, data, {"--cols=4", "--secure=4"});
    ASSERT_FALSE(m.empty());
    Region r = Render(m, 3, 0);
    // A light blot over a few codewords of some rows.
    const int x0 = int(r.quad.p[0].x + 3 * 60), y0 = int(r.quad.p[0].y + 3 * 3 * 2);
    for (int y = y0; y < y0 + 3 * 3 * 3; ++y)
        for (int x = x0; x < x0 + 3 * 30; ++x) r.page.at(x, y) = 235;
    const ReadResult res = ReadPage(r.page);
    ASSERT_EQ(res.status, 0);
    EXPECT_EQ(res.text, data);
    // symbolInfo[0] and symbolInfo[1] are summed, so the test passes whichever of the two counts
    // records the repair.
    EXPECT_GT(res.info.symbolInfo[0] + res.info.symbolInfo[1], 0);
    // Blank pages and stripes are not decoded.
    bcrtest::Page blank = bcrtest::BlankPage(300, 120);
    EXPECT_EQ(ReadPage(blank).status, 2);
    bcrtest::Page stripes = bcrtest::BlankPage(300, 120);
    // Each row holds identical 4-pixel bars between x = 20 and 279; a column is dark when x / 4 is
    // odd. The result is regular bars with no codewords, which must be refused with status 2.
    for (int y = 0; y < 120; ++y)
        for (int x = 20; x < 280; ++x)
            if ((x / 4) % 2) stripes.at(x, y) = 20;
    EXPECT_EQ(ReadPage(stripes).status, 2);
}

// A stop request ends the reader and the scan-line method with -14.
TEST(ReadStacked, Cancellation) {
    const bcrtest::ModuleMatrix m = bcrtest::ZintModules(55, "stop", {"--cols=3"});
    ASSERT_FALSE(m.empty());
    Region r = Render(m, 3, 0);
    // The library-wide stop flag is raised before both the full read and the direct scan-line
    // call. Both are expected to return BCR_ERR_CANCELLED.
    bcr::LibraryControl().stopped = 1;
    const ReadResult res = ReadPage(r.page);
    bcrCReadStacked reader;
    ASSERT_EQ(reader.work.Allocate(r.page.width, r.page.height, false), 0);
    for (int y = 0; y < r.page.height; ++y)
        std::memcpy(reader.work.Row(y), &r.page.pixels[size_t(y) * r.page.width],
                    size_t(r.page.width));
    const int32_t scan = reader.ExtractByScanLines(0);
    // The flag is lowered again so later reads run normally. The last check shows the same page
    // then decodes with status 0.
    bcr::LibraryControl().stopped = 0;
    EXPECT_EQ(res.status, BCR_ERR_CANCELLED);
    EXPECT_EQ(scan, BCR_ERR_CANCELLED);
    EXPECT_EQ(ReadPage(r.page).status, 0);
}

// Noise and random bar patterns are refused without harm.
TEST(ReadStacked, RandomImages) {
    uint32_t seed = 12345;
    // A fixed linear congruential sequence makes the 12 random pages the same on every run.
    auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
    for (int t = 0; t < 12; ++t) {
        // Widths run from 60 to 359 pixels and heights from 12 to 161 pixels.
        bcrtest::Page page = bcrtest::BlankPage(60 + int(next() % 300), 12 + int(next() % 150));
        const int bars = 1 + int(next() % 4);
        for (int x = 0; x < page.width; ++x) {
            // Each column is dark with even odds.
            const bool dark = (next() >> 16) % 2;
            // On even t, every third band of `bars` rows is left light, which cuts the bars into
            // stacked pieces; for example, with bars = 2, rows 2 and 3, 8 and 9, and so on stay
            // light. On odd t the bars run the full height.
            for (int y = 0; y < page.height; ++y)
                if (dark && ((y / bars) % 3 != 1 || t % 2)) page.at(x, y) = 30;
        }
        // Every third page (t = 0, 3, 6, 9) is also degraded, with a seed drawn from the same
        // sequence.
        if (t % 3 == 0) bcrtest::Degrade(page, 0.8, 20, next());
        EXPECT_EQ(ReadPage(page).status, 2) << t;
    }
}

using regiontest::Decoded;

// bcrDecodeSymbols in whole-image mode.
Decoded DecodeWholeImage(const bcrtest::Page& page, const std::vector<int32_t>& codes) {
    // Decodes the whole page through the public API, using a region record of kind 'L' with all
    // other fields zeroed.
    Decoded d;
    bcrDetectedInfo whole{};
    whole.kind = 'L';
    bcrDecodedInfo* list = nullptr;
    // count starts at -1, so the copy loop runs zero times when the call leaves it unset.
    int32_t count = -1;
    d.status =
        bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, codes.data(),
                         int32_t(codes.size()), whole, 0, &list, &count, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        // Each record is copied with its text pointer cleared, and the text is copied by
        // textLength. Decoded then keeps nothing that points into the list freed below.
        bcrDecodedInfo copy = list[i];
        copy.text = nullptr;
        d.records.push_back(copy);
        d.texts.push_back(std::string(list[i].text, size_t(list[i].textLength)));
    }
    bcrDeleteDecodedInfoList(list, count);
    return d;
}

// Each symbol is tried at four module sizes and four angles with codes {1}. It is also tried with
// codes {1, 3}, but only at module size 3. That gives 20 decodes per symbol and 60 in all.
TEST(ReadStackedRegion, DecodesRenderedSymbols) {
    const struct {
        std::string data;
        std::vector<std::string> args;
        int cols;
    } symbols[] = {
        {"Region 2", {"--cols=2"}, 2},
        {"Region mode, five columns: 31415926535897932384626", {"--cols=5"}, 5},
        {"Seven", {"--cols=7", "--secure=3"}, 7},
    };
    for (const auto& s : symbols) {
        const bcrtest::ModuleMatrix m = bcrtest::ZintModules(55, s.data, s.args);
        ASSERT_FALSE(m.empty());
        for (double module : {2.0, 3.0, 4.0, 5.0}) {
            for (double angle : {0.0, 90.0, 180.0, 23.0}) {
                for (const std::vector<int32_t>& codes :
                     {std::vector<int32_t>{1}, std::vector<int32_t>{1, 3}}) {
                    // The second symbology list is tried only at module size 3, which keeps the
                    // number of runs down.
                    if (codes.size() > 1 && module != 3.0) continue;
                    SCOPED_TRACE(testing::Message() << s.data << " module " << module << " angle "
                                                    << angle << " codes " << codes.size());
                    // The seed is derived from the size and angle, for example 53 for module 3 at
                    // 23 degrees, so each render has its own fixed noise.
                    Region r = Render(m, module, angle, 0.6, uint32_t(module * 10 + angle));
                    // A region of kind 'L' around the symbol, its corner 0 the
                    // symbol's corner 0.
                    const bcrDetectedInfo region =
                        regiontest::RegionAround(r.quad, 4 * module, 0, 'L', 0);
                    const Decoded d = regiontest::DecodeRegion(r.page, region, codes);
                    ASSERT_EQ(d.status, 0);
                    ASSERT_EQ(d.records.size(), 1u);
                    EXPECT_EQ(d.texts[0], s.data);
                    EXPECT_EQ(d.records[0].symbology, 1);
                    EXPECT_EQ(d.records[0].symbolInfo[2], int(m.size()));
                    EXPECT_EQ(d.records[0].symbolInfo[3], s.cols);
                    // Corner 0 at the symbol's reading start (the framework
                    // lengthens the sides by a few pixels).
                    EXPECT_NEAR(d.records[0].corner[0].x, r.quad.p[0].x, 3 * module + 12);
                    EXPECT_NEAR(d.records[0].corner[0].y, r.quad.p[0].y, 3 * module + 12);
                    EXPECT_NEAR(d.records[0].corner[2].x, r.quad.p[2].x, 3 * module + 12);
                    EXPECT_NEAR(d.records[0].corner[2].y, r.quad.p[2].y, 3 * module + 12);
                }
            }
        }
    }
}

// Whole-image mode: the detection finds the symbol on a page with clutter.
// (At an odd angle the detection does not yet hand over a usable region.)
TEST(ReadStackedRegion, WholeImage) {
    const std::string data = "Whole page search for a stacked symbol";
    const bcrtest::ModuleMatrix m = bcrtest::ZintModules(55, data, {"--cols=4"});
    ASSERT_FALSE(m.empty());
    for (double angle : {0.0, 90.0, 180.0}) {
        SCOPED_TRACE(angle);
        bcrtest::Page page = bcrtest::BlankPage(700, 600);
        // A module height of 9 at module size 3 matches the three-module rows that Render draws.
        bcrtest::Placement where;
        where.cx = 350.3;
        where.cy = 300.2;
        where.moduleSize = 3;
        where.moduleHeight = 9;
        where.angleDeg = angle;
        const bcrtest::Quad q = bcrtest::DrawModules(page, m, where);
        // The symbol's quad is passed to AddTextClutter along with the page.
        bcrtest::AddTextClutter(page, 5, {q}, 30);
        bcrtest::Degrade(page, 0.6, 3.0, 11);
        const Decoded d = DecodeWholeImage(page, {1});
        ASSERT_EQ(d.status, 0);
        ASSERT_EQ(d.records.size(), 1u);
        EXPECT_EQ(d.texts[0], data);
        EXPECT_EQ(d.records[0].symbology, 1);
    }
}

}  // namespace
