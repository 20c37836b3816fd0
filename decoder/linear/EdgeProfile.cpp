// Scan-line edge extraction.
#include "decoder/linear/EdgeProfile.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/Filters1D.h"

namespace {

constexpr int32_t kMinRowLength = 32;
constexpr int32_t kMinThresholdRuns = 16;
constexpr int32_t kThresholdStrength = 63;
constexpr int32_t kScoreBins = 32;

// Sliding maximum and minimum over windows of `window` samples, centred; the
// first window / 2 positions take the first window's values and the positions
// after the last full window the last window's values. Returns the largest
// hi - lo of any window. Monotonic queues keep this linear in n.
int32_t Envelopes(const int32_t* r, int32_t n, int32_t window, int32_t* hi, int32_t* lo,
                  int32_t* queue) {
    const int32_t half = window / 2;
    int32_t* maxQ = queue;      // indices, values decreasing
    int32_t* minQ = queue + n;  // indices, values increasing
    int32_t maxHead = 0, maxTail = 0, minHead = 0, minTail = 0;
    int32_t largest = 0;
    for (int32_t i = 0; i < n; ++i) {
        while (maxTail > maxHead && r[maxQ[maxTail - 1]] <= r[i]) --maxTail;
        maxQ[maxTail++] = i;
        while (minTail > minHead && r[minQ[minTail - 1]] >= r[i]) --minTail;
        minQ[minTail++] = i;
        const int32_t first = i - window + 1;
        if (first < 0) continue;
        if (maxQ[maxHead] < first) ++maxHead;
        if (minQ[minHead] < first) ++minHead;
        const int32_t centre = first + half;
        hi[centre] = r[maxQ[maxHead]];
        lo[centre] = r[minQ[minHead]];
        largest = std::max(largest, hi[centre] - lo[centre]);
    }
    for (int32_t x = 0; x < half; ++x) {
        hi[x] = hi[half];
        lo[x] = lo[half];
    }
    const int32_t lastCentre = n - 1 - half;
    for (int32_t x = lastCentre + 1; x < n; ++x) {
        hi[x] = hi[lastCentre];
        lo[x] = lo[lastCentre];
    }
    return largest;
}

// Position of a long segment's edge by a step operator.
int32_t StepPosition(const int32_t* r, int32_t a, int32_t b, bool descending) {
    int32_t best = 0, m1 = -1, m2 = -1;
    for (int32_t m = a + 4; m + 6 < b; ++m) {
        int32_t before = 0, after = 0;
        for (int32_t j = m - 4; j <= m; ++j) before += r[j];
        for (int32_t j = m + 2; j <= m + 6; ++j) after += r[j];
        const int32_t d = descending ? before - after : after - before;
        if (m1 < 0 || d > best) {
            best = d;
            m1 = m;
            m2 = m + 1;
        } else if (d == best) {
            m2 = m + 1;
        }
    }
    return (m1 + m2) * 128;
}

// Monotonic segments of the row, alternating descending (even) and ascending
// (odd), starting at the first descent: their first and last samples. A
// plateau at a turning point ends the segment at its first sample and the
// next one starts at its last sample; a plateau inside a monotonic run
// belongs to that run. The final segment counts only when ascending. Returns
// the segment count, 0 when the row never descends.
int32_t MonotonicSegments(const int32_t* r, int32_t n, int32_t* starts, int32_t* ends) {
    int32_t j = 0;
    while (j + 1 < n && r[j + 1] >= r[j]) ++j;
    if (j + 1 >= n) return 0;
    int32_t segments = 0;
    int32_t start = j;
    bool descending = true;
    int32_t i = j;
    while (true) {
        // Walk while the direction holds (equal steps allowed inside).
        int32_t lastMove = i;  // last sample reached by a strict step
        int32_t k = i;
        while (k + 1 < n) {
            if (r[k + 1] == r[k]) {
                ++k;
                continue;
            }
            if ((r[k + 1] < r[k]) != descending) break;
            ++k;
            lastMove = k;
        }
        if (k + 1 >= n) {
            if (!descending) {
                starts[segments] = start;
                ends[segments] = n - 1;
                ++segments;
            }
            break;
        }
        // Turning point: the plateau from lastMove to k.
        starts[segments] = start;
        ends[segments] = lastMove;
        ++segments;
        start = k;
        i = k;
        descending = !descending;
    }
    return segments;
}

// Scores 0..31 of the segments: the rise against the contrast around it
// (envelopes hi and lo), less its asymmetry; 0 where the contrast is below an
// eighth of the strongest.
void ScoreSegments(const int32_t* r, const int32_t* starts, const int32_t* ends, int32_t segments,
                   const int32_t* hi, const int32_t* lo, int32_t strongest, int32_t* score) {
    for (int32_t k = 0; k < segments; ++k) {
        const bool down = (k & 1) == 0;
        const int32_t highEnd = down ? starts[k] : ends[k];
        const int32_t lowEnd = down ? ends[k] : starts[k];
        const int32_t top = r[highEnd];
        const int32_t bottom = r[lowEnd];
        const int32_t c = hi[highEnd] - lo[lowEnd];
        int32_t value = 0;
        if (c > 0 && top > bottom && c >= (strongest >> 3)) {
            int32_t jump = (top - bottom) * 16;
            jump = jump < c ? -(c / jump) : jump / c;
            const int32_t asym = std::abs((hi[highEnd] - top) + (lo[lowEnd] - bottom));
            value = jump + 15 - asym * 16 / c;
            if (value < 0) value = 0;
            if (value > 31) value = 31;
        }
        score[k] = value;
    }
}

// The score threshold: the valley of the smoothed score histogram.
int32_t ScoreValley(const int32_t* score, int32_t segments) {
    int32_t histogram[kScoreBins] = {};
    int32_t smoothed[kScoreBins] = {};
    for (int32_t k = 0; k < segments; ++k) ++histogram[score[k]];
    bcrCEdgeProfile::BoxSum(histogram, kScoreBins, 7, smoothed);
    int32_t peak = 0, valley = 0;
    bcrCEdgeProfile::PeakAndValley(smoothed, kScoreBins, 0, 17, &peak, &valley);
    return valley;
}

// Position of a short segment's edge (samples a..b) at the sign change of
// its second difference with the largest swing (q is work space); false when
// the segment starts flat.
bool CurvaturePosition(const int32_t* r, int32_t a, int32_t b, int32_t* q, int32_t* position) {
    q[a] = r[a + 1] - r[a];
    for (int32_t m = a + 1; m < b; ++m) q[m] = r[m + 1] + r[m - 1] - 2 * r[m];
    q[b] = r[b - 1] - r[b];
    if (q[a] == 0) return false;
    int32_t previous = a;
    int32_t bestM = -1;
    for (int32_t m = a + 1; m <= b; ++m) {
        if (q[m] == 0) continue;
        if ((q[m] > 0) != (q[previous] > 0)) {
            const int32_t sum = std::abs(q[previous]) + std::abs(q[m]);
            if (sum > bestM) {
                bestM = sum;
                if (m == previous + 1) {
                    *position = previous * 256 + std::abs(q[previous]) * 256 / sum;
                } else {
                    *position = ((previous + m) * 128) & ~255;
                    if (((m - previous) & 1) == 0) *position += 128;
                }
            }
        }
        previous = m;
    }
    return true;
}

}  // namespace

