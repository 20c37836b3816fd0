// Whole-image mode of bcrDecodeSymbols: the decoder searches the page itself.
#include <gtest/gtest.h>

#include <set>

#include "decoder/detect/Cancellation.h"
#include "parvel.h"
#include "tests/decoder/detect/DetectionPages.h"

namespace {

using bcrdet::MadePage;
using bcrdet::PageLayout;

const int32_t kEanCodes[] = {BCR_SYM_EAN13, BCR_SYM_EAN8};

// Corners go clockwise from the top-left, (x0,y0), (x2,y0), (x2,y2), (x0,y2), so x2 and y2 are the
// inclusive far edges; kind is set to 'L'.
bcrDetectedInfo Area(int x0, int y0, int x2, int y2) {
    bcrDetectedInfo a{};
    a.corner[0] = {x0, y0};
    a.corner[1] = {x2, y0};
    a.corner[2] = {x2, y2};
    a.corner[3] = {x0, y2};
    a.kind = 'L';
    return a;
}

struct Decoded {
    int32_t status = -99;
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    ~Decoded() { bcrDeleteDecodedInfoList(list, count); }
};

// The page width is passed as the stride, so rows are taken as packed, and the last argument is
// null.
void DecodeWhole(const bcrtest::Page& page, uint32_t options, const bcrDetectedInfo& area,
                 Decoded& out, const int32_t* codes = kEanCodes, int32_t codeCount = 2) {
    out.status = bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, codes,
                                  codeCount, area, options, &out.list, &out.count, nullptr);
}

class WholeImage : public testing::TestWithParam<PageLayout> {};

// With BCR_OPT_READ_ALL, each record must match a layout symbol within a tolerance of 25. The set
// of matches must hold as many entries as there are symbols, and the count must equal that too,
// which rules out both duplicates and extra records. Without the option, exactly one record comes
// back.
TEST_P(WholeImage, FindsEverySymbolWithReadAllAndOneWithout) {
    const PageLayout& layout = GetParam();
    const MadePage made = bcrdet::MakePage(layout);
    Decoded all;
    DecodeWhole(made.page, BCR_OPT_READ_ALL, Area(0, 0, 0, 0), all);
    ASSERT_EQ(all.status, BCR_OK);
    std::set<int> matched;
    for (int32_t i = 0; i < all.count; ++i) {
        const int m = bcrdet::MatchSymbol(layout, made, all.list[i], 25);
        EXPECT_GE(m, 0) << "record " << i << ": " << all.list[i].text;
        matched.insert(m);
    }
    EXPECT_EQ(matched.size(), layout.symbols.size());
    EXPECT_EQ(all.count, static_cast<int32_t>(layout.symbols.size()));

    Decoded one;
    DecodeWhole(made.page, 0, Area(0, 0, 0, 0), one);
    ASSERT_EQ(one.status, BCR_OK);
    ASSERT_EQ(one.count, 1);
    EXPECT_GE(bcrdet::MatchSymbol(layout, made, one.list[0], 25), 0);
}

TEST_P(WholeImage, RectangleResultsAreInPageCoordinates) {
    const PageLayout& layout = GetParam();
    const MadePage made = bcrdet::MakePage(layout);
    // A rectangle around the first symbol only.
    const bcrtest::Point c = made.quads[0].Centre();
    const int half = int(bcrdet::MmToPx(30, layout.dpi));
    // The corners are clamped to 1 and to width-1 or height-1, because the table further down
    // shows that an x2 equal to the width, or an x0 below 0, is rejected as an invalid argument.
    const int x0 = std::max(1, int(c.x) - half), y0 = std::max(1, int(c.y) - half);
    const int x2 = std::min(made.page.width - 1, int(c.x) + half);
    const int y2 = std::min(made.page.height - 1, int(c.y) + half);
    Decoded d;
    DecodeWhole(made.page, BCR_OPT_READ_ALL, Area(x0, y0, x2, y2), d);
    ASSERT_EQ(d.status, BCR_OK);
    ASSERT_EQ(d.count, 1);
    // Index 0 means the record matches the first symbol at its place on the page, so the corners
    // are not relative to the rectangle.
    EXPECT_EQ(bcrdet::MatchSymbol(layout, made, d.list[0], 25), 0);
}

