#include "decoder/detect/Candidate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "bcr_types.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/LevelConversion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kDirections = 180;
constexpr int32_t kLevels = 5;
// Smallest module (pixels) accepted on level 0, where no finer level exists.
constexpr double kFinestModule = 1.5;
// A module measured on level n must measure at least this many times as wide
// on level n - 1 to be trusted (twice in the ideal).
constexpr double kConfirmRatio = 1.5;

// Modules that a region of level 3 or 4 needs on a level measure about half
// as wide one level coarser; an estimate below this share of the need (0.7 of
// that half) there means the finer estimate is not worth making.
constexpr double kCoarseShare = 0.35;
// The level a region of level 3 or 4 is first looked at.
constexpr int32_t kLookLevel = 3;

// Candidate identifiers run for the life of the library.
std::atomic<int32_t> g_nextIdentifier{0};

bool AngleFits(int32_t kind, double tileAngle, double angle) {
    const double e = std::fabs(tileAngle - angle);
    if (kind == BCR_KIND_LINEAR) return e <= 5 || e >= 174;
    return e <= 7 || (e >= 83 && e <= 97) || e >= 172;
}

// Largest count among bins from..to (wrapped) and the first index holding it.
int32_t PartnerIndex(const bcrCHistogram& h, int32_t p) {
    int32_t best = -1, at = 0;
    for (int32_t k = p + 75; k <= p + 105; ++k) {
        const int32_t i = k % kDirections;
        if (h.Get(i) > best) {
            best = h.Get(i);
            at = i;
        }
    }
    return at;
}

// Tiles around a seed (in each direction) whose strongest tile sets the
// seed's own floor.
constexpr int32_t kNeighbourhood = 3;
// Weakest tile that seeds a region on its own evidence, whatever its
// neighbourhood: the strength below which a level holds nothing.
int32_t AbsoluteSeedFloor(int32_t kind) { return kind == BCR_KIND_LINEAR ? 10 : 5; }

// Seeds in order: strongest first, ties in column-major scan order. Tile
// strengths do not change while regions grow, so the next seed is the first
// tile of this order that is still free. A tile seeds a region when it is at
// least the given fraction of the strongest free tile on the level (the
// level's floor), or when it reaches that fraction of the strongest tile of
// its own neighbourhood and an absolute minimum (its local floor): a faint
// symbol is started far from a bold one. Each seed keeps the floor it passed,
// which bounds the growth of its region.
class SeedOrder {
public:
    SeedOrder(bcrCTileGrid& grid, int32_t kind, double seedFraction) {
        int32_t strongest = 0;
        for (const auto& tile : grid.tiles)
            if (tile.state == 0) strongest = std::max(strongest, tile.strength);
        minSeed_ = std::max(1, static_cast<int32_t>(seedFraction * strongest));
        const int32_t absolute = AbsoluteSeedFloor(kind);
        const std::vector<int32_t> local = NeighbourhoodMaxima(grid);
        for (int32_t i = 0; i < grid.columns; ++i) {
            for (int32_t j = 0; j < grid.rows; ++j) {
                bcrCTile* tile = grid.At(i, j);
                const size_t at = static_cast<size_t>(j) * grid.columns + i;
                const int32_t floor =
                    std::max(absolute, static_cast<int32_t>(seedFraction * local[at]));
                if (tile->strength >= minSeed_)
                    order_.push_back({tile, minSeed_});
                else if (tile->strength >= floor && tile->state == 0)
                    order_.push_back({tile, floor});
            }
        }
        std::stable_sort(order_.begin(), order_.end(), [](const Seed& a, const Seed& b) {
            return a.tile->strength > b.tile->strength;
        });
    }
    struct Seed {
        bcrCTile* tile;
        int32_t floor;  // the least strength that made it a seed
    };
    int32_t MinSeed() const { return minSeed_; }
    // The next free seed (tile null when none is left).
    Seed Next() {
        while (next_ < order_.size() && order_[next_].tile->state != 0) ++next_;
        return next_ < order_.size() ? order_[next_] : Seed{nullptr, 0};
    }

private:
    // The strongest free tile within kNeighbourhood tiles of every tile (row
    // by row), by a running maximum along rows and then along columns.
    static std::vector<int32_t> NeighbourhoodMaxima(const bcrCTileGrid& grid) {
        const int32_t c = grid.columns, r = grid.rows;
        std::vector<int32_t> across(static_cast<size_t>(c) * r, 0), out(across.size(), 0);
        auto strength = [&](int32_t i, int32_t j) {
            const bcrCTile& t = grid.tiles[static_cast<size_t>(j) * c + i];
            return t.state == 0 ? t.strength : 0;
        };
        for (int32_t j = 0; j < r; ++j)
            for (int32_t i = 0; i < c; ++i) {
                int32_t best = 0;
                for (int32_t k = std::max(0, i - kNeighbourhood);
                     k <= std::min(c - 1, i + kNeighbourhood); ++k)
                    best = std::max(best, strength(k, j));
                across[static_cast<size_t>(j) * c + i] = best;
            }
        for (int32_t j = 0; j < r; ++j)
            for (int32_t i = 0; i < c; ++i) {
                int32_t best = 0;
                for (int32_t k = std::max(0, j - kNeighbourhood);
                     k <= std::min(r - 1, j + kNeighbourhood); ++k)
                    best = std::max(best, across[static_cast<size_t>(k) * c + i]);
                out[static_cast<size_t>(j) * c + i] = best;
            }
        return out;
    }

