/*
 * Finds the quadrilaterals a candidate region may really hold by scanning it along two axes. For
 * each base point along one side, Profile reads a scan line across the region, scores how much
 * edge activity and how even a dark/light mix it shows, and smooths the scores into a profile.
 * Stretches picks the strong runs of that profile. Verify crosses the runs of both axes into
 * quadrilaterals, keeping for matrix kinds only those with enough ink. Verify must run first,
 * because it sets the candidate and the window sizes that Profile and Stretches read.
 */
#include "decoder/detect/RegionVerifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bcr_types.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/Histogram.h"

namespace {

constexpr double kAxisExtension = 40;    // pixels beyond the box along the scan axis
constexpr int32_t kLinearWidening = 20;  // profile points beyond a linear stretch
// Most profile points a stretch bound moves outwards in step 4 of Stretches.
constexpr int32_t kMaxBoundMove = 30;
// Smallest share of a matrix quadrilateral's pixels on the rarer side of its
// grey threshold. Data Matrix and QR modules are about half dark, and a
// symbol's quadrilateral holds little else; printed text is mostly paper
// (thin strokes, wide counters and gaps) and stays well below this.
constexpr double kMinMatrixInkShare = 0.3;

double Length(bcrPointI a, bcrPointI b) { return std::hypot(double(b.x - a.x), double(b.y - a.y)); }

bcrPointF ToF(bcrPointI p) { return {double(p.x), double(p.y)}; }

// The base line from p to q pushed kAxisExtension pixels outwards at both ends.
void ExtendedBase(bcrPointI p, bcrPointI q, std::vector<bcrPointI>& base) {
    bcrPointF a = ToF(p), b = ToF(q);
    ExtendSegment(a, b, kAxisExtension);
    // The extended end points are truncated to whole pixels before the line is rasterised in steps
    // of 1.
    LinePoints(base, static_cast<int32_t>(a.x), static_cast<int32_t>(a.y),
               static_cast<int32_t>(b.x), static_cast<int32_t>(b.y), 1);
}

// A stretch of the base seen as two scan-line edges across the region, each running from a base
// point to that point plus the last offset.
struct Strip {
    bcrPointF first[2];   // edge at the stretch start
    bcrPointF second[2];  // edge at the stretch end
};

// Builds one strip per (start, end) pair in `stretches`, which index `base`. An unpaired trailing
// entry is ignored, and `offsets` must not be empty.
void MakeStrips(const std::vector<bcrPointI>& base, const std::vector<bcrPointI>& offsets,
                const std::vector<int32_t>& stretches, std::vector<Strip>& strips) {
    strips.clear();
    const bcrPointI last = offsets.back();
    for (size_t k = 0; k + 1 < stretches.size(); k += 2) {
        const bcrPointI s = base[static_cast<size_t>(stretches[k])];
        const bcrPointI e = base[static_cast<size_t>(stretches[k + 1])];
        Strip strip;
        strip.first[0] = ToF(s);
        strip.first[1] = {double(s.x + last.x), double(s.y + last.y)};
        strip.second[0] = ToF(e);
        strip.second[1] = {double(e.x + last.x), double(e.y + last.y)};
        strips.push_back(strip);
    }
}

// Rounds the crossing of the two edge lines to the nearest pixel. It returns false when
// IntersectLines finds no crossing, for example for parallel edges, and Verify then skips that
// pair of strips.
bool Corner(const bcrPointF a[2], const bcrPointF b[2], bcrPointI* out) {
    bcrPointF c;
    if (!IntersectLines(a[0], a[1], b[0], b[1], &c)) return false;
    *out = {static_cast<int32_t>(c.x + 0.5), static_cast<int32_t>(c.y + 0.5)};
    return true;
}

}  // namespace

