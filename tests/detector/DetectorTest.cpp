// The detector library's exports: detection pass by pass with a caller-held
// search context, one-call reading, deletion and its own pause/stop flags.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "fennick.h"
#include "tests/decoder/detect/DetectionPages.h"

namespace {

using bcrdet::MadePage;
using bcrdet::PageLayout;

// Every Read call passes these two symbologies with a count of 2; the argument checks also pass
// the array with a count of 0 to get the empty-list error.
const int32_t kEanCodes[] = {BCR_SYM_EAN13, BCR_SYM_EAN8};

// Owns the search context that bcrDetectSymbols stores through &holder. The destructor releases
// the context by passing it with no list, so each test's holder is released when its scope ends.
struct Holder {
    void* context = nullptr;
    ~Holder() { bcrDeleteDetectedInfoList(context, nullptr, 0); }
};

// Owns one detection result. The status starts at -99, which marks a call that never ran. The
// destructor frees only the list, passing a null context, which the delete tests show is accepted.
struct Regions {
    int32_t status = -99;
    bcrDetectedInfo* list = nullptr;
    int32_t count = 0;
    ~Regions() { bcrDeleteDetectedInfoList(nullptr, list, count); }
};

// Owns a read result and frees it with bcrDeleteSymbolList. The argument checks show that a null
// list with count 0 returns 0, so a failed read also unwinds without trouble.
struct Records {
    int32_t status = -99;
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    ~Records() { bcrDeleteSymbolList(list, count); }
};

// Runs one detection pass over the whole page (all rectangle bounds zero) with the stride equal to
// the width. By default it asks only for linear regions and hands over no decoded records.
void Detect(const bcrtest::Page& page, Holder& holder, int pass, Regions& out, uint8_t linear = 1,
            uint8_t matrix = 0) {
    out.status =
        bcrDetectSymbols(page.pixels.data(), page.width, page.height, page.width, linear, matrix, 0,
                         0, 0, 0, 0, &out.list, &out.count, nullptr, 0, pass, &holder);
}

// An all-zero rectangle reads the whole page. The tests below use options 0 to stop after one
// record and BCR_OPT_READ_ALL to get every symbol.
void Read(const bcrtest::Page& page, uint32_t options, Records& out, int x0 = 0, int y0 = 0,
          int x1 = 0, int y1 = 0) {
    out.status = bcrReadSymbols(page.pixels.data(), page.width, page.height, page.width, kEanCodes,
                                2, options, x0, y0, x1, y1, &out.list, &out.count);
}

// Each case says whether the call must clear the outputs (list null, count 0). It also says
// whether the call must leave them as they were. Asking for no symbol kind, or giving a null
// decoded list with a nonzero count, returns -4 and leaves the outputs untouched. Every later
// rejection clears them. Pages that are too small, 9 px wide or 35 x 37, are not errors: they give
// status 1, the same as a blank page.
TEST(DetectSymbols, ArgumentChecks) {
    const bcrtest::Page page = bcrtest::BlankPage(200, 200);
    const uint8_t* px = page.pixels.data();
    bcrDecodedInfo one{};
    struct Case {
        const char* name;
        const uint8_t* pixels;
        int w, h, stride;
        uint8_t linear, matrix;
        int x0, y0, x1, y1;
        const bcrDecodedInfo* decoded;
        int decodedCount;
        int pass;
        int32_t status;
        bool outputsCleared;
    };
    const Case cases[] = {
        {"nothing wanted", px, 200, 200, 200, 0, 0, 0, 0, 0, 0, nullptr, 0, 1, -4, false},
        {"decoded null with a count", px, 200, 200, 200, 1, 0, 0, 0, 0, 0, nullptr, 2, 1, -4,
         false},
        {"null pixels", nullptr, 200, 200, 200, 1, 0, 0, 0, 0, 0, nullptr, 0, 1, -4, true},
        {"stride below width", px, 200, 200, 199, 1, 0, 0, 0, 0, 0, nullptr, 0, 1, -4, true},
        {"zero height", px, 200, 0, 200, 1, 0, 0, 0, 0, 0, nullptr, 0, 1, -4, true},
        {"9 pixels wide", px, 9, 200, 200, 1, 0, 0, 0, 0, 0, nullptr, 0, 1, 1, true},
        {"35 x 37", px, 35, 37, 200, 1, 0, 0, 0, 0, 0, nullptr, 0, 1, 1, true},
        {"x0 negative", px, 200, 200, 200, 1, 0, -1, 0, 0, 0, nullptr, 0, 1, -4, true},
        {"x1 at the width", px, 200, 200, 200, 1, 0, 0, 0, 200, 100, nullptr, 0, 1, -4, true},
        {"y0 not below y1", px, 200, 200, 200, 1, 0, 0, 50, 100, 50, nullptr, 0, 1, -4, true},
        {"pass 5", px, 200, 200, 200, 1, 0, 0, 0, 0, 0, nullptr, 0, 5, -4, true},
        {"blank page", px, 200, 200, 200, 1, 1, 0, 0, 0, 0, &one, 1, 2, 1, true},
        {"blank rectangle at the corner", px, 200, 200, 200, 1, 0, 150, 150, 199, 199, nullptr, 0,
         1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Holder holder;
        // The sentinel address and the count of 77 show whether the call wrote the outputs at all.
        bcrDetectedInfo sentinel{};
        bcrDetectedInfo* list = &sentinel;
        int32_t count = 77;
        EXPECT_EQ(
            bcrDetectSymbols(c.pixels, c.w, c.h, c.stride, c.linear, c.matrix, c.x0, c.y0, c.x1,
                             c.y1, 0, &list, &count, c.decoded, c.decodedCount, c.pass, &holder),
            c.status);
        if (c.outputsCleared) {
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(count, 0);
        } else {
            EXPECT_EQ(list, &sentinel);
            EXPECT_EQ(count, 77);
        }
    }
    // A null holder is rejected with -4 even though every other argument is valid.
    bcrDetectedInfo* list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(bcrDetectSymbols(px, 200, 200, 200, 1, 0, 0, 0, 0, 0, 0, &list, &count, nullptr, 0, 1,
                               nullptr),
              -4);
    Holder holder;
    // A null list pointer is rejected in the same way.
    EXPECT_EQ(bcrDetectSymbols(px, 200, 200, 200, 1, 0, 0, 0, 0, 0, 0, nullptr, &count, nullptr, 0,
                               1, &holder),
              -4);
}

// A count of 0 frees nothing, so a null or stack list is accepted. A nonzero count with a null
// list, or any negative count, returns -4.
TEST(DetectSymbols, DeleteFunctions) {
    EXPECT_EQ(bcrDeleteDetectedInfoList(nullptr, nullptr, 0), 0);
    EXPECT_EQ(bcrDeleteDetectedInfoList(nullptr, nullptr, 3), -4);
    bcrDetectedInfo local{};
    EXPECT_EQ(bcrDeleteDetectedInfoList(nullptr, &local, -1), -4);
    EXPECT_EQ(bcrDeleteDetectedInfoList(nullptr, &local, 0), 0);  // nothing freed
    EXPECT_EQ(bcrDeleteSymbolList(nullptr, 0), 0);
    EXPECT_EQ(bcrDeleteSymbolList(nullptr, 2), -4);
    bcrDecodedInfo rec{};
    EXPECT_EQ(bcrDeleteSymbolList(&rec, -1), -4);
}

// This uses the third two-symbol layout. The first holder lives in its own block, so its
// destructor runs before the second holder is made.
TEST(DetectSymbols, PassesReuseTheFirstPageOfTheHolder) {
    const PageLayout layout = bcrdet::TwoSymbolPages()[2];
    const MadePage made = bcrdet::MakePage(layout);
    const bcrtest::Page blank = bcrtest::BlankPage(made.page.width, made.page.height);
    // Fresh holder on the symbol page: regions on pass 1, with corners on the page.
    {
        Holder holder;
        Regions r;
        Detect(made.page, holder, 1, r);
        ASSERT_EQ(r.status, 0);
        ASSERT_NE(holder.context, nullptr);
        // The detection asked only for linear regions, so the first region must have kind 'L'.
        EXPECT_EQ(r.list[0].kind, 'L');
    }
    // A holder that first searched a blank page keeps searching it.
    Holder holder;
    Regions first, second;
    Detect(blank, holder, 2, first);
    EXPECT_EQ(first.status, 1);
    // The second call asks for pass 1 on a different page. It still gets status 1 and no list,
    // because the holder's context came from the blank page.
    Detect(made.page, holder, 1, second);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.list, nullptr);
}

// Unlike detection, every case here, including each rejection, leaves the list null and the count
// 0. Codes are checked before the image: with null pixels, code 0 still gives -3, not -4. Pages of
// 9 x 9 and 10 x 130 give status 1 rather than an error.
TEST(ReadSymbols, ArgumentChecks) {
    const bcrtest::Page page = bcrtest::BlankPage(200, 200);
    const uint8_t* px = page.pixels.data();
    const int32_t bad[] = {5, 11};
    const int32_t zero[] = {0};
    struct Case {
        const char* name;
        const uint8_t* pixels;
        int w, h, stride;
        const int32_t* codes;
        int count;
        int x0, y0, x1, y1;
        int32_t status;
    };
    const Case cases[] = {
        {"null codes", px, 200, 200, 200, nullptr, 2, 0, 0, 0, 0, -4},
        {"no codes", px, 200, 200, 200, kEanCodes, 0, 0, 0, 0, 0, -4},
        {"code 11", px, 200, 200, 200, bad, 2, 0, 0, 0, 0, -3},
        {"code 0 before a bad image", nullptr, 200, 200, 200, zero, 1, 0, 0, 0, 0, -3},
        {"null pixels", nullptr, 200, 200, 200, kEanCodes, 2, 0, 0, 0, 0, -4},
        {"stride below width", px, 200, 200, 100, kEanCodes, 2, 0, 0, 0, 0, -4},
        {"x0 not below x1", px, 200, 200, 200, kEanCodes, 2, 0, 0, 0, 10, -4},
        {"y1 at the height", px, 200, 200, 200, kEanCodes, 2, 0, 0, 10, 200, -4},
        {"9 x 9 page", px, 9, 9, 200, kEanCodes, 2, 0, 0, 0, 0, 1},
        {"10 x 130 page", px, 10, 130, 200, kEanCodes, 2, 0, 0, 0, 0, 1},
        {"blank page", px, 200, 200, 200, kEanCodes, 2, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bcrDecodedInfo sentinel{};
        bcrDecodedInfo* list = &sentinel;
        int32_t count = 5;
        EXPECT_EQ(bcrReadSymbols(c.pixels, c.w, c.h, c.stride, c.codes, c.count, BCR_OPT_READ_ALL,
                                 c.x0, c.y0, c.x1, c.y1, &list, &count),
                  c.status);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0);
    }
    // A null list pointer returns -4 even with valid codes and pixels.
    int32_t count = 0;
    EXPECT_EQ(bcrReadSymbols(px, 200, 200, 200, kEanCodes, 2, 0, 0, 0, 0, 0, nullptr, &count), -4);
}

// Runs once for each layout that bcrdet::TwoSymbolPages() returns.
class ReadPages : public testing::TestWithParam<PageLayout> {};

TEST_P(ReadPages, EverySymbolWithReadAllAndOneWithout) {
    const PageLayout& layout = GetParam();
    const MadePage made = bcrdet::MakePage(layout);
    Records all;
    Read(made.page, BCR_OPT_READ_ALL, all);
    ASSERT_EQ(all.status, BCR_OK);
    std::set<int> matched;
    for (int32_t i = 0; i < all.count; ++i) {
        // A negative match means the record fits no symbol of the layout.
        const int m = bcrdet::MatchSymbol(layout, made, all.list[i], 25);
        EXPECT_GE(m, 0) << "record " << i << ": " << all.list[i].text;
        // Each record's text must end with a zero byte right after textLength characters.
        EXPECT_EQ(all.list[i].text[all.list[i].textLength], '\0');
        matched.insert(m);
    }
    // Requiring both the set size and the count to equal the number of symbols means each symbol
    // is reported exactly once, with no duplicates.
    EXPECT_EQ(matched.size(), layout.symbols.size());
    EXPECT_EQ(all.count, static_cast<int32_t>(layout.symbols.size()));

    Records one;
    Read(made.page, 0, one);
    ASSERT_EQ(one.status, BCR_OK);
    ASSERT_EQ(one.count, 1);
    EXPECT_GE(bcrdet::MatchSymbol(layout, made, one.list[0], 25), 0);
}

// The rectangle is a square around the centre of symbol 1, and the result must still match symbol
// 1 at page positions, not rectangle positions. The bounds are kept one pixel inside the page. For
// example, with a centre x of 200 and a half side of 354, x0 = max(1, -154) = 1.
TEST_P(ReadPages, RectangleResultsAreInPageCoordinates) {
    const PageLayout& layout = GetParam();
    const MadePage made = bcrdet::MakePage(layout);
    const bcrtest::Point c = made.quads[1].Centre();
    const int half = int(bcrdet::MmToPx(30, layout.dpi));
    const int x0 = std::max(1, int(c.x) - half), y0 = std::max(1, int(c.y) - half);
    const int x1 = std::min(made.page.width - 1, int(c.x) + half);
    const int y1 = std::min(made.page.height - 1, int(c.y) + half);
    Records r;
    Read(made.page, BCR_OPT_READ_ALL, r, x0, y0, x1, y1);
    ASSERT_EQ(r.status, BCR_OK);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(bcrdet::MatchSymbol(layout, made, r.list[0], 25), 1);
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// of the layout name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Pages, ReadPages, testing::ValuesIn(bcrdet::TwoSymbolPages()),
                         [](const testing::TestParamInfo<PageLayout>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// The page holds text clutter and noise but no symbol. The read must report BCR_NOT_FOUND and
// return no list.
TEST(ReadSymbols, PageWithoutSymbolsGivesNoRecord) {
    bcrtest::Page page = bcrtest::BlankPage(1165, 1654, 235);
    bcrtest::AddTextClutter(page, 8, {}, 0);
    bcrtest::Degrade(page, 0.6, 4, 8);
    Records r;
    Read(page, BCR_OPT_READ_ALL, r);
    EXPECT_EQ(r.status, BCR_NOT_FOUND);
    EXPECT_EQ(r.list, nullptr);
    EXPECT_EQ(r.count, 0);
}

TEST(ReadSymbols, HugePageWideStrideAndEdgeRectangles) {
    // A3 at 600 dpi with one symbol near the bottom-right corner.
    const int w = 7016, h = 9921;
    bcrtest::Page page = bcrtest::BlankPage(w, h, 235);
    bcrtest::Placement where;
    where.cx = 6200;
    where.cy = 9400;
    where.moduleSize = 8;
    const bcrtest::Quad quad =
        bcrtest::DrawLinear(page, bcrtest::ZintLinear(13, "4006381333931"), 520, where);
    Records huge;
    Read(page, BCR_OPT_READ_ALL, huge);
    ASSERT_EQ(huge.status, BCR_OK);
    ASSERT_EQ(huge.count, 1);
    EXPECT_STREQ(huge.list[0].text, "4006381333931");
    // The rectangle reaching the last column and row the API allows.
    Records edge;
    // The rectangle ends at column w-1 and row h-1. The argument checks reject a bound equal to
    // the width or height.
    Read(page, BCR_OPT_READ_ALL, edge, 5000, 8500, w - 1, h - 1);
    ASSERT_EQ(edge.status, BCR_OK);
    ASSERT_EQ(edge.count, 1);
    // The record's centre only has to lie within 25 px of the drawn symbol's centre in each axis.
    const bcrtest::Point c = bcrdet::RecordCentre(edge.list[0]), q = quad.Centre();
    EXPECT_NEAR(c.x, q.x, 25);
    EXPECT_NEAR(c.y, q.y, 25);
    // A rectangle at the top-left corner holds nothing.
    Records corner;
    Read(page, BCR_OPT_READ_ALL, corner, 0, 0, 40, 40);
    EXPECT_EQ(corner.status, BCR_NOT_FOUND);

    // A stride wider than the width whose padding holds bars: only the
    // symbol inside the width is read.
    const int pw = 1200, ph = 900, stride = 1400;
    bcrtest::Page inner = bcrtest::BlankPage(pw, ph, 235);
    where.cx = 600;
    where.cy = 450;
    where.moduleSize = 4;
    bcrtest::DrawLinear(inner, bcrtest::ZintLinear(13, "5901234123457"), 260, where);
    // Columns from 1200 to 1399 lie past the width and hold 4 px stripes. For example, x = 1200
    // gives 300, which is even, so 240; x = 1204 gives 301, which is odd, so 20. A reader that
    // ignored the width would see bars there.
    std::vector<uint8_t> buffer(size_t(stride) * ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < stride; ++x)
            buffer[size_t(y) * stride + x] = x < pw ? inner.at(x, y) : ((x / 4) % 2 ? 20 : 240);
    Records strided;
    strided.status = bcrReadSymbols(buffer.data(), pw, ph, stride, kEanCodes, 2, BCR_OPT_READ_ALL,
                                    0, 0, 0, 0, &strided.list, &strided.count);
    ASSERT_EQ(strided.status, BCR_OK);
    ASSERT_EQ(strided.count, 1);
    EXPECT_STREQ(strided.list[0].text, "5901234123457");
}

// Terminate and Suspend each return 0 here. The read clears both flags, so afterwards Resume finds
// no pause and returns -1.
TEST(ReadSymbols, ClearsThisLibrarysFlagsAtItsStart) {
    const MadePage made = bcrdet::MakePage(bcrdet::TwoSymbolPages()[0]);
    // A stop and a long pause set before the read do not reach it.
    EXPECT_EQ(Terminate(), 0);
    EXPECT_EQ(Suspend(1000000), 0);
    Records r;
    Read(made.page, 0, r);
    EXPECT_EQ(r.status, BCR_OK);
    EXPECT_EQ(Resume(), -1);  // the pause was cleared
    // The same holds for a read that finds nothing.
    const bcrtest::Page blank = bcrtest::BlankPage(300, 300);
    // A stop raised before a read that finds nothing is cleared as well: the status is
    // BCR_NOT_FOUND, not cancellation.
    Terminate();
    Records none;
    Read(blank, 0, none);
    EXPECT_EQ(none.status, BCR_NOT_FOUND);
}

TEST(ReadSymbols, TerminateFromAnotherThreadEndsTheRead) {
    // An A3 page at 600 dpi with one symbol; the stop is raised continually
    // until the read returns, so it lands inside the read.
    bcrtest::Page page = bcrtest::BlankPage(7016, 9921, 235);
    bcrtest::Placement where;
    where.cx = 3000;
    where.cy = 6000;
    where.moduleSize = 8;
    bcrtest::DrawLinear(page, bcrtest::ZintLinear(13, "5901234123457"), 500, where);
    // The done flag ends the stopper's loop. It is set only after the read has returned, and the
    // thread is joined before the checks.
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done.load()) {
            Terminate();
            std::this_thread::yield();
        }
    });
    Records r;
    Read(page, BCR_OPT_READ_ALL, r);
    done.store(true);
    stopper.join();
    // A cancelled read returns no list.
    EXPECT_EQ(r.status, BCR_ERR_CANCELLED);
    EXPECT_EQ(r.list, nullptr);
    // The next read starts with cleared flags, and the decoder library's own
    // flags were never touched.
    const MadePage made = bcrdet::MakePage(bcrdet::TwoSymbolPages()[0]);
    // A later read on a symbol page succeeds and finds one record. This shows that the stop raised
    // during the earlier read did not carry over.
    Records again;
    Read(made.page, 0, again);
    EXPECT_EQ(again.status, BCR_OK);
    EXPECT_EQ(again.count, 1);
}

}  // namespace
