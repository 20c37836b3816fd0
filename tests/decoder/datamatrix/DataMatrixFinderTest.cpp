// The Data Matrix finder on rendered pages: one region per symbol, close
// around it, in both polarities, at any angle, in a frame, close to the
// image's edge or on a band that reaches it, in the order of their top rows;
// nothing for QR symbols, text, rules or an empty page; corners converted
// from the level searched; the same regions from a thread that has searched
// other pages before; cancellation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "decoder/detect/Cancellation.h"
#include "decoder/detect/DataMatrixFinder.h"
#include "decoder/detect/ImagePyramid.h"
#include "tests/decoder/datamatrix/DmtxwriteSymbols.h"
#include "tests/support/TestPages.h"

namespace {

using bcrtest::ModuleMatrix;
using bcrtest::Page;
using bcrtest::Placement;
using bcrtest::Quad;

std::vector<bcrDetectedInfo> Find(const Page& page, int32_t level) {
    bcrCImagePyramid pyramid;
    EXPECT_EQ(pyramid.Build(page.pixels.data(), page.width, page.height, page.width, 0, 0, 0, 0),
              0);
    std::vector<bcrDetectedInfo> found;
    EXPECT_EQ(FindDataMatrixCandidates(*pyramid.Level(level), level, found), 0);
    return found;
}

// Largest distance from a region corner to the nearest corner of the symbol.
double FarthestCorner(const bcrDetectedInfo& region, const Quad& symbol) {
    double worst = 0;
    for (int k = 0; k < 4; ++k) {
        double nearest = 1e18;
        for (int j = 0; j < 4; ++j)
            nearest = std::min(nearest, std::hypot(region.corner[k].x + 0.5 - symbol.p[j].x,
                                                   region.corner[k].y + 0.5 - symbol.p[j].y));
        worst = std::max(worst, nearest);
    }
    return worst;
}

struct FinderCase {
    ModuleMatrix modules;
    double module;
    double angle;
    bool lightOnDark;
    bool framed;
};

TEST(DataMatrixFinder, OneRegionCloseAroundEachSymbol) {
    const ModuleMatrix square10 = bcrtest::ZintModules(71, "12345", {"--vers=1"});
    const ModuleMatrix rect8x18 = bcrtest::DmtxwriteModules("ABC123", "a", "8x18");
    const ModuleMatrix rect16x48 = bcrtest::ZintModules(71, "RECTANGULAR SIXTEEN", {"--vers=30"});
    const ModuleMatrix square26 =
        bcrtest::DmtxwriteModules("twenty-six by twenty-six", "a", "26x26");
    for (const ModuleMatrix* m : {&square10, &rect8x18, &rect16x48, &square26})
        ASSERT_FALSE(m->empty());
    // The upright ones with small modules at the end: their rows cross few
    // modules of the symbol.
    const FinderCase cases[] = {
        {square10, 2, 0, false, false},   {square10, 3, 45, true, false},
        {rect8x18, 2.5, 0, false, false}, {rect8x18, 3, 45, false, false},
        {rect8x18, 4, -72, true, false},  {rect16x48, 2, 13, false, false},
        {rect16x48, 3, 135, true, false}, {square26, 2, 45, false, true},
        {square26, 4, 200, true, true},   {square10, 5, 90, false, true},
        {square10, 2, 0, true, false},    {rect8x18, 2, 90, false, false},
        {rect8x18, 2, 270, true, false},
    };
    for (const FinderCase& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << k.modules.size() << "x" << k.modules[0].size() << " module " << k.module
                     << " angle " << k.angle << (k.lightOnDark ? " light on dark" : "")
                     << (k.framed ? " framed" : ""));
        Page page = bcrtest::BlankPage(520, 480, 228);
        Placement where;
        where.cx = 261.2;
        where.cy = 238.9;
        where.moduleSize = k.module;
        where.angleDeg = k.angle;
        where.lightOnDark = k.lightOnDark;
        where.quietZone = 1;
        const Quad symbol = bcrtest::DrawModules(page, k.modules, where);
        if (k.framed) {
            // A frame one module wide, one module outside the quiet zone.
            Placement frame = where;
            frame.quietZone = 0;
            frame.lightOnDark = false;
            ModuleMatrix ring(k.modules.size() + 6, std::string(k.modules[0].size() + 6, '0'));
            for (size_t r = 0; r < ring.size(); ++r)
                for (size_t c = 0; c < ring[r].size(); ++c)
                    if (r == 0 || c == 0 || r + 1 == ring.size() || c + 1 == ring[r].size())
                        ring[r][c] = '1';
            Page framePage = bcrtest::BlankPage(page.width, page.height, 255);
            bcrtest::DrawModules(framePage, ring, frame);
            for (size_t i = 0; i < page.pixels.size(); ++i)
                if (framePage.pixels[i] < 128) page.pixels[i] = 30;
        }
        bcrtest::AddTextClutter(page, 11, {symbol}, 5 * k.module + 12);
        bcrtest::Degrade(page, 0.5, 2.0, 5);
        const std::vector<bcrDetectedInfo> found = Find(page, 0);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, 'M');
        EXPECT_EQ(found[0].level, 0);
        // The region is the symbol grown by half a module (a diagonal of
        // 0.71 modules), give or take the pixels blur adds or takes.
        EXPECT_LE(FarthestCorner(found[0], symbol), 0.71 * k.module + 2);
    }
}

