// Corner refinement of a linear symbol inside its region image.
#include <algorithm>
#include <cmath>
#include <vector>

#include "bcr_types.h"
#include "decoder/Locator.h"
#include "decoder/Status.h"
#include "decoder/detect/Histogram.h"

namespace {

int32_t Round(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

// Grey range below which a row counts as plain paper or plain ink.
constexpr int32_t kMinRowRange = 24;

// Activity of row y over columns x0..x1 (sum of squared differences of
// successive local extremes) weighted by the row's dark/light balance. Dark
// and light are split at T, or, when the row's own range there lies wholly
// on one side of T (grey paper in a white frame puts the region's split
// above the paper), at the middle of that range.
int64_t WeightedRowActivity(const bcrCGreyImage& img, int32_t y, int32_t x0, int32_t x1,
                            int32_t T) {
    const uint8_t* row = img.Row(y);
    int32_t lo = 255, hi = 0;
    for (int32_t x = x0; x <= x1; ++x) {
        lo = std::min<int32_t>(lo, row[x]);
        hi = std::max<int32_t>(hi, row[x]);
    }
    if ((hi <= T || lo > T) && hi - lo >= kMinRowRange) T = (lo + hi) / 2;
    int32_t dark = 0, light = 0;
    int64_t activity = 0;
    int32_t last = row[x0];
    for (int32_t x = x0; x <= x1; ++x) {
        if (row[x] <= T) ++dark; else ++light;
        if (x > x0 && x < x1) {
            const int32_t p = row[x - 1], c = row[x], n = row[x + 1];
            if ((p <= c && c >= n) || (p >= c && c <= n)) {
                activity += int64_t(c - last) * (c - last);
                last = c;
            }
        }
    }
    const double balance = dark + light > 0 ? 2.0 * std::min(dark, light) / (dark + light) : 0;
    return static_cast<int64_t>(std::floor(activity * balance + 0.5));
}

// Rows from ym towards `limit` (step +1 or -1): the index k (distance from
// ym) of the first row whose weighted activity falls to half of the largest
// value before it, or the last index when none does. `largest` gets the
// largest value before k.
int32_t EndIndex(const bcrCGreyImage& img, int32_t ym, int32_t limit, int32_t step, int32_t x0,
                 int32_t x1, int32_t T, int64_t* largest) {
    const int32_t count = (limit - ym) * step + 1;
    int64_t best = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int64_t a = WeightedRowActivity(img, ym + k * step, x0, x1, T);
        if (k > 0 && a * 100 <= best * 50) {
            *largest = best;
            return k;
        }
        best = std::max(best, a);
    }
    *largest = best;
    return count > 0 ? count - 1 : 0;
}

}  // namespace

