#include "decoder/detect/Tile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
    for (int32_t k = from; k <= to; ++k) {
        const int32_t i = ((k % n) + n) % n;
        if (bins[i] > best) {
            best = bins[i];
            at = i;
        }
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
    int32_t src[kDirections];
    std::copy(bins, bins + kDirections, src);
    int32_t sum = 0;
    for (int32_t j = -7; j <= 7; ++j) sum += src[(j + kDirections) % kDirections];
    for (int32_t i = 0; i < kDirections; ++i) {
        bins[i] = sum;
        sum -= src[(i - 7 + kDirections) % kDirections];
        sum += src[(i + 8) % kDirections];
    }
}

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
            same[u][v] = static_cast<uint8_t>(u == 0 || v == 0 ? 0 : Direction(u, v));
            opposite[u][v] = static_cast<uint8_t>(u == 0 && v == 0 ? 0 : Direction(u, -v));
        }
    }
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

int32_t ComputeLevelStatistics(const bcrCGreyImage& level, bcrLevelSettings& s) {
    bcrCHistogram grey;
    int32_t status = level.SampledGreyHistogram(2, grey, false);
    if (status != 0) return status;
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
    status = level.GradientHistogram(s.lo, s.hi, gradient, 1);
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
            const int32_t c = (gx ^ gy) < 0 || gx == 0 || gy == 0 ? tables.opposite[u][v]
                                                                  : tables.same[u][v];
            ++bins[c];
            out[i + shift] = static_cast<uint8_t>(c);
        }
    }
    return 0;
}

// Matrix cross test: the histogram is rebuilt from the 8 x 8 cells whose
// coarse direction histogram shows a perpendicular second direction. Fewer
// than four such cells reject the tile (false).
bool CrossTest(const bcrLevelSettings& s, const bcrTileScratch& scratch, int32_t t, int32_t* bins) {
    const int32_t cell = s.cellSize;
    const int32_t cells = t / cell;
    int32_t passing = 0;
    std::fill(bins, bins + kDirections, 0);
    for (int32_t cy = 0; cy < cells; ++cy) {
        for (int32_t cx = 0; cx < cells; ++cx) {
            int32_t fine[kDirections] = {};
            int32_t coarse[kCoarseDirections] = {};
            for (int32_t y = cy * cell; y < (cy + 1) * cell; ++y) {
                const uint8_t* a = scratch.angles.data() + static_cast<size_t>(y) * t;
                for (int32_t x = cx * cell; x < (cx + 1) * cell; ++x) {
                    const int32_t c = a[x];
                    if (c == kNoAngle) continue;
                    ++fine[c];
                    int32_t b = (c + 5) / 10;
                    if (b == kCoarseDirections) b = 0;
                    ++coarse[b];
                }
            }
            if (PeakRatio(coarse, kCoarseDirections, s.kind) >= s.cellCrossRatio) {
                for (int32_t i = 0; i < kDirections; ++i) bins[i] += fine[i];
                ++passing;
            }
        }
    }
    return passing >= 4;
}

}  // namespace

int32_t AnalyseTile(bcrCTile& tile, const bcrLevelSettings& s, const bcrDirectionTables& tables,
                    bcrTileScratch& scratch) {
    const int32_t t = tile.size;
    tile.strength = 0;
    tile.peakWeight = 0;
    tile.angle = 0;
    tile.balance = 0;
    if (!tile.image || t <= 0) return 1;
    if (t > kMaxTile) return BCR_ERR_INVALID_ARG;
    if (tile.histogram.LastBin() != kDirections - 1) {
        const int32_t status = tile.histogram.Resize(kDirections - 1, 0);
        if (status != 0) return status;
    } else {
        tile.histogram.Fill(0);
    }
    const size_t cells = static_cast<size_t>(t) * t;
    if (scratch.angles.size() < cells) scratch.angles.resize(cells);
    std::fill(scratch.angles.begin(), scratch.angles.begin() + cells, kNoAngle);

    int32_t bins[kDirections] = {};
    int32_t status = MeasureDirections(tile, s, tables, scratch, bins);
    if (status != 0) return status;
    bool any = false;
    for (int32_t c : bins) any = any || c != 0;
    if (!any) return 1;
    if (s.kind == BCR_KIND_MATRIX && t == 40 && !CrossTest(s, scratch, t, bins)) return 1;
    // Smoothed twice with the circular 15-bin sum.
    SmoothCircular15(bins);
    SmoothCircular15(bins);
    for (int32_t i = 0; i < kDirections; ++i) tile.histogram.Set(i, bins[i]);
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
    // Balance of dark and light pixels over the tile.
    const int32_t left = tile.column * t, top = tile.row * t;
    status = tile.image->GreyHistogram(left, top, left + t, top + t, scratch.grey, false);
    if (status < 0 && status != BCR_ERR_INVALID_ARG) return status;
    if (status != 0 || scratch.grey.IsEmpty()) return 1;
    int32_t split = s.threshold;
    if (s.kind == BCR_KIND_MATRIX) split = scratch.grey.OtsuThreshold(nullptr, nullptr);
    const int64_t dark = split > 0 ? scratch.grey.Sum(0, split - 1) : 0;
    const int64_t light = scratch.grey.Sum(split, 255);
    if (dark + light == 0) return 1;
    double balance = 1.0 - static_cast<double>(std::llabs(dark - light)) / (dark + light);
    if (balance > 0.7) balance = 1;
    tile.balance = balance;
    tile.strength = static_cast<int32_t>(tile.peakWeight * balance);
    return 0;
}
