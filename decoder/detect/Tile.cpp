#include "decoder/detect/Tile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bcr_types.h"
#include "decoder/detect/ByteLanes.h"
#include "decoder/detect/Cancellation.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kDirections = 180;
constexpr int32_t kCoarseDirections = 18;
constexpr uint8_t kNoAngle = 255;
constexpr int32_t kMaxTile = 40;  // tiles are at most 40 pixels wide

// Largest count over the bins from..to (indices wrapped) and the first index
// that holds it (0 and 0 when all are 0).
int32_t WindowMax(const int32_t* bins, int32_t n, int32_t from, int32_t to, int32_t* index) {
    int32_t best = -1, at = 0;
    int32_t i = ((from % n) + n) % n;
    for (int32_t k = from; k <= to; ++k) {
        if (bins[i] > best) {
            best = bins[i];
            at = i;
        }
        if (++i == n) i = 0;
    }
    if (best <= 0) {
        best = 0;
        at = 0;
    }
    if (index) *index = at;
    return best;
}

// The bins smoothed twice with the circular sum of 15 bins (as
// bcrCHistogram::SmoothCircular(15) twice), into out: each bin becomes the
// sum of the 29 bins centred on it weighted 1, 2, .., 15, .., 2, 1, taken as
// Q[i + 30] - 2 Q[i + 15] + Q[i] from the second running sum Q of the bins
// extended by 14 on either side.
void SmoothTwice15(const int32_t* bins, int32_t* out) {
    constexpr int32_t kReach = 14, kExtended = kDirections + 2 * kReach;
    int32_t extended[kExtended];
    std::copy(bins + kDirections - kReach, bins + kDirections, extended);
    std::copy(bins, bins + kDirections, extended + kReach);
    std::copy(bins, bins + kReach, extended + kReach + kDirections);
    // second[k] = sum over m < k of (sum of the extended bins before m).
    int32_t second[kExtended + 2];
    int32_t first = 0, running = 0;
    second[0] = 0;
    for (int32_t k = 0; k < kExtended; ++k) {
        running += first;
        second[k + 1] = running;
        first += extended[k];
    }
    second[kExtended + 1] = running + first;
    for (int32_t i = 0; i < kDirections; ++i)
        out[i] = second[i + 30] - 2 * second[i + 15] + second[i];
}

#if defined(__SSE2__)
inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

#endif

// First index of the largest count (n > 0).
int32_t FirstArgMax(const int32_t* bins, int32_t n) {
    int32_t best = bins[0];
    for (int32_t i = 1; i < n; ++i) best = std::max(best, bins[i]);
    int32_t p = 0;
    while (bins[p] != best) ++p;
    return p;
}

}  // namespace

bcrDirectionTables::bcrDirectionTables() {
    recip[0] = 0;
    for (int32_t k = 1; k < 1024; ++k) recip[k] = (1 << 20) / k;
    for (int32_t k = 0; k <= 128; ++k)
        atanDeg[k] = static_cast<int32_t>(180.0 / kPi * std::atan(k / 128.0) + 0.5);
    for (int32_t u = 0; u < 128; ++u) {
        for (int32_t v = 0; v < 128; ++v) {
            byIndex[Index(kSameSign, u, v)] =
                static_cast<uint8_t>(u == 0 || v == 0 ? 0 : Direction(u, v));
            byIndex[Index(kOtherSigns, u, v)] =
                static_cast<uint8_t>(u == 0 && v == 0 ? 0 : Direction(u, -v));
        }
    }
    byIndex[kNoDirection] = kNoAngle;
}

const bcrDirectionTables& SharedDirectionTables() {
    static const bcrDirectionTables tables;
    return tables;
}

int32_t bcrDirectionTables::Direction(int32_t gx, int32_t gy) const {
    const int32_t u = std::abs(gx), v = std::abs(gy);
    // q(s, l) = atan(s / l) in degrees for s <= l, l > 0.
    auto q = [this](int32_t s, int32_t l) { return atanDeg[(s * recip[l] + 4096) >> 13]; };
    if (static_cast<int64_t>(gx) * gy <= 0) return v < u ? 90 - q(v, u) : q(u, v);
    if (v < u) return 90 + q(v, u);
    const int32_t c = 180 - q(u, v);
    return c == 180 ? 0 : c;
}

bcrLevelSettings bcrLevelSettings::ForKind(int32_t kind) {
    bcrLevelSettings s;
    s.kind = kind;
    if (kind == BCR_KIND_MATRIX) {
        s.growthFraction = 0.4;
        s.minModule = 2.5;
    }
    return s;
}

int32_t ChooseTileSize(int32_t width, int32_t height, bool* small) {
    if (small) *small = false;
    if (width >= 200 && height >= 200) return 40;
    const int32_t m = std::min(width, height);
    if (m > 30) {
        int32_t best = 40;
        for (int32_t n = 39; n >= 30; --n)
            if (m % n < m % best) best = n;
        return best;
    }
    if (small) *small = true;
    return m;
}

namespace {

constexpr int32_t kGradientBins = 4097;  // magnitudes 0..4096

// Grey histogram of every second pixel of every second row (the sampled
// histogram with step 2), counted in four interleaved tables.
int32_t SampledGreyCounts(const bcrCGreyImage& level, int32_t* counts) {
    int32_t partial[4][256] = {};
    const int32_t w = level.Width();
    for (int32_t y = 0; y < level.Height(); y += 2) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const uint8_t* row = level.Row(y);
        int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            ++partial[0][row[x]];
            ++partial[1][row[x + 2]];
            ++partial[2][row[x + 4]];
            ++partial[3][row[x + 6]];
        }
        for (; x < w; x += 2) ++partial[0][row[x]];
    }
    for (int32_t i = 0; i < 256; ++i)
        counts[i] = partial[0][i] + partial[1][i] + partial[2][i] + partial[3][i];
    return 0;
}

