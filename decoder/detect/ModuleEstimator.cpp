/*
 * Estimates a barcode's module size, in pixels, from grey scan lines drawn across a quadrilateral.
 * BoxLevels splits the box's grey histogram into ink and paper. CountLines then samples lines
 * between two opposite sides; lines that pass the balance, crossing and swing tests feed
 * CountPairs, which adds the widths of neighbouring dark and light runs, in eighths of a sample,
 * to pairHistogram. EstimateAlong smooths that histogram and takes a peak as two modules, and
 * EstimateMatrix runs it along both axes and reconciles the two readings. The status is 0 when
 * there is an estimate, 2 when there is none, and negative for errors such as running out of
 * memory or being cancelled.
 */
#include "decoder/detect/ModuleEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bcr_types.h"
#include "decoder/detect/Cancellation.h"

namespace {

// A scan line counts only with this balance of dark and light samples and
// this many crossings (and enough swing).
constexpr double kMinLineBalance = 0.3;
// A line also needs at least four threshold crossings, that is two dark-light-dark changes, to
// count.
constexpr int32_t kMinLineCrossings = 4;

// The larger coordinate difference, truncated; it is the number of Bresenham steps between the
// points.
int32_t Chebyshev(bcrPointF a, bcrPointF b) {
    return static_cast<int32_t>(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)));
}

// The Euclidean distance, used with Chebyshev to find the pixel length of one sampling step.
double Length(bcrPointF a, bcrPointF b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Nearest integer, halves (within 0.001) going up, clamped to 0 .. size - 1.
int32_t RoundCoordinate(double v, int32_t size) {
    // Values within 0.001 of a half are pushed up, so 3.4995 becomes 3.5015 and rounds to 4, the
    // same as 3.5.
    const double frac = v - std::floor(v);
    if (std::fabs(frac - 0.5) < 0.001) v += 0.002;
    double r = std::floor(v + 0.5);
    if (r > size - 1) r = size - 1;
    if (r < 0) r = 0;
    return static_cast<int32_t>(r);
}

// Finite and within a range where pixel arithmetic cannot overflow.
bool Finite(bcrPointF p) {
    // The 1e7 bound keeps later casts to int32_t and pixel sums in range.
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 1e7 && std::fabs(p.y) < 1e7;
}

}  // namespace

bcrCModuleEstimator::bcrCModuleEstimator() = default;

void bcrCModuleEstimator::Sample(const bcrCGreyImage& image, bcrPointI a, bcrPointI b) {
    // Bresenham samples a -> b (both inside the image), stepped through the
    // pixels by address: one step along the major axis, and one along the
    // minor axis whenever the error term runs out.
    const int64_t dx = std::abs(int64_t(b.x) - a.x), dy = std::abs(int64_t(b.y) - a.y);
    // Example a = (0,0), b = (4,2): x is the major axis, 5 samples are taken, and y steps after
    // the second and fourth samples, reaching (2,1) and then (4,2).
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const intptr_t stepX = b.x >= a.x ? 1 : -1;
    const intptr_t stepY = (b.y >= a.y ? 1 : -1) * static_cast<intptr_t>(image.Stride());
    const intptr_t majorStep = xMajor ? stepX : stepY, minorStep = xMajor ? stepY : stepX;
    // One sample for each step along the major axis, both ends included.
    samples_.resize(size_t(major) + 1);
    uint8_t* out = samples_.data();
    const uint8_t* pixel = image.Row(a.y) + a.x;
    // Starting the error at half the major length centres the minor-axis steps.
    int64_t err = major / 2;
    for (int64_t i = 0; i <= major; ++i) {
        out[i] = *pixel;
        err -= minor;
        if (err < 0) {
            err += major;
            pixel += minorStep;
        }
        pixel += majorStep;
    }
}

