/*
 * Implements the locator's profile and corner operations, which read only the public parameter
 * fields and change no member state. LineMeanProfile turns an image into one scaled grey value per
 * slanted scan line. StepProfile turns such a profile into step responses, and FindPeak or
 * FindPeakAndValley then place its extremes between samples. LengthenSides and RefineLinearEnds
 * edit an eight-double corner array in place, clamping it into the image afterwards.
 * RefineLinearEnds first widens the ends by symbology, then measures bar activity on scan lines
 * stepped past one end and moves that end to where the activity fades.
 */
#include "decoder/Locator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/Histogram.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

int32_t ClampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Pixel with coordinates clamped into the image.
inline int32_t PixelClamped(const bcrCGreyImage& img, int32_t x, int32_t y) {
    // Callers must ensure a non-empty image, or Width() - 1 would be negative.
    return img.At(ClampI(x, 0, img.Width() - 1), ClampI(y, 0, img.Height() - 1));
}

// The smallest k with 4 * 2^k >= steps.
int32_t MeanShift(int64_t steps) {
    // The divisor is a power of two near a quarter of the steps, not the sample count. For
    // example, steps 10 (11 samples) gives k = 2, so the sum is divided by 4; the cap of 40 bounds
    // the shift.
    int32_t k = 0;
    while ((int64_t(4) << k) < steps && k < 40) ++k;
    return k;
}

// Visits the grey values along the Bresenham line from (x0, y0) to (x1, y1),
// samples beyond the image taking the nearest edge pixel; returns the major
// extent.
template <typename Visit>
int64_t WalkLine(const bcrCGreyImage& img, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 Visit&& visit) {
    BresenhamWalk walk(x0, y0, x1, y1);
    // The inclusive bound visits Major() + 1 samples, both end points included.
    for (int64_t i = 0; i <= walk.Major(); ++i, walk.Step())
        visit(PixelClamped(img, walk.X(), walk.Y()));
    return walk.Major();
}

// Sum of the grey values along the Bresenham line; `steps` gets the major
// extent.
int64_t LineSum(const bcrCGreyImage& img, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int64_t* steps) {
    int64_t sum = 0;
    *steps = WalkLine(img, x0, y0, x1, y1, [&sum](int32_t value) { sum += value; });
    return sum;
}

// Sum of squared differences between successive local extremes along the
// Bresenham line (the activity of a scan line across bars).
int64_t LineActivity(const bcrCGreyImage& img, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int64_t index = 0, activity = 0;
    int32_t previous = -1, current = -1, lastExtreme = 0;
    // Each interior sample is compared with its two neighbours. The first sample seeds
    // lastExtreme, and the last sample is never tested because it has no successor.
    WalkLine(img, x0, y0, x1, y1, [&](int32_t value) {
        if (index == 0) {
            lastExtreme = value;
        } else if (index >= 2) {
            // On a flat run both tests hold, so each flat sample counts as an extreme but adds
            // nothing after the first.
            const bool isMax = previous <= current && current >= value;
            const bool isMin = previous >= current && current <= value;
            if (isMax || isMin) {
                // For example, samples 10, 50, 10 give one maximum at 50 and add (50 - 10)^2 =
                // 1600.
                activity += int64_t(current - lastExtreme) * (current - lastExtreme);
                lastExtreme = current;
            }
        }
        previous = current;
        current = value;
        ++index;
    });
    return activity;
}