    std::vector<Seed> order_;
    size_t next_ = 0;
    int32_t minSeed_ = 1;
};

}  // namespace

bcrCCandidate::bcrCCandidate() : identifier(g_nextIdentifier.fetch_add(1) + 1) {}

void OrientedBox(const std::vector<bcrCTile*>& tiles, int32_t t, double angle, int32_t margin,
                 bcrPointI out[4]) {
    const double theta = (90.0 - angle) * kPi / 180.0;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    for (const bcrCTile* tile : tiles) {
        const double x0 = double(tile->column) * t, y0 = double(tile->row) * t;
        const double xs[4] = {x0, x0 + t, x0 + t, x0};
        const double ys[4] = {y0, y0, y0 + t, y0 + t};
        for (int k = 0; k < 4; ++k) {
            const bcrPointI r = RotatePoint(xs[k], ys[k], theta);
            if (first || r.x < minX) minX = r.x;
            if (first || r.x > maxX) maxX = r.x;
            if (first || r.y < minY) minY = r.y;
            if (first || r.y > maxY) maxY = r.y;
            first = false;
        }
    }
    const double bx[4] = {double(minX - margin), double(maxX + margin), double(maxX + margin),
                          double(minX - margin)};
    const double by[4] = {double(minY - margin), double(minY - margin), double(maxY + margin),
                          double(maxY + margin)};
    for (int k = 0; k < 4; ++k) out[k] = RotatePoint(bx[k], by[k], -theta);
}

double RegionDensity(const std::vector<bcrCTile*>& tiles, int32_t t, double angle) {
    // The box is measured over the tile centres and widened by one tile in
    // each direction. A box around the tiles' corners grows by up to a factor
    // of 1.41 per side when the region is turned against the grid, so a small
    // or thin region near 45 degrees could never fill half of it.
    if (tiles.empty() || t <= 0) return 0;
    const double theta = (90.0 - angle) * kPi / 180.0;
    const double cs = std::cos(theta), sn = std::sin(theta);
    double minU = 0, maxU = 0, minV = 0, maxV = 0;
    bool first = true;
    for (const bcrCTile* tile : tiles) {
        const double x = (tile->column + 0.5) * t, y = (tile->row + 0.5) * t;
        const double u = x * cs - y * sn, v = x * sn + y * cs;
        if (first || u < minU) minU = u;
        if (first || u > maxU) maxU = u;
        if (first || v < minV) minV = v;
        if (first || v > maxV) maxV = v;
        first = false;
    }
    const double area = (maxU - minU + t) * (maxV - minV + t);
    return double(tiles.size()) * t * t / area;
}