// Components that reach the image's edge are never symbols: the paper
// around a dark symbol and the dark band around a light one do, the symbol's
// own component does not, however close it comes.
TEST(DataMatrixFinder, SymbolsCloseToTheEdgeOrOnABandThatReachesIt) {
    const ModuleMatrix square12 = bcrtest::ZintModules(71, "EDGE", {"--vers=2"});
    const ModuleMatrix rect8x18 = bcrtest::DmtxwriteModules("ABC123", "a", "8x18");
    for (const ModuleMatrix* m : {&square12, &rect8x18}) ASSERT_FALSE(m->empty());
    struct EdgeCase {
        const ModuleMatrix& modules;
        double module, angle;
        bool lightOnDark;
        // Pixels between the image's left and top edges and the symbol's
        // bounding box (the quiet zone of one module included); negative:
        // between the right and bottom edges and the box.
        double left, top;
        bool band;  // a dark band across the page's width behind the symbol
    };
    const EdgeCase cases[] = {
        {square12, 2, 0, false, 1, 1, false},    {rect8x18, 2.5, 90, false, 4, 200, false},
        {square12, 3, 30, true, 100, 100, true}, {square12, 2, 0, true, 3, 3, false},
        {rect8x18, 2, 0, true, 160, 2, true},    {square12, 2, 0, false, -1, -2, false},
        {square12, 2, 90, true, -3, 150, true},
    };
    for (const EdgeCase& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << k.modules.size() << "x" << k.modules[0].size() << " module " << k.module
                     << " angle " << k.angle << " left " << k.left << " top " << k.top
                     << (k.lightOnDark ? " light on dark" : "") << (k.band ? " on a band" : ""));
        Page page = bcrtest::BlankPage(421, 403, 228);  // partial blocks at the right and bottom
        const double radians = k.angle * 3.14159265358979323846 / 180;
        const double width = (k.modules[0].size() + 2) * k.module,
                     height = (k.modules.size() + 2) * k.module;
        const double boxWidth = std::fabs(width * std::cos(radians)) +
                                std::fabs(height * std::sin(radians)),
                     boxHeight = std::fabs(width * std::sin(radians)) +
                                 std::fabs(height * std::cos(radians));
        Placement where;
        where.cx = k.left >= 0 ? k.left + 0.5 * boxWidth : page.width + k.left - 0.5 * boxWidth;
        where.cy = k.top >= 0 ? k.top + 0.5 * boxHeight : page.height + k.top - 0.5 * boxHeight;
        where.moduleSize = k.module;
        where.angleDeg = k.angle;
        where.lightOnDark = k.lightOnDark;
        where.quietZone = 1;
        if (k.band) {
            const int bandTop = std::max(0, static_cast<int>(where.cy - 0.5 * boxHeight) - 12);
            const int bandBottom = static_cast<int>(where.cy + 0.5 * boxHeight) + 12;
            for (int y = bandTop; y < bandBottom; ++y)
                for (int x = 0; x < page.width; ++x) page.at(x, y) = 30;
        }
        const Quad symbol = bcrtest::DrawModules(page, k.modules, where);
        bcrtest::Degrade(page, 0.5, 2.0, 8);
        const std::vector<bcrDetectedInfo> found = Find(page, 0);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_LE(FarthestCorner(found[0], symbol), 0.71 * k.module + 2);
    }
}