// Moves the ends out by what a symbology leaves outside its bars: EAN-13 the
// leading digit's light margin (0.111 of the length, before the start),
// Interleaved 2 of 5 0.4 / characterCount of the length at both ends.
// kLocatorUnusable when a long side has length 0.
int32_t WidenBySymbology(double c[8], int32_t symbology, int32_t characterCount, int32_t sideFlag) {
    double* p0 = c;
    double* p1 = c + 2;
    double* p2 = c + 4;
    double* p3 = c + 6;
    const bool ean13 = symbology == BCR_SYM_EAN13;
    const bool itf = symbology == BCR_SYM_ITF && characterCount >= 1;
    if (!ean13 && !itf) return BCR_OK;
    // Both lengths are checked before any corner moves, so an unusable result leaves the corners
    // untouched.
    if (std::hypot(p1[0] - p0[0], p1[1] - p0[1]) == 0 ||
        std::hypot(p2[0] - p3[0], p2[1] - p3[1]) == 0)
        return bcr::kLocatorUnusable;
    // For example, Interleaved 2 of 5 with 10 characters gives 0.04; a top side 100 pixels long
    // then moves each of its ends out by 4.
    const double share = ean13 ? 0.111 : 0.4 / characterCount;
    const double ax = share * (p1[0] - p0[0]), ay = share * (p1[1] - p0[1]);
    const double bx = share * (p2[0] - p3[0]), by = share * (p2[1] - p3[1]);
    // Interleaved 2 of 5 moves both ends of the 0-1 and 3-2 sides. EAN-13 moves only the ends at
    // corners 0 and 3 (sideFlag 0), or only those at 1 and 2.
    if (itf) {
        p0[0] -= ax;
        p0[1] -= ay;
        p1[0] += ax;
        p1[1] += ay;
        p3[0] -= bx;
        p3[1] -= by;
        p2[0] += bx;
        p2[1] += by;
    } else if (sideFlag == 0) {
        p0[0] -= ax;
        p0[1] -= ay;
        p3[0] -= bx;
        p3[1] -= by;
    } else {
        p1[0] += ax;
        p1[1] += ay;
        p2[0] += bx;
        p2[1] += by;
    }
    return BCR_OK;
}

// The activity of up to `count` scan lines from a + t * left to b + t * right
// for t = direction, 2 * direction, ...; stops at the first line with an end
// outside the image.
std::vector<int64_t> ActivityPastEnd(const bcrCGreyImage& image, const bcrPointF& a,
                                     const bcrPointF& b, const bcrPointF& left,
                                     const bcrPointF& right, double direction, int32_t count) {
    const int32_t W = image.Width(), H = image.Height();
    std::vector<int64_t> activity;
    activity.reserve(size_t(count));
    for (int32_t k = 0; k < count; ++k) {
        // Line k lies k + 1 unit steps from a and b, against the side direction when direction is
        // -1.
        const double t = (k + 1) * direction;
        // Adding 0.5 and then truncating rounds to the nearest pixel; this holds because negative
        // values are rejected before the cast.
        const double fx0 = a.x + t * left.x + 0.5, fy0 = a.y + t * left.y + 0.5;
        const double fx1 = b.x + t * right.x + 0.5, fy1 = b.y + t * right.y + 0.5;
        // Because of the break, the result is a prefix: fewer than count entries means a line
        // reached the image edge.
        if (fx0 < 0 || fy0 < 0 || fx1 < 0 || fy1 < 0 || fx0 >= W || fy0 >= H || fx1 >= W ||
            fy1 >= H)
            break;
        activity.push_back(
            LineActivity(image, int32_t(fx0), int32_t(fy0), int32_t(fx1), int32_t(fy1)));
    }
    return activity;
}