void TileBox(const std::vector<bcrCTile*>& tiles, int32_t t, bcrPointI out[4]) {
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    for (const bcrCTile* tile : tiles) {
        const int32_t x0 = tile->column * t, y0 = tile->row * t;
        if (first || x0 < minX) minX = x0;
        if (first || x0 + t > maxX) maxX = x0 + t;
        if (first || y0 < minY) minY = y0;
        if (first || y0 + t > maxY) maxY = y0 + t;
        first = false;
    }
    const int32_t m = 10;
    out[0] = {minX - m, minY - m};
    out[1] = {maxX + m, minY - m};
    out[2] = {maxX + m, maxY + m};
    out[3] = {minX - m, maxY + m};
}

bool RefineAngleLinear(const bcrCHistogram& merged, double* angle) {
    constexpr int32_t kExtra = 25, kExtended = kDirections + 2 * kExtra;
    if (merged.LastBin() != kDirections - 1) return false;
    int32_t ext[kExtended];
    for (int32_t k = 0; k < kExtended; ++k)
        ext[k] = merged.Get(((k - kExtra) % kDirections + kDirections) % kDirections);
    // The peak is taken in the middle copy, so that a peak near either end of
    // the half turn keeps 25 bins of room on both sides.
    const int32_t top = merged.ArgMax(-1, -1);
    if (top < 0) return false;
    const int32_t p = top + kExtra;
    const int32_t limit = static_cast<int32_t>(0.88 * ext[p]);
    int32_t l = p - 1, r = p + 1;
    while (l >= 0 && ext[l] >= limit) --l;
    while (r < kExtended && ext[r] >= limit) ++r;
    if (l < 0 || r >= kExtended) return false;
    int32_t c = (l + r) / 2 - kExtra;
    c = ((c % kDirections) + kDirections) % kDirections;
    *angle = c;
    return true;
}

double RefineAngleMatrix(const bcrCHistogram& merged) {
    const int32_t p = std::max(merged.ArgMax(-1, -1), 0);
    bcrCHistogram copy;
    copy.Assign(merged);
    copy.SetRangeCircular(p - 7, p + 7, 0);
    int32_t q = copy.ArgMax(-1, -1);
    if (q < 0) q = p;
    const int64_t g = int64_t(merged.Get(p)) + merged.Get(PartnerIndex(merged, p));
    const int64_t k = int64_t(merged.Get(q)) + merged.Get(PartnerIndex(merged, q));
    if (g > k) {
        const bool axisAligned = q < 6 || q > 174 || (q >= 85 && q < 96);
        return (double(k) / g > 0.8 && axisAligned) ? q : p;
    }
    if (k == 0) return p;
    return double(g) / k > 0.9 ? p : q;
}

