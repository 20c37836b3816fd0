// Orientation tiles: one pyramid level is cut into square tiles and each tile
// gets a histogram of local edge directions, a dominant angle and a strength.
// Bars give one strong direction; matrix symbols two perpendicular ones.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/detect/GreyImage.h"
#include "decoder/detect/Histogram.h"

struct bcrTileScratch;

// Detection kinds.
constexpr int32_t BCR_KIND_LINEAR = 0;  // linear and stacked symbols
constexpr int32_t BCR_KIND_MATRIX = 2;

// The two constant tables of the direction measurement.
struct bcrDirectionTables {
    bcrDirectionTables();
    int32_t recip[1024];   // floor(2^20 / k), k = 1..1023 (recip[0] unused)
    int32_t atanDeg[129];  // round(atan(k / 128) in degrees), k = 0..128

    // Edge direction 0..179 of a gradient (gx, gy), not both 0: the gradient
    // direction turned by 90 degrees, folded into half a turn.
    int32_t Direction(int32_t gx, int32_t gy) const;

    // Direction for u = |gx|, v = |gy| <= 127 by table: ByGradient(kSameSign,
    // u, v) when gx and gy have the same sign (gx * gy > 0), ByGradient(
    // kOtherSigns, u, v) when their signs differ or one of them is 0. The
    // entry after the two tables, kNoDirection, holds 255 (no direction).
    static constexpr int32_t kSameSign = 0, kOtherSigns = 1;
    static constexpr int32_t kNoDirection = 2 * 128 * 128;
    static constexpr int32_t Index(int32_t table, int32_t u, int32_t v) {
        return table * 128 * 128 + u * 128 + v;
    }
    uint8_t ByGradient(int32_t table, int32_t u, int32_t v) const {
        return byIndex[Index(table, u, v)];
    }
    uint8_t byIndex[kNoDirection + 1];
};

// The tables, built once for the process.
const bcrDirectionTables& SharedDirectionTables();

// Settings and statistics of one detection kind on one pyramid level.
struct bcrLevelSettings {
    int32_t kind = BCR_KIND_LINEAR;
    double seedFraction = 0.2;
    double growthFraction = 0.25;
    double minModule = 2.6;  // smallest readable module, pixels
    int32_t tileSize = 40;
    bool small = false;    // the level is narrower than a standard tile
    int32_t cellSize = 8;  // matrix cross test
    double cellCrossRatio = 0.199;
    // Level statistics.
    int32_t lo = 0, hi = 255;       // grey window of the pixels used
    int32_t threshold = 128;        // Otsu threshold of the level
    int32_t gradientThreshold = 0;  // G

    // The settings of a kind (tile size and statistics still to be set).
    static bcrLevelSettings ForKind(int32_t kind);
};

// Tile size for a W x H level: 40, or for a level under 200 pixels in either
// direction the size from 40 down to 30 that best divides min(W, H) (or
// min(W, H) itself when it is 30 or less, marking the level small).
int32_t ChooseTileSize(int32_t width, int32_t height, bool* small);

// The level's gradient histogram with radius 1 over greys lo..hi, as
// bcrCGreyImage::GradientHistogram(lo, hi, hist, 1) makes it, several pixels
// at a time. 0, -2, -4 (empty level), -14.
int32_t LevelGradientHistogram(const bcrCGreyImage& level, int32_t lo, int32_t hi,
                               bcrCHistogram& hist);

// Grey window lo..hi, Otsu threshold and gradient threshold G of a level.
// 0, or a negative status (-2, -4, -14).
int32_t ComputeLevelStatistics(const bcrCGreyImage& level, bcrLevelSettings& settings);
// The same, taken over from scratch when the other kind has just computed
// them for the same level.
int32_t ComputeLevelStatistics(const bcrCGreyImage& level, bcrLevelSettings& settings,
                               bcrTileScratch& scratch);
// The same with the level's fingerprint (LevelFingerprint of its present
// pixels) given, so that one search of a level makes it once.
int32_t ComputeLevelStatistics(const bcrCGreyImage& level, bcrLevelSettings& settings,
                               bcrTileScratch& scratch, uint64_t fingerprint);