// The scan line (of the first n) where the bar activity past the end has
// clearly faded: after the first strong local peak beyond line 12, the first
// line below a fifth of it. -1 when the activity is weak, strong already in
// the first six lines, never drops near zero, or does not fade.
int32_t FadeLine(const std::vector<int64_t>& act, int32_t n) {
    int64_t firstSix = 0;
    for (int32_t k = 0; k <= 5 && k < n; ++k) firstSix = std::max(firstSix, act[k]);
    if (n <= 12) return -1;
    int64_t peak = -1;
    int32_t peakIndex = 12;
    for (int32_t k = 12; k < n; ++k)
        if (act[k] > peak) {
            peak = act[k];
            peakIndex = k;
        }
    // Two conditions must both hold: the peak must exceed 500000, and the first six lines may
    // reach at most five times it.
    if (!(peak > 500000 && firstSix <= 5 * peak)) return -1;
    int32_t strong = -1;
    for (int32_t k = 12; k + 1 < n; ++k) {
        const bool localMax = act[k] >= act[k - 1] && act[k] >= act[k + 1];
        // For the first local maximum above half the peak, k - 1 is at least 11, so the index
        // stays in range.
        if (localMax && act[k] > peak * 50 / 100) {
            strong = k;
            break;
        }
    }
    if (strong < 0) strong = peakIndex;
    int64_t lowest = act[12];
    for (int32_t k = 12; k < n; ++k) lowest = std::min(lowest, act[k]);
    // For example, a peak of 1000000 rejects the search when every line from 12 on stays above
    // 100000.
    if (10 * lowest > peak) return -1;
    for (int32_t k = strong; k < n; ++k)
        if (5 * act[k] < act[strong]) return k;
    return -1;
}

void ClampCorners(double c[8], int32_t w, int32_t h) {
    for (int i = 0; i < 4; ++i) {
        c[2 * i] = std::min(std::max(c[2 * i], 0.0), double(w - 1));
        c[2 * i + 1] = std::min(std::max(c[2 * i + 1], 0.0), double(h - 1));
    }
}

}  // namespace

int32_t bcrCLocator::StepProfile(const std::vector<int32_t>& in, std::vector<int32_t>& out) const {
    const int32_t n = static_cast<int32_t>(in.size());
    const int32_t g1 = leftGuard, g2 = rightGuard;
    // Requiring n above twice each guard guarantees g1 + g2 <= n, so the first window fits.
    if (g1 <= 0 || g2 <= 0 || n <= 2 * g1 || n <= 2 * g2) return bcr::kLocatorUnusable;
    out.assign(n, 0);
    int64_t s = 0;
    // s is the sum of the g2 values ending at i minus the g1 values after i. A fall after i gives
    // a positive value; for example, with g1 = g2 = 2, the values 0, 0, 10, 10 give out[1] = -20.
    for (int32_t i = 0; i < g2; ++i) s += in[i];
    for (int32_t i = g2; i < g2 + g1; ++i) s -= in[i];
    out[g2 - 1] = static_cast<int32_t>(s);
    for (int32_t i = g2; i < n - g1; ++i) {
        // Sliding the window by one adds in[i] to the left part and removes in[i - g2]. It also
        // moves in[i] out of the right part and takes in[i + g1] in, hence 2 in[i]. The bound n -
        // g1 keeps i + g1 in range.
        s += 2 * int64_t(in[i]) - in[i + g1] - in[i - g2];
        out[i] = static_cast<int32_t>(s);
    }
    return BCR_OK;
}

int32_t bcrCLocator::LineMeanProfile(const bcrCGreyImage& image, bool horizontalLines, int32_t from,
                                     int32_t to, int32_t a0, int32_t a1, int32_t slant,
                                     std::vector<int32_t>& out) const {
    out.clear();
    if (image.IsEmpty()) return bcr::kLocatorUnusable;
    const int32_t span = horizontalLines ? image.Height() : image.Width();
    const int32_t extent = horizontalLines ? image.Width() : image.Height();
    // Positions and line ends may lie outside (nearest pixel), but not absurdly.
    const int32_t limit = 4 * (span + extent) + 64;
    // Bounding every coordinate keeps p + slant and the Bresenham walk lengths small. For example,
    // a 100 x 50 image allows magnitudes up to 664.
    if (std::abs(from) > limit || std::abs(to) > limit || std::abs(a0) > limit ||
        std::abs(a1) > limit || std::abs(slant) > limit)
        return bcr::kLocatorUnusable;
    const int32_t step = to >= from ? 1 : -1;
    out.reserve(size_t(std::abs(to - from)) + 1);
    for (int32_t p = from;; p += step) {
        int64_t steps = 0, sum;
        if (horizontalLines)
            sum = LineSum(image, a0, p, a1, p + slant, &steps);
        else
            sum = LineSum(image, p, a0, p + slant, a1, &steps);
        // The value is a scaled sum rather than an exact mean, but it is the same scale for lines
        // of equal length.
        out.push_back(static_cast<int32_t>(sum >> MeanShift(steps)));
        if (p == to) break;
    }
    return BCR_OK;
}

