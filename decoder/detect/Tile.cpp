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

// Each bin becomes the sum of the 15 bins centred on it (wrapping), as
// bcrCHistogram::SmoothCircular(15) does, without allocating.
void SmoothCircular15(int32_t* bins) {
    constexpr int32_t kHalf = 7;
    int32_t src[kDirections + 2 * kHalf + 1];
    std::copy(bins + kDirections - kHalf, bins + kDirections, src);
    std::copy(bins, bins + kDirections, src + kHalf);
    std::copy(bins, bins + kHalf + 1, src + kHalf + kDirections);
    // src[k] holds bin k - 7 (wrapped); bin i sums src[i .. i + 14].
    int32_t sum = 0;
    for (int32_t k = 0; k < 2 * kHalf + 1; ++k) sum += src[k];
    for (int32_t i = 0; i < kDirections; ++i) {
        bins[i] = sum;
        sum += src[i + 2 * kHalf + 1] - src[i];
    }
}

#if defined(__SSE2__)
inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

#endif

int32_t FirstArgMax(const int32_t* bins, int32_t n) {
    int32_t p = 0;
    for (int32_t i = 1; i < n; ++i)
        if (bins[i] > bins[p]) p = i;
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
            const __m128i left = load(row + x - 1), centre = load(row + x),
                          right = load(row + x + 1);
            const __m128i up = load(above + x), down = load(below + x);
            const __m128i gx = Abs16(_mm_sub_epi16(right, left));
            const __m128i gy = Abs16(_mm_sub_epi16(up, down));
            const __m128i m =
                _mm_add_epi16(_mm_max_epi16(gx, gy), _mm_srli_epi16(_mm_min_epi16(gx, gy), 1));
            const __m128i inWindow =
                _mm_and_si128(_mm_cmpgt_epi16(centre, loV), _mm_cmpgt_epi16(hiV, centre));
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

// The cells of the matrix cross test of one tile of the level's map: per
// cell its coarse (10-degree) direction counts, and where the tile's
// directions lie in the map, so that the cells that pass add their
// directions from there.
struct MappedTile {
    static constexpr int32_t kCell = 8;
    static constexpr int32_t kMaxCells = 25;  // 5 x 5 cells of 8 pixels in a 40-pixel tile
    int32_t cellsPerSide = 0;
    int32_t coarse[kMaxCells][kCoarseDirections];
    const uint8_t* map = nullptr;  // the map's first row
    int32_t mapWidth = 0;
    int32_t left = 0, top = 0;  // the tile's corner
    int32_t x0 = 0, x1 = 0;     // the measured pixels x0 <= x < x1,
    int32_t y0 = 0, y1 = 0;     // y0 <= y < y1
};

// Cross test over the cells' coarse counts (the same test as CrossTest on
// the tile's per-pixel directions): the directions of each passing cell are
// read back from the map into bins.
bool CrossTestCells(const bcrLevelSettings& s, const MappedTile& cells, int32_t* bins) {
    std::fill(bins, bins + kDirections, 0);
    int32_t passing = 0;
    const int32_t side = cells.cellsPerSide, cell = MappedTile::kCell;
    for (int32_t k = 0; k < side * side; ++k) {
        if (PeakRatio(cells.coarse[k], kCoarseDirections, s.kind) < s.cellCrossRatio) continue;
        ++passing;
        const int32_t cellLeft = cells.left + k % side * cell,
                      cellTop = cells.top + k / side * cell;
        const int32_t xa = std::max(cellLeft, cells.x0), xb = std::min(cellLeft + cell, cells.x1);
        const int32_t ya = std::max(cellTop, cells.y0), yb = std::min(cellTop + cell, cells.y1);
        for (int32_t y = ya; y < yb; ++y) {
            const uint8_t* src = cells.map + static_cast<size_t>(y) * cells.mapWidth;
#if defined(__SSE2__)
            if (xb - xa == cell) {
                // The whole cell row by one load: only the bytes with a
                // direction are visited.
                const __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + xa));
                const __m128i none = _mm_set1_epi8(static_cast<char>(kNoAngle));
                uint32_t used =
                    static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(row, none))) ^ 0xFFu;
                used &= 0xFFu;
                for (; used != 0; used &= used - 1) ++bins[src[xa + __builtin_ctz(used)]];
                continue;
            }