// Gradient histogram with radius 1 over every second row and column, for the
// pixels with grey lo..hi: magnitude max(|gx|, |gy|) + min(|gx|, |gy|) / 2 of
// the central differences. counts has kGradientBins + 1 entries; the last one
// takes the pixels outside the window.
int32_t GradientCounts(const bcrCGreyImage& level, int32_t lo, int32_t hi, int32_t* counts) {
    const int32_t w = level.Width(), h = level.Height();
    // Magnitudes reach 255 + 127 at most; the slot after them takes the
    // pixels outside the window. Four interleaved tables keep runs of equal
    // magnitudes (blank paper) from stalling on one counter.
    constexpr int32_t kMaxMagnitude = 255 + 255 / 2, outside = kMaxMagnitude + 1;
    int32_t partial[4][outside + 1] = {};
    auto one = [&](const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t x) {
        const int32_t p = row[x];
        const int32_t gx = std::abs(row[x + 1] - row[x - 1]);
        const int32_t gy = std::abs(above[x] - below[x]);
        const int32_t m = std::max(gx, gy) + std::min(gx, gy) / 2;
        ++partial[0][p < lo || p > hi ? outside : m];
    };
    for (int32_t y = 1; y < h - 1; y += 2) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const uint8_t* above = level.Row(y - 1);
        const uint8_t* row = level.Row(y);
        const uint8_t* below = level.Row(y + 1);
        int32_t x = 1;
#if defined(__SSE2__)
        // Eight odd columns x, x + 2, ..., x + 14 at a time: the low byte of
        // each 16-bit lane of a load at x - 1, x or x + 1.
        const __m128i lowBytes = _mm_set1_epi16(0xFF);
        const __m128i loV = _mm_set1_epi16(static_cast<int16_t>(lo - 1));
        const __m128i hiV = _mm_set1_epi16(static_cast<int16_t>(hi + 1));
        const __m128i outsideV = _mm_set1_epi16(static_cast<int16_t>(outside));
        alignas(16) int16_t bins[8];
        for (; x + 17 <= w; x += 16) {
            auto load = [&](const uint8_t* p) {
                return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                     lowBytes);
            };
            const __m128i centre = load(row + x);
            const __m128i inWindow =
                _mm_and_si128(_mm_cmpgt_epi16(centre, loV), _mm_cmpgt_epi16(hiV, centre));
            if (_mm_movemask_epi8(inWindow) == 0) {
                // Paper (or ink) outside the window: only counted.
                partial[0][outside] += 8;
                continue;
            }
            const __m128i left = load(row + x - 1), right = load(row + x + 1);
            const __m128i up = load(above + x), down = load(below + x);
            const __m128i gx = Abs16(_mm_sub_epi16(right, left));
            const __m128i gy = Abs16(_mm_sub_epi16(up, down));
            const __m128i m =
                _mm_add_epi16(_mm_max_epi16(gx, gy), _mm_srli_epi16(_mm_min_epi16(gx, gy), 1));
            const __m128i bin =
                _mm_or_si128(_mm_and_si128(inWindow, m), _mm_andnot_si128(inWindow, outsideV));
            _mm_store_si128(reinterpret_cast<__m128i*>(bins), bin);
            for (int k = 0; k < 8; k += 4) {
                ++partial[0][bins[k]];
                ++partial[1][bins[k + 1]];
                ++partial[2][bins[k + 2]];
                ++partial[3][bins[k + 3]];
            }
        }
#endif
        for (; x < w - 1; x += 2) one(above, row, below, x);
    }
    for (int32_t m = 0; m <= kMaxMagnitude; ++m)
        counts[m] += partial[0][m] + partial[1][m] + partial[2][m] + partial[3][m];
    counts[kGradientBins] +=
        partial[0][outside] + partial[1][outside] + partial[2][outside] + partial[3][outside];
    return 0;
}

}  // namespace