// Test names may hold only letters, digits and underscores, so every other character of the layout
// name, such as a space or a comma, becomes '_'. The cast to unsigned char keeps isalnum defined
// for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Pages, WholeImage, testing::ValuesIn(bcrdet::TwoSymbolPages()),
                         [](const testing::TestParamInfo<PageLayout>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(WholeImageMode, PagesWithoutSymbolsAndBadRectangles) {
    bcrtest::Page page = bcrtest::BlankPage(1200, 1600, 235);
    bcrtest::AddTextClutter(page, 5, {}, 0);
    bcrtest::Degrade(page, 0.6, 4, 5);
    Decoded d;
    DecodeWhole(page, BCR_OPT_READ_ALL, Area(0, 0, 0, 0), d);
    // A page that holds only text clutter yields BCR_NOT_FOUND, a null list and a count of 0.
    EXPECT_EQ(d.status, BCR_NOT_FOUND);
    EXPECT_EQ(d.list, nullptr);
    EXPECT_EQ(d.count, 0);

    // Rectangles that fall outside the page fail with BCR_ERR_INVALID_ARG, while valid ones
    // without a symbol give BCR_NOT_FOUND. In both cases no list is handed out.
    const struct {
        int x0, y0, x2, y2;
        int32_t status;
    } rects[] = {
        {100, 100, 99, 300, BCR_ERR_INVALID_ARG},  // x2 < x0
        {-1, 0, 100, 100, BCR_ERR_INVALID_ARG},    // x0 < 0
        {0, 0, 1200, 100, BCR_ERR_INVALID_ARG},    // x2 at the width
        {0, 0, 100, 1600, BCR_ERR_INVALID_ARG},    // y2 at the height
        {1100, 1500, 1199, 1599, BCR_NOT_FOUND},   // the bottom-right corner
        {0, 0, 20, 20, BCR_NOT_FOUND},             // a tiny copy
    };
    for (const auto& r : rects) {
        Decoded e;
        DecodeWhole(page, BCR_OPT_READ_ALL, Area(r.x0, r.y0, r.x2, r.y2), e);
        EXPECT_EQ(e.status, r.status) << r.x0 << "," << r.y0 << " " << r.x2 << "," << r.y2;
        EXPECT_EQ(e.list, nullptr);
    }
}

TEST(WholeImageMode, OddPagesAreSearchedSafely) {
    // Uniform, pure noise, tiny and a stride wider than the width.
    std::vector<bcrtest::Page> pages;
    pages.push_back(bcrtest::BlankPage(800, 600, 128));
    bcrtest::Page noise = bcrtest::BlankPage(800, 600, 128);
    bcrtest::Degrade(noise, 0, 60, 9);
    pages.push_back(noise);
    pages.push_back(bcrtest::BlankPage(36, 36, 0));
    pages.push_back(bcrtest::BlankPage(10, 130, 255));
    for (const auto& page : pages) {
        Decoded d;
        DecodeWhole(page, BCR_OPT_READ_ALL, Area(0, 0, 0, 0), d);
        EXPECT_EQ(d.status, BCR_NOT_FOUND) << page.width << "x" << page.height;
    }
    // Stride wider than the width: the padding (dark bars) is never read.
    const int w = 500, h = 400, stride = 640;
    std::vector<uint8_t> buffer(size_t(stride) * h, 235);
    // The columns from w to stride-1 hold dark and light bars 4 px wide. Reading past the width
    // would show them as a symbol-like pattern, yet the call must still report BCR_NOT_FOUND.
    for (int y = 0; y < h; ++y)
        for (int x = w; x < stride; ++x) buffer[size_t(y) * stride + x] = (x / 4) % 2 ? 0 : 255;
    Decoded d;
    const bcrDetectedInfo area = Area(0, 0, 0, 0);
    d.status = bcrDecodeSymbols(buffer.data(), w, h, stride, kEanCodes, 2, area, BCR_OPT_READ_ALL,
                                &d.list, &d.count, nullptr);
    EXPECT_EQ(d.status, BCR_NOT_FOUND);
}

TEST(WholeImageMode, StopBeforeTheCallEndsItWithCancelled) {
    const MadePage made = bcrdet::MakePage(bcrdet::TwoSymbolPages()[0]);
    // The stop is raised before bcrDecodeSymbols starts, so the call must end with
    // BCR_ERR_CANCELLED and hand out no list.
    Terminate();
    Decoded d;
    DecodeWhole(made.page, BCR_OPT_READ_ALL, Area(0, 0, 0, 0), d);
    // Clearing the flag keeps later tests in the same process from being cancelled.
    bcr::LibraryControl().stopped.store(0);
    EXPECT_EQ(d.status, BCR_ERR_CANCELLED);
    EXPECT_EQ(d.list, nullptr);
}

}  // namespace