#endif
            for (int32_t x = xa; x < xb; ++x)
                if (src[x] != kNoAngle) ++bins[src[x]];
        }
    }
    return passing >= 4;
}

// Smallest grey range (brightest minus darkest pixel) that a tile holding
// part of a symbol shows on the level searched. Printed symbols differ from
// their paper by far more, even blurred on the coarser levels where their
// modules are still wide enough to be found there; the grain of blank paper
// and scanner noise stays below it once the pyramid has smoothed it.
constexpr int32_t kMinTileContrast = 20;

// Grey range of the tile's rectangle within the level (0 outside).
int32_t TileContrast(const bcrCTile& tile) {
    const bcrCGreyImage& image = *tile.image;
    const int32_t t = tile.size;
    const int32_t left = std::max(tile.column * t, 0), top = std::max(tile.row * t, 0);
    const int32_t x1 = std::min(tile.column * t + t, image.Width());
    const int32_t y1 = std::min(tile.row * t + t, image.Height());
    if (left >= x1 || top >= y1) return 0;
    uint8_t darkest = 255, brightest = 0;
#if defined(__SSE2__)
    __m128i lows = _mm_set1_epi8(static_cast<char>(-1)), highs = _mm_setzero_si128();
#endif
    for (int32_t y = top; y < y1; ++y) {
        const uint8_t* row = image.Row(y);
        int32_t x = left;
#if defined(__SSE2__)
        for (; x + 16 <= x1; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            lows = _mm_min_epu8(lows, v);
            highs = _mm_max_epu8(highs, v);
        }
        if (x < x1 && x1 - left >= 16) {
            // The last pixels by one load that ends at x1 (a pixel seen twice
            // changes neither extreme).
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x1 - 16));
            lows = _mm_min_epu8(lows, v);
            highs = _mm_max_epu8(highs, v);
            x = x1;
        }
#endif
        for (; x < x1; ++x) {
            darkest = std::min(darkest, row[x]);
            brightest = std::max(brightest, row[x]);
        }
    }
#if defined(__SSE2__)
    alignas(16) uint8_t l[16], hgh[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lows);
    _mm_store_si128(reinterpret_cast<__m128i*>(hgh), highs);
    for (int k = 0; k < 16; ++k) {
        darkest = std::min(darkest, l[k]);
        brightest = std::max(brightest, hgh[k]);
    }
#endif
    return brightest >= darkest ? brightest - darkest : 0;
}

// Pixels below split (dark) and at or above it (light) over x0 <= x < x1,
// y0 <= y < y1, with x0, y0 raised to 0 and x1, y1 lowered to at most
// width - 1 and height - 1 (the bounds of bcrCGreyImage::GreyHistogram).
void CountSplit(const bcrCGreyImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int32_t split, int64_t* dark, int64_t* light) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.Width() - 1);
    y1 = std::min(y1, image.Height() - 1);
    *dark = *light = 0;
    if (x0 >= x1 || y0 >= y1) return;
    const int64_t total = static_cast<int64_t>(x1 - x0) * (y1 - y0);
    if (split <= 0) {
        *light = total;
        return;
    }
    if (split > 255) {
        *dark = total;
        return;
    }
    int64_t below = 0;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi8(static_cast<char>(split - 1));
    const __m128i one = _mm_set1_epi8(1);
    __m128i sums = _mm_setzero_si128();
#endif
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* row = image.Row(y);
        int32_t x = x0;
#if defined(__SSE2__)
        for (; x + 16 <= x1; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            // v < split exactly when max(v, split - 1) is split - 1.
            const __m128i isDark = _mm_cmpeq_epi8(_mm_max_epu8(v, limit), limit);
            sums =
                _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(isDark, one), _mm_setzero_si128()));
        }
#endif
        for (; x < x1; ++x) below += row[x] < split;
    }
#if defined(__SSE2__)
    below += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
#endif
    *dark = below;
    *light = total - below;
}