int32_t LevelGradientHistogram(const bcrCGreyImage& level, int32_t lo, int32_t hi,
                               bcrCHistogram& hist) {
    if (level.IsEmpty()) return BCR_ERR_INVALID_ARG;
    int32_t status = hist.Resize(kGradientBins - 1, 0);
    if (status != 0) return status;
    std::vector<int32_t> counts;
    try {
        counts.assign(kGradientBins + 1, 0);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    status = GradientCounts(level, lo, hi, counts.data());
    if (status != 0) return status;
    for (int32_t i = 0; i < kGradientBins; ++i) hist.Set(i, counts[static_cast<size_t>(i)]);
    return 0;
}

int32_t ComputeLevelStatistics(const bcrCGreyImage& level, bcrLevelSettings& s) {
    if (level.IsEmpty()) return BCR_ERR_INVALID_ARG;
    bcrCHistogram grey(255);
    if (!grey.IsValid()) return BCR_ERR_NO_MEMORY;
    int32_t greyCounts[256];
    int32_t status = SampledGreyCounts(level, greyCounts);
    if (status != 0) return status;
    for (int32_t i = 0; i < 256; ++i) grey.Set(i, greyCounts[i]);
    const int32_t otsu = grey.OtsuThreshold(nullptr, nullptr);
    s.threshold = otsu >= 0 ? otsu : 128;
    const int32_t a = std::max(grey.FirstNonEmpty(), 0), b = std::max(grey.LastNonEmpty(), 0);
    const int32_t c = (a + b) / 2;
    const int32_t dark = grey.Sum(0, c), light = grey.Sum(c, 255);
    const int32_t spread = static_cast<int32_t>(0.3 * (b - a));
    if (light < dark) {
        s.lo = c - spread;
        s.hi = b;
    } else {
        s.lo = a;
        s.hi = c + spread;
    }
    bcrCHistogram gradient;
    status = LevelGradientHistogram(level, s.lo, s.hi, gradient);
    if (status != 0) return status;
    int32_t g = gradient.UpperQuantile(4) / 2;
    const int32_t floorG = gradient.LastNonEmpty() / 3;
    if (g < floorG) g = floorG;
    s.gradientThreshold = std::max(g, 0);
    return 0;
}

double PeakRatio(const int32_t* bins, int32_t count, int32_t kind) {
    if (count <= 0) return -1;
    const int32_t p = FirstArgMax(bins, count);
    const int32_t peak = bins[p];
    if (peak <= 0) return -1;
    int32_t across;
    if (count == kCoarseDirections) {
        if (peak <= 2) return -1;
        across = bins[(p + 9) % count];
    } else {
        const int32_t w = kind == BCR_KIND_MATRIX ? 15 : 5;
        across = WindowMax(bins, count, p + 90 - w, p + 90 + w, nullptr);
    }
    return static_cast<double>(across) / peak;
}

double PeakRatio(const bcrCHistogram& hist, int32_t kind) {
    if (hist.LastBin() < 0) return -1;
    return PeakRatio(hist.Data(), hist.LastBin() + 1, kind);
}

namespace {

// Fills the tile histogram and the scratch angles from the pixel gradients.
int32_t MeasureDirections(bcrCTile& tile, const bcrLevelSettings& s,
                          const bcrDirectionTables& tables, bcrTileScratch& scratch,
                          int32_t* bins) {
    const bcrCGreyImage& img = *tile.image;
    const int32_t t = tile.size;
    const int32_t left = tile.column * t, top = tile.row * t;
    const int32_t x0 = std::max(1, left), x1 = std::min(left + t, img.Width() - 1);
    const int32_t y0 = std::max(1, top), y1 = std::min(top + t, img.Height() - 1);
    const int32_t lo = s.lo, hi = s.hi, minMagnitude = s.gradientThreshold / 2;
    if (x0 >= x1) return 0;
    // Per row: vertical 1-2-1 sums (for gx) and below - above differences (for
    // gy) over x0 - 1 .. x1, so that each pixel needs only three of each.
    int32_t sums[kMaxTile + 2], diffs[kMaxTile + 2];
    const int32_t span = x1 - x0 + 2;
    for (int32_t y = y0; y < y1; ++y) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const uint8_t* above = img.Row(y - 1) + x0 - 1;
        const uint8_t* row = img.Row(y) + x0 - 1;
        const uint8_t* below = img.Row(y + 1) + x0 - 1;
        for (int32_t i = 0; i < span; ++i) {
            sums[i] = above[i] + 2 * row[i] + below[i];
            diffs[i] = below[i] - above[i];
        }
        // Scratch column of sample i is x0 - 1 + i - left (>= 0 for i >= 1).
        uint8_t* out = scratch.angles.data() + static_cast<size_t>(y - top) * t;
        const int32_t shift = x0 - 1 - left;
        for (int32_t i = 1; i < span - 1; ++i) {
            const int32_t g = row[i];
            if (g < lo || g > hi) continue;
            const int32_t gx = (sums[i + 1] - sums[i - 1]) / 8;
            const int32_t gy = (diffs[i - 1] + 2 * diffs[i] + diffs[i + 1]) / 8;
            if (gx == 0 && gy == 0) continue;
            const int32_t u = gx < 0 ? -gx : gx, v = gy < 0 ? -gy : gy;
            if ((u > v ? u + v / 2 : v + u / 2) < minMagnitude) continue;
            // |gx|, |gy| <= (4 * 255) / 8 = 127: the direction comes from the tables.
            const int32_t table = (gx ^ gy) < 0 || gx == 0 || gy == 0
                                      ? bcrDirectionTables::kOtherSigns
                                      : bcrDirectionTables::kSameSign;
            const int32_t c = tables.ByGradient(table, u, v);
            ++bins[c];
            out[i + shift] = static_cast<uint8_t>(c);
        }
    }
    return 0;
}

// Matrix cross test: the histogram is rebuilt from the 8 x 8 cells whose
// coarse direction histogram shows a perpendicular second direction. Fewer
// than four such cells reject the tile (false). Only the directions present
// are visited, so a sparse tile costs little.
bool CrossTest(const bcrLevelSettings& s, const bcrTileScratch& scratch, int32_t t, int32_t* bins) {
    constexpr int32_t kMaxCell = kMaxTile;
    const int32_t cell = s.cellSize;
    if (cell <= 0 || cell > kMaxCell) return false;
    const int32_t cells = t / cell;
    int32_t passing = 0;
    std::fill(bins, bins + kDirections, 0);
    uint8_t present[kMaxCell * kMaxCell];
    for (int32_t cy = 0; cy < cells; ++cy) {
        for (int32_t cx = 0; cx < cells; ++cx) {
            int32_t coarse[kCoarseDirections] = {};
            int32_t count = 0;
            for (int32_t y = cy * cell; y < (cy + 1) * cell; ++y) {
                const uint8_t* a = scratch.angles.data() + static_cast<size_t>(y) * t;
                for (int32_t x = cx * cell; x < (cx + 1) * cell; ++x) {
                    const int32_t c = a[x];
                    if (c == kNoAngle) continue;
                    present[count++] = static_cast<uint8_t>(c);
                    int32_t b = (c + 5) / 10;
                    if (b == kCoarseDirections) b = 0;
                    ++coarse[b];
                }
            }
            if (PeakRatio(coarse, kCoarseDirections, s.kind) >= s.cellCrossRatio) {
                for (int32_t k = 0; k < count; ++k) ++bins[present[k]];
                ++passing;
            }
        }
    }
    return passing >= 4;
}

// The cells of the matrix cross test of a 40-pixel tile (5 x 5 cells of 8
// pixels), measured with the tile: per cell its coarse (10-degree) direction
// counts and the directions themselves, so that the cells that pass add
// their directions from there.
struct MappedTile {
    static constexpr int32_t kCell = 8;
    static constexpr int32_t kPerSide = 5;
    static constexpr int32_t kMaxCells = kPerSide * kPerSide;
    int32_t coarse[kMaxCells][kCoarseDirections];
    int32_t count[kMaxCells];
    uint8_t directions[kMaxCells][kCell * kCell];

    void Clear() {
        std::memset(coarse, 0, sizeof coarse);
        std::memset(count, 0, sizeof count);
    }
};

// PeakRatio(coarse, kCoarseDirections, kind) >= minRatio for a cell of
// `count` directions, without branching on the counts: the first largest
// count and the count 90 degrees from it.
bool CellCrosses(const int32_t* coarse, int32_t count, double minRatio) {
    // A cell of 2 directions or fewer has no peak above 2.
    if (count <= 2) return -1 >= minRatio;
    int32_t peak = coarse[0], at = 0;
    for (int32_t i = 1; i < kCoarseDirections; ++i) {
        const bool higher = coarse[i] > peak;
        peak = higher ? coarse[i] : peak;
        at = higher ? i : at;
    }
    if (peak <= 2) return -1 >= minRatio;
    const int32_t across = coarse[at < 9 ? at + 9 : at - 9];
    return static_cast<double>(across) / peak >= minRatio;
}

// Cross test over the cells' coarse counts (the same test as CrossTest on
// the tile's per-pixel directions): the directions of each passing cell are
// added into bins.
bool CrossTestCells(const bcrLevelSettings& s, const MappedTile& cells, int32_t* bins) {
    std::fill(bins, bins + kDirections, 0);
    int32_t passing = 0;
    bool passes[MappedTile::kMaxCells];
    for (int32_t k = 0; k < MappedTile::kMaxCells; ++k) {
        passes[k] = CellCrosses(cells.coarse[k], cells.count[k], s.cellCrossRatio);
        passing += passes[k];
    }
    if (passing < 4) return false;
    for (int32_t k = 0; k < MappedTile::kMaxCells; ++k) {
        if (!passes[k]) continue;
        const uint8_t* directions = cells.directions[k];
        for (int32_t i = 0; i < cells.count[k]; ++i) ++bins[directions[i]];
    }
    return true;
}

// Smallest grey range (brightest minus darkest pixel) that a tile holding
// part of a symbol shows on the level searched. Printed symbols differ from
// their paper by far more, even blurred on the coarser levels where their
// modules are still wide enough to be found there; the grain of blank paper
// and scanner noise stays below it once the pyramid has smoothed it.
constexpr int32_t kMinTileContrast = 20;

#if defined(__SSE2__)
// Largest of highs minus smallest of lows over the 16 bytes (0 when that is
// negative).
int32_t ByteRange(__m128i lows, __m128i highs) {
    uint8_t least = 0, largest = 0;
    bcrLaneRange(lows, highs, &least, &largest);
    return largest > least ? largest - least : 0;
}
#endif

// Grey range of the tile's rectangle within the level (0 outside). Once the
// range reaches kMinTileContrast the rest of the tile may be left unread:
// the range returned is then at least kMinTileContrast, not the whole
// tile's.
int32_t TileContrast(const bcrCTile& tile) {
    const bcrCGreyImage& image = *tile.image;
    const int32_t t = tile.size;
    const int32_t left = std::max(tile.column * t, 0), top = std::max(tile.row * t, 0);
    const int32_t x1 = std::min(tile.column * t + t, image.Width());
    const int32_t y1 = std::min(tile.row * t + t, image.Height());
    if (left >= x1 || top >= y1) return 0;
#if defined(__SSE2__)
    if (x1 - left >= 16) {
        __m128i lows = _mm_set1_epi8(static_cast<char>(-1)), highs = _mm_setzero_si128();
        auto scan = [&](int32_t from, int32_t to) {
            for (int32_t y = from; y < to; ++y) {
                const uint8_t* row = image.Row(y);
                int32_t x = left;
                for (; x + 16 <= x1; x += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                    lows = _mm_min_epu8(lows, v);
                    highs = _mm_max_epu8(highs, v);
                }
                if (x < x1) {
                    // The last pixels by one load that ends at x1 (a pixel
                    // seen twice changes neither extreme).
                    const __m128i v =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x1 - 16));
                    lows = _mm_min_epu8(lows, v);
                    highs = _mm_max_epu8(highs, v);
                }
            }
        };
        // A tile with ink on paper usually shows its contrast in its first
        // rows.
        const int32_t first = std::min(y1, top + 16);
        scan(top, first);
        const int32_t range = ByteRange(lows, highs);
        if (range >= kMinTileContrast || first == y1) return range;
        scan(first, y1);
        return ByteRange(lows, highs);
    }
