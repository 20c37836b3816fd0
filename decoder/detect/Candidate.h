// Candidate regions: like-oriented tiles of one level grown into regions from
// the strongest tile down, tested for the look of the wanted kind, boxed and
// given the pyramid level on which their modules are large enough to read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/detect/Geometry.h"
#include "decoder/detect/Histogram.h"
#include "decoder/detect/ModuleEstimator.h"
#include "decoder/detect/TileGrid.h"

class bcrCImagePyramid;

// Why a candidate was rejected (0: accepted).
enum bcrRejection : int32_t {
    BCR_REJECT_NONE = 0,
    BCR_REJECT_SINGLE_TILE = 1,  // a linear region of one tile
    BCR_REJECT_DIRECTION = 2,    // the merged directions do not fit the kind
    BCR_REJECT_ANGLE = 3,        // the angle could not be refined
    BCR_REJECT_DENSITY = 4,      // the region fills less than half its box
    BCR_REJECT_LEVEL = 5,        // no pyramid level with readable modules
    BCR_REJECT_BALANCE = 6,      // too little dark or light in the region
    BCR_REJECT_VERIFY = 7,       // verification found no symbol structure
};

struct bcrQuadI {
    bcrPointI p[4];
};

class bcrCCandidate {
public:
    bcrCCandidate();  // takes the next identifier

    int32_t identifier = 0;
    std::vector<bcrQuadI> quadrilaterals;  // filled by verification
    int32_t regionThreshold = -1;          // grey level
    double meanBalance = 0;
    bcrPointI corners[4];      // at the output level
    double moduleSize = -1.0;  // pixels at the output level
    double seedStrength = 0;
    double angle = 0;  // degrees 0..179
    int32_t outputLevel = -1;
    std::vector<bcrCTile*> tiles;  // borrowed from the grid
    int32_t tileSize = 0;
    int32_t rejection = BCR_REJECT_NONE;
};

using bcrCandidateList = std::vector<std::unique_ptr<bcrCCandidate>>;

// The box of the tiles in the frame turned by (90 - angle) degrees, widened by
// margin and turned back; corners clockwise on the screen, P0 -> P1 across
// the bars of a linear symbol.
void OrientedBox(const std::vector<bcrCTile*>& tiles, int32_t tileSize, double angle,
                 int32_t margin, bcrPointI out[4]);
// The axis-aligned box of the tiles widened by 10 pixels.
void TileBox(const std::vector<bcrCTile*>& tiles, int32_t tileSize, bcrPointI out[4]);

// Angle of a linear region from its merged direction histogram: the middle of
// the stretch around the peak that stays at 88 % of it. False when that
// stretch runs off the histogram extended by 25 bins on each side.
bool RefineAngleLinear(const bcrCHistogram& merged, double* angle);
// Angle of a matrix region: the peak or the second peak, whichever forms the
// stronger perpendicular pair (a nearly axis-aligned second peak is
// preferred when close).
double RefineAngleMatrix(const bcrCHistogram& merged);

// Region growing from (column, row) with the given angle: tiles at least
// minStrength strong whose angle fits (linear within 5 degrees, matrix within
// 7 degrees or near perpendicular) are taken (state 1) and appended; the
// linear kind grows through eight neighbours, the matrix kind through four.
// 0, or -14.
int32_t GrowRegion(bcrCTileGrid& grid, int32_t kind, bcrCCandidate& candidate, int32_t column,
                   int32_t row, double angle, int32_t minStrength);

// Share of the region's oriented box (at `angle`, over the tile centres and
// one tile wider in each direction) that its tiles fill: 1 for a full
// rectangle of tiles at any angle, 0 for no tiles.
double RegionDensity(const std::vector<bcrCTile*>& tiles, int32_t t, double angle);

// Output level of a candidate found on level `level` with the margin-10 box
// `box` (at that level): 0 with *outLevel and *module set, 1 when no level
// fits, negative status (-2, -14). On level 0 modules down to 1.5 px are
// accepted; a linear estimate on level n >= 1 counts only when level n - 1
// measures the box at least 1.5 times as wide.
int32_t ChooseLevel(int32_t kind, int32_t level, const bcrPointI box[4], double minModule,
                    bcrCImagePyramid& pyramid, bcrCModuleEstimator& estimator, int32_t* outLevel,
                    double* module);

// Region construction over an analysed grid of level `level`. Accepted and
// rejected candidates are appended to `out` (cleared first), except linear
// regions of a single tile (BCR_REJECT_SINGLE_TILE), which are dropped;
// *maxAccepted gets the strongest tile of any accepted region. 0, 1 when the grid has no seed,
// negative status (-2 with `out` emptied, -14).
int32_t BuildCandidates(bcrCTileGrid& grid, const bcrLevelSettings& settings, int32_t level,
                        bcrCImagePyramid& pyramid, bcrCModuleEstimator& estimator,
                        bcrCandidateList& out, int32_t* maxAccepted);