void bcrCModuleEstimator::MeasureLine() {
    const int32_t n = static_cast<int32_t>(samples_.size());
    const uint8_t* v = samples_.data();
    const int32_t T = threshold;
    // Crossings and the light count as two plain reductions over the samples.
    int32_t crossings = 0, light = 0;
    // A sample counts as light only when it is strictly above the threshold, so a sample equal to
    // T is dark.
    for (int32_t i = 0; i < n; ++i) light += v[i] > T;
    for (int32_t i = 1; i < n; ++i) crossings += (v[i] > T) != (v[i - 1] > T);
    const int32_t dark = n - light;
    lineCrossings = crossings;
    // Balance is 1 when dark and light are even and 0 when one side is missing; for example 30
    // dark and 70 light give 0.6.
    lineBalance = dark + light > 0 ? 2.0 * std::min(dark, light) / (dark + light) : 0.0;
    lineMeanSwing = 0;
    lineSwingScore = 0;
    // The swing only matters to a line that passes the cheaper tests.
    if (lineBalance < kMinLineBalance || crossings < kMinLineCrossings) return;
    // Swing between peaks above and valleys below the threshold.
    int64_t swing = 0;
    // Tracks turning points: a valley is added to the swing only when it lies below T and the peak
    // before it above T, and likewise for a peak after a valley.
    int32_t lastPeak = v[0], lastValley = v[0];
    bool falling = v[0] > T;
    for (int32_t i = 1; i < n; ++i) {
        const int32_t w = v[i], u = v[i - 1];
        if (falling && w > u) {
            if (lastPeak > T && T > u) swing += lastPeak - u;
            lastValley = u;
            falling = false;
        } else if (!falling && w < u) {
            if (u > T && T > lastValley) swing += u - lastValley;
            lastPeak = u;
            falling = true;
        }
    }
    // Mean swing per run, taking crossings + 1 as the number of runs; the score also weighs it by
    // the balance.
    lineMeanSwing = static_cast<int32_t>(swing / (crossings + 1));
    lineSwingScore = double(swing) / (crossings + 1) * lineBalance;
}

void bcrCModuleEstimator::CountPairs(int32_t bins, int32_t minPairContrast) {
    const int32_t n = static_cast<int32_t>(samples_.size());
    const int32_t T = threshold;
    // Positions are in eighths of a sample. prev is the width of the run before, or -1 until the
    // first crossing is seen.
    int32_t pos = 0, prev = -1;
    bool light = samples_[0] > T;
    int32_t contrast = 0, first = std::abs(samples_[0] - T);
    // The last sample is never read, so no run is closed by the end of the line; only runs between
    // two crossings are measured.
    for (int32_t i = 1; i <= n - 2; ++i) {
        const int32_t v = samples_[i];
        // A sample exactly at the threshold takes neither side: it lengthens the run and adds no
        // contrast.
        if (v == T) {
            pos += 8;
            continue;
        }
        const bool vLight = v > T;
        if (vLight == light) {
            pos += 8;
            contrast += std::abs(v - T);
            continue;
        }
        const int32_t a = std::abs(samples_[i - 1] - T), b = std::abs(v - T);
        // Sub-sample crossing point, found by linear interpolation: with a = 30 and b = 10 the
        // crossing is 6 eighths past the previous sample.
        const int32_t f = 8 * a / (a + b);
        // The run just ended, in eighths: its whole samples plus the part of the crossing gap
        // before the crossing point.
        const int32_t width = pos + f;
        ++transitions;
        if (prev >= 0) {
            const int32_t pair = width + prev;
            // A pair counts only if it fits the histogram, neither run is more than twice the
            // other, and it is at least minPairWidth eighths wide.
            if (pair < bins && 2 * std::min(width, prev) >= std::max(width, prev) &&
                pair >= minPairWidth) {
                // c is the summed distance from the threshold of the run's samples (its first
                // sample is held in both first and contrast), scaled by 8 / pair so it reads as a
                // contrast per sample.
                const int32_t c = 8 * (first + contrast) / pair;
                if (c >= minPairContrast) pairHistogram.Increment(pair, weighted ? c : 1);
            }
        }
        prev = width;
        // The next run starts with the rest of the crossing gap, so that gap is split between the
        // two runs it lies in.
        pos = 8 - f;
        contrast = b;
        first = b;
        light = vLight;
    }
}