#endif
    uint8_t darkest = 255, brightest = 0;
    for (int32_t y = top; y < y1; ++y) {
        const uint8_t* row = image.Row(y);
        for (int32_t x = left; x < x1; ++x) {
            darkest = std::min(darkest, row[x]);
            brightest = std::max(brightest, row[x]);
        }
    }
    return brightest >= darkest ? brightest - darkest : 0;
}

// Grey counts (256) of x0 <= x < x1, y0 <= y < y1 with the bounds of
// bcrCGreyImage::GreyHistogram, without its per-row overhead (a tile is at
// most 40 rows). Returns the number of pixels counted.
int32_t TileGreyCounts(const bcrCGreyImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       int32_t* greys) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.Width() - 1);
    y1 = std::min(y1, image.Height() - 1);
    // Two interleaved tables keep runs of equal greys from stalling on one
    // counter.
    int32_t counts[2][256] = {};
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* row = image.Row(y);
        int32_t x = x0;
        for (; x + 2 <= x1; x += 2) {
            ++counts[0][row[x]];
            ++counts[1][row[x + 1]];
        }
        if (x < x1) ++counts[0][row[x]];
    }
    for (int32_t i = 0; i < 256; ++i) greys[i] = counts[0][i] + counts[1][i];
    return x0 < x1 && y0 < y1 ? (x1 - x0) * (y1 - y0) : 0;
}

// Resets the tile's results and readies its histogram. 0, or -2.
int32_t StartTile(bcrCTile& tile) {
    tile.strength = 0;
    tile.peakWeight = 0;
    tile.angle = 0;
    tile.balance = 0;
    if (tile.histogram.LastBin() != kDirections - 1)
        return tile.histogram.Resize(kDirections - 1, 0);
    tile.histogram.Fill(0);
    return 0;
}

// The tile's pixels below its own Otsu threshold (dark) and at or above it
// (light), over the rectangle of bcrCGreyImage::GreyHistogram. False when the
// tile holds no pixels.
bool OwnSplit(const bcrCTile& tile, int64_t* dark, int64_t* light) {
    const int32_t t = tile.size, left = tile.column * t, top = tile.row * t;
    int32_t greys[256];
    const int32_t counted = TileGreyCounts(*tile.image, left, top, left + t, top + t, greys);
    if (counted == 0) return false;
    const int32_t split = OtsuThresholdOf(greys, 256, nullptr, nullptr);
    int64_t below = 0;
    for (int32_t g = 0; g < split; ++g) below += greys[g];
    *dark = below;
    *light = counted - below;
    return true;
}

// The tile's dark and light pixel counts at its own split, counted while the
// tile's pixels were at hand (split -1: not counted).
struct SplitCounts {
    int32_t split = -1;
    int64_t dark = 0, light = 0;
};