// Writes one activity value per base point. For each scan line it sums the jumps between the mean
// of the h pixels before a position and of the h after it, and counts dark and light pixels. Over
// each window of w base points, the summed jumps are then weighted by the dark/light balance and
// stored at the window's centre. Entries that no full window centres on stay 0.
int32_t bcrCRegionVerifier::Profile(const std::vector<bcrPointI>& base,
                                    const std::vector<bcrPointI>& offsets,
                                    std::vector<int32_t>& profile) {
    const int32_t n = static_cast<int32_t>(base.size());
    const int32_t len = static_cast<int32_t>(offsets.size());
    const int32_t h = halfWindow, w = window;
    profile.assign(static_cast<size_t>(n), 0);
    // Scan lines too short for both half windows, or an empty base, give an all-zero profile.
    if (len < 2 * h || n == 0) return 0;
    edge_.assign(static_cast<size_t>(n), 0);
    dark_.assign(static_cast<size_t>(n), 0);
    light_.assign(static_cast<size_t>(n), 0);
    line_.resize(static_cast<size_t>(len));
    const int32_t width = image->Width(), height = image->Height();
    // Without a candidate, pixels below mid-grey count as dark.
    const int64_t threshold = candidate ? candidate->regionThreshold : 128;
    const int64_t flatLimit = static_cast<int64_t>(edgeThreshold) * h;  // 2 D < G h is flat
    // The offsets' extent and their distances in the pixel buffer: a scan
    // line whose extent lies inside the image is read by address.
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    // These distances assume that rows lie Stride() bytes apart in one buffer, so a whole in-image
    // line is read from the base pixel's address without per-pixel bounds checks.
    address_.resize(static_cast<size_t>(len));
    for (int32_t k = 0; k < len; ++k) {
        const bcrPointI o = offsets[static_cast<size_t>(k)];
        minX = std::min(minX, o.x);
        maxX = std::max(maxX, o.x);
        minY = std::min(minY, o.y);
        maxY = std::max(maxY, o.y);
        address_[static_cast<size_t>(k)] = static_cast<intptr_t>(o.y) * image->Stride() + o.x;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const bcrPointI b = base[static_cast<size_t>(i)];
        int32_t first = -1, last = -1;
        // The extent starts at 0, so the base point itself must lie inside the image as well.
        if (b.x + minX >= 0 && b.y + minY >= 0 && b.x + maxX < width && b.y + maxY < height) {
            const uint8_t* origin = image->Row(b.y) + b.x;
            for (int32_t k = 0; k < len; ++k)
                line_[static_cast<size_t>(k)] = origin[address_[static_cast<size_t>(k)]];
            first = 0;
            last = len - 1;
        } else if (!GatherClipped(b, offsets, &first, &last)) {
            continue;
        }
        // The first position needs h pixels before it, and the last needs h after it within
        // [first, last]. Lines too short for that keep zero edge, dark and light.
        const int32_t tFirst = first + h, tLast = (last - h + 1) - 2;
        if (tFirst > tLast || h <= 0) continue;
        const uint8_t* g = line_.data();
        int64_t before = 0, after = 0;
        for (int32_t k = tFirst - h; k < tFirst; ++k) before += g[k];
        for (int32_t k = tFirst + 1; k <= tFirst + h; ++k) after += g[k];
        int64_t sum = 0, dark = 0, flat = 0;
        int32_t t = tFirst;
        // `before` holds g[t-h..t-1] and `after` holds g[t+1..t+h], both slid one pixel per step
        // at the bottom of the loop.
        for (; t <= tLast; ++t) {
            int64_t d = std::llabs(before - after);
            dark += g[t] < threshold;
            const bool isFlat = 2 * d < flatLimit;
            d = isFlat ? 0 : d;
            flat = isFlat ? flat + 1 : 0;
            // More than half the line flat in a row discards the line's edge sum entirely. Its
            // dark and light counts so far are kept.
            if (flat > len / 2) {
                sum = 0;
                ++t;
                break;
            }
            sum += d;
            if (t < tLast) {
                before += g[t] - g[t - h];
                after += g[t + h + 1] - g[t + 1];
            }
        }
        edge_[static_cast<size_t>(i)] = sum;
        dark_[static_cast<size_t>(i)] = dark;
        // `t - tFirst` is the number of positions examined, including the one where a flat break
        // stopped the scan.
        light_[static_cast<size_t>(i)] = (t - tFirst) - dark;
    }
    // Running sums over the last w base points. After the subtraction they cover i-w+1 to i.
    int64_t sumE = 0, sumD = 0, sumL = 0;
    for (int32_t i = 0; i < n; ++i) {
        sumE += edge_[static_cast<size_t>(i)];
        sumD += dark_[static_cast<size_t>(i)];
        sumL += light_[static_cast<size_t>(i)];
        if (i < w) continue;
        sumE -= edge_[static_cast<size_t>(i - w)];
        sumD -= dark_[static_cast<size_t>(i - w)];
        sumL -= light_[static_cast<size_t>(i - w)];
        double f;
        // For a matrix, a window whose dark count exceeds four times its light keeps its full
        // weight (D 900, L 100 gives f = 1 instead of 0.2). Otherwise f = 1 - |D-L|/(D+L), so D
        // 600 and L 400 give 0.8.
        if (kind == BCR_KIND_MATRIX && 4 * sumL < sumD)
            f = 1;
        else if (sumD + sumL > 0)
            f = 1.0 - double(std::llabs(sumD - sumL)) / double(sumD + sumL);
        else
            f = 0;
        const double v = std::min(f * double(sumE), 2147483647.0);
        // For w = 5, the window ending at i = 5 covers 1 to 5 and is stored at its centre, 3.
        profile[static_cast<size_t>(i - w / 2)] = static_cast<int32_t>(v);
    }
    return 0;
}