// Grey histogram of x0 <= x < x1, y0 <= y < y1 with the bounds of
// bcrCGreyImage::GreyHistogram, without its per-row overhead (a tile is at
// most 40 rows). 0, or -2.
int32_t TileGreyHistogram(const bcrCGreyImage& image, int32_t x0, int32_t y0, int32_t x1,
                          int32_t y1, bcrCHistogram& hist) {
    if (hist.LastBin() != 255) {
        const int32_t status = hist.Resize(255, 0);
        if (status != 0) return status;
    }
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
    for (int32_t i = 0; i < 256; ++i) hist.Set(i, counts[0][i] + counts[1][i]);
    return 0;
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

// The tile's dark and light pixel counts at a grey split, counted while the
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
    SmoothCircular15(bins);
    SmoothCircular15(bins);
    std::copy(bins, bins + kDirections, tile.histogram.Data());
    const int32_t* h = tile.histogram.Data();
    const double ratio = PeakRatio(h, kDirections, s.kind);
    if (s.kind == BCR_KIND_LINEAR) {
        if (ratio > 0.5) return 0;
        const int32_t p = FirstArgMax(h, kDirections);
        tile.angle = p;
        const int32_t across = WindowMax(h, kDirections, p + 85, p + 95, nullptr);
        tile.peakWeight = std::abs(h[p] - across);
    } else {
        if (ratio <= 0.3) return 0;
        const int32_t p = FirstArgMax(h, kDirections);
        const int32_t peak = h[p];
        int32_t c = 0;
        const int32_t b = WindowMax(h, kDirections, p + 75, p + 105, &c);
        int32_t angle = p < c ? p + (c - p - 90) / 4 : p - (p - c - 90) / 4;
        if (angle < 0) angle += 180;
        if (angle >= 180) angle -= 180;
        tile.angle = angle;
        tile.peakWeight = 2 * b <= peak ? b : peak;
    }
    // Balance of dark and light pixels over the tile (the rectangle of the
    // image's GreyHistogram: right and bottom ends at most width - 1 and
    // height - 1): the linear kind splits at the level threshold, counted
    // directly; the matrix kind at the tile's own Otsu threshold.
    const int32_t left = tile.column * t, top = tile.row * t;
    int64_t dark = 0, light = 0;
    if (s.kind == BCR_KIND_LINEAR && counted.split == s.threshold) {
        dark = counted.dark;
        light = counted.light;
    } else if (s.kind == BCR_KIND_LINEAR) {
        CountSplit(*tile.image, left, top, left + t, top + t, s.threshold, &dark, &light);
    } else {
        const int32_t status =
            TileGreyHistogram(*tile.image, left, top, left + t, top + t, scratch.grey);
        if (status != 0) return status;
        if (scratch.grey.IsEmpty()) return 1;
        const int32_t split = scratch.grey.OtsuThreshold(nullptr, nullptr);
        dark = split > 0 ? scratch.grey.Sum(0, split - 1) : 0;
        light = scratch.grey.Sum(split, 255);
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

#if defined(__SSE2__)
// Pixels x .. x + 7 of a row, widened to 16 bits, from the byte vector v
// loaded at x (low = 1) or x + 8 (low = 0) of the same load.
inline __m128i Widen(__m128i v, bool low) {
    const __m128i zero = _mm_setzero_si128();
    return low ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
}

// Division by 8 truncating toward zero.
inline __m128i DivideBy8(__m128i v) {
    const __m128i bias = _mm_and_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16(7));
    return _mm_srai_epi16(_mm_add_epi16(v, bias), 3);
}

// Eight pixels: the mask of the pixels that give a direction and, per pixel,
// the index of its direction in byIndex (kNoDirection for the others).
inline __m128i EightDirections(const __m128i al, const __m128i ac, const __m128i ar,
                               const __m128i rl, const __m128i rc, const __m128i rr,
                               const __m128i bl, const __m128i bc, const __m128i br, __m128i lo,
                               __m128i hi, __m128i minMagnitude, __m128i* index) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sumLeft = _mm_add_epi16(_mm_add_epi16(al, bl), _mm_add_epi16(rl, rl));
    const __m128i sumRight = _mm_add_epi16(_mm_add_epi16(ar, br), _mm_add_epi16(rr, rr));
    const __m128i sumBelow = _mm_add_epi16(_mm_add_epi16(bl, br), _mm_add_epi16(bc, bc));
    const __m128i sumAbove = _mm_add_epi16(_mm_add_epi16(al, ar), _mm_add_epi16(ac, ac));
    const __m128i gx = DivideBy8(_mm_sub_epi16(sumRight, sumLeft));
    const __m128i gy = DivideBy8(_mm_sub_epi16(sumBelow, sumAbove));
    const __m128i u = Abs16(gx), v = Abs16(gy);
    const __m128i magnitude =
        _mm_add_epi16(_mm_max_epi16(u, v), _mm_srli_epi16(_mm_min_epi16(u, v), 1));
    const __m128i inWindow = _mm_and_si128(_mm_cmpgt_epi16(rc, lo), _mm_cmpgt_epi16(hi, rc));
    const __m128i mask = _mm_and_si128(inWindow, _mm_cmpgt_epi16(magnitude, minMagnitude));
    const __m128i bothPositive =
        _mm_and_si128(_mm_cmpgt_epi16(gx, zero), _mm_cmpgt_epi16(gy, zero));
    const __m128i bothNegative =
        _mm_and_si128(_mm_cmpgt_epi16(zero, gx), _mm_cmpgt_epi16(zero, gy));
    const __m128i sameSign = _mm_or_si128(bothPositive, bothNegative);
    const __m128i table = _mm_andnot_si128(sameSign, _mm_set1_epi16(128 * 128));
    const __m128i used = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(u, 7), v), table);
    const __m128i unused = _mm_set1_epi16(static_cast<int16_t>(bcrDirectionTables::kNoDirection));
    *index = _mm_or_si128(_mm_and_si128(mask, used), _mm_andnot_si128(mask, unused));
    return mask;
}
#endif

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