// Everything after the direction measurement: cross test, smoothing, angle,
// peak weight, balance and strength, from the raw direction counts in bins
// and the per-pixel directions in scratch.angles (or the gathered cells);
// the linear kind's balance from counted (when counted at the level
// threshold).
int32_t FinishTile(bcrCTile& tile, const bcrLevelSettings& s, bcrTileScratch& scratch,
                   int32_t* bins, const MappedTile* cells, const SplitCounts& counted) {
    const int32_t t = tile.size;
    bool any = false;
    for (int32_t i = 0; i < kDirections && !any; ++i) any = bins[i] != 0;
    if (!any) return 1;
    if (s.kind == BCR_KIND_MATRIX && t == 40) {
        const bool crossed =
            cells ? CrossTestCells(s, *cells, bins) : CrossTest(s, scratch, t, bins);
        if (!crossed) return 1;
    }
    // Smoothed twice with the circular 15-bin sum.
    SmoothTwice15(bins, tile.histogram.Data());
    const int32_t* h = tile.histogram.Data();
    // The peak and the strongest count across it (PeakRatio).
    const int32_t p = FirstArgMax(h, kDirections);
    const int32_t peak = h[p];
    const int32_t reach = s.kind == BCR_KIND_MATRIX ? 15 : 5;
    int32_t c = 0;
    const int32_t across = WindowMax(h, kDirections, p + 90 - reach, p + 90 + reach, &c);
    const double ratio = peak > 0 ? static_cast<double>(across) / peak : -1;
    if (s.kind == BCR_KIND_LINEAR) {
        if (ratio > 0.5) return 0;
        tile.angle = p;
        tile.peakWeight = std::abs(peak - across);
    } else {
        if (ratio <= 0.3) return 0;
        int32_t angle = p < c ? p + (c - p - 90) / 4 : p - (p - c - 90) / 4;
        if (angle < 0) angle += 180;
        if (angle >= 180) angle -= 180;
        tile.angle = angle;
        tile.peakWeight = 2 * across <= peak ? across : peak;
    }
    // Balance of dark and light pixels over the tile (the rectangle of the
    // image's GreyHistogram: right and bottom ends at most width - 1 and
    // height - 1), split at the tile's own Otsu threshold: what is ink is
    // judged by the greys near the symbol, never by the whole level's (which
    // a faint symbol beside bold print, or a white frame around grey paper,
    // moves away from the symbol's own ink and paper). Counted while the
    // tile's pixels were at hand when the caller did.
    int64_t dark = 0, light = 0;
    if (counted.split >= 0) {
        dark = counted.dark;
        light = counted.light;
    } else if (!OwnSplit(tile, &dark, &light)) {
        return 1;
    }
    if (dark + light == 0) return 1;
    double balance = 1.0 - static_cast<double>(std::llabs(dark - light)) / (dark + light);
    if (balance > 0.7) balance = 1;
    tile.balance = balance;
    tile.strength = static_cast<int32_t>(tile.peakWeight * balance);
    return 0;
}

// ---- Direction map of a whole level.

// Direction of one pixel from its 3 x 3 neighbourhood (rows above, at and
// below, centred on index x), or 255 when it gives none.
uint8_t PixelDirection(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t x,
                       int32_t lo, int32_t hi, int32_t minMagnitude,
                       const bcrDirectionTables& tables) {
    const int32_t g = row[x];
    if (g < lo || g > hi) return kNoAngle;
    const int32_t gx = (above[x + 1] + 2 * row[x + 1] + below[x + 1] - above[x - 1] -
                        2 * row[x - 1] - below[x - 1]) /
                       8;
    const int32_t gy =
        (below[x - 1] + 2 * below[x] + below[x + 1] - above[x - 1] - 2 * above[x] - above[x + 1]) /
        8;
    if (gx == 0 && gy == 0) return kNoAngle;
    const int32_t u = gx < 0 ? -gx : gx, v = gy < 0 ? -gy : gy;
    if ((u > v ? u + v / 2 : v + u / 2) < minMagnitude) return kNoAngle;
    const int32_t table = (gx ^ gy) < 0 || gx == 0 || gy == 0 ? bcrDirectionTables::kOtherSigns
                                                              : bcrDirectionTables::kSameSign;
    return tables.ByGradient(table, u, v);
}

// Coarse (10-degree) bin of each direction: (c + 5) / 10, 180 wrapping to 0.
struct CoarseBins {
    uint8_t of[256];
    constexpr CoarseBins() : of() {
        for (int32_t c = 0; c < 256; ++c) {
            const int32_t b = (c + 5) / 10;
            of[c] = static_cast<uint8_t>(b == kCoarseDirections ? 0 : b);
        }
    }
};
constexpr CoarseBins kCoarseBins{};

// The directions of the tables by a 16-bit key that vector code makes
// cheaply: the low 14 bits index q(s, l) = atan(s / l) in degrees as
// Direction rounds it (0 <= s <= l <= 127, l > 0) at l * (l + 1) / 2 + s,
// bit 14 is set when |gy| < |gx| and bit 15 when gx and gy have the same
// sign. The direction is then q or 90 - q (signs differ, or one of them is
// 0), 180 - q (180 taken as 0) or 90 + q (same signs). Only the keys of
// these 4 x 8256 entries are ever looked up.
struct QuarterTurn {
    static constexpr int32_t kEntries = 128 * 129 / 2;
    uint8_t direction[1 << 16];
    QuarterTurn() {
        const bcrDirectionTables& tables = SharedDirectionTables();
        uint8_t q[kEntries] = {};
        for (int32_t l = 1; l < 128; ++l)
            for (int32_t s = 0; s <= l; ++s)
                q[l * (l + 1) / 2 + s] =
                    static_cast<uint8_t>(tables.atanDeg[(s * tables.recip[l] + 4096) >> 13]);
        static constexpr int32_t kBase[4] = {0, 90, 180, 90}, kNegate[4] = {0, -1, -1, 0};
        for (uint32_t key = 0; key < (1u << 16); ++key) {
            const int32_t form = static_cast<int32_t>(key >> 14);
            const uint32_t index = key & 0x3FFF;
            const int32_t angle = index < kEntries ? q[index] : 0;
            const int32_t c = kBase[form] + ((angle ^ kNegate[form]) - kNegate[form]);
            direction[key] = static_cast<uint8_t>(c == 180 ? 0 : c);
        }
    }
    int32_t Direction(uint32_t key) const { return direction[key]; }
};

const QuarterTurn& SharedQuarterTurn() {
    static const QuarterTurn table;
    return table;
}

// What the measurement of a tile needs of its level.
struct MeasureWindow {
    int32_t lo, hi, minMagnitude;
};

#if defined(__SSE2__)
// The grey-window test of pixels at .. at + 7 of a row: bit k set when
// pixel at + k lies in the window.
inline uint32_t InsideBits(const uint8_t* row, int32_t at, __m128i lo8, __m128i hi8) {
    const __m128i centre = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + at));
    const __m128i inside = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(centre, lo8), centre),
                                         _mm_cmpeq_epi8(_mm_min_epu8(centre, hi8), centre));
    return static_cast<uint32_t>(_mm_movemask_epi8(inside)) & 0xFFu;
}