// Fills line_ only at the in-image indices, returning their first and last index. A line with no
// in-image pixel fails.
bool bcrCRegionVerifier::GatherClipped(bcrPointI b, const std::vector<bcrPointI>& offsets,
                                       int32_t* first, int32_t* last) {
    // The in-image part of the scan line (a straight line meets the image in
    // one piece; a line that leaves and re-enters contributes nothing).
    const int32_t width = image->Width(), height = image->Height();
    const int32_t len = static_cast<int32_t>(offsets.size());
    *first = -1;
    *last = -1;
    bool broken = false;
    for (int32_t k = 0; k < len; ++k) {
        const int32_t x = b.x + offsets[static_cast<size_t>(k)].x;
        const int32_t y = b.y + offsets[static_cast<size_t>(k)].y;
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        // An in-image pixel after a gap marks the line as broken, and the whole line is then
        // skipped.
        if (*last >= 0 && *last != k - 1) broken = true;
        if (*first < 0) *first = k;
        *last = k;
        line_[static_cast<size_t>(k)] = image->At(x, y);
    }
    return *first >= 0 && !broken;
}

// Turns a profile into (start, end) index pairs in `out` by five steps. It reads `window`, which
// Verify sets, and returns false when nothing survives.
bool bcrCRegionVerifier::Stretches(const std::vector<int32_t>& p, std::vector<int32_t>& out) const {
    out.clear();
    const int32_t n = static_cast<int32_t>(p.size());
    if (n == 0) return false;
    const int32_t top = *std::max_element(p.begin(), p.end());
    const int32_t half = top / 2, fifth = top / 5;
    const double module = candidate ? candidate->moduleSize : 1.0;
    // 1. Runs at or above half the maximum; a run still open at the end is dropped.
    std::vector<int32_t> runs;
    for (int32_t i = 0; i < n;) {
        if (p[static_cast<size_t>(i)] < half) {
            ++i;
            continue;
        }
        int32_t j = i + 1;
        while (j < n && p[static_cast<size_t>(j)] >= half) ++j;
        // A run still open at the profile's end stops the search, so no later run is taken either.
        if (j == n) break;
        runs.push_back(i);
        runs.push_back(j);
        i = j;
    }
    if (runs.empty()) return false;
    // 2. Gaps too shallow to separate two symbols merge their runs.
    const int64_t gapLimit = static_cast<int64_t>(double(top) * module * 0.1);
    std::vector<int32_t> merged{runs[0], runs[1]};
    for (size_t k = 2; k < runs.size(); k += 2) {
        int64_t deficit = 0;
        // Only points below a fifth of the top add to the deficit, each by how far it lies below
        // that level.
        for (int32_t j = merged.back(); j < runs[k]; ++j)
            if (p[static_cast<size_t>(j)] < fifth) deficit += fifth - p[static_cast<size_t>(j)];
        if (deficit > gapLimit) {
            merged.push_back(runs[k]);
            merged.push_back(runs[k + 1]);
        } else {
            merged.back() = runs[k + 1];
        }
    }
    // 3. Short runs are dropped.
    const int32_t minLength =
        static_cast<int32_t>(kind == BCR_KIND_MATRIX ? 7.5 * module : 3 * module);
    std::vector<int32_t> kept;
    for (size_t k = 0; k < merged.size(); k += 2) {
        if (merged[k + 1] - merged[k] <= minLength) continue;
        // 4. Bounds move outwards to where the activity falls below a fifth.
        int32_t s = merged[k], e = merged[k + 1];
        // The start steps outwards at most kMaxBoundMove points and stops on the first point below
        // a fifth, which it includes. The end stops before such a point.
        for (int32_t m = 0; m < kMaxBoundMove && s > 0; ++m) {
            --s;
            if (p[static_cast<size_t>(s)] < fifth) break;
        }
        for (int32_t m = 0; m < kMaxBoundMove && e < n - 1; ++m) {
            if (p[static_cast<size_t>(e)] < fifth) break;
            ++e;
        }
        kept.push_back(std::clamp(s, 0, n - 1));
        kept.push_back(std::clamp(e, 0, n - 1));
    }
    // 5. Runs that only touch the ends of the profile are dropped.
    const int32_t quarter = n / 4, edge = window / 2;
    // A short first run that starts exactly at half a window, or a short last run that ends at n
    // minus half a window, is dropped. Short here means under a quarter of the profile.
    if (kept.size() >= 2 && kept[0] == edge && kept[1] - kept[0] < quarter)
        kept.erase(kept.begin(), kept.begin() + 2);
    if (kept.size() >= 2 && kept[kept.size() - 1] == n - edge &&
        kept[kept.size() - 1] - kept[kept.size() - 2] < quarter)
        kept.resize(kept.size() - 2);
    out = kept;
    return !out.empty();
}

