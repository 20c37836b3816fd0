/*
 * Lays a row-major grid of tiles over one pyramid level, with one column and one row more than the
 * whole tiles that fit: W = 100, T = 32 gives 100 / 32 + 1 = 4 columns. Build must run first,
 * because Scan finds the level only through the image pointer stored in the first tile. Scan
 * measures the level's directions once, then analyses the tiles column by column. It zeroes
 * rejected tiles, tracks the strongest tile against a threshold for the kind, and on small linear
 * levels hands the result to SpreadStrength, which smooths each row.
 */
#include "decoder/detect/TileGrid.h"

#include <new>

#include "bcr_types.h"
#include "decoder/detect/Cancellation.h"

int32_t bcrCTileGrid::Build(const bcrCGreyImage& level, int32_t t) {
    // The counts are zeroed before anything can fail, so after an error At finds no tile at all.
    columns = rows = 0;
    tileSize = t;
    if (t <= 0) {
        tiles.clear();
        return BCR_ERR_INVALID_ARG;
    }
    const int32_t c = level.Width() / t + 1, r = level.Height() / t + 1;
    // The tiles of the previous level are reused with their histograms'
    // memory (each is cleared before use), so that a level scan allocates
    // nothing per tile.
    try {
        // The count is formed in size_t so that c * r cannot overflow int32.
        tiles.resize(static_cast<size_t>(c) * r);
    } catch (const std::bad_alloc&) {
        tiles.clear();
        return BCR_ERR_NO_MEMORY;
    }
    columns = c;
    rows = r;
    for (int32_t j = 0; j < r; ++j) {
        for (int32_t i = 0; i < c; ++i) {
            bcrCTile& tile = tiles[static_cast<size_t>(j) * c + i];
            tile.state = 0;
            tile.column = i;
            tile.row = j;
            tile.strength = 0;
            tile.angle = 0;
            tile.peakWeight = 0;
            tile.balance = 0;
            // Tiles only point at the level, so the image must outlive the scan that reads it
            // through them.
            tile.image = &level;
            tile.size = t;
        }
    }
    return 0;
}

bcrCTile* bcrCTileGrid::At(int32_t column, int32_t row) {
    if (column < 0 || row < 0 || column >= columns || row >= rows) return nullptr;
    return &tiles[static_cast<size_t>(row) * columns + column];
}

int32_t bcrCTileGrid::Scan(const bcrLevelSettings& s, const bcrDirectionTables& tables,
                           bcrTileScratch& scratch, int32_t* maxStrength) {
    // A grid without tiles, or over an empty image, passes fingerprint 0 and skips the direction
    // map.
    const bcrCGreyImage* level = tiles.empty() ? nullptr : tiles.front().image;
    const bool measurable = level && !level->IsEmpty();
    return Scan(s, tables, scratch, maxStrength, measurable ? LevelFingerprint(*level) : 0);
}

int32_t bcrCTileGrid::Scan(const bcrLevelSettings& s, const bcrDirectionTables& tables,
                           bcrTileScratch& scratch, int32_t* maxStrength, uint64_t fingerprint) {
    int32_t strongest = 0;
    if (maxStrength) *maxStrength = 0;
    // The directions of the whole level are measured at once (or taken over
    // from the other kind's scan of the same level).
    if (!tiles.empty() && tiles.front().image && !tiles.front().image->IsEmpty()) {
        const int32_t status = MapDirections(*tiles.front().image, s, tables, scratch, fingerprint);
        if (status < 0) return status;
    }
    for (int32_t i = 0; i < columns; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            // Cancellation is checked before every tile; returning here leaves *maxStrength at 0
            // and the remaining tiles unanalysed.
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
            bcrCTile& tile = *At(i, j);
            const int32_t status = AnalyseMappedTile(tile, s, tables, scratch);
            if (status < 0) return status;
            // A result of 1 rejects the tile: state 2, strength 0, and a zeroed histogram when
            // LastBin is non-negative.
            if (status == 1) {
                tile.state = 2;
                tile.strength = 0;
                if (tile.histogram.LastBin() >= 0) tile.histogram.Fill(0);
            }
            if (tile.strength > strongest) strongest = tile.strength;
        }
    }
    if (maxStrength) *maxStrength = strongest;
    // The strength threshold is checked before spreading, so SpreadStrength never runs on a level
    // that is reported as too weak.
    if (strongest <= (s.kind == BCR_KIND_LINEAR ? 9 : 4)) return 1;
    if (s.small && s.kind == BCR_KIND_LINEAR) SpreadStrength();
    return 0;
}

void bcrCTileGrid::SpreadStrength() {
    struct Values {
        int32_t strength;
        double angle;
        int32_t peakWeight;
    };
    // Each row's values are copied before any tile changes, so every tile chooses among its
    // neighbours' unspread values. Strengths {3, 7, 5} give {7, 7, 7}, and {5, 5, 2} give {5, 5,
    // 5}.
    std::vector<Values> before(static_cast<size_t>(columns));
    for (int32_t j = 0; j < rows; ++j) {
        for (int32_t i = 0; i < columns; ++i) {
            const bcrCTile& t = *At(i, j);
            before[static_cast<size_t>(i)] = {t.strength, t.angle, t.peakWeight};
        }
        for (int32_t i = 0; i < columns; ++i) {
            // The window runs from i - 1 to i + 1 and is clipped at both ends. Only a strictly
            // greater strength replaces best, so ties go to the leftmost tile.
            int32_t best = i > 0 ? i - 1 : i;
            for (int32_t k = best + 1; k <= i + 1 && k < columns; ++k)
                if (before[static_cast<size_t>(k)].strength >
                    before[static_cast<size_t>(best)].strength)
                    best = k;
            bcrCTile& t = *At(i, j);
            t.strength = before[static_cast<size_t>(best)].strength;
            t.angle = before[static_cast<size_t>(best)].angle;
            t.peakWeight = before[static_cast<size_t>(best)].peakWeight;
        }
    }
}