// Directions of pixels from .. to - 1 of one row of a level width pixels
// wide (1 <= from, to <= width - 1); those with a direction are also counted
// in counts (256 bins) and, with cellRow given, in the coarse counts of the
// 8-pixel cell cellRow[(x - left) / 8] of the matrix cross test.
void MapRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t width,
            int32_t from, int32_t to, int32_t lo, int32_t hi, int32_t minMagnitude,
            const bcrDirectionTables& tables, uint8_t* out, int32_t* counts,
            int32_t (*cellRow)[kCoarseDirections], int32_t left) {
    int32_t x = from;
#if defined(__SSE2__)
    const uint8_t* lookup = tables.byIndex;
    // A pixel with gx = gy = 0 has magnitude 0 and is never used.
    const __m128i loV = _mm_set1_epi16(static_cast<int16_t>(lo - 1));
    const __m128i hiV = _mm_set1_epi16(static_cast<int16_t>(hi + 1));
    const __m128i minV = _mm_set1_epi16(static_cast<int16_t>(std::max(minMagnitude, 1) - 1));
    alignas(16) uint16_t index[8];
    // Eight pixels from `at` on (1 <= at, at + 9 <= width), counted from
    // lane `first` on.
    auto group = [&](int32_t at, int32_t first) __attribute__((always_inline)) {
        const __m128i zero = _mm_setzero_si128();
        auto load = [zero](const uint8_t* p) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        };
        __m128i indices;
        const __m128i mask = EightDirections(
            load(above + at - 1), load(above + at), load(above + at + 1), load(row + at - 1),
            load(row + at), load(row + at + 1), load(below + at - 1), load(below + at),
            load(below + at + 1), loV, hiV, minV, &indices);
        std::memset(out + at, kNoAngle, 8);
        uint32_t used =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(mask, zero))) & 0xFFu;
        if (used == 0) return;
        // Only the pixels with a direction are looked up (all of them written
        // again, as the fill above cleared them).
        _mm_store_si128(reinterpret_cast<__m128i*>(index), indices);
        for (; used != 0; used &= used - 1) {
            const int32_t k = __builtin_ctz(used);
            const uint8_t c = lookup[index[k]];
            out[at + k] = c;
            if (k < first) continue;
            ++counts[c];
            if (cellRow) ++cellRow[(at + k - left) >> 3][kCoarseBins.of[c]];
        }
    };
    for (; x + 8 <= to && x + 9 <= width; x += 8) group(x, 0);
    // The last pixels by one group that ends at `to` (the pixels it measures
    // again get the same directions), so that no tile row needs a
    // pixel-by-pixel tail.
    if (x < to && to - from >= 8 && to + 1 <= width) {
        group(to - 8, 8 - (to - x));
        x = to;
    }
#endif
    for (; x < to; ++x) {
        out[x] = PixelDirection(above, row, below, x, lo, hi, minMagnitude, tables);
        ++counts[out[x]];
        if (cellRow && out[x] != kNoAngle) ++cellRow[(x - left) >> 3][kCoarseBins.of[out[x]]];
    }
}