int32_t GrowRegion(bcrCTileGrid& grid, int32_t kind, bcrCCandidate& candidate, int32_t column,
                   int32_t row, double angle, int32_t minStrength) {
    // Neighbour order: left, upper-left, up, upper-right, right, lower-right,
    // down, lower-left; the matrix kind skips the diagonals.
    static const int32_t kDx[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    static const int32_t kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    const int32_t step = kind == BCR_KIND_LINEAR ? 1 : 2;
    auto takes = [&](bcrCTile* t, double a) {
        return t && t->state == 0 && t->strength >= minStrength && AngleFits(kind, t->angle, a);
    };
    bcrCTile* seed = grid.At(column, row);
    if (!takes(seed, angle)) return 0;
    struct Frame {
        bcrCTile* tile;
        int32_t next;
    };
    // An explicit stack that visits the tiles in the order of the recursive
    // definition; every tile is taken at most once, so the walk is bounded by
    // eight looks per tile (the cap guards that bound).
    std::vector<Frame> stack;
    const size_t cap = grid.tiles.size() * 9 + 9;
    size_t work = 0;
    seed->state = 1;
    candidate.tiles.push_back(seed);
    stack.push_back({seed, 0});
    while (!stack.empty()) {
        if (++work > cap) break;
        Frame& f = stack.back();
        if (f.next >= 8) {
            stack.pop_back();
            continue;
        }
        const int32_t n = f.next;
        f.next += step;
        bcrCTile* from = f.tile;
        bcrCTile* t = grid.At(from->column + kDx[n], from->row + kDy[n]);
        if (!takes(t, from->angle)) continue;
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        t->state = 1;
        candidate.tiles.push_back(t);
        stack.push_back({t, 0});
    }
    return 0;
}

int32_t ChooseLevel(int32_t kind, int32_t level, const bcrPointI box[4], double minModule,
                    bcrCImagePyramid& pyramid, bcrCModuleEstimator& estimator, int32_t* outLevel,
                    double* module) {
    const int32_t attempts = (kind == BCR_KIND_MATRIX && level == 2) ? 1 : 2;
    int32_t n = (level == 3 || level == 4) ? 2 : level;
    const auto estimatorKind =
        kind == BCR_KIND_MATRIX ? bcrCModuleEstimator::kMatrix : bcrCModuleEstimator::kLinear;
    // Module estimate of the box on level k as the given kind measures it
    // (EstimateInBox): 0 or 1 with *m set when measured, negative status.
    auto measure = [&](int32_t k, bcrCModuleEstimator::Kind as, double* m) -> int32_t {
        *m = 0;
        const bcrCGreyImage* image = pyramid.Level(k);
        if (!image || image->IsEmpty()) return 1;
        bcrPointI q[4] = {box[0], box[1], box[2], box[3]};
        ToLevelQuad(q, level, k);
        return estimator.EstimateInBox(
            as, *image, m, {double(q[0].x), double(q[0].y)}, {double(q[1].x), double(q[1].y)},
            {double(q[2].x), double(q[2].y)}, {double(q[3].x), double(q[3].y)});
    };
    // The estimate of the candidate's kind on level k: 0 with *m set, 1 when
    // there is none, negative status. The confirmation of one attempt
    // measures the level of the next attempt, so each level's outcome is kept.
    int32_t known[kLevels] = {-1, -1, -1, -1, -1};
    double knownModule[kLevels] = {};
    auto estimate = [&](int32_t k, double* m) -> int32_t {
        if (k < 0 || k >= kLevels) return 1;
        if (known[k] >= 0) {
            *m = knownModule[k];
            return known[k];
        }
        const int32_t status = measure(k, estimatorKind, m);
        if (status >= 0) {
            known[k] = status;
            knownModule[k] = *m;
        }
        return status;
    };
    // The estimate one level coarser than the attempt's: for the first
    // attempt of a region of level 3 or 4 a look at level 3 (a quarter of the
    // pixels of level 2) along the box's first side only, as the linear kind
    // measures; for the next attempt the previous attempt's.
    double coarser = -1;
    if (level >= 3) {
        double look = 0;
        const int32_t status = measure(kLookLevel, bcrCModuleEstimator::kLinear, &look);
        if (status < 0) return status;
        if (look > 0) coarser = look;
    }
    for (int32_t a = 0; a < attempts && n >= 0; ++a, --n) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        // A region of level 3 or 4 is kept only with modules of at least
        // `needed` pixels on level n. The same modules measure about half as
        // wide one level coarser: when they measured well below that there
        // (text, whose strokes are thin), this attempt cannot succeed and its
        // estimate, the dearest of all on a finer level, is not made.
        if (level >= 3 && coarser > 0) {
            const double scale = double(1 << (level - n));
            const double needed =
                kind == BCR_KIND_LINEAR ? minModule * scale / 2 : minModule * scale;
            if (coarser < kCoarseShare * needed) return 1;
        }
        double m = 0;
        int32_t status = estimate(n, &m);
        if (status < 0) return status;
        coarser = status == 0 ? m : -1;
        // Level 0 has no finer level to fall back to: there the floor is the
        // smallest module the readers resolve rather than the level choice's.
        const double floor = n == 0 ? std::min(minModule, kFinestModule) : minModule;
        if (status != 0 || !(m > floor)) continue;
        if (kind == BCR_KIND_LINEAR && n >= 1) {
            // Bars of about one pixel blur into runs that measure as several
            // modules, so a coarse estimate is confirmed on the next finer
            // level, where the same bars must measure about twice as wide.
            double finer = 0;
            status = estimate(n - 1, &finer);
            if (status < 0) return status;
            if (status == 0 && finer < kConfirmRatio * m) continue;
        }
        if (level >= 3) {
            const double g = m / double(1 << (level - n));
            if (kind == BCR_KIND_LINEAR) {
                if (g > minModule) {
                    *outLevel = level;
                    *module = g;
                } else if (2 * g > minModule) {
                    *outLevel = level - 1;
                    *module = 2 * g;
                } else {
                    return 1;
                }
            } else {
                if (g < minModule) return 1;
                *outLevel = level;
                *module = g;
            }
        } else {
            *outLevel = n;
            *module = m;
        }
        return 0;
    }
    return 1;
}