// A hash of the level's pixels (not its padding) that tells the same pixels
// at the same address apart from pixels painted over since.
uint64_t LevelFingerprint(const bcrCGreyImage& level);

// Ratio of the strongest count perpendicular to the peak over the peak, for a
// 180-bin (window p + 90 +- 5 linear, +- 15 matrix) or 18-bin (bin p + 9)
// direction histogram; -1 for an empty histogram (or an 18-bin peak <= 2).
double PeakRatio(const int32_t* bins, int32_t count, int32_t kind);
double PeakRatio(const bcrCHistogram& hist, int32_t kind);

class bcrCTile {
public:
    int32_t state = 0;  // 0 free, 1 taken by a region, 2 rejected
    int32_t column = 0;
    int32_t row = 0;
    int32_t strength = 0;
    bcrCHistogram histogram;  // directions 0..179
    double angle = 0;         // dominant direction, degrees 0..179
    int32_t peakWeight = 0;
    double balance = 0;  // dark/light evenness 0..1, split at the tile's own Otsu threshold
    const bcrCGreyImage* image = nullptr;
    int32_t size = 0;  // T
};

// The direction counts of a level's tiles, measured once and shared by the
// detection kinds that search the same level: valid while the level's size,
// pixels (checked by a fingerprint), grey window and gradient threshold stay
// the same. Only the tiles analysed so far are measured.
struct bcrDirectionMap {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, stride = 0;
    int32_t lo = -1, hi = -1, minMagnitude = -1;
    uint64_t fingerprint = 0;
    bool valid = false;
    // Direction counts of each tile of the grid of size tileSize (tiles row
    // by row, 180 counts and a state each), kept by the first kind's scan for
    // the next one. Grown only; a tile's counts are written before its state
    // says they are there.
    int32_t tileSize = 0, tileColumns = 0;
    std::unique_ptr<uint16_t[]> tileBins;
    size_t tileBinsCapacity = 0;
};

// Level statistics kept for the other kind's search of the same level (the
// statistics do not depend on the kind): valid for the same pixels, checked
// as the direction map is.
struct bcrKeptStatistics {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, stride = 0;
    uint64_t fingerprint = 0;
    int32_t lo = 0, hi = 255, threshold = 128, gradientThreshold = 0;
    bool valid = false;
};

// Working buffers reused from tile to tile and from kind to kind.
struct bcrTileScratch {
    std::vector<uint8_t> angles;  // T x T per-pixel directions, 255 = none
    bcrDirectionMap map;
    bcrKeptStatistics statistics;
};

// Readies scratch.map for the level: kept as it is when it was made from the
// same pixels and statistics (the other kind's scan of this level), else
// emptied; AnalyseMappedTile measures each tile's directions (the
// measurement of AnalyseTile) the first time the tile is analysed and keeps
// their counts there. 0, or -4 for an empty level.
int32_t MapDirections(const bcrCGreyImage& level, const bcrLevelSettings& settings,
                      const bcrDirectionTables& tables, bcrTileScratch& scratch);
// The same with the level's present fingerprint given.
int32_t MapDirections(const bcrCGreyImage& level, const bcrLevelSettings& settings,
                      const bcrDirectionTables& tables, bcrTileScratch& scratch,
                      uint64_t fingerprint);

// Analyses one tile: direction histogram (and the matrix cross test), dominant
// angle, peak weight, balance and strength. A tile whose grey range is below
// 20 (blank paper, scanner noise) cannot hold a symbol and is rejected first.
// 0 analysed (strength may be 0), 1 the tile is rejected, negative status
// (-2, -14; -4 for a tile wider than 40 pixels).
int32_t AnalyseTile(bcrCTile& tile, const bcrLevelSettings& settings,
                    const bcrDirectionTables& tables, bcrTileScratch& scratch);
// The same analysis with the direction counts kept in scratch.map
// (MapDirections of the tile's level) and shared with the other kind: the
// same results, and a tile of too little contrast or without directions is
// rejected before any histogram is made.
int32_t AnalyseMappedTile(bcrCTile& tile, const bcrLevelSettings& settings,
                          const bcrDirectionTables& tables, bcrTileScratch& scratch);