// Share of the quadrilateral's pixels on the rarer side of its Otsu threshold: 600 dark of 1000
// gives 0.4, and 200 dark gives 0.2. A histogram error is returned as its status, leaving the
// share 0.
int32_t bcrCRegionVerifier::InkShare(const bcrQuadI& q, double* share) const {
    *share = 0;
    bcrCHistogram grey;
    const int32_t status =
        image->QuadrilateralHistogram(q.p[0], q.p[1], q.p[2], q.p[3], grey, false);
    if (status != 0) return status;
    const int32_t threshold = grey.OtsuThreshold(nullptr, nullptr);
    if (threshold < 0) return 0;  // no pixel inside the image
    const int64_t dark = grey.Sum(0, threshold), total = grey.Total();
    if (total > 0) *share = double(std::min(dark, total - dark)) / double(total);
    return 0;
}

// Returns 0 with at least one quadrilateral in c, 1 with c.rejection set to BCR_REJECT_VERIFY, or
// a negative status. Corners P0, P1 and P3 span the two scan axes.
int32_t bcrCRegionVerifier::Verify(bcrCCandidate& c) {
    if (kind != BCR_KIND_LINEAR && kind != BCR_KIND_MATRIX) return BCR_ERR_INVALID_ARG;
    if (!image || image->IsEmpty() || edgeThreshold < 0) return BCR_ERR_INVALID_ARG;
    candidate = &c;
    c.quadrilaterals.clear();
    const bcrPointI* p = c.corners;
    // Window sizes from the module (doubled for a poorly balanced region).
    double m = c.moduleSize > 0 ? c.moduleSize : 1.0;
    // A module of 3 gives a window of 6 base points and a half window of 2 pixels, or 12 and 5
    // when the balance is below 0.5.
    if (c.meanBalance < 0.5) m *= 2;
    window = static_cast<int32_t>(2 * m + 0.5);
    halfWindow = static_cast<int32_t>(m + 0.5) - 1;
    // Regions longer than 80 modules on a side smooth over twice as many base points.
    if (kind == BCR_KIND_MATRIX && std::max(Length(p[0], p[1]), Length(p[0], p[3])) / m > 80)
        window *= 2;
    window = std::max(window, 5);

    // Axis A (P0 -> P1), scanned along P0 -> P3.
    std::vector<bcrPointI> offsetsA, baseA, offsetsB, baseB;
    LinePoints(offsetsA, 0, 0, p[3].x - p[0].x, p[3].y - p[0].y, 1);
    ExtendedBase(p[0], p[1], baseA);
    const int32_t nA = static_cast<int32_t>(baseA.size());
    if (kind == BCR_KIND_MATRIX) {
        const int32_t status = Profile(baseA, offsetsA, profiles[0]);
        if (status != 0) return status;
        if (!Stretches(profiles[0], stretches[0])) {
            c.rejection = BCR_REJECT_VERIFY;
            return 1;
        }
    } else {
        // A linear candidate is not profiled along A. Its single stretch is the whole extended
        // base.
        profiles[0].assign(static_cast<size_t>(nA), 0);
        stretches[0] = {0, nA - 1};
    }
    // Axis B (P0 -> P3), scanned along P0 -> P1.
    LinePoints(offsetsB, 0, 0, p[1].x - p[0].x, p[1].y - p[0].y, 1);
    ExtendedBase(p[0], p[3], baseB);
    const int32_t nB = static_cast<int32_t>(baseB.size());
    const int32_t status = Profile(baseB, offsetsB, profiles[1]);
    if (status != 0) return status;
    if (!Stretches(profiles[1], stretches[1])) {
        c.rejection = BCR_REJECT_VERIFY;
        return 1;
    }
    if (kind == BCR_KIND_LINEAR) {
        // Each linear stretch on B is widened by kLinearWidening points on both sides, clamped to
        // the base.
        for (size_t k = 0; k < stretches[1].size(); k += 2) {
            stretches[1][k] = std::max(stretches[1][k] - kLinearWidening, 0);
            stretches[1][k + 1] = std::min(stretches[1][k + 1] + kLinearWidening, nB - 1);
        }
    }
    if (nA == 0 || nB == 0 || offsetsA.empty() || offsetsB.empty()) {
        c.rejection = BCR_REJECT_VERIFY;
        return 1;
    }
    std::vector<Strip> first, second;
    MakeStrips(baseA, offsetsA, stretches[0], first);
    MakeStrips(baseB, offsetsB, stretches[1], second);
    for (const Strip& f : first) {
        for (const Strip& s : second) {
            bcrQuadI q;
            // Each pair of one A strip and one B strip gives a quadrilateral whose corners are the
            // crossings of their edges, in the order P0, P1, P2, P3.
            if (!Corner(f.first, s.first, &q.p[0]) || !Corner(f.second, s.first, &q.p[1]) ||
                !Corner(s.second, f.second, &q.p[2]) || !Corner(s.second, f.first, &q.p[3]))
                continue;
            if (kind == BCR_KIND_MATRIX) {
                double share = 0;
                const int32_t inked = InkShare(q, &share);
                if (inked < 0) return inked;
                // Matrix quadrilaterals whose rarer grey side holds under 30 % of the pixels are
                // not kept.
                if (share < kMinMatrixInkShare) continue;
            }
            c.quadrilaterals.push_back(q);
        }
    }
    if (c.quadrilaterals.empty()) {
        c.rejection = BCR_REJECT_VERIFY;
        return 1;
    }
    return 0;
}