// Regions come in the order of the symbols' first pixels row by row, in
// either polarity: two symbols side by side whose top rows are level, then
// one below them.
TEST(DataMatrixFinder, RegionsInTheOrderOfTheSymbolsTopRows) {
    const ModuleMatrix modules = bcrtest::ZintModules(71, "ORDER", {"--vers=2"});
    ASSERT_FALSE(modules.empty());
    Page page = bcrtest::BlankPage(400, 360, 228);
    const struct {
        double cx, cy;
        bool lightOnDark;
    } symbols[] = {{100, 100, true}, {280, 100, false}, {190, 260, true}};
    for (const auto& s : symbols) {
        Placement where;
        where.cx = s.cx;
        where.cy = s.cy;
        where.moduleSize = 3;
        where.lightOnDark = s.lightOnDark;
        where.quietZone = 2;
        bcrtest::DrawModules(page, modules, where);
    }
    const std::vector<bcrDetectedInfo> found = Find(page, 0);
    ASSERT_EQ(found.size(), 3u);
    for (size_t i = 0; i < found.size(); ++i) {
        double cx = 0, cy = 0;
        for (const auto& corner : found[i].corner) {
            cx += 0.25 * corner.x;
            cy += 0.25 * corner.y;
        }
        EXPECT_NEAR(cx, symbols[i].cx, 3) << "region " << i;
        EXPECT_NEAR(cy, symbols[i].cy, 3) << "region " << i;
    }
}

TEST(DataMatrixFinder, CornersOfACoarserLevelComeInLevelZeroPixels) {
    const ModuleMatrix modules = bcrtest::ZintModules(71, "LEVEL ONE", {"--vers=3"});
    ASSERT_FALSE(modules.empty());
    Page page = bcrtest::BlankPage(600, 560, 230);
    Placement where;
    where.cx = 300.2;
    where.cy = 280.7;
    where.moduleSize = 8;
    where.angleDeg = 21;
    where.quietZone = 1;
    const Quad symbol = bcrtest::DrawModules(page, modules, where);
    const std::vector<bcrDetectedInfo> found = Find(page, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].level, 1);
    EXPECT_LE(FarthestCorner(found[0], symbol), 0.71 * where.moduleSize + 3);
}

TEST(DataMatrixFinder, NothingOnPagesWithoutDataMatrix) {
    Page empty = bcrtest::BlankPage(640, 480, 240);
    bcrtest::Degrade(empty, 0.5, 4.0, 2);
    EXPECT_TRUE(Find(empty, 0).empty()) << "empty page";

    Page text = bcrtest::BlankPage(1000, 1200, 235);
    bcrtest::AddTextClutter(text, 3, {}, 0);
    bcrtest::Degrade(text, 0.6, 3.0, 4);
    EXPECT_TRUE(Find(text, 0).empty()) << "text and rules";

    // QR symbols: finder patterns are rings around solid squares, with the
    // timing running between them.
    for (const std::string version : {"1", "2", "5", "10"}) {
        for (const double module : {2.5, 4.0})
            for (bool lightOnDark : {false, true}) {
                const ModuleMatrix qr = bcrtest::QrencodeModules("QR " + version, {"-v", version});
                ASSERT_FALSE(qr.empty());
                Page page = bcrtest::BlankPage(500, 500, 230);
                Placement where;
                where.cx = 250.3;
                where.cy = 248.7;
                where.moduleSize = module;
                where.angleDeg = 17;
                where.lightOnDark = lightOnDark;
                where.quietZone = 2;
                bcrtest::DrawModules(page, qr, where);
                bcrtest::Degrade(page, 0.5, 2.0, 3);
                EXPECT_TRUE(Find(page, 0).empty())
                    << "QR version " << version << " module " << module
                    << (lightOnDark ? " light on dark" : "");
            }
    }
}