int32_t bcrCLocator::LocateLinear(const bcrCGreyImage& img, bcrPointF c[4]) {
    const int32_t W = img.Width(), H = img.Height();
    if (img.IsEmpty() || W < 30 || H < 30) return bcr::kLocatorImageTooSmall;
    if (!(c[0].x < c[1].x && c[3].x < c[2].x && c[0].y < c[3].y && c[1].y < c[2].y))
        return bcr::kLocatorUnusable;
    bcrCHistogram hist;
    if (img.GreyHistogram(0, 0, W, H, hist, false) != 0) return BCR_OK;
    const int32_t T = hist.OtsuThreshold(nullptr, nullptr);
    if (T < 0) return BCR_OK;

    // Ends: rows outwards from the middle until the bar activity fades.
    const int32_t xa = std::max(Round(c[0].x + (c[1].x - c[0].x) / 4), 0);
    const int32_t xb = std::min(Round(c[1].x - (c[1].x - c[0].x) / 4), W - 1);
    if (xb - xa < 4) return BCR_OK;
    const int32_t ym = std::min(std::max(Round((c[0].y + c[2].y) / 2), 0), H - 1);
    const int32_t yTopLimit = std::max(Round(c[0].y), 0);
    const int32_t yBottomLimit = std::min(Round(c[2].y), H - 1);
    int64_t upMax = 0, downMax = 0;
    const int32_t ku = EndIndex(img, ym, yTopLimit, -1, xa, xb, T, &upMax);
    const int32_t kd = EndIndex(img, ym, yBottomLimit, 1, xa, xb, T, &downMax);
    if (upMax < 1 || downMax < 1) return BCR_OK;
    // The end lines lie between the last row with bars and the first without.
    const double top = ym - ku + 0.5;
    const double bottom = ym + kd - 0.5;
    if (bottom - top < 4) return BCR_OK;

    // Sides: strongest light-to-dark (start) and dark-to-light (end) step over
    // slanted lines parallel to the bars, a few pixels around each side.
    const int32_t ya = Round(top) + 1, yb = Round(bottom) - 1;
    const double span = yb - ya;
    const int32_t sMin = Round(std::tan(-linearAngleRange) * span);
    const int32_t sMax = Round(std::tan(linearAngleRange) * span);
    const int32_t window = linearSideWindow + leftGuard;
    const double limit = moduleSize > 0 ? std::max(1.0, 0.5 * moduleSize) : 1.5;
    bcrPointF side[2][2];  // [left, right][top point, bottom point]
    const double sideX[2] = {(c[0].x + c[3].x) / 2, (c[1].x + c[2].x) / 2};
    std::vector<int32_t> prof, step;
    for (int s = 0; s < 2; ++s) {
        const int32_t centre = Round(sideX[s]);
        side[s][0] = {sideX[s], top};
        side[s][1] = {sideX[s], bottom};
        // Strength and middle position of the best edge per slant.
        std::vector<int64_t> strength(size_t(sMax - sMin + 1), -1);
        std::vector<double> middle(strength.size(), 0);
        int32_t best = -1;
        for (int32_t slant = sMin; slant <= sMax; ++slant) {
            // Line k starts at x = first + k on row ya and ends slant pixels
            // further on row yb, so its middle runs over centre +- window.
            const int32_t first = centre - window - slant / 2;
            if (LineMeanProfile(img, false, first, first + 2 * window, ya, yb, slant, prof) != 0)
                continue;
            if (StepProfile(prof, step) != 0) continue;
            double maxPos, minPos;
            int32_t maxVal, minVal;
            if (FindPeakAndValley(step, &maxPos, &maxVal, &minPos, &minVal) != 0) continue;
            // Step output i lies between lines i and i + 1.
            const double mid = first + (s == 0 ? maxPos : minPos) + 0.5 + slant / 2.0;
            // Only the edge the decoder measured may refine the side, not a
            // neighbouring bar's.
            if (std::fabs(mid - sideX[s]) > limit) continue;
            const size_t k = size_t(slant - sMin);
            strength[k] = s == 0 ? maxVal : -int64_t(minVal);
            middle[k] = mid;
            if (strength[k] > 0 && (best < 0 || strength[k] > strength[size_t(best)]))
                best = int32_t(k);
        }
        if (best < 0) continue;
        // The slant between whole pixels, from a parabola through the
        // neighbouring slants' strengths.
        double slant = sMin + best, mid = middle[size_t(best)];
        if (best > 0 && best + 1 < int32_t(strength.size()) && strength[size_t(best - 1)] >= 0 &&
            strength[size_t(best + 1)] >= 0) {
            const double l = double(strength[size_t(best - 1)]), c0 = double(strength[size_t(best)]),
                         r = double(strength[size_t(best + 1)]);
            const double den = l - 2 * c0 + r;
            if (den < 0) {
                const double off = std::min(std::max(0.5 * (l - r) / den, -0.5), 0.5);
                slant += off;
                const size_t n = size_t(off < 0 ? best - 1 : best + 1);
                mid += std::fabs(off) * (middle[n] - mid);
            }
        }
        side[s][0] = {mid - slant / 2, double(ya)};
        side[s][1] = {mid + slant / 2, double(yb)};
    }

    // End lines perpendicular to the mean bar direction.
    double ux = (side[0][1].x - side[0][0].x) + (side[1][1].x - side[1][0].x);
    double uy = (side[0][1].y - side[0][0].y) + (side[1][1].y - side[1][0].y);
    const double ul = std::hypot(ux, uy);
    if (!(ul > 0)) return BCR_OK;
    ux /= ul;
    uy /= ul;
    const double xm = (xa + xb) / 2.0;
    const bcrPointF t0{xm, top}, t1{xm + uy, top - ux};
    const bcrPointF b0{xm, bottom}, b1{xm + uy, bottom - ux};
    bcrPointF out[4];
    if (!IntersectLines(side[0][0], side[0][1], t0, t1, &out[0])) return BCR_OK;
    if (!IntersectLines(side[1][0], side[1][1], t0, t1, &out[1])) return BCR_OK;
    if (!IntersectLines(side[1][0], side[1][1], b0, b1, &out[2])) return BCR_OK;
    if (!IntersectLines(side[0][0], side[0][1], b0, b1, &out[3])) return BCR_OK;
    for (const auto& p : out)
        if (!(p.x > -W && p.x < 2.0 * W && p.y > -H && p.y < 2.0 * H)) return BCR_OK;
    for (int i = 0; i < 4; ++i) c[i] = out[i];
    return BCR_OK;
}