// Fingerprint of the level's pixels (row contents only, not the padding).
uint64_t Fingerprint(const bcrCGreyImage& level) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t lanes[4] = {1, 2, 3, 4};
    const int32_t w = level.Width();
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
        lanes[0] = (lanes[0] ^ tail) * kMultiplier;
    }
    return lanes[0] ^ (lanes[1] << 1) ^ (lanes[2] << 2) ^ (lanes[3] << 3) ^
           static_cast<uint64_t>(w) << 32 ^ static_cast<uint64_t>(level.Height());
}

// Calls f(x, c) for every direction c in map row src at x = from .. to - 1.
template <typename F>
void ForEachDirection(const uint8_t* src, int32_t from, int32_t to, F f) {
    int32_t x = from;
#if defined(__SSE2__)
    const __m128i none = _mm_set1_epi8(static_cast<char>(kNoAngle));
    for (; x + 16 <= to; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        uint32_t used = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, none))) ^ 0xFFFFu;
        while (used != 0) {
            const int32_t k = __builtin_ctz(used);
            f(x + k, src[x + k]);
            used &= used - 1;
        }
    }
#endif
    for (; x < to; ++x)
        if (src[x] != kNoAngle) f(x, src[x]);
}

// Readies the cells of the cross test of a 40-pixel tile (5 x 5 cells of 8
// pixels): zero counts and the tile's place in the map.
void StartCells(const bcrCTile& tile, const bcrDirectionMap& map, MappedTile& cells) {
    constexpr int32_t kTile = 40, kPerSide = kTile / MappedTile::kCell;
    static_assert(kPerSide * kPerSide <= MappedTile::kMaxCells, "cells of a tile");
    cells.cellsPerSide = kPerSide;
    for (int32_t k = 0; k < kPerSide * kPerSide; ++k)
        std::fill(cells.coarse[k], cells.coarse[k] + kCoarseDirections, 0);
    cells.map = map.angles.get();
    cells.mapWidth = map.width;
    cells.left = tile.column * kTile;
    cells.top = tile.row * kTile;
    // The pixels MapTile measures (the level's outermost rows and columns
    // give no direction).
    cells.x0 = std::max(1, cells.left);
    cells.x1 = std::min(cells.left + kTile, map.width - 1);
    cells.y0 = std::max(1, cells.top);
    cells.y1 = std::min(cells.top + kTile, map.height - 1);
}

// The coarse counts of the cells of a tile measured before, gathered from
// the map.
void GatherCells(const bcrCTile& tile, const bcrDirectionMap& map, MappedTile& cells) {
    StartCells(tile, map, cells);
    const int32_t perSide = cells.cellsPerSide;
    for (int32_t y = cells.y0; y < cells.y1; ++y) {
        const uint8_t* src = map.angles.get() + static_cast<size_t>(y) * map.width;
        int32_t(*cellRow)[kCoarseDirections] =
            cells.coarse + (y - cells.top) / MappedTile::kCell * perSide;
        ForEachDirection(src, cells.x0, cells.x1, [&](int32_t x, uint8_t c) {
            ++cellRow[(x - cells.left) / MappedTile::kCell][kCoarseBins.of[c]];
        });
    }
}

// Measures the directions of the tile's pixels into the map (the pixels of
// AnalyseTile: x from max(1, left) to min(left + T, W - 1), y likewise) and
// counts them into bins (kDirections counts) and, when cells is given (a
// 40-pixel tile), into the coarse counts of its cells. Returns the number
// counted.
int32_t MapTile(const bcrCTile& tile, const bcrDirectionTables& tables, bcrDirectionMap& map,
                int32_t* bins, MappedTile* cells) {
    const bcrCGreyImage& level = *tile.image;
    const int32_t t = tile.size, w = map.width, h = map.height;
    const int32_t left = tile.column * t, top = tile.row * t;
    const int32_t x0 = std::max(1, left), x1 = std::min(left + t, w - 1);
    const int32_t y0 = std::max(1, top), y1 = std::min(top + t, h - 1);
    if (cells) StartCells(tile, map, *cells);
    if (x0 >= x1) return 0;
    int32_t counts[256] = {};
    for (int32_t y = y0; y < y1; ++y) {
        int32_t(*cellRow)[kCoarseDirections] =
            cells ? cells->coarse + (y - top) / MappedTile::kCell * cells->cellsPerSide : nullptr;
        MapRow(level.Row(y - 1), level.Row(y), level.Row(y + 1), w, x0, x1, map.lo, map.hi,
               map.minMagnitude, tables, map.angles.get() + static_cast<size_t>(y) * w, counts,
               cellRow, left);
    }
    int32_t total = 0;
    for (int32_t c = 0; c < kDirections; ++c) {
        bins[c] = counts[c];
        total += counts[c];
    }
    return total;
}