// The finder keeps its run buffers from page to page on a thread: a page
// searched after a larger, busier one gives what a fresh thread finds (the
// busier page holds the same symbol elsewhere, so anything left over from it
// would show as a region in the wrong place).
TEST(DataMatrixFinder, SameRegionsOnAThreadThatSearchedOtherPages) {
    const ModuleMatrix modules = bcrtest::ZintModules(71, "AGAIN", {"--vers=2"});
    ASSERT_FALSE(modules.empty());
    Page small = bcrtest::BlankPage(400, 380, 230);
    Placement where;
    where.cx = 190.4;
    where.cy = 201.6;
    where.moduleSize = 3;
    where.angleDeg = 31;
    where.quietZone = 1;
    bcrtest::DrawModules(small, modules, where);
    bcrtest::Degrade(small, 0.5, 2.0, 6);
    std::vector<bcrDetectedInfo> fresh;
    std::thread([&] { fresh = Find(small, 0); }).join();
    ASSERT_EQ(fresh.size(), 1u);

    Page busy = bcrtest::BlankPage(1400, 1600, 235);
    Placement elsewhere = where;
    elsewhere.cx += 600;
    elsewhere.cy += 700;
    const Quad symbol = bcrtest::DrawModules(busy, modules, elsewhere);
    bcrtest::AddTextClutter(busy, 8, {symbol}, 20);
    bcrtest::Degrade(busy, 0.6, 3.0, 9);
    std::vector<bcrDetectedInfo> again;
    std::thread([&] {
        EXPECT_EQ(Find(busy, 0).size(), 1u);
        again = Find(small, 0);
    }).join();
    ASSERT_EQ(again.size(), fresh.size());
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(again[0].corner[k].x, fresh[0].corner[k].x) << "corner " << k;
        EXPECT_EQ(again[0].corner[k].y, fresh[0].corner[k].y) << "corner " << k;
    }
}

// Searches level 0 of a page within a budget; the regions, and how often
// the finder gave up.
std::vector<bcrDetectedInfo> FindWithin(const Page& page, size_t budget, int32_t* givenUp) {
    bcrCImagePyramid pyramid;
    EXPECT_EQ(pyramid.Build(page.pixels.data(), page.width, page.height, page.width, 0, 0, 0, 0),
              0);
    bcrCBlockRanges blocks;
    EXPECT_EQ(blocks.Build(*pyramid.Level(0)), 0);
    bcrFinderMemory memory, report;
    memory.budget = budget;
    std::vector<bcrDetectedInfo> found;
    EXPECT_EQ(FindDataMatrixCandidates(*pyramid.Level(0), blocks, 0, found, memory, &report),
              BCR_OK);
    *givenUp = report.givenUp;
    return found;
}

void ExpectSameRegions(const std::vector<bcrDetectedInfo>& a,
                       const std::vector<bcrDetectedInfo>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(a[i].corner[k].x, b[i].corner[k].x) << "region " << i << " corner " << k;
            EXPECT_EQ(a[i].corner[k].y, b[i].corner[k].y) << "region " << i << " corner " << k;
        }
}

// A budget of a few rows: the page is labelled a few rows at a time, the
// components that closed in each stretch are measured and dropped, and the
// regions are those of a search in one go, in the same order.
TEST(DataMatrixFinder, AStretchAtATimeWithinASmallBudget) {
    const ModuleMatrix square16 = bcrtest::ZintModules(71, "STRETCH", {"--vers=4"});
    const ModuleMatrix rect12x36 = bcrtest::ZintModules(71, "RECT", {"--vers=28"});
    ASSERT_FALSE(square16.empty());
    ASSERT_FALSE(rect12x36.empty());
    Page page = bcrtest::BlankPage(700, 820, 230);
    const struct {
        const ModuleMatrix& modules;
        double cx, cy, angle;
        bool lightOnDark;
    } symbols[] = {{square16, 150, 160, 20, false},
                   {rect12x36, 480, 150, 0, true},
                   {square16, 350, 620, 45, false}};
    std::vector<Quad> drawn;
    for (const auto& s : symbols) {
        Placement where;
        where.cx = s.cx;
        where.cy = s.cy;
        where.moduleSize = 3;
        where.angleDeg = s.angle;
        where.lightOnDark = s.lightOnDark;
        where.quietZone = 1;
        drawn.push_back(bcrtest::DrawModules(page, s.modules, where));
    }
    bcrtest::AddTextClutter(page, 21, drawn, 16);
    bcrtest::Degrade(page, 0.5, 2.0, 12);
    int32_t givenUp = -1;
    const std::vector<bcrDetectedInfo> inOneGo = FindWithin(page, 0, &givenUp);
    EXPECT_EQ(givenUp, 0);
    ASSERT_EQ(inOneGo.size(), 3u);
    const std::vector<bcrDetectedInfo> inStretches = FindWithin(page, 1, &givenUp);
    EXPECT_EQ(givenUp, 0);
    ExpectSameRegions(inStretches, inOneGo);
}

