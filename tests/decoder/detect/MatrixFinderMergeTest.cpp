// How the detection driver merges the matrix finders' records into the tile
// records of the last pass.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/detect/Detector.h"
#include "decoder/detect/GreyImage.h"

namespace {

bcrDetectedInfo Square(int x0, int y0, int side, int level) {
    bcrDetectedInfo r{};
    r.corner[0] = {x0, y0};
    r.corner[1] = {x0 + side, y0};
    r.corner[2] = {x0 + side, y0 + side};
    r.corner[3] = {x0, y0 + side};
    r.kind = 'M';
    r.level = level;
    return r;
}

TEST(MatrixFinderMerge, FinderReplacesTheTileAroundItFollowsOtherwiseAndSkipsPaintedSymbols) {
    // Level 1 of a 1600 x 1600 page: a striped texture with one flat painted
    // square at level-1 (500..600, 500..600).
    bcrCGreyImage level1;
    ASSERT_EQ(level1.Allocate(800, 800, false), 0);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x) level1.Row(y)[x] = ((x / 3 + y / 5) % 2) ? 40 : 220;
    for (int y = 500; y < 600; ++y)
        for (int x = 500; x < 600; ++x) level1.Row(y)[x] = 231;

    // Tile records at level 1 (level-0 100..300 and 600..720), finder
    // records at level 0.
    std::vector<bcrDetectedInfo> tiles = {Square(50, 50, 100, 1), Square(300, 300, 60, 1)};
    std::vector<bcrDetectedInfo> finders = {
        Square(1400, 100, 80, 0),    // on the texture, inside no tile
        Square(200, 200, 60, 0),     // centre (230, 230): inside the first tile
        Square(1040, 1040, 120, 0),  // inside the painted square
    };
    bcrCDetector::MergeFinderRecords(tiles, finders, &level1);
    ASSERT_EQ(tiles.size(), 3u);
    // The first tile was replaced by the finder inside it (corners at its
    // level, 0); the second tile stays; the other finder follows; the painted
    // symbol was dropped.
    EXPECT_EQ(tiles[0].level, 0);
    EXPECT_EQ(tiles[0].corner[0].x, 200);
    EXPECT_EQ(tiles[0].corner[2].y, 260);
    EXPECT_EQ(tiles[1].level, 1);
    EXPECT_EQ(tiles[1].corner[0].x, 300);
    EXPECT_EQ(tiles[2].level, 0);
    EXPECT_EQ(tiles[2].corner[0].x, 1400);

    // Finder records only take the place of tile records, never of each
    // other: a small one inside a large one follows it.
    std::vector<bcrDetectedInfo> oneTile = {Square(50, 50, 100, 1)};
    std::vector<bcrDetectedInfo> nested = {Square(1000, 1000, 300, 0), Square(1100, 1100, 60, 0)};
    bcrCDetector::MergeFinderRecords(oneTile, nested, nullptr);
    ASSERT_EQ(oneTile.size(), 3u);
    EXPECT_EQ(oneTile[1].corner[0].x, 1000);
    EXPECT_EQ(oneTile[2].corner[0].x, 1100);

    // Two tile records around one small symbol (the finder's centre inside
    // the first, the second's centre inside the finder's quadrilateral):
    // the finder takes the first's place and the second goes; a tile
    // record elsewhere stays.
    std::vector<bcrDetectedInfo> around = {Square(40, 40, 40, 1), Square(500, 500, 50, 1),
                                           Square(100, 100, 40, 0)};
    around[2].corner[0] = {95, 95};  // a level-0 tile record centred at (117, 117)
    std::vector<bcrDetectedInfo> small = {Square(100, 100, 30, 0)};
    bcrCDetector::MergeFinderRecords(around, small, nullptr);
    ASSERT_EQ(around.size(), 2u);
    EXPECT_EQ(around[0].corner[0].x, 100);
    EXPECT_EQ(around[0].corner[2].x, 130);
    EXPECT_EQ(around[1].corner[0].x, 500);

    // Without a painted level nothing is dropped.
    std::vector<bcrDetectedInfo> none;
    std::vector<bcrDetectedInfo> painted = {Square(1040, 1040, 120, 0)};
    bcrCDetector::MergeFinderRecords(none, painted, nullptr);
    EXPECT_EQ(none.size(), 1u);
}

}  // namespace