// Pixels at .. at + 7 of a row (1 <= at, at + 9 <= width) whose window bits
// are in `inside`: keys[k] gets the key of pixel at + k for
// QuarterTurn::Direction; returns the bits of the pixels that give a
// direction.
inline uint32_t EightKeys(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                          int32_t at, uint32_t inside, __m128i minV, uint16_t* keys) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [zero](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    const __m128i al = load(above + at - 1), ac = load(above + at), ar = load(above + at + 1);
    const __m128i rl = load(row + at - 1), rr = load(row + at + 1);
    const __m128i bl = load(below + at - 1), bc = load(below + at), br = load(below + at + 1);
    const __m128i sumLeft = _mm_add_epi16(_mm_add_epi16(al, bl), _mm_add_epi16(rl, rl));
    const __m128i sumRight = _mm_add_epi16(_mm_add_epi16(ar, br), _mm_add_epi16(rr, rr));
    const __m128i sumBelow = _mm_add_epi16(_mm_add_epi16(bl, br), _mm_add_epi16(bc, bc));
    const __m128i sumAbove = _mm_add_epi16(_mm_add_epi16(al, ar), _mm_add_epi16(ac, ac));
    // gx and gy are the Sobel sums divided by 8 toward zero: |gx| is the
    // sum's magnitude shifted by 3, and gx is 0 or has the sum's sign.
    const __m128i sobelX = _mm_sub_epi16(sumRight, sumLeft);
    const __m128i sobelY = _mm_sub_epi16(sumBelow, sumAbove);
    const __m128i u = _mm_srli_epi16(Abs16(sobelX), 3), v = _mm_srli_epi16(Abs16(sobelY), 3);
    const __m128i small = _mm_min_epi16(u, v), large = _mm_max_epi16(u, v);
    const __m128i magnitude = _mm_add_epi16(large, _mm_srli_epi16(small, 1));
    // A pixel with gx = gy = 0 has magnitude 0 and is never used.
    const uint32_t strong = static_cast<uint32_t>(_mm_movemask_epi8(
                                _mm_packs_epi16(_mm_cmpgt_epi16(magnitude, minV), zero))) &
                            inside;
    // Same signs: both non-zero and the sums' signs agree.
    const __m128i sameSign =
        _mm_and_si128(_mm_cmpgt_epi16(small, zero),
                      _mm_cmpgt_epi16(_mm_xor_si128(sobelX, sobelY), _mm_set1_epi16(-1)));
    const __m128i index = _mm_add_epi16(
        _mm_srli_epi16(_mm_mullo_epi16(large, _mm_add_epi16(large, _mm_set1_epi16(1))), 1), small);
    const __m128i flags =
        _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(u, v), _mm_set1_epi16(0x4000)),
                     _mm_and_si128(sameSign, _mm_set1_epi16(static_cast<int16_t>(0x8000))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keys), _mm_or_si128(index, flags));
    return strong;
}
#endif

// Measures the directions of the tile's pixels (x from max(1, left) to
// min(left + T, W - 1), y likewise, as AnalyseTile does) and counts them
// into bins (kDirections counts) and, when cells is given (a 40-pixel
// tile), into its cells. Returns the number counted.
int32_t MeasureTile(const bcrCTile& tile, const MeasureWindow& window,
                    const bcrDirectionTables& tables, int32_t* bins, MappedTile* cells) {
    const bcrCGreyImage& level = *tile.image;
    const int32_t t = tile.size, w = level.Width(), h = level.Height();
    const int32_t left = tile.column * t, top = tile.row * t;
    const int32_t x0 = std::max(1, left), x1 = std::min(left + t, w - 1);
    const int32_t y0 = std::max(1, top), y1 = std::min(top + t, h - 1);
    std::fill(bins, bins + kDirections, 0);
    if (cells) cells->Clear();
    if (x0 >= x1 || window.lo > window.hi || window.hi < 0 || window.lo > 255) return 0;
    const QuarterTurn& table = SharedQuarterTurn();
    // The row in pieces of 8 pixels from the tile's left edge, each one cell
    // of the cross test: pixels from[p] .. to[p] - 1.
    constexpr int32_t kMaxPieces = kMaxTile / MappedTile::kCell;
    int32_t from[kMaxPieces], to[kMaxPieces];
    int32_t pieces = 0;
    for (; pieces * MappedTile::kCell < t; ++pieces) {
        const int32_t pieceLeft = left + pieces * MappedTile::kCell;
        from[pieces] = std::max(x0, pieceLeft);
        to[pieces] =
            std::max(from[pieces], std::min({x1, pieceLeft + MappedTile::kCell, left + t}));
    }
    auto count = [&](int32_t cell, int32_t c) {
        ++bins[c];
        if (!cells) return;
        ++cells->coarse[cell][kCoarseBins.of[c]];
        cells->directions[cell][cells->count[cell]++] = static_cast<uint8_t>(c);
    };
#if defined(__SSE2__)
    if (w >= 10) {
        // Each piece by one group of eight that covers it and stays inside
        // the level's columns 0 .. w - 1; the rows are tested for pixels
        // in the grey window first, so that a row of paper costs a few
        // instructions, and the pixels that give a direction are visited
        // a row at a time.
        int32_t at[kMaxPieces];
        uint32_t lanes[kMaxPieces];
        for (int32_t p = 0; p < pieces; ++p) {
            at[p] = std::max(1, to[p] - 8);
            lanes[p] = ((1u << (to[p] - at[p])) - 1) & ~((1u << (from[p] - at[p])) - 1);
        }
        const __m128i lo8 = _mm_set1_epi8(static_cast<char>(window.lo));
        const __m128i hi8 = _mm_set1_epi8(static_cast<char>(window.hi));
        const __m128i minV =
            _mm_set1_epi16(static_cast<int16_t>(std::max(window.minMagnitude, 1) - 1));
        alignas(16) uint16_t keys[kMaxPieces * 8];
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* above = level.Row(y - 1);
            const uint8_t* row = level.Row(y);
            const uint8_t* below = level.Row(y + 1);
            uint32_t inside[kMaxPieces];
            uint32_t withInside = 0;  // bit p: piece p has a pixel in the window
            for (int32_t p = 0; p < pieces; ++p) {
                inside[p] = InsideBits(row, at[p], lo8, hi8) & lanes[p];
                withInside |= static_cast<uint32_t>(inside[p] != 0) << p;
            }
            if (withInside == 0) continue;
            uint64_t used = 0;
            for (; withInside != 0; withInside &= withInside - 1) {
                const int32_t p = __builtin_ctz(withInside);
                used |= static_cast<uint64_t>(
                            EightKeys(above, row, below, at[p], inside[p], minV, keys + 8 * p))
                        << (8 * p);
            }
            const int32_t cellRow = (y - top) / MappedTile::kCell * MappedTile::kPerSide;
            for (; used != 0; used &= used - 1) {
                const int32_t k = __builtin_ctzll(used);
                count(cellRow + (k >> 3), table.Direction(keys[k]));
            }
        }
        int32_t total = 0;
        for (int32_t c = 0; c < kDirections; ++c) total += bins[c];
        return total;
    }