// Components that fill the budget while still growing (a comb of thin
// lines, each line a component of one run a row) are given up, and the
// search goes on below them: the symbol under the comb is found.
TEST(DataMatrixFinder, GivesUpWhatFillsTheBudgetAndSearchesOn) {
    const ModuleMatrix modules = bcrtest::ZintModules(71, "BELOW", {"--vers=3"});
    ASSERT_FALSE(modules.empty());
    Page page = bcrtest::BlankPage(640, 700, 230);
    for (int y = 20; y < 380; ++y)
        for (int x = 12; x < page.width - 12; x += 3) page.at(x, y) = 30;
    Placement where;
    where.cx = 320.4;
    where.cy = 540.7;
    where.moduleSize = 4;
    where.angleDeg = 8;
    where.quietZone = 1;
    const Quad symbol = bcrtest::DrawModules(page, modules, where);
    bcrtest::Degrade(page, 0.5, 2.0, 13);
    int32_t givenUp = -1;
    const std::vector<bcrDetectedInfo> whole = FindWithin(page, size_t(64) << 20, &givenUp);
    EXPECT_EQ(givenUp, 0);
    const std::vector<bcrDetectedInfo> tight = FindWithin(page, 1, &givenUp);
    EXPECT_GE(givenUp, 1);
    ExpectSameRegions(tight, whole);
    ASSERT_EQ(tight.size(), 1u);
    EXPECT_LE(FarthestCorner(tight[0], symbol), 0.71 * where.moduleSize + 2);
}

// Binary noise in cells of 3 x 3 pixels cuts into more runs and components
// than any page of content: a large page of it is searched within the
// default budget and ends normally.
TEST(DataMatrixFinder, ALargePageOfCellNoiseEndsNormally) {
    constexpr int kSide = 4000, kCell = 3;
    Page page = bcrtest::BlankPage(kSide, kSide, 230);
    uint32_t noise = 99;
    std::vector<uint8_t> cells(kSide / kCell + 1);
    for (int y = 0; y < kSide; ++y) {
        if (y % kCell == 0)
            for (uint8_t& cell : cells) {
                noise = noise * 1103515245u + 12345u;
                cell = (noise >> 16) & 1u ? 20 : 235;
            }
        for (int x = 0; x < kSide; ++x) page.at(x, y) = cells[size_t(x / kCell)];
    }
    bcrCGreyImage image;
    image.Wrap(page.pixels.data(), page.width, page.height, page.width);
    std::vector<bcrDetectedInfo> found;
    EXPECT_EQ(FindDataMatrixCandidates(image, 0, found), BCR_OK);
}

TEST(DataMatrixFinder, StopsWhenCancelled) {
    const ModuleMatrix modules = bcrtest::ZintModules(71, "12345", {"--vers=2"});
    Page page = bcrtest::BlankPage(400, 400, 230);
    Placement where;
    where.cx = 200;
    where.cy = 200;
    where.moduleSize = 4;
    where.quietZone = 1;
    bcrtest::DrawModules(page, modules, where);
    bcrCImagePyramid pyramid;
    ASSERT_EQ(pyramid.Build(page.pixels.data(), page.width, page.height, page.width, 0, 0, 0, 0),
              0);
    std::vector<bcrDetectedInfo> found;
    bcr::LibraryControl().stopped = 1;
    const int32_t status = FindDataMatrixCandidates(*pyramid.Level(0), 0, found);
    bcr::LibraryControl().stopped = 0;
    EXPECT_EQ(status, BCR_ERR_CANCELLED);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(FindDataMatrixCandidates(*pyramid.Level(0), 0, found), 0);
    EXPECT_EQ(found.size(), 1u);
}

}  // namespace