int32_t bcrCLocator::FindPeak(const std::vector<int32_t>& prof, double* position,
                              int32_t* value) const {
    const int32_t n = static_cast<int32_t>(prof.size());
    if (n <= 2 * leftGuard || n <= 2 * rightGuard) return bcr::kLocatorUnusable;
    // At least one sample is skipped at each end, so best - 1 and best + 1 are valid indices for
    // the parabola.
    const int32_t first = std::max(leftGuard, 1), last = n - std::max(rightGuard, 1) - 1;
    int32_t best = first;
    bool nonZero = false;
    for (int32_t i = first; i <= last; ++i) {
        if (prof[i] > prof[best]) best = i;
        if (prof[i] != 0) nonZero = true;
    }
    // This test covers the whole profile, guards included; only a profile that is zero everywhere
    // takes the n / 2 result.
    for (int32_t v : prof)
        if (v != 0) nonZero = true;
    if (!nonZero) {
        if (position) *position = n / 2;
        if (value) *value = 0;
        return BCR_OK;
    }
    const double g = prof[best - 1], f = prof[best], h = prof[best + 1];
    const double den = 2 * f - h - g;
    // The formula equals the vertex offset (h - g) / (2 den) from best. For example, g = 2, f = 4,
    // h = 4 at best 5 gives den 2 and position 5.5, midway between the equal tops.
    const double pos = den == 0 ? best + 0.5 : best - 0.5 + (f - g) / den;
    if (position) *position = pos;
    if (value) *value = prof[best];
    return BCR_OK;
}

int32_t bcrCLocator::FindPeakAndValley(const std::vector<int32_t>& prof, double* maxPosition,
                                       int32_t* maxValue, double* minPosition,
                                       int32_t* minValue) const {
    const int32_t n = static_cast<int32_t>(prof.size());
    if (n <= 2 * leftGuard || n <= 2 * rightGuard) return bcr::kLocatorUnusable;
    const int32_t first = std::max(leftGuard, 1), last = n - std::max(rightGuard, 1) - 1;
    int32_t hi = first, lo = first;
    bool nonZero = false;
    for (int32_t i = first; i <= last; ++i) {
        if (prof[i] > prof[hi]) hi = i;
        if (prof[i] < prof[lo]) lo = i;
    }
    for (int32_t v : prof)
        if (v != 0) nonZero = true;
    // Negating the three values turns the valley into a peak, so the same vertex formula applies
    // to both.
    auto refine = [&](int32_t i, bool maximum) {
        double g = prof[i - 1], f = prof[i], h = prof[i + 1];
        if (!maximum) {
            g = -g;
            f = -f;
            h = -h;
        }
        const double den = 2 * f - h - g;
        return den == 0 ? double(i) : i - 0.5 + (f - g) / den;
    };
    if (!nonZero) {
        if (maxPosition) *maxPosition = n / 2;
        if (minPosition) *minPosition = n / 2;
        if (maxValue) *maxValue = 0;
        if (minValue) *minValue = 0;
        return BCR_OK;
    }
    if (maxPosition) *maxPosition = refine(hi, true);
    if (maxValue) *maxValue = prof[hi];
    if (minPosition) *minPosition = refine(lo, false);
    if (minValue) *minValue = prof[lo];
    return BCR_OK;
}