// What is kept of a tile of the mapped level: kDirections direction counts,
// a state (0 not yet gathered, 1 gathered, -1 no directions), and the grey
// split with the tile's dark and light counts at it (the level threshold,
// counted while the first kind had the tile's pixels at hand).
constexpr int32_t kKeptState = kDirections, kKeptSplit = kDirections + 1;
constexpr int32_t kKeptDark = kDirections + 2, kKeptLight = kDirections + 3;
constexpr size_t kKeptStride = kDirections + 4;

// The kept values of a tile of the mapped level, or null when they cannot
// be kept (memory). The store is sized for the tile's grid on first use and
// cleared when the tile size changes.
int32_t* KeptTileBins(const bcrCTile& tile, bcrDirectionMap& map) {
    constexpr size_t kStride = kKeptStride;
    const int32_t t = tile.size;
    const int32_t columns = map.width / t + 1, rows = map.height / t + 1;
    if (tile.column < 0 || tile.row < 0 || tile.column >= columns || tile.row >= rows)
        return nullptr;
    if (map.tileSize != t || map.tileColumns != columns) {
        // Only the states need clearing: a tile's counts are written before
        // its state says they are there.
        const size_t tiles = static_cast<size_t>(columns) * rows;
        try {
            map.tileBins.resize(tiles * kStride);
        } catch (const std::bad_alloc&) {
            map.tileBins.clear();
            map.tileSize = 0;
            return nullptr;
        }
        for (size_t k = 0; k < tiles; ++k) map.tileBins[k * kStride + kKeptState] = 0;
        map.tileSize = t;
        map.tileColumns = columns;
    }
    const size_t index = static_cast<size_t>(tile.row) * columns + tile.column;
    return map.tileBins.data() + index * kStride;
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
    // Grown only, never cleared: every tile writes its pixels before they
    // are read.
    const size_t size = static_cast<size_t>(w) * h;
    if (map.capacity < size) {
        map.angles.reset(new (std::nothrow) uint8_t[size]);
        map.capacity = map.angles ? size : 0;
        if (!map.angles) return BCR_ERR_NO_MEMORY;
    }
    (void)tables;  // tiles are measured when first analysed (MapTile)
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
    // directions into the map and keeps their counts for the other kind; a
    // tile of too little contrast or without directions is rejected before
    // any histogram work.
    int32_t* kept = KeptTileBins(tile, map);
    if (!kept) return AnalyseTile(tile, s, tables, scratch);
    int32_t& state = kept[kKeptState];
    if (state < 0) return 1;
    int32_t bins[kDirections] = {};
    MappedTile cells;
    if (state == 0) {
        if (TileContrast(tile) < kMinTileContrast) {
            state = -1;
            return 1;
        }
        const int32_t count = MapTile(tile, tables, map, bins, cross ? &cells : nullptr);
        std::copy(bins, bins + kDirections, kept);
        state = count == 0 ? -1 : 1;
        if (count == 0) return 1;
        // The linear balance splits at the level threshold, which both kinds
        // share: counted now, while the tile's pixels are in the cache.
        const int32_t left = tile.column * t, top = tile.row * t;
        int64_t dark = 0, light = 0;
        CountSplit(*tile.image, left, top, left + t, top + t, s.threshold, &dark, &light);
        kept[kKeptSplit] = s.threshold;
        kept[kKeptDark] = static_cast<int32_t>(dark);
        kept[kKeptLight] = static_cast<int32_t>(light);
    } else {
        std::copy(kept, kept + kDirections, bins);
        if (cross) GatherCells(tile, map, cells);
    }
    const int32_t status = StartTile(tile);
    if (status != 0) return status;
    SplitCounts counted;
    counted.split = kept[kKeptSplit];
    counted.dark = kept[kKeptDark];
    counted.light = kept[kKeptLight];
    return FinishTile(tile, s, scratch, bins, cross ? &cells : nullptr, counted);
}