int32_t bcrCModuleEstimator::CountLines(const bcrCGreyImage& image, bcrPointF p0, bcrPointF p1,
                                        bcrPointF p2, bcrPointF p3, int32_t N, int32_t lmax,
                                        int32_t bins, int32_t T, int32_t R, bool local,
                                        int32_t* counted) {
    const int32_t W = image.Width(), H = image.Height();
    *counted = 0;
    // lineLookFactor_ caps how many lines are tried, at a multiple of the number to be counted; 0
    // means every line may be tried.
    const int32_t last = lineLookFactor_ > 0 ? std::min(N, lineLookFactor_ * lmax) : N;
    for (int32_t j = 1; *counted < lmax && j <= last; ++j) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        double t;
        // When every line is wanted, the lines are taken in order, t = 0 .. N - 1.
        if (lmax == N) {
            t = j - 1;
        } else {
            // Otherwise the lines fill the box coarse to fine: t = N/2, then N/4 and 3N/4, then
            // the odd eighths, and so on, so an early stop still spreads the lines out.
            int32_t b = 1;
            while (b * 2 <= j) b *= 2;
            t = double(N) * (j - b) / b + double(N) / (2.0 * b);
        }
        // The line runs from the point at t on side p0-p3 to the point at t on side p1-p2.
        const bcrPointF a{p0.x + t * (p3.x - p0.x) / N, p0.y + t * (p3.y - p0.y) / N};
        const bcrPointF e{p1.x + t * (p2.x - p1.x) / N, p1.y + t * (p2.y - p1.y) / N};
        const bcrPointI ai{RoundCoordinate(a.x, W), RoundCoordinate(a.y, H)};
        const bcrPointI ei{RoundCoordinate(e.x, W), RoundCoordinate(e.y, H)};
        int32_t range = R;
        threshold = T;
        Sample(image, ai, ei);
        // In the local pass a line whose darkest and lightest samples are less than 16 apart is
        // skipped and does not count.
        if (local && !LineLevels(&threshold, &range)) continue;
        MeasureLine();
        // The tests scale with the grey range: a range of 50 asks for a mean swing of 30, a score
        // of 25 and a pair contrast of 5.
        const int32_t minSwing = 60 * range / 100, minPairContrast = 10 * range / 100;
        if (lineBalance >= kMinLineBalance && lineCrossings >= kMinLineCrossings &&
            lineMeanSwing >= minSwing && lineSwingScore >= range / 2.0) {
            ++*counted;
            CountPairs(bins, minPairContrast);
        }
    }
    return 0;
}

bool bcrCModuleEstimator::LineLevels(int32_t* threshold, int32_t* range) const {
    // The darkest and the lightest twentieth of the line's samples stand for
    // its ink and its paper.
    const int32_t n = static_cast<int32_t>(samples_.size());
    // Fewer than 8 samples give no levels.
    if (n < 8) return false;
    int32_t hist[256] = {};
    for (uint8_t v : samples_) ++hist[v];
    // With 100 samples the tail is 5: lo is the grey at which the 5 darkest samples are reached,
    // and hi is found the same way from the light end.
    const int32_t tail = std::max(n / 20, 1);
    int32_t lo = 0, hi = 255;
    for (int32_t c = 0; lo < 255 && (c += hist[lo]) < tail;) ++lo;
    for (int32_t c = 0; hi > 0 && (c += hist[hi]) < tail;) --hi;
    // Ink and paper less than 16 greys apart are too close to split.
    if (hi - lo < 16) return false;
    *threshold = (lo + hi) / 2;
    *range = (hi - lo) / 2;
    return true;
}

int32_t bcrCModuleEstimator::BoxLevels(const bcrCGreyImage& image, bcrPointF p0, bcrPointF p1,
                                       bcrPointF p2, bcrPointF p3, BoxSplit* split) {
    // Returns 2 (no estimate) for an empty image or a corner that is not finite; only a memory
    // failure is passed on as an error.
    if (image.IsEmpty() || !Finite(p0) || !Finite(p1) || !Finite(p2) || !Finite(p3)) return 2;
    const int32_t W = image.Width(), H = image.Height();
    auto clampX = [&](double v) { return std::min(std::max(v, 0.0), double(W)); };
    auto clampY = [&](double v) { return std::min(std::max(v, 0.0), double(H)); };
    // The box is the corners' bounding rectangle, clamped to 0 .. width and 0 .. height.
    const int32_t bx0 = int32_t(clampX(std::min({p0.x, p1.x, p2.x, p3.x})));
    const int32_t by0 = int32_t(clampY(std::min({p0.y, p1.y, p2.y, p3.y})));
    const int32_t bx1 = int32_t(clampX(std::max({p0.x, p1.x, p2.x, p3.x})));
    const int32_t by1 = int32_t(clampY(std::max({p0.y, p1.y, p2.y, p3.y})));
    bcrCHistogram& grey = boxGrey_;
    int32_t st = image.GreyHistogram(bx0, by0, bx1, by1, grey, false);
    if (st == BCR_ERR_NO_MEMORY) return st;
    if (st != 0 || grey.IsEmpty()) return 2;
    // Otsu's threshold splits the box's histogram into ink and paper; a negative result means no
    // split.
    const int32_t T = grey.OtsuThreshold(nullptr, nullptr);
    if (T < 0) return 2;
    // Each peak is the most frequent grey on its side of T; on a tie the grey nearer T is kept
    // because the comparison is strict.
    int32_t darkPeak = T, lightPeak = T;
    for (int32_t i = T; i >= 0; --i)
        if (grey.Get(i) > grey.Get(darkPeak)) darkPeak = i;
    for (int32_t i = T; i <= 255; ++i)
        if (grey.Get(i) > grey.Get(lightPeak)) lightPeak = i;
    split->threshold = T;
    // The range is the distance from T to the farther of the two peaks.
    split->range = std::max(T - darkPeak, lightPeak - T);
    return 0;
}