int32_t bcrCLocator::LengthenSides(const bcrCGreyImage& image, double c[8]) const {
    const double m = sideMargin;
    if (m <= 0) return BCR_OK;
    // Sides as (from corner, to corner): 0-1, 3-2, 0-3, 1-2.
    static const int kSides[4][2] = {{0, 1}, {3, 2}, {0, 3}, {1, 2}};
    // Each corner lies on two sides and so moves twice. For example, in an axis-aligned rectangle
    // with margin 10, corner 0 moves 10 left along 0-1 and 10 up along 0-3.
    for (const auto& side : kSides) {
        double* a = c + 2 * side[0];
        double* b = c + 2 * side[1];
        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
        // Sides already lengthened stay moved, and no clamping is done on this path.
        if (!(len > 0)) return bcr::kLocatorUnusable;
        const double ux = (b[0] - a[0]) / len, uy = (b[1] - a[1]) / len;
        a[0] -= m * ux;
        a[1] -= m * uy;
        b[0] += m * ux;
        b[1] += m * uy;
    }
    if (!image.IsEmpty()) ClampCorners(c, image.Width(), image.Height());
    return BCR_OK;
}

int32_t bcrCLocator::RefineLinearEnds(const bcrCGreyImage& image, double c[8]) const {
    if (image.IsEmpty()) return bcr::kLocatorUnusable;
    if (WidenBySymbology(c, symbology, characterCount, sideFlag) != BCR_OK)
        return bcr::kLocatorUnusable;
    double* p0 = c;
    double* p1 = c + 2;
    double* p2 = c + 4;
    double* p3 = c + 6;
    // These are the lengths of the 0-3 and 3-2... of the 0-3 and 1-2 sides after widening. Any
    // failure below leaves the widening in place.
    const double l = std::hypot(p3[0] - p0[0], p3[1] - p0[1]);
    const double r = std::hypot(p2[0] - p1[0], p2[1] - p1[1]);
    if (!(l > 0) || !(r > 0)) return bcr::kLocatorUnusable;
    // Half the mean side length, plus 0.5 for rounding. For example, l = r = 40 gives 20, and n =
    // 26 lines including the 6 inside.
    const double nd = (l + r) * 0.25 + 0.5;
    if (!(nd < 1e6)) return bcr::kLocatorUnusable;
    // Unit vectors along the left (0 -> 3) and right (1 -> 2) sides.
    const bcrPointF left{(p3[0] - p0[0]) / l, (p3[1] - p0[1]) / l};
    const bcrPointF right{(p2[0] - p1[0]) / r, (p2[1] - p1[1]) / r};
    // The scan lines start 6 pixels inside the outer end and go outwards.
    const double outwards = sideFlag == 0 ? 1 : -1;
    const double* endLeft = sideFlag == 0 ? p3 : p0;
    const double* endRight = sideFlag == 0 ? p2 : p1;
    const bcrPointF a{endLeft[0] - 6 * outwards * left.x, endLeft[1] - 6 * outwards * left.y};
    const bcrPointF b{endRight[0] - 6 * outwards * right.x, endRight[1] - 6 * outwards * right.y};
    int32_t n = static_cast<int32_t>(nd) + 6;
    const std::vector<int64_t> activity = ActivityPastEnd(image, a, b, left, right, outwards, n);
    // This keeps n within the lines actually measured, so FadeLine never reads past the vector.
    if (static_cast<int32_t>(activity.size()) < n)
        n = std::max(static_cast<int32_t>(activity.size()) - 1, 0);
    int32_t k = FadeLine(activity, n);
    if (k < 0) return BCR_OK;
    // Line k lies k - 5 beyond the end, so moving by k - 6 puts the end on the last line before
    // the faded one.
    if (k > 5) k -= 6;
    if (sideFlag == 0) {
        p3[0] += k * left.x;
        p3[1] += k * left.y;
        p2[0] += k * right.x;
        p2[1] += k * right.y;
    } else {
        p0[0] -= k * left.x;
        p0[1] -= k * left.y;
        p1[0] -= k * right.x;
        p1[1] -= k * right.y;
    }
    ClampCorners(c, image.Width(), image.Height());
    return BCR_OK;
}