namespace {

// Least mean balance of a region grown from a seed below the level's floor,
// unless one of its tiles is even (a balance of 1).
constexpr double kLocalSeedBalance = 0.5;
constexpr double kEvenTile = 1.0;
constexpr size_t kSmallRegion = 4;

// Examines one grown region: mean balance, merged directions, refined angle,
// density and output level, in that order. Sets the first rejection that
// applies, or accepts the candidate with its output level, module size, region
// threshold and corners. 0, or a negative status.
int32_t Examine(bcrCCandidate& c, const bcrLevelSettings& s, int32_t level,
                bcrCImagePyramid& pyramid, bcrCModuleEstimator& estimator, int32_t* maxAccepted,
                bool localSeed) {
    const bool linear = s.kind == BCR_KIND_LINEAR;
    double balance = 0, best = 0;
    for (const bcrCTile* t : c.tiles) {
        balance += t->balance;
        best = std::max(best, t->balance);
    }
    c.meanBalance = balance / double(c.tiles.size());
    // A region of more than a few tiles started below the level's floor
    // must show a symbol's even split of ink and paper, over the region or in
    // one of its tiles at least: lines of text, which seed such regions all
    // over a page and cost much to read, fall short of both. A small region
    // (a small symbol cut by the grid, its tiles covered in part) is cheap to
    // try.
    const bool even =
        c.tiles.size() <= kSmallRegion || c.meanBalance >= kLocalSeedBalance || best >= kEvenTile;
    if (c.meanBalance < (linear ? 0.33 : 0.41) || (localSeed && !even)) {
        c.rejection = BCR_REJECT_BALANCE;
        return 0;
    }
    bcrCHistogram merged(kDirections - 1);
    if (!merged.IsValid()) return BCR_ERR_NO_MEMORY;
    for (const bcrCTile* t : c.tiles) merged.Add(t->histogram);
    int32_t status = merged.SmoothCircular(15);
    if (status != 0) return status;
    const double ratio = PeakRatio(merged, s.kind);
    if (linear ? ratio >= 0.35 : ratio <= 0.35) {
        c.rejection = BCR_REJECT_DIRECTION;
        return 0;
    }
    if (linear) {
        if (!RefineAngleLinear(merged, &c.angle)) {
            c.rejection = BCR_REJECT_ANGLE;
            return 0;
        }
    } else {
        c.angle = RefineAngleMatrix(merged);
    }
    bcrPointI box[4];
    OrientedBox(c.tiles, c.tileSize, c.angle, 0, box);
    if (RegionDensity(c.tiles, c.tileSize, c.angle) < 0.5) {
        c.rejection = BCR_REJECT_DENSITY;
        return 0;
    }
    bcrPointI wide[4];
    OrientedBox(c.tiles, c.tileSize, c.angle, 10, wide);
    int32_t outLevel = -1;
    double module = 0;
    status = ChooseLevel(s.kind, level, wide, s.minModule, pyramid, estimator, &outLevel, &module);
    if (status < 0) return status;
    if (status != 0) {
        c.rejection = BCR_REJECT_LEVEL;
        return 0;
    }
    // Accepted.
    c.outputLevel = outLevel;
    c.moduleSize = module;
    int32_t strongest = 0;
    for (bcrCTile* t : c.tiles) {
        strongest = std::max(strongest, t->strength);
        t->state = 1;
    }
    *maxAccepted = std::max(*maxAccepted, strongest);
    bcrPointI tileBox[4];
    TileBox(c.tiles, c.tileSize, tileBox);
    ToLevelQuad(tileBox, level, outLevel);
    const bcrCGreyImage* out = pyramid.Level(outLevel);
    bcrCHistogram grey;
    c.regionThreshold = 128;
    if (out && out->GreyHistogram(tileBox[0].x, tileBox[0].y, tileBox[2].x, tileBox[2].y, grey,
                                  false) == 0) {
        const int32_t t = grey.OtsuThreshold(nullptr, nullptr);
        if (t >= 0) c.regionThreshold = t;
    }
    for (int k = 0; k < 4; ++k) c.corners[k] = box[k];
    ToLevelQuad(c.corners, level, outLevel);
    return 0;
}

// Share of a lone seed's strength that a neighbour needs to join it: a small
// symbol that straddles a tile boundary leaves the tiles beside its main one
// covered in part, and much weaker.
constexpr double kPairShare = 0.05;

// A linear region that grew no further than its seed: grown again from the
// seed with the floor lowered to kPairShare of its strength, so that a
// symbol cut by the grid is taken with the tiles that hold its other parts.
int32_t GrowPair(bcrCTileGrid& grid, bcrCCandidate& c, int32_t kind) {
    bcrCTile* seed = c.tiles.front();
    const int32_t floor =
        std::max(AbsoluteSeedFloor(kind), static_cast<int32_t>(kPairShare * seed->strength));
    seed->state = 0;
    c.tiles.clear();
    return GrowRegion(grid, kind, c, seed->column, seed->row, seed->angle, floor);
}

}  // namespace

