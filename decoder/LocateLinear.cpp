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
        if (row[x] <= T)
            ++dark;
        else
            ++light;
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

// The rows where the bars end above and below the middle row: rows outwards
// from the middle until the bar activity fades. The end lines lie between
// the last row with bars and the first without. False when either way shows
// no activity or the two ends lie less than 4 rows apart.
bool FindBarEnds(const bcrCGreyImage& img, const bcrPointF c[4], int32_t xa, int32_t xb, int32_t T,
                 double* top, double* bottom) {
    const int32_t H = img.Height();
    const int32_t ym = std::min(std::max(Round((c[0].y + c[2].y) / 2), 0), H - 1);
    const int32_t yTopLimit = std::max(Round(c[0].y), 0);
    const int32_t yBottomLimit = std::min(Round(c[2].y), H - 1);
    int64_t upMax = 0, downMax = 0;
    const int32_t ku = EndIndex(img, ym, yTopLimit, -1, xa, xb, T, &upMax);
    const int32_t kd = EndIndex(img, ym, yBottomLimit, 1, xa, xb, T, &downMax);
    if (upMax < 1 || downMax < 1) return false;
    *top = ym - ku + 0.5;
    *bottom = ym + kd - 0.5;
    return *bottom - *top >= 4;
}

// The search of one side over slanted lines parallel to the bars.
struct SideSearch {
    int32_t ya, yb;      // rows the lines run between
    int32_t sMin, sMax;  // slants tried, pixels over ya..yb
    int32_t window;      // pixels searched on either side of the side
    double limit;        // how far the edge may lie from the side
};

// Sub-slant refinement of the best slant from a parabola through its
// neighbours' strengths; moves the middle along with it.
void RefineSlant(const std::vector<int64_t>& strength, const std::vector<double>& middle,
                 int32_t best, double* slant, double* mid) {
    if (best <= 0 || best + 1 >= int32_t(strength.size()) || strength[size_t(best - 1)] < 0 ||
        strength[size_t(best + 1)] < 0)
        return;
    const double l = double(strength[size_t(best - 1)]), c0 = double(strength[size_t(best)]),
                 r = double(strength[size_t(best + 1)]);
    const double den = l - 2 * c0 + r;
    if (den >= 0) return;
    const double off = std::min(std::max(0.5 * (l - r) / den, -0.5), 0.5);
    *slant += off;
    const size_t n = size_t(off < 0 ? best - 1 : best + 1);
    *mid += std::fabs(off) * (middle[n] - *mid);
}

// The strongest light-to-dark (left, the start) or dark-to-light (right, the
// end) step near the side at sideX; `ends` (top point, bottom point) is
// moved onto it when one is found.
void FindSide(const bcrCLocator& locator, const bcrCGreyImage& img, const SideSearch& search,
              bool left, double sideX, bcrPointF ends[2]) {
    const int32_t centre = Round(sideX);
    // Strength and middle position of the best edge per slant.
    std::vector<int64_t> strength(size_t(search.sMax - search.sMin + 1), -1);
    std::vector<double> middle(strength.size(), 0);
    std::vector<int32_t> prof, step;
    int32_t best = -1;
    for (int32_t slant = search.sMin; slant <= search.sMax; ++slant) {
        // Line k starts at x = first + k on row ya and ends slant pixels
        // further on row yb, so its middle runs over centre +- window.
        const int32_t first = centre - search.window - slant / 2;
        if (locator.LineMeanProfile(img, false, first, first + 2 * search.window, search.ya,
                                    search.yb, slant, prof) != BCR_OK)
            continue;
        if (locator.StepProfile(prof, step) != BCR_OK) continue;
        double maxPos, minPos;
        int32_t maxVal, minVal;
        if (locator.FindPeakAndValley(step, &maxPos, &maxVal, &minPos, &minVal) != BCR_OK) continue;
        // Step output i lies between lines i and i + 1.
        const double mid = first + (left ? maxPos : minPos) + 0.5 + slant / 2.0;
        // Only the edge the decoder measured may refine the side, not a
        // neighbouring bar's.
        if (std::fabs(mid - sideX) > search.limit) continue;
        const size_t k = size_t(slant - search.sMin);
        strength[k] = left ? maxVal : -int64_t(minVal);
        middle[k] = mid;
        if (strength[k] > 0 && (best < 0 || strength[k] > strength[size_t(best)]))
            best = int32_t(k);
    }
    if (best < 0) return;
    double slant = search.sMin + best, mid = middle[size_t(best)];
    RefineSlant(strength, middle, best, &slant, &mid);
    ends[0] = {mid - slant / 2, double(search.ya)};
    ends[1] = {mid + slant / 2, double(search.yb)};
}