int32_t bcrCModuleEstimator::EstimateInQuad(const bcrCGreyImage& image, bcrPointF p0, bcrPointF p1,
                                            bcrPointF p2, bcrPointF p3, int32_t maxLines,
                                            double* module) {
    if (module) *module = 0;
    transitions = 0;
    BoxSplit split;
    const int32_t st = BoxLevels(image, p0, p1, p2, p3, &split);
    if (st != 0) return st;
    return EstimateAlong(image, p0, p1, p2, p3, maxLines, split, module);
}

int32_t bcrCModuleEstimator::EstimateAlong(const bcrCGreyImage& image, bcrPointF p0, bcrPointF p1,
                                           bcrPointF p2, bcrPointF p3, int32_t maxLines,
                                           const BoxSplit& split, double* module) {
    if (module) *module = 0;
    transitions = 0;
    const int32_t T = split.threshold, R = split.range;
    threshold = T;

    // Lines can be placed once per step along the longer of sides p0-p3 and p1-p2, so N counts
    // those steps plus one.
    const int32_t N = std::max(Chebyshev(p0, p3), Chebyshev(p1, p2)) + 1;
    const int32_t lmax = std::min(N, maxLines);
    if (lmax <= 0) return 2;
    const int32_t c01 = Chebyshev(p0, p1), c32 = Chebyshev(p3, p2);
    // Pixels per sampling step across the lines: 1 for level sides and up to about 1.41 for
    // diagonal ones, averaged over sides p0-p1 and p3-p2.
    scale = ((c01 > 0 ? Length(p0, p1) / c01 : 1.0) + (c32 > 0 ? Length(p3, p2) / c32 : 1.0)) / 2;
    const int32_t S = std::max(c01, c32) + 1;
    // Pair widths are in eighths of a step, so this histogram covers pairs up to a quarter of the
    // box's width.
    const int32_t bins = 2 * S;
    int32_t st = pairHistogram.Resize(bins - 1, 0);
    if (st != 0) return st == BCR_ERR_NO_MEMORY ? st : 2;

    int32_t counted = 0;
    const int32_t lines = CountLines(image, p0, p1, p2, p3, N, lmax, bins, T, R, false, &counted);
    if (lines < 0) return lines;
    // An empty histogram means no line produced a pair that was kept.
    if (pairHistogram.IsEmpty()) {
        // The box's own split failed (a white frame or a light gradient
        // beside grey paper puts it away from the symbol's levels): every
        // scan line again, split between its own darkest and lightest samples.
        transitions = 0;
        const int32_t local =
            CountLines(image, p0, p1, p2, p3, N, lmax, bins, T, R, true, &counted);
        threshold = T;
        if (local < 0) return local;
    }
    if (pairHistogram.IsEmpty()) return 2;
    // transitions becomes the mean number of crossings per line, taken over lmax lines.
    transitions /= lmax;

    // A 1-2-4-2-1 smoothing, so one bin's spike does not win over a broad peak.
    static const int32_t kKernel[5] = {1, 2, 4, 2, 1};
    st = pairHistogram.Convolve(kKernel, 5);
    if (st == BCR_ERR_NO_MEMORY) return st;
    if (st != 0) return 2;
    const int32_t p = pairHistogram.ArgMax(-1, -1);
    if (p < 0) return 2;
    const int32_t P = pairHistogram.Get(p);
    if (P <= 0) return 2;
    const int32_t last = pairHistogram.LastBin();
    const int32_t Lp = p == 0 ? P : pairHistogram.Get(p - 1);
    const int32_t Rp = p == last ? P : pairHistogram.Get(p + 1);

    int32_t chosen = p;
    // Looks for a smaller width that could be the true pair: the first local maximum above half of
    // the peak P that lies at least 8 bins (one sample) below p, or p itself.
    for (int32_t i = 1; i <= p && i + 1 <= last; ++i) {
        const int32_t v = pairHistogram.Get(i);
        if (v < pairHistogram.Get(i - 1) || v < pairHistogram.Get(i + 1)) continue;
        // Maxima within one sample below p are treated as the same peak.
        if (v <= P / 2 || (i > p - 8 && i != p)) continue;
        int32_t k = i;  // end of a plateau of equal counts starting at i
        while (k + 1 <= last && pairHistogram.Get(k + 1) == v) ++k;
        // A plateau from bin i to bin k takes its middle, (i + k + 1) / 2.
        chosen = k > i ? (i + k + 1) / 2 : i;
        break;
    }
    double w;
    // A flat top keeps the bin; otherwise the curve of p and its neighbours moves it, for example
    // P = 10, Lp = 6 and Rp = 8 give chosen + 0.17.
    if (Lp == P && P == Rp)
        w = chosen;
    else
        w = chosen - 0.5 + double(P - Lp) / (2.0 * P - Rp - Lp);
    // 1/16 turns a pair width in eighths into one module (8 eighths to a step, two runs to a
    // pair), and scale turns steps into pixels.
    const double m = w * 0.0625 * scale;
    if (!(m > 0)) return 2;
    if (module) *module = m;
    return 0;
}