int32_t BuildCandidates(bcrCTileGrid& grid, const bcrLevelSettings& s, int32_t level,
                        bcrCImagePyramid& pyramid, bcrCModuleEstimator& estimator,
                        bcrCandidateList& out, int32_t* maxAccepted) {
    out.clear();
    *maxAccepted = 0;
    try {
        SeedOrder seeds(grid, s.kind, s.seedFraction);
        SeedOrder::Seed next = seeds.Next();
        if (!next.tile || next.tile->strength <= 0) return 1;
        for (; next.tile; next = seeds.Next()) {
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
            bcrCTile* seed = next.tile;
            auto c = std::make_unique<bcrCCandidate>();
            c->angle = seed->angle;
            c->seedStrength = seed->strength;
            c->tileSize = grid.tileSize;
            const int32_t minGrow = std::min(
                next.floor, std::max(1, static_cast<int32_t>(seed->strength * s.growthFraction)));
            int32_t status =
                GrowRegion(grid, s.kind, *c, seed->column, seed->row, seed->angle, minGrow);
            if (status != 0) return status;
            if (s.kind == BCR_KIND_LINEAR && c->tiles.size() == 1) {
                status = GrowPair(grid, *c, s.kind);
                if (status != 0) return status;
            }
            if (c->tiles.empty()) {  // cannot happen: the seed always fits itself
                seed->state = 2;
            } else if (s.kind == BCR_KIND_LINEAR && c->tiles.size() == 1) {
                c->tiles[0]->state = 2;
            } else {
                status = Examine(*c, s, level, pyramid, estimator, maxAccepted,
                                 next.floor < seeds.MinSeed());
                if (status < 0) {
                    if (status == BCR_ERR_NO_MEMORY) out.clear();
                    return status;
                }
                if (c->rejection != BCR_REJECT_NONE)
                    for (bcrCTile* t : c->tiles) t->state = 2;
                out.push_back(std::move(c));
            }
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}
