// The grid of orientation tiles over one pyramid level and the level scan
// that analyses every tile.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/detect/GreyImage.h"
#include "decoder/detect/Tile.h"

class bcrCTileGrid {
public:
    int32_t columns = 0;  // floor(W / T) + 1
    int32_t rows = 0;     // floor(H / T) + 1
    int32_t tileSize = 0;
    std::vector<bcrCTile> tiles;  // row by row

    // A fresh grid of zeroed tiles over the level (the tiles' histogram
    // memory is kept from the previous level). 0, -4 (T <= 0), -2.
    int32_t Build(const bcrCGreyImage& level, int32_t tileSize);
    // The tile at (column, row), null outside the grid.
    bcrCTile* At(int32_t column, int32_t row);

    // Analyses every tile, column by column; rejected tiles get state 2 and
    // no directions in their histogram. *maxStrength gets the strongest tile. On a small
    // level of the linear kind the strengths are then spread sideways.
    // 0 when the level holds something, 1 when its strongest tile is too weak
    // (9 or less linear, 4 or less matrix), negative status (-2, -14).
    int32_t Scan(const bcrLevelSettings& settings, const bcrDirectionTables& tables,
                 bcrTileScratch& scratch, int32_t* maxStrength);
    // The same with the level's present fingerprint (LevelFingerprint) given.
    int32_t Scan(const bcrLevelSettings& settings, const bcrDirectionTables& tables,
                 bcrTileScratch& scratch, int32_t* maxStrength, uint64_t fingerprint);

    // Every tile takes strength, angle and peak weight of the strongest of its
    // left neighbour, itself and its right neighbour (ties to the leftmost).
    void SpreadStrength();
};