int32_t bcrCModuleEstimator::EstimateMatrix(const bcrCGreyImage& image, bcrPointF p0, bcrPointF p1,
                                            bcrPointF p2, bcrPointF p3, double* module,
                                            int32_t maxLines) {
    if (module) *module = 0;
    double m1 = 0, m2 = 0;
    // Both axes scan the same box, so one grey split serves both.
    transitions = 0;
    BoxSplit split;
    int32_t st = BoxLevels(image, p0, p1, p2, p3, &split);
    if (st != 0) {
        transitionsAxis1 = 0;
        return st;
    }
    // The matrix axes need pairs of at least 18 eighths; minPairWidth is set back to 14 after the
    // second axis, or when the first axis gives no estimate.
    minPairWidth = 18;
    st = EstimateAlong(image, p0, p1, p2, p3, maxLines, split, &m1);
    transitionsAxis1 = transitions;
    const double scale1 = scale;
    if (st == 0) st = axisHistogram1.Assign(pairHistogram);
    if (st != 0) {
        minPairWidth = 14;
        return st;
    }
    // The corners are passed rotated by one, so the scan lines run across the other pair of sides.
    st = EstimateAlong(image, p3, p0, p1, p2, maxLines, split, &m2);
    transitionsAxis2 = transitions;
    const double scale2 = scale;
    if (st == 0) st = axisHistogram2.Assign(pairHistogram);
    minPairWidth = 14;
    if (st != 0) return st;
    if (m1 <= 0 || m2 <= 0) return 2;
    const double big = std::max(m1, m2), small = std::min(m1, m2), r = big / small;
    // Readings within a factor of 1.8 of each other are averaged.
    if (r <= 1.8) {
        if (module) *module = (m1 + m2) / 2;
        return 0;
    }
    if (r <= 3.33) {
        const bcrCHistogram& h = m1 >= m2 ? axisHistogram1 : axisHistogram2;
        const double s = m1 >= m2 ? scale1 : scale2;
        // Bin of a pair is 16 * module / scale; t and v are the bins of modules half and a third
        // of the larger reading, and peak is at the larger reading itself.
        const int32_t t = static_cast<int32_t>(8 * big / s + 0.5);
        const int32_t v = static_cast<int32_t>(5.333333333333333 * big / s + 0.5);
        const int32_t last = h.LastBin();
        if (t < 2 || v < 2 || t + 2 + 3 > last || v + 2 + 3 > last) return 2;
        const int32_t peak = h.Get(static_cast<int32_t>(16 * big / s + 0.5));
        const int32_t sub = std::max(h.MaxValue(t - 2, t + 2), h.MaxValue(v - 2, v + 2));
        // When neither smaller size shows in the larger axis's histogram (under 15 % of its peak),
        // the two readings are still averaged.
        if (sub < 0.15 * peak) {
            if (module) *module = (m1 + m2) / 2;
            return 0;
        }
    }
    const double side1 = (Length(p0, p1) + Length(p3, p2)) / 2;
    const double side2 = (Length(p1, p2) + Length(p0, p3)) / 2;
    // Otherwise the smaller reading is used, but only if both sides are at least 50 of those
    // modules long.
    if (side1 < 50 * small || side2 < 50 * small) return 2;
    // The ratio must be close to a whole number: 2.1 passes, 2.5 does not.
    if (r > 16 || std::fabs(r - std::round(r)) > 0.2) return 2;
    if (module) *module = small;
    return 0;
}