#endif
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* above = level.Row(y - 1);
        const uint8_t* row = level.Row(y);
        const uint8_t* below = level.Row(y + 1);
        const int32_t cellRow = (y - top) / MappedTile::kCell * MappedTile::kPerSide;
        for (int32_t p = 0; p < pieces; ++p) {
            for (int32_t x = from[p]; x < to[p]; ++x) {
                const uint8_t c = PixelDirection(above, row, below, x, window.lo, window.hi,
                                                 window.minMagnitude, tables);
                if (c != kNoAngle) count(cellRow + p, c);
            }
        }
    }
    int32_t total = 0;
    for (int32_t c = 0; c < kDirections; ++c) total += bins[c];
    return total;
}

// Fingerprint of the level's pixels (row contents only, not the padding).
uint64_t Fingerprint(const bcrCGreyImage& level) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    const int32_t w = level.Width();
    uint64_t tails = 1;
#if defined(__SSE2__)
    // 32 bytes a and b at a time into four 64-bit sums: each 8-byte word,
    // keyed as d = word ^ key (the keys move on from block to block, so that
    // a block's place counts), adds lo32(d) * hi32(d), and each word of the
    // other half is added as it is, its 32-bit halves swapped.
    __m128i key0 = _mm_set_epi64x(0x1F83D9ABFB41BD6Bll, 0x5BE0CD19137E2179ll);
    __m128i key1 = _mm_set_epi64x(0x510E527FADE682D1ll, 0x3C6EF372FE94F82Bll);
    const __m128i step = _mm_set1_epi64x(0x2545F4914F6CDD1Dll);
    __m128i sum0 = _mm_setzero_si128(), sum1 = _mm_setzero_si128();
    for (int32_t y = 0; y < level.Height(); ++y) {
        const uint8_t* row = level.Row(y);
        int32_t x = 0;
        for (; x + 32 <= w; x += 32) {
            key0 = _mm_add_epi64(key0, step);
            key1 = _mm_add_epi64(key1, step);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 16));
            const __m128i da = _mm_xor_si128(a, key0), db = _mm_xor_si128(b, key1);
            sum0 = _mm_add_epi64(sum0, _mm_add_epi64(_mm_mul_epu32(da, _mm_srli_epi64(da, 32)),
                                                     _mm_shuffle_epi32(b, 0x4E)));
            sum1 = _mm_add_epi64(sum1, _mm_add_epi64(_mm_mul_epu32(db, _mm_srli_epi64(db, 32)),
                                                     _mm_shuffle_epi32(a, 0x4E)));
        }
        if (x + 16 <= w) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i da = _mm_xor_si128(a, key1);
            sum1 = _mm_add_epi64(sum1, _mm_add_epi64(_mm_mul_epu32(da, _mm_srli_epi64(da, 32)),
                                                     _mm_shuffle_epi32(a, 0x4E)));
            x += 16;
        }
        uint64_t tail = static_cast<uint64_t>(y) + 1;
        for (; x < w; ++x) tail = (tail ^ row[x]) * kMultiplier;
        tails = (tails ^ tail) * kMultiplier;
        // The row's place counts too.
        sum0 = _mm_add_epi64(sum0, _mm_set1_epi64x(static_cast<long long>(tails)));
    }
    alignas(16) uint64_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum0);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 2), sum1);
#else
    uint64_t lanes[4] = {1, 2, 3, 4};
    for (int32_t y = 0; y < level.Height(); ++y) {
        const uint8_t* row = level.Row(y);
        int32_t x = 0;
        for (; x + 32 <= w; x += 32) {
            for (int k = 0; k < 4; ++k) {
                uint64_t word;
                std::memcpy(&word, row + x + 8 * k, sizeof word);
                lanes[k] = (lanes[k] ^ word) * kMultiplier;
                lanes[k] ^= lanes[k] >> 29;
            }
        }
        uint64_t tail = static_cast<uint64_t>(y) + 1;
        for (; x < w; ++x) tail = (tail ^ row[x]) * kMultiplier;
        tails = (tails ^ tail) * kMultiplier;
    }
#endif
    uint64_t hash = tails;
    for (uint64_t lane : lanes) {
        hash = (hash ^ lane) * kMultiplier;
        hash ^= hash >> 29;
    }
    return hash ^ static_cast<uint64_t>(w) << 32 ^ static_cast<uint64_t>(level.Height());
}

// What is kept of a tile of the mapped level, 16 bits each (a tile has at
// most 40 x 40 pixels): kDirections direction counts, a state, and the grey
// split with the tile's dark and light counts at it (the level threshold,
// counted while the first kind had the tile's pixels at hand).
constexpr int32_t kKeptState = kDirections, kKeptSplit = kDirections + 1;
constexpr int32_t kKeptDark = kDirections + 2, kKeptLight = kDirections + 3;
constexpr uint16_t kNotMeasured = 0, kMeasured = 1, kNoDirections = 2;
constexpr size_t kKeptStride = kDirections + 4;

// The kept values of a tile of the mapped level, or null when they cannot
// be kept (memory). The store is sized for the tile's grid on first use and
// cleared when the tile size changes.
uint16_t* KeptTileBins(const bcrCTile& tile, bcrDirectionMap& map) {
    constexpr size_t kStride = kKeptStride;
    const int32_t t = tile.size;
    const int32_t columns = map.width / t + 1, rows = map.height / t + 1;
    if (tile.column < 0 || tile.row < 0 || tile.column >= columns || tile.row >= rows)
        return nullptr;
    if (map.tileSize != t || map.tileColumns != columns) {
        // Only the states need clearing: a tile's counts are written before
        // its state says they are there.
        const size_t tiles = static_cast<size_t>(columns) * rows;
        if (map.tileBinsCapacity < tiles * kStride) {
            map.tileBins.reset(new (std::nothrow) uint16_t[tiles * kStride]);
            map.tileBinsCapacity = map.tileBins ? tiles * kStride : 0;
            if (!map.tileBins) {
                map.tileSize = 0;
                return nullptr;
            }
        }
        for (size_t k = 0; k < tiles; ++k) map.tileBins[k * kStride + kKeptState] = kNotMeasured;
        map.tileSize = t;
        map.tileColumns = columns;
    }
    const size_t index = static_cast<size_t>(tile.row) * columns + tile.column;
    return map.tileBins.get() + index * kStride;
}

}  // namespace

uint64_t LevelFingerprint(const bcrCGreyImage& level) { return Fingerprint(level); }

int32_t ComputeLevelStatistics(const bcrCGreyImage& level, bcrLevelSettings& s,
                               bcrTileScratch& scratch) {
    if (level.IsEmpty()) return BCR_ERR_INVALID_ARG;
    return ComputeLevelStatistics(level, s, scratch, Fingerprint(level));
}