// The corners where the sides meet the end lines (perpendicular to the mean
// bar direction through (xm, top) and (xm, bottom)); false when they cannot
// be found or lie far outside the image.
bool CornersFromSides(const bcrPointF side[2][2], double xm, double top, double bottom, int32_t W,
                      int32_t H, bcrPointF out[4]) {
    double ux = (side[0][1].x - side[0][0].x) + (side[1][1].x - side[1][0].x);
    double uy = (side[0][1].y - side[0][0].y) + (side[1][1].y - side[1][0].y);
    const double ul = std::hypot(ux, uy);
    if (!(ul > 0)) return false;
    ux /= ul;
    uy /= ul;
    const bcrPointF t0{xm, top}, t1{xm + uy, top - ux};
    const bcrPointF b0{xm, bottom}, b1{xm + uy, bottom - ux};
    if (!IntersectLines(side[0][0], side[0][1], t0, t1, &out[0])) return false;
    if (!IntersectLines(side[1][0], side[1][1], t0, t1, &out[1])) return false;
    if (!IntersectLines(side[1][0], side[1][1], b0, b1, &out[2])) return false;
    if (!IntersectLines(side[0][0], side[0][1], b0, b1, &out[3])) return false;
    for (int i = 0; i < 4; ++i)
        if (!(out[i].x > -W && out[i].x < 2.0 * W && out[i].y > -H && out[i].y < 2.0 * H))
            return false;
    return true;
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

    // Ends, searched in the middle half of the symbol's width.
    const int32_t xa = std::max(Round(c[0].x + (c[1].x - c[0].x) / 4), 0);
    const int32_t xb = std::min(Round(c[1].x - (c[1].x - c[0].x) / 4), W - 1);
    if (xb - xa < 4) return BCR_OK;
    double top = 0, bottom = 0;
    if (!FindBarEnds(img, c, xa, xb, T, &top, &bottom)) return BCR_OK;

    // Sides: the strongest edge a few pixels around each side, over slanted
    // lines parallel to the bars.
    SideSearch search;
    search.ya = Round(top) + 1;
    search.yb = Round(bottom) - 1;
    const double span = search.yb - search.ya;
    search.sMin = Round(std::tan(-linearAngleRange) * span);
    search.sMax = Round(std::tan(linearAngleRange) * span);
    search.window = linearSideWindow + leftGuard;
    search.limit = moduleSize > 0 ? std::max(1.0, 0.5 * moduleSize) : 1.5;
    const double sideX[2] = {(c[0].x + c[3].x) / 2, (c[1].x + c[2].x) / 2};
    bcrPointF side[2][2];  // [left, right][top point, bottom point]
    for (int s = 0; s < 2; ++s) {
        side[s][0] = {sideX[s], top};
        side[s][1] = {sideX[s], bottom};
        FindSide(*this, img, search, s == 0, sideX[s], side[s]);
    }

    bcrPointF out[4];
    if (!CornersFromSides(side, (xa + xb) / 2.0, top, bottom, W, H, out)) return BCR_OK;
    for (int i = 0; i < 4; ++i) c[i] = out[i];
    return BCR_OK;
}