int32_t bcrCModuleEstimator::EstimateImage(const bcrCGreyImage& image, double* module,
                                           int32_t maxLines) {
    if (module) *module = 0;
    if (image.IsEmpty()) return 2;
    // The quad is the whole image, corners at pixel centres 0 .. width - 1 and 0 .. height - 1.
    const double w = image.Width() - 1, h = image.Height() - 1;
    return EstimateInQuad(image, {0, 0}, {w, 0}, {w, h}, {0, h}, maxLines, module);
}

int32_t bcrCModuleEstimator::EstimateImageMatrix(const bcrCGreyImage& image, double* module,
                                                 int32_t maxLines) {
    if (module) *module = 0;
    if (image.IsEmpty()) return 2;
    const double w = image.Width() - 1, h = image.Height() - 1;
    return EstimateMatrix(image, {0, 0}, {w, 0}, {w, h}, {0, h}, module, maxLines);
}

int32_t bcrCModuleEstimator::EstimateInBox(Kind kind, const bcrCGreyImage& levelImage,
                                           double* module, bcrPointF p0, bcrPointF p1, bcrPointF p2,
                                           bcrPointF p3) {
    if (module) *module = 0;
    // Here 0 means not a candidate, 1 means a candidate, and negative means an error; an empty
    // image or a bad corner is simply not a candidate.
    if (levelImage.IsEmpty()) return 0;
    bcrPointF c[4] = {p0, p1, p2, p3};
    for (auto& q : c) {
        if (!Finite(q)) return 0;
        // Corners are clamped inside the level image.
        if (q.x >= levelImage.Width()) q.x = levelImage.Width() - 1;
        if (q.y >= levelImage.Height()) q.y = levelImage.Height() - 1;
        if (q.x < 0) q.x = 0;
        if (q.y < 0) q.y = 0;
    }
    double m = 0;
    // The candidate test looks at a bounded number of lines per pass: a box
    // whose lines keep failing the line test (text, mostly paper between thin
    // strokes) would otherwise be scanned line by line to its far side. A
    // matrix symbol fills its box in both directions, so that nearly every
    // line across it counts; a linear box may hold stretches without bars.
    struct LookLimit {
        // The guard sets lineLookFactor_ for this call and puts it back to 0 on every return.
        int32_t& factor;
        LookLimit(int32_t& f, int32_t value) : factor(f) { factor = value; }
        ~LookLimit() { factor = 0; }
    } limit(lineLookFactor_, kind == kMatrix ? 1 : 2);
    if (kind == kLinear) {
        const int32_t st = EstimateInQuad(levelImage, c[0], c[1], c[2], c[3], 30, &m);
        if (st < 0) return st;
        if (st != 0) return 0;
        if (module) *module = m;
        // A linear box is a candidate when its lines cross the threshold fewer than 15 times each
        // on average.
        return transitions < 15 ? 1 : 0;
    }
    const int32_t st = EstimateMatrix(levelImage, c[0], c[1], c[2], c[3], &m, 30);
    if (st < 0) return st;
    if (st != 0) return 0;
    if (module) *module = m;
    const int32_t big = std::max(transitionsAxis1, transitionsAxis2);
    const int32_t small = std::min(transitionsAxis1, transitionsAxis2);
    // A matrix box is a candidate when one axis has more than four times the crossings of the
    // other.
    return big > 4 * small ? 1 : 0;
}