int32_t ComputeLevelStatistics(const bcrCGreyImage& level, bcrLevelSettings& s,
                               bcrTileScratch& scratch, uint64_t fingerprint) {
    if (level.IsEmpty()) return BCR_ERR_INVALID_ARG;
    bcrKeptStatistics& kept = scratch.statistics;
    if (kept.valid && kept.pixels == level.Pixels() && kept.width == level.Width() &&
        kept.height == level.Height() && kept.stride == level.Stride() &&
        kept.fingerprint == fingerprint) {
        s.lo = kept.lo;
        s.hi = kept.hi;
        s.threshold = kept.threshold;
        s.gradientThreshold = kept.gradientThreshold;
        return 0;
    }
    kept.valid = false;
    const int32_t status = ComputeLevelStatistics(level, s);
    if (status != 0) return status;
    kept = {level.Pixels(), level.Width(), level.Height(), level.Stride(),      fingerprint,
            s.lo,           s.hi,          s.threshold,    s.gradientThreshold, true};
    return 0;
}

int32_t MapDirections(const bcrCGreyImage& level, const bcrLevelSettings& s,
                      const bcrDirectionTables& tables, bcrTileScratch& scratch) {
    if (level.IsEmpty()) return BCR_ERR_INVALID_ARG;
    return MapDirections(level, s, tables, scratch, Fingerprint(level));
}

int32_t MapDirections(const bcrCGreyImage& level, const bcrLevelSettings& s,
                      const bcrDirectionTables& tables, bcrTileScratch& scratch,
                      uint64_t fingerprint) {
    bcrDirectionMap& map = scratch.map;
    const int32_t w = level.Width(), h = level.Height();
    const int32_t minMagnitude = s.gradientThreshold / 2;
    if (level.IsEmpty()) return BCR_ERR_INVALID_ARG;
    if (map.valid && map.pixels == level.Pixels() && map.width == w && map.height == h &&
        map.stride == level.Stride() && map.lo == s.lo && map.hi == s.hi &&
        map.minMagnitude == minMagnitude && map.fingerprint == fingerprint)
        return 0;
    map.valid = false;
    map.tileSize = 0;
    (void)tables;  // tiles are measured when first analysed (MeasureTile)
    map.pixels = level.Pixels();
    map.width = w;
    map.height = h;
    map.stride = level.Stride();
    map.lo = s.lo;
    map.hi = s.hi;
    map.minMagnitude = minMagnitude;
    map.fingerprint = fingerprint;
    map.valid = true;
    return 0;
}

int32_t AnalyseTile(bcrCTile& tile, const bcrLevelSettings& s, const bcrDirectionTables& tables,
                    bcrTileScratch& scratch) {
    const int32_t t = tile.size;
    tile.strength = 0;
    tile.peakWeight = 0;
    tile.angle = 0;
    tile.balance = 0;
    if (!tile.image || t <= 0) return 1;
    if (t > kMaxTile) return BCR_ERR_INVALID_ARG;
    if (TileContrast(tile) < kMinTileContrast) return 1;
    int32_t status = StartTile(tile);
    if (status != 0) return status;
    const size_t cells = static_cast<size_t>(t) * t;
    if (scratch.angles.size() < cells) scratch.angles.resize(cells);
    std::fill(scratch.angles.begin(), scratch.angles.begin() + cells, kNoAngle);
    int32_t bins[kDirections] = {};
    status = MeasureDirections(tile, s, tables, scratch, bins);
    if (status != 0) return status;
    return FinishTile(tile, s, scratch, bins, nullptr, SplitCounts{});
}

int32_t AnalyseMappedTile(bcrCTile& tile, const bcrLevelSettings& s,
                          const bcrDirectionTables& tables, bcrTileScratch& scratch) {
    const int32_t t = tile.size;
    bcrDirectionMap& map = scratch.map;
    tile.strength = 0;
    tile.peakWeight = 0;
    tile.angle = 0;
    tile.balance = 0;
    if (!tile.image || t <= 0) return 1;
    if (t > kMaxTile) return BCR_ERR_INVALID_ARG;
    const bool fits = map.valid && map.pixels == tile.image->Pixels() &&
                      map.width == tile.image->Width() && map.height == tile.image->Height() &&
                      map.stride == tile.image->Stride() && map.lo == s.lo && map.hi == s.hi &&
                      map.minMagnitude == s.gradientThreshold / 2;
    if (!fits) return AnalyseTile(tile, s, tables, scratch);
    // The cells of the cross test hold at most 64 directions each.
    const bool cross = s.kind == BCR_KIND_MATRIX && t == 40 && s.cellSize == 8;
    if (s.kind == BCR_KIND_MATRIX && t == 40 && !cross)
        return AnalyseTile(tile, s, tables, scratch);
    // The first kind to see a tile tests its contrast, measures its
    // directions and keeps their counts for the other kind; a tile of too
    // little contrast or without directions is rejected before any
    // histogram work.
    uint16_t* kept = KeptTileBins(tile, map);
    if (!kept) return AnalyseTile(tile, s, tables, scratch);
    uint16_t& state = kept[kKeptState];
    if (state == kNoDirections) return 1;
    int32_t bins[kDirections];
    MappedTile cells;
    const MeasureWindow window{std::max(s.lo, 0), std::min(s.hi, 255), s.gradientThreshold / 2};
    if (state == kNotMeasured) {
        if (TileContrast(tile) < kMinTileContrast) {
            state = kNoDirections;
            return 1;
        }
        const int32_t count = MeasureTile(tile, window, tables, bins, cross ? &cells : nullptr);
        std::copy(bins, bins + kDirections, kept);
        state = count == 0 ? kNoDirections : kMeasured;
        if (count == 0) return 1;
        // The balance splits at the tile's own threshold, which both kinds
        // share: counted now, while the tile's pixels are in the cache.
        int64_t dark = 0, light = 0;
        const bool any = OwnSplit(tile, &dark, &light);
        kept[kKeptSplit] = any ? 1 : 0;
        kept[kKeptDark] = static_cast<uint16_t>(dark);
        kept[kKeptLight] = static_cast<uint16_t>(light);
    } else if (cross) {
        // The cells are measured again (the counts come out as kept).
        MeasureTile(tile, window, tables, bins, &cells);
    } else {
        std::copy(kept, kept + kDirections, bins);
    }
    const int32_t status = StartTile(tile);
    if (status != 0) return status;
    SplitCounts counted;
    if (kept[kKeptSplit] == 0) return 1;  // a tile without pixels
    counted.split = 0;
    counted.dark = kept[kKeptDark];
    counted.light = kept[kKeptLight];
    return FinishTile(tile, s, scratch, bins, cross ? &cells : nullptr, counted);
}