bcrCEdgeProfile::bcrCEdgeProfile() {
    static const int32_t kDefault[3] = {1, 4, 1};
    valid = SetKernel(kDefault, 3) == 0 ? 1 : 0;
    smoothing = 0;
}

int32_t bcrCEdgeProfile::SetWidth(int32_t n) {
    if (n < 0) return BCR_ERR_INVALID_ARG;
    try {
        const size_t want = static_cast<size_t>(n);
        if (positions.size() < want) positions.resize(want);
        if (strengths.size() < want) strengths.resize(want);
        if (polarities.size() < want) polarities.resize(want);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}

int32_t bcrCEdgeProfile::SetKernel(const int32_t* weights, int32_t count) {
    if (weights == nullptr || count < 1 || (count & 1) == 0) return BCR_ERR_INVALID_ARG;
    try {
        kernel.assign(weights, weights + count);
    } catch (const std::bad_alloc&) {
        kernel.clear();
        return BCR_ERR_NO_MEMORY;
    }
    kernelSum = 0;
    for (int32_t w : kernel) kernelSum += w;
    return 0;
}

int32_t bcrCEdgeProfile::SetSmoothing(double moduleWidth) {
    const double sigma = moduleWidth / 4.0;
    if (!(sigma >= 0.51)) {
        smoothing = 0;
        return 0;
    }
    std::vector<int32_t> taps;
    int32_t status = GaussianKernel(sigma, 3, taps);
    if (status != 0) return status;
    status = SetKernel(taps.data(), static_cast<int32_t>(taps.size()));
    if (status != 0) return status;
    smoothing = 1;
    return 0;
}

int32_t bcrCEdgeProfile::Append(int32_t position, uint8_t polarity, int32_t strength) {
    if (static_cast<size_t>(edgeCount) >= positions.size() ||
        static_cast<size_t>(edgeCount) >= strengths.size() ||
        static_cast<size_t>(edgeCount) >= polarities.size()) {
        const int32_t status = SetWidth(edgeCount + 16);
        if (status != 0) return status;
    }
    positions[edgeCount] = position;
    polarities[edgeCount] = polarity;
    strengths[edgeCount] = strength;
    ++edgeCount;
    return 0;
}

int32_t bcrCEdgeProfile::LoadRow(const uint8_t* pixels, int32_t n) {
    const size_t size = static_cast<size_t>(n);
    if (row_.size() < size) row_.resize(size);
    if (hi_.size() < size) hi_.resize(size);
    if (lo_.size() < size) lo_.resize(size);
    if (q_.size() < 2 * size) q_.resize(2 * size);
    if (segStart_.size() < size) segStart_.resize(size);
    if (segEnd_.size() < size) segEnd_.resize(size);
    if (score_.size() < size) score_.resize(size);
    int32_t* r = row_.data();
    for (int32_t i = 0; i < n; ++i) r[i] = pixels[i];
    // Optional smoothing; the low byte of each normalised sum is kept.
    if (smoothing && kernel.size() > 1) {
        const int32_t k = static_cast<int32_t>(kernel.size());
        if (k <= n) {
            const int32_t status = ConvolveNormalised(r, n, kernel.data(), k);
            if (status != 0) return status;
            for (int32_t i = 0; i < n; ++i) r[i] &= 0xFF;
        }
    }
    return 0;
}

int32_t bcrCEdgeProfile::ExtractEdges(const uint8_t* pixels, int32_t n) {
    edgeCount = 0;
    if (pixels == nullptr || n < kMinRowLength) return bcr::kNotThisKind;
    int32_t status = LoadRow(pixels, n);
    if (status != 0) return status;
    const int32_t* r = row_.data();
    int32_t* starts = segStart_.data();
    int32_t* ends = segEnd_.data();
    const int32_t segments = MonotonicSegments(r, n, starts, ends);
    if (segments < 4) return bcr::kNotThisKind;

    // Envelopes over windows of an eighth of the row (odd, at least 31).
    int32_t window = n >> 3;
    if ((window & 1) == 0) ++window;
    if (window < 31) window = 31;
    const int32_t strongest = Envelopes(r, n, window, hi_.data(), lo_.data(), q_.data());
    int32_t* score = score_.data();
    ScoreSegments(r, starts, ends, segments, hi_.data(), lo_.data(), strongest, score);
    const int32_t valley = ScoreValley(score, segments);

    // An edge for every segment scoring above the valley.
    for (int32_t k = 0; k < segments; ++k) {
        if (score[k] <= valley) continue;
        const bool down = (k & 1) == 0;
        const int32_t a = starts[k], b = ends[k];
        int32_t position = 0;
        if (a + 31 < b) {
            position = StepPosition(r, a, b, down);
        } else if (!CurvaturePosition(r, a, b, q_.data(), &position)) {
            return bcr::kNotThisKind;
        }
        status = Append(position, down ? BCR_EDGE_LIGHT_TO_DARK : BCR_EDGE_DARK_TO_LIGHT, score[k]);
        if (status != 0) return status;
    }
    return edgeCount > 0 ? 0 : bcr::kNotThisKind;
}

int32_t bcrCEdgeProfile::GradientEdges(const int32_t* v, int32_t n, int32_t window) {
    edgeCount = 0;
    if (v == nullptr || n < kMinRowLength) return bcr::kNotThisKind;
    const size_t size = static_cast<size_t>(n);
    if (hi_.size() < size) hi_.resize(size);
    if (lo_.size() < size) lo_.resize(size);
    if (q_.size() < 2 * size) q_.resize(2 * size);
    if (score_.size() < size) score_.resize(size);
    window = std::clamp(window | 1, 5, (n - 1) | 1);
    if (window > n) window -= 2;
    const int32_t strongest = Envelopes(v, n, window, hi_.data(), lo_.data(), q_.data());
    if (strongest <= 0) return bcr::kNotThisKind;
    // d[i] = v[i + 1] - v[i] sits at i + 0.5. Each run of one sign (zero
    // steps join the run) gives at most one edge, at its steepest step.
    int32_t* d = score_.data();
    for (int32_t i = 0; i + 1 < n; ++i) d[i] = v[i + 1] - v[i];
    int32_t lastSign = 0, lastRise = 0;
    int32_t i = 0;
    while (i + 1 < n) {
        while (i + 1 < n && d[i] == 0) ++i;
        if (i + 1 >= n) break;
        const int32_t sign = d[i] < 0 ? -1 : 1;
        int32_t end = i, steepest = i, plateauEnd = i;
        while (end + 2 < n && sign * d[end + 1] >= 0) {
            ++end;
            if (sign * d[end] > sign * d[steepest]) {
                steepest = plateauEnd = end;
            } else if (d[end] == d[steepest] && plateauEnd == end - 1) {
                plateauEnd = end;
            }
        }
        const int32_t rise = sign * (v[end + 1] - v[i]);
        const int32_t top = (steepest + plateauEnd) / 2;
        const int32_t contrast = std::max(hi_[top] - lo_[top], hi_[top + 1] - lo_[top + 1]);
        i = end + 1;
        // Ramps too shallow for the light around them are noise.
        if (4 * contrast < strongest || 8 * rise < contrast) continue;
        double centre = 0.5 * (steepest + plateauEnd) + 0.5;
        if (steepest == plateauEnd && steepest > 0 && steepest + 1 < n - 1) {
            const double l = d[steepest - 1], m = d[steepest], r = d[steepest + 1];
            const double den = l - 2.0 * m + r;
            if (den != 0) centre += std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
        }
        if (sign == lastSign) {
            // Two ramps of one polarity in a row: the larger one stays.
            if (rise <= lastRise) continue;
            --edgeCount;
        }
        const int32_t strength = std::min(31, 32 * rise / std::max(contrast, 1));
        const int32_t status =
            Append(int32_t(centre * 256 + 0.5),
                   sign < 0 ? BCR_EDGE_LIGHT_TO_DARK : BCR_EDGE_DARK_TO_LIGHT, strength);
        if (status != 0) return status;
        lastSign = sign;
        lastRise = rise;
    }
    if (edgeCount < kMinThresholdRuns) {
        edgeCount = 0;
        return bcr::kNotThisKind;
    }
    return 0;
}

namespace {

// The light level of a profile at x: the largest sample within `reach` to
// the left and to the right, interpolated linearly between their positions,
// so that light falling off across the window does not tilt the level.
double LightLevel(const int32_t* v, int32_t n, int32_t x, int32_t reach) {
    auto better = [](int32_t a, int32_t b) { return a > b; };
    const int32_t left = std::max(0, x - reach), right = std::min(n - 1, x + reach);
    int32_t bestLeft = left, bestRight = right;
    for (int32_t i = left; i <= x; ++i)
        if (better(v[i], v[bestLeft])) bestLeft = i;
    for (int32_t i = right; i >= x; --i)
        if (better(v[i], v[bestRight])) bestRight = i;
    if (bestRight == bestLeft) return v[bestLeft];
    const double t = double(x - bestLeft) / (bestRight - bestLeft);
    return v[bestLeft] + t * (v[bestRight] - v[bestLeft]);
}

}  // namespace

int32_t bcrCEdgeProfile::RefineByInk(const int32_t* v, int32_t n, int32_t window) {
    const int32_t count = edgeCount;
    if (v == nullptr || count < 2 || n < kMinRowLength) return bcr::kNotThisKind;
    const int32_t reach = std::max(2, window / 2);
    std::vector<int32_t> old;
    try {
        old.assign(positions.begin(), positions.begin() + count);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    auto at = [&](int32_t k) { return old[size_t(k)] / 256.0; };
    double previousRight = -1e9;
    for (int32_t k = 0; k + 1 < count; ++k) {
        if (polarities[size_t(k)] != BCR_EDGE_LIGHT_TO_DARK) continue;
        // The bar from edge k to edge k + 1, summed between the middles of the
        // spaces around it (a quiet zone counts as wide as the bar).
        const double left = at(k), right = at(k + 1), width = right - left;
        const double a = k > 0 ? (at(k - 1) + left) / 2 : left - std::max(2.0, width);
        const double b = k + 2 < count ? (right + at(k + 2)) / 2 : right + std::max(2.0, width);
        const int32_t middle = std::clamp(int32_t((left + right) / 2), 0, n - 1);
        const double light = LightLevel(v, n, middle, reach);
        // Ink reflects little of the light, so its level hardly follows the
        // light: the darkest sample around the bar stands for it.
        double dark = v[middle];
        for (int32_t i = std::max(0, middle - reach); i <= std::min(n - 1, middle + reach); ++i)
            dark = std::min(dark, double(v[i]));
        if (light <= dark) continue;
        double ink = 0, moment = 0;
        for (int32_t i = std::max(0, int32_t(a + 0.5)); i < n && i - 0.5 < b; ++i) {
            const double overlap = std::min(b, i + 0.5) - std::max(a, i - 0.5);
            if (overlap <= 0) continue;
            const double darkness = std::clamp((light - v[i]) / (light - dark), 0.0, 1.0);
            ink += overlap * darkness;
            moment += overlap * darkness * i;
        }
        if (ink <= 0) continue;
        const double centre = moment / ink;
        double start = centre - ink / 2, end = centre + ink / 2;
        start = std::max(start, previousRight);
        if (end <= start) end = start + 1.0 / 256;
        positions[size_t(k)] = int32_t(start * 256 + 0.5);
        positions[size_t(k + 1)] = int32_t(end * 256 + 0.5);
        previousRight = end;
    }
    return 0;
}

int32_t bcrCEdgeProfile::ThresholdEdges(const uint8_t* v, int32_t n, uint8_t threshold) {
    edgeCount = 0;
    if (v == nullptr || n < kMinRowLength) return bcr::kNotThisKind;
    const int32_t t = threshold;
    // Runs: dark positive, light negative, in sub-pixel units.
    std::vector<int32_t> runs;
    runs.reserve(64);
    bool light = v[0] > t;
    int32_t run = 0;
    for (int32_t i = 1; i < n; ++i) {
        const int32_t prev = v[i - 1];
        const int32_t cur = v[i];
        if (light && cur < t) {
            const int32_t g = ((prev - t) << 8) / (prev - cur);
            runs.push_back(-(run + g));
            run = 256 - g;
            light = false;
        } else if (!light && cur > t) {
            const int32_t g = ((t - prev) << 8) / (cur - prev);
            runs.push_back(run + g);
            run = 256 - g;
            light = true;
        } else {
            run += 256;
        }
    }
    if (static_cast<int32_t>(runs.size()) < kMinThresholdRuns) return bcr::kNotThisKind;
    // Close the run after the last crossing, opposite to the last stored.
    runs.push_back(runs.back() > 0 ? -run : run);

    int32_t sum = 0;
    if (runs.front() > 0) {
        sum = 1024;
        const int32_t status = Append(sum, BCR_EDGE_LIGHT_TO_DARK, kThresholdStrength);
        if (status != 0) return status;
    }
    const size_t last = runs.size() - 1;
    for (size_t k = 0; k < last; ++k) {
        sum += std::abs(runs[k]);
        const int32_t status = Append(
            sum, runs[k] < 0 ? BCR_EDGE_LIGHT_TO_DARK : BCR_EDGE_DARK_TO_LIGHT, kThresholdStrength);
        if (status != 0) return status;
    }
    if (runs[last] > 0) {
        sum += runs[last];
        const int32_t status = Append(sum, BCR_EDGE_DARK_TO_LIGHT, kThresholdStrength);
        if (status != 0) return status;
    }
    return 0;
}

int32_t bcrCEdgeProfile::LocalBinarize(const int32_t* q, int32_t n, int32_t* out) {
    if (q == nullptr || out == nullptr || n < 0) return BCR_ERR_INVALID_ARG;
    for (int32_t i = 0; i < n; ++i) out[i] = 255;
    if (n < 2) return 0;
    int32_t c = q[0], d = q[0];
    for (int32_t i = 1; i < n; ++i) {
        c = std::max(c, q[i]);
        d = std::min(d, q[i]);
    }
    std::vector<int32_t> extremes;
    try {
        int32_t j = 0;
        while (j + 1 < n && !(q[j + 1] < q[j])) ++j;
        if (j + 1 >= n) return 0;
        extremes.push_back(j);
        bool descending = true;
        for (++j; j + 1 < n; ++j) {
            if (descending && q[j] < q[j + 1]) {
                extremes.push_back(j);
                descending = false;
            } else if (!descending && q[j + 1] < q[j]) {
                extremes.push_back(j);
                descending = true;
            }
        }
        extremes.push_back(n - 1);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    const int32_t count = static_cast<int32_t>(extremes.size());
    const int32_t quarter = (c - d) / 4;
    int32_t m = 0;
    while (m < count - 1) {
        int32_t h = m + 1;
        int32_t o = m + 2;
        const int32_t qm = q[extremes[m]];
        while (o < count &&
               (std::abs(qm - q[extremes[h]]) < quarter ||
                std::abs(q[extremes[o]] - q[extremes[h]]) < quarter) &&
               o + 1 < count) {
            ++h;
            ++o;
        }
        const int32_t middle = (qm + q[extremes[h]]) / 2;
        for (int32_t x = extremes[m]; x < extremes[h]; ++x) out[x] = q[x] < middle ? 0 : 255;
        m = h;
    }
    return 0;
}

int32_t bcrCEdgeProfile::BoxSum(const int32_t* p, int32_t n, int32_t a, int32_t* out) {
    if (p == nullptr || out == nullptr || n < 0) return BCR_ERR_INVALID_ARG;
    const int32_t w = a | 1;
    if (a < 0 || a > n || n < 2 || w > n) {
        std::copy(p, p + n, out);
        return 0;
    }
    const int32_t half = w / 2;
    int32_t sum = 0;
    for (int32_t i = 0; i < w; ++i) sum += p[i];
    for (int32_t i = 0; i <= half; ++i) out[i] = sum;
    for (int32_t i = 1; i + w <= n; ++i) {
        sum += p[i + w - 1] - p[i - 1];
        out[half + i] = sum;
    }
    for (int32_t x = n - w + half + 1; x < n; ++x) out[x] = sum;
    return 0;
}

int32_t bcrCEdgeProfile::PeakAndValley(const int32_t* p, int32_t length, int32_t first, int32_t end,
                                       int32_t* peak, int32_t* valley) {
    if (p == nullptr || peak == nullptr || valley == nullptr) return BCR_ERR_INVALID_ARG;
    *peak = 0;
    *valley = 0;
    const int32_t stop = std::min(end, length);
    if (first < 0 || first >= stop) return 0;
    int32_t maxValue = p[first], minValue = p[first];
    for (int32_t i = first + 1; i < stop; ++i) {
        maxValue = std::max(maxValue, p[i]);
        minValue = std::min(minValue, p[i]);
    }
    // Middle of the first run holding the value.
    auto middleOfFirstRun = [&](int32_t value) {
        int32_t i1 = first;
        while (p[i1] != value) ++i1;
        int32_t i2 = i1;
        while (i2 + 1 < stop && p[i2 + 1] == value) ++i2;
        return (i1 + i2) / 2;
    };
    *peak = middleOfFirstRun(maxValue);
    *valley = middleOfFirstRun(minValue);
    return 0;
}
