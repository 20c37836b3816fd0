// Matrix symbol location: the exact quadrilateral and polarity of a Data
// Matrix or QR Code symbol inside a rough region.
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "bcr_types.h"
#include "decoder/Locator.h"
#include "decoder/Status.h"
#include "decoder/datamatrix/ReadMatrix.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/ModuleEstimator.h"

namespace {

constexpr double kDegree = 0.0174533;
// Opposite sides of a small symbol: parallel within 1 degree; tilted beyond 2.5.
constexpr double kParallelSine = 0.0175;
constexpr double kTiltedSine = 0.0436;

int32_t RoundHalfAway(double v) { return static_cast<int32_t>(std::lround(v)); }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Samples along the Bresenham line (x0, y0)-(x1, y1); points outside the
// image take the nearest edge pixel. The line stays inside the box of its
// ends, so when both ends lie in the image no point needs clamping.
void WalkLine(const bcrCGreyImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              std::vector<int32_t>& out) {
    const int32_t w = image.Width(), h = image.Height();
    const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const int32_t steps = dx > dy ? dx : dy;
    out.resize(static_cast<size_t>(steps) + 1);
    int32_t* sample = out.data();
    const bool inside =
        x0 >= 0 && x0 < w && x1 >= 0 && x1 < w && y0 >= 0 && y0 < h && y1 >= 0 && y1 < h;
    const intptr_t stride = image.Stride();
    const uint8_t* pixels = image.Pixels();
    int32_t x = x0, y = y0;
    int32_t err = (dx > dy ? dx : -dy) / 2;
    if (inside) {
        const uint8_t* at = pixels + y0 * stride + x0;
        const intptr_t stepY = sy * stride;
        for (int32_t k = 0; k <= steps; ++k) {
            sample[k] = *at;
            const int32_t e2 = err;
            if (e2 > -dx) {
                err -= dy;
                at += sx;
            }
            if (e2 < dy) {
                err += dx;
                at += stepY;
            }
        }
        return;
    }
    for (int32_t k = 0; k <= steps; ++k) {
        sample[k] = image.At(Clamp(x, 0, w - 1), Clamp(y, 0, h - 1));
        const int32_t e2 = err;
        if (e2 > -dx) {
            err -= dy;
            x += sx;
        }
        if (e2 < dy) {
            err += dx;
            y += sy;
        }
    }
}

// The smallest k >= kMin with 4 x 2^k >= n.
int32_t Shift(int64_t n, int32_t kMin) {
    int32_t k = kMin;
    while ((int64_t{4} << k) < n) ++k;
    return k;
}

// A straight line through two points.
struct Line {
    bcrPointF a, b;
};

// The four sides: 0 left, 1 right, 2 top, 3 bottom.
bool IsVertical(int32_t side) { return side < 2; }
bool IsOuterFirst(int32_t side) { return side == 0 || side == 2; }  // left, top: outside = low

// A line of one side family: starts at `start` on the near extent t0 and
// shifts by `slant` over the span to t1.
Line SideLine(int32_t side, double start, double slant, double t0, double t1) {
    if (IsVertical(side)) return {{start, t0}, {start + slant, t1}};
    return {{t0, start}, {t1, start + slant}};
}

// Coordinate of the line across its side's direction at main coordinate t.
double CrossAt(const Line& l, int32_t side, double t) {
    const double ta = IsVertical(side) ? l.a.y : l.a.x;
    const double tb = IsVertical(side) ? l.b.y : l.b.x;
    const double ca = IsVertical(side) ? l.a.x : l.a.y;
    const double cb = IsVertical(side) ? l.b.x : l.b.y;
    if (tb == ta) return ca;
    return ca + (cb - ca) * (t - ta) / (tb - ta);
}

// Samples of one slanted line of a side family.
void SideSamples(const bcrCGreyImage& image, int32_t side, int32_t start, int32_t slant, int32_t t0,
                 int32_t t1, std::vector<int32_t>& out) {
    if (IsVertical(side)) {
        WalkLine(image, start, t0, start + slant, t1, out);
    } else {
        WalkLine(image, t0, start, t1, start + slant, out);
    }
}

struct Extreme {
    double position = 0;
    int64_t value = 0;
};

// First global maximum and minimum of a profile, refined by a parabola
// (exactly i when the three values are equal). A maximum that is not
// positive counts as 0 at the middle, likewise a minimum that is not
// negative.
bool PeakAndValley(const std::vector<int64_t>& p, Extreme* hi, Extreme* lo) {
    const int32_t n = static_cast<int32_t>(p.size());
    if (n <= 4) return false;
    int32_t imax = 0, imin = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (p[i] > p[imax]) imax = i;
        if (p[i] < p[imin]) imin = i;
    }
    auto refine = [&](int32_t i, double sign) {
        if (i <= 0 || i >= n - 1) return static_cast<double>(i);
        const double g = sign * p[i - 1], f = sign * p[i], h = sign * p[i + 1];
        const double den = 2 * f - h - g;
        if (g == f && f == h) return static_cast<double>(i);
        if (den == 0) return static_cast<double>(i);
        return i - 0.5 + (f - g) / den;
    };
    if (p[imax] > 0) {
        hi->position = refine(imax, 1);
        hi->value = p[imax];
    } else {
        hi->position = n / 2;
        hi->value = 0;
    }
    if (p[imin] < 0) {
        lo->position = refine(imin, -1);
        lo->value = p[imin];
    } else {
        lo->position = n / 2;
        lo->value = 0;
    }
    return true;
}

struct SideResult {
    Extreme max, min;
    Line maxLine, minLine;
    bool haveMax = false, haveMin = false;
};

// Coarse search of one side over the 13 slanted line families; `widen`
// pixels more on either side of the usual window of line centres.
int32_t CoarseSide(const bcrCGreyImage& image, const bcrCLocator& loc, int32_t side, int32_t x0,
                   int32_t y0, int32_t x2, int32_t y2, int32_t widen, SideResult& best) {
    const bool vertical = IsVertical(side);
    const int32_t size = vertical ? image.Width() : image.Height();
    const int32_t span = vertical ? y2 - y0 : x2 - x0;
    const int32_t t0 = vertical ? y0 : x0;
    const int32_t t1 = vertical ? y2 : x2;
    // Window of line centres, from the outside inwards.
    int32_t from, to;
    switch (side) {
        case 0:
            from = x0 - 13 - widen;
            to = x0 + 15 + widen;
            break;
        case 1:
            from = x2 + 12 + widen;
            to = x2 - 16 - widen;
            break;
        case 2:
            from = y0 - 13 - widen;
            to = y0 + 17 + widen;
            break;
        default:
            from = y2 + 12 + widen;
            to = y2 - 16 - widen;
            break;
    }
    const int32_t dir = to >= from ? 1 : -1;
    const int32_t count = std::abs(to - from) + 1;
    const int32_t lo = IsOuterFirst(side) ? 3 : 6;
    const int32_t hi = IsOuterFirst(side) ? size - 7 : size - 4;
    const int32_t inner = 2 * loc.innerWindow;
    const int32_t outer = 2 * loc.outerWindow;
    if (count <= inner || count <= outer) return bcr::kNotThisKind;

    std::vector<int32_t> samples;
    std::vector<int64_t> mean(static_cast<size_t>(count)), activity(static_cast<size_t>(count));
    std::vector<int64_t> strength(static_cast<size_t>(count));
    for (int32_t a = 0; a < loc.coarseAngleCount; ++a) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const double angle = (a - (loc.coarseAngleCount - 1) / 2) * loc.coarseAngleStep;
        int32_t slant = RoundHalfAway(std::tan(std::fabs(angle)) * span);
        if (angle < 0) slant = -slant;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t centre = from + dir * i;
            const int32_t start = Clamp(centre - slant / 2, lo, hi);
            SideSamples(image, side, start, slant, t0, t1, samples);
            const int32_t n = static_cast<int32_t>(samples.size());
            const int32_t k = n <= 4 ? 0 : Shift(n, 1);
            int64_t sum = 0;
            for (int32_t v : samples) sum += v;
            int64_t act = 0;
            for (int32_t j = 5; j + 1 < n; ++j) {
                act += std::llabs((samples[j - 5] + samples[j - 4] + samples[j - 3]) -
                                  (samples[j - 1] + samples[j] + samples[j + 1]));
            }
            mean[i] = sum >> k;
            activity[i] = act >> k;
        }
        for (int32_t i = 0; i < count; ++i) {
            strength[i] = 0;
            if (i < 3 || i > count - 7) continue;
            const int64_t g = 6 * (mean[i - 3] + mean[i - 2] + mean[i - 1]) -
                              3 * (mean[i + 1] + mean[i + 2] + mean[i + 3] + mean[i + 4] +
                                   mean[i + 5] + mean[i + 6]);
            const int64_t e = 6 * (activity[i - 3] + activity[i - 2] + activity[i - 1]);
            const int64_t f = 3 * (activity[i + 1] + activity[i + 2] + activity[i + 3] +
                                   activity[i + 4] + activity[i + 5] + activity[i + 6]);
            strength[i] = 2 * e < f ? g * (f - 2 * e) : 0;
        }
        Extreme mx, mn;
        if (!PeakAndValley(strength, &mx, &mn)) return bcr::kNotThisKind;
        auto lineAt = [&](double position) {
            const double centre = from + dir * position;
            return SideLine(side, centre - slant / 2.0, slant, t0, t1);
        };
        if (mx.value > 0 && (!best.haveMax || mx.value > best.max.value)) {
            best.max = mx;
            best.maxLine = lineAt(mx.position);
            best.haveMax = true;
        }
        if (mn.value < 0 && (!best.haveMin || mn.value < best.min.value)) {
            best.min = mn;
            best.minLine = lineAt(mn.position);
            best.haveMin = true;
        }
    }
    return (best.haveMax || best.haveMin) ? 0 : bcr::kNotThisKind;
}

// Corner i from its two side lines: 0 left/top, 1 right/top, 2 right/bottom,
// 3 left/bottom; clamped into the image.
bool Corners(const Line sides[4], const bcrCGreyImage& image, bcrPointF corners[4]) {
    static const int32_t kPairs[4][2] = {{0, 2}, {1, 2}, {1, 3}, {0, 3}};
    for (int32_t c = 0; c < 4; ++c) {
        const Line& u = sides[kPairs[c][0]];
        const Line& v = sides[kPairs[c][1]];
        bcrPointF p;
        if (!IntersectLines(u.a, u.b, v.a, v.b, &p) || !std::isfinite(p.x) || !std::isfinite(p.y)) {
            return false;
        }
        p.x = p.x < 0 ? 0 : (p.x > image.Width() - 1 ? image.Width() - 1 : p.x);
        p.y = p.y < 0 ? 0 : (p.y > image.Height() - 1 ? image.Height() - 1 : p.y);
        corners[c] = p;
    }
    return true;
}

// The side's line through its two corners.
Line SideThroughCorners(int32_t side, const bcrPointF c[4]) {
    switch (side) {
        case 0:
            return {c[0], c[3]};
        case 1:
            return {c[1], c[2]};
        case 2:
            return {c[0], c[1]};
        default:
            return {c[3], c[2]};
    }
}

struct RefineSettings {
    double angleRange;  // radians on either side of the current angle
    int32_t outside;    // line positions outside the current edge
    int32_t inside;     // and inside it
    int32_t endWindow;  // 0: the whole line; else only this many samples at each end
};

// Refines one side: slanted line families around the current line, a step
// profile across each, the strongest edge of the symbol's polarity.
int32_t RefineSide(const bcrCGreyImage& image, int32_t side, const bcrPointF corners[4],
                   uint8_t polarity, const RefineSettings& set, Line* out) {
    const bool vertical = IsVertical(side);
    const int32_t size = vertical ? image.Width() : image.Height();
    const Line current = SideThroughCorners(side, corners);
    const double ta = vertical ? current.a.y : current.a.x;
    const double tb = vertical ? current.b.y : current.b.x;
    const int32_t t0 = static_cast<int32_t>(std::floor(ta < tb ? ta : tb));
    const int32_t t1 = static_cast<int32_t>(std::ceil(ta < tb ? tb : ta));
    const int32_t span = t1 - t0;
    if (span < 1) return bcr::kNotThisKind;
    const double e0 = CrossAt(current, side, t0);
    const double e1 = CrossAt(current, side, t1);
    const double centre = 0.5 * (e0 + e1);
    const double u = std::atan((e1 - e0) / span);
    const int32_t sFrom = RoundHalfAway(std::tan(u - set.angleRange) * span);
    const int32_t sTo = RoundHalfAway(std::tan(u + set.angleRange) * span);
    const int32_t dir = IsOuterFirst(side) ? 1 : -1;  // profile runs outside -> inside
    const int32_t count = set.outside + set.inside + 1;
    if (count < 5) return bcr::kNotThisKind;

    std::vector<int32_t> samples;
    std::vector<int64_t> m(static_cast<size_t>(count));
    std::vector<double> strengths;
    std::vector<double> positions;
    for (int32_t slant = sFrom; slant <= sTo; ++slant) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const int32_t base = RoundHalfAway(centre - slant / 2.0) - dir * set.outside;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t start = Clamp(base + dir * i, 2, size - 3);
            SideSamples(image, side, start, slant, t0, t1, samples);
            const int32_t n = static_cast<int32_t>(samples.size());
            int64_t sum = 0;
            int32_t used = n;
            if (set.endWindow > 0 && 2 * set.endWindow < n) {
                for (int32_t j = 0; j < set.endWindow; ++j) sum += samples[j] + samples[n - 1 - j];
                used = 2 * set.endWindow;
            } else {
                for (int32_t v : samples) sum += v;
            }
            m[i] = sum >> Shift(used, 0);
        }
        // Step profile, signed so that the symbol's edge is positive.
        const double sign = polarity == 0 ? 1.0 : -1.0;
        double best = 0;
        int32_t bi = -1;
        std::vector<double> s(static_cast<size_t>(count), 0);
        for (int32_t i = 1; i + 2 < count; ++i) {
            s[i] = sign * static_cast<double>((m[i - 1] + m[i]) - (m[i + 1] + m[i + 2]));
            if (s[i] > 0 && s[i] >= best) {
                best = s[i];
                bi = i;
            }
        }
        double position = 0;
        if (bi >= 0) {
            const double l = s[bi - 1], c = s[bi], r = bi + 1 < count ? s[bi + 1] : 0;
            const double den = 2 * c - r - l;
            position = (l == c && c == r) || den == 0 ? bi + 0.5 : bi + (c - l) / den;
        }
        strengths.push_back(bi >= 0 ? best : 0);
        positions.push_back(base + dir * position);
    }
    int32_t bestIndex = -1;
    for (int32_t k = 0; k < static_cast<int32_t>(strengths.size()); ++k) {
        if (strengths[k] > 0 && (bestIndex < 0 || strengths[k] > strengths[bestIndex]))
            bestIndex = k;
    }
    if (bestIndex < 0) return bcr::kNotThisKind;
    const double bestSlant = sFrom + bestIndex;
    double slant = bestSlant;
    if (bestIndex > 0 && bestIndex + 1 < static_cast<int32_t>(strengths.size())) {
        const double l = strengths[bestIndex - 1], c = strengths[bestIndex],
                     r = strengths[bestIndex + 1];
        const double den = l - 2 * c + r;
        if (den != 0) slant += 0.5 * (l - r) / den;
    }
    // The refined line keeps the best slant's centre.
    const double lineCentre = positions[bestIndex] + bestSlant / 2.0;
    *out = SideLine(side, lineCentre - slant / 2.0, slant, t0, t1);
    return 0;
}

double Distance(bcrPointF a, bcrPointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

void ClampPoint(bcrPointF& p, const bcrCGreyImage& image) {
    p.x = p.x < 0 ? 0 : (p.x > image.Width() - 1 ? image.Width() - 1 : p.x);
    p.y = p.y < 0 ? 0 : (p.y > image.Height() - 1 ? image.Height() - 1 : p.y);
}

// Squares a nearly rectangular quadrilateral.
void Square(bcrPointF c[4], bool large, const bcrCGreyImage& image) {
    auto prev = [](int32_t i) { return (i + 3) % 4; };
    auto next = [](int32_t i) { return (i + 1) % 4; };
    if (large) {
        int32_t chosen = -1;
        double bestDiff = 0;
        for (int32_t i = 0; i < 4; ++i) {
            const bcrPointF a{c[prev(i)].x - c[i].x, c[prev(i)].y - c[i].y};
            const bcrPointF b{c[next(i)].x - c[i].x, c[next(i)].y - c[i].y};
            const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
            if (la == 0 || lb == 0) continue;
            const double cosine = std::fabs((a.x * b.x + a.y * b.y) / (la * lb));
            if (cosine > 0.0002) continue;
            const double diff = std::fabs(la - lb);
            if (chosen < 0 || diff < bestDiff) {
                chosen = i;
                bestDiff = diff;
            }
        }
        if (chosen >= 0) {
            const int32_t o = (chosen + 2) % 4;
            c[o].x = c[next(chosen)].x + c[prev(chosen)].x - c[chosen].x;
            c[o].y = c[next(chosen)].y + c[prev(chosen)].y - c[chosen].y;
        }
    } else {
        double dots[4];
        int32_t order[4] = {0, 1, 2, 3};
        for (int32_t i = 0; i < 4; ++i) {
            const double ax = c[prev(i)].x - c[i].x, ay = c[prev(i)].y - c[i].y;
            const double bx = c[next(i)].x - c[i].x, by = c[next(i)].y - c[i].y;
            dots[i] = std::fabs(ax * bx + ay * by);
        }
        for (int32_t i = 0; i < 4; ++i) {
            for (int32_t k = i + 1; k < 4; ++k) {
                if (dots[order[k]] < dots[order[i]]) std::swap(order[i], order[k]);
            }
        }
        const int32_t b0 = order[0], b1 = order[1];
        const bool neighbours = next(b0) == b1 || next(b1) == b0;
        const double apart = Distance(c[b0], c[b1]);
        if (neighbours && dots[b1] <= 300 && dots[order[2]] >= 2 * dots[b1] && apart >= 1 &&
            dots[order[2]] / apart > 2) {
            // The sides leaving the best edge at its two corners.
            const int32_t farOf0 = next(b0) == b1 ? prev(b0) : next(b0);
            const int32_t farOf1 = next(b1) == b0 ? prev(b1) : next(b1);
            const bcrPointF v0{c[farOf0].x - c[b0].x, c[farOf0].y - c[b0].y};
            const bcrPointF v1{c[farOf1].x - c[b1].x, c[farOf1].y - c[b1].y};
            if (std::hypot(v0.x, v0.y) < std::hypot(v1.x, v1.y)) {
                c[farOf0] = {c[b0].x + v1.x, c[b0].y + v1.y};
            } else {
                c[farOf1] = {c[b1].x + v0.x, c[b1].y + v0.y};
            }
        }
    }
    for (int32_t i = 0; i < 4; ++i) ClampPoint(c[i], image);
}

// A small symbol is a parallelogram on the page. When one pair of opposite
// sides is parallel and the other is not, the side of that other pair that
// meets the parallel pair less squarely was tilted by the refinement (a
// short side with a one-module quiet zone gives the slant little to hold
// on); it is turned about its midpoint to run parallel to its opposite side.
void StraightenTiltedSide(bcrPointF c[4], const bcrCGreyImage& image) {
    bcrPointF direction[4];
    for (int32_t k = 0; k < 4; ++k) {
        const bcrPointF& a = c[k];
        const bcrPointF& b = c[(k + 1) % 4];
        const double length = Distance(a, b);
        if (length <= 0) return;
        direction[k] = {(b.x - a.x) / length, (b.y - a.y) / length};
    }
    // Sine of the angle between side k and the reverse of side k + 2.
    auto skew = [&](int32_t k) {
        const bcrPointF& u = direction[k];
        const bcrPointF& v = direction[(k + 2) % 4];
        return std::fabs(u.x * v.y - u.y * v.x);
    };
    for (int32_t parallel = 0; parallel < 2; ++parallel) {
        const int32_t other = 1 - parallel;
        if (skew(parallel) > kParallelSine || skew(other) < kTiltedSine) continue;
        // Of sides `other` and `other` + 2, the one less square to side `parallel`.
        auto squareness = [&](int32_t k) {
            const bcrPointF& u = direction[k];
            const bcrPointF& v = direction[parallel];
            return std::fabs(u.x * v.x + u.y * v.y);
        };
        const int32_t tilted = squareness(other) > squareness(other + 2) ? other : other + 2;
        const int32_t opposite = (tilted + 2) % 4;
        const bcrPointF middle{0.5 * (c[tilted].x + c[(tilted + 1) % 4].x),
                               0.5 * (c[tilted].y + c[(tilted + 1) % 4].y)};
        const bcrPointF along{-direction[opposite].x, -direction[opposite].y};
        const bcrPointF farEnd{middle.x + along.x, middle.y + along.y};
        bcrPointF start, end;
        const int32_t before = (tilted + 3) % 4, after = (tilted + 1) % 4;
        if (!IntersectLines(c[before], c[tilted], middle, farEnd, &start) ||
            !IntersectLines(c[after], c[(after + 1) % 4], middle, farEnd, &end))
            return;
        c[tilted] = start;
        c[after] = end;
        for (int32_t i = 0; i < 4; ++i) ClampPoint(c[i], image);
        return;
    }
}

// True when every side found a dark-to-light edge.
bool AllMinima(const SideResult sides[4]) {
    for (int32_t s = 0; s < 4; ++s) {
        if (!sides[s].haveMin) return false;
    }
    return true;
}

// True when the two quadrilaterals have every corner within 1.5 pixels.
bool SameCorners(const MatrixCandidate& a, const MatrixCandidate& b) {
    if (a.polarity != b.polarity) return false;
    for (int32_t i = 0; i < 4; ++i) {
        if (std::hypot(a.corner[2 * i] - b.corner[2 * i],
                       a.corner[2 * i + 1] - b.corner[2 * i + 1]) > 1.5) {
            return false;
        }
    }
    return true;
}

// Widening, in pixels on either side, of the coarse search window of the
// second location pass.
constexpr int32_t kWideLocateWindow = 12;

// Refines the coarse side lines of one polarity (steps: corners, fine
// refinement, large-symbol test and corner-region refinement, squaring) and
// appends the candidate, and for a large symbol also its whole-side
// location, unless an earlier call left the same quadrilateral already.
// `module` is the module size estimated over the region image (0 unknown).
int32_t LocateFromLines(bcrCLocator& loc, const bcrCGreyImage& image, const Line coarse[4],
                        uint8_t polarity, double module) {
    double& moduleSize = loc.moduleSize;
    uint8_t& largeSymbol = loc.largeSymbol;
    std::vector<MatrixCandidate>& candidates = loc.candidates;
    const double fineAngleRange = loc.fineAngleRange;
    Line lines[4] = {coarse[0], coarse[1], coarse[2], coarse[3]};
    bcrPointF corners[4];
    if (!Corners(lines, image, corners)) return bcr::kNotThisKind;

    // Fine refinement.
    const RefineSettings fine{fineAngleRange, 7, 7, 0};
    for (int32_t s = 0; s < 4; ++s) {
        const int32_t status = RefineSide(image, s, corners, polarity, fine, &lines[s]);
        if (status != 0) return status;
    }
    if (!Corners(lines, image, corners)) return bcr::kNotThisKind;

    // Large symbols: refined again on their corner regions.
    moduleSize = module;
    largeSymbol = 0;
    if (moduleSize > 0) {
        const double horizontal =
            0.5 * (Distance(corners[0], corners[1]) + Distance(corners[3], corners[2]));
        const double verticalLen =
            0.5 * (Distance(corners[0], corners[3]) + Distance(corners[1], corners[2]));
        if (horizontal >= 50 * moduleSize && verticalLen >= 50 * moduleSize) largeSymbol = 1;
    }
    bcrPointF fineCorners[4] = {corners[0], corners[1], corners[2], corners[3]};
    if (largeSymbol) {
        const RefineSettings large{kDegree, 2 + RoundHalfAway(3 * moduleSize),
                                   2 + RoundHalfAway(0.75 * moduleSize),
                                   RoundHalfAway(7 * moduleSize)};
        for (int32_t s = 0; s < 4; ++s) {
            const int32_t status = RefineSide(image, s, corners, polarity, large, &lines[s]);
            if (status != 0) return status;
        }
        if (!Corners(lines, image, corners)) return bcr::kNotThisKind;
    }

    Square(corners, largeSymbol != 0, image);
    if (!largeSymbol) StraightenTiltedSide(corners, image);
    const size_t earlier = candidates.size();
    auto append = [&](const bcrPointF c[4]) {
        MatrixCandidate candidate;
        candidate.polarity = polarity;
        for (int32_t i = 0; i < 4; ++i) {
            candidate.corner[2 * i] = c[i].x;
            candidate.corner[2 * i + 1] = c[i].y;
        }
        for (size_t k = 0; k < earlier; ++k) {
            if (SameCorners(candidates[k], candidate)) return;
        }
        candidates.push_back(candidate);
    };
    append(corners);
    // The corner-region refinement of a large symbol relies on solid
    // structure at all four corners; a QR symbol has none at its
    // bottom-right corner, where the refinement can tilt a side. The
    // whole-side result is kept as a further candidate for the reader.
    if (largeSymbol) {
        Square(fineCorners, false, image);
        append(fineCorners);
    }
    return 0;
}

// One search around the region's sides (`widen` pixels beyond the usual
// window on either side): coarse side lines, polarity, refinement; then the
// light-on-dark reading inside a dark frame. The module size is estimated
// over the image the first time a search gets that far (*module < 0 until
// then). 0, 2 (a side without an edge, or nothing located), negative errors.
int32_t SearchSides(bcrCLocator& loc, const bcrCGreyImage& image, int32_t x0, int32_t y0,
                    int32_t x2, int32_t y2, int32_t widen, double* module) {
    SideResult sides[4];
    int32_t status = 0;
    for (int32_t s = 0; s < 4 && status == 0; ++s) {
        status = CoarseSide(image, loc, s, x0, y0, x2, y2, widen, sides[s]);
    }
    if (status != 0) return status;
    if (*module < 0) {
        bcrCModuleEstimator estimator;
        const int32_t est = estimator.EstimateImageMatrix(image, module, 30);
        if (est < 0) return est;
        if (est != 0) *module = 0;
    }

    // Polarity from the edge strengths of all four sides.
    int64_t sumMax = 0, sumMin = 0;
    bool allMax = true, allMin = true;
    for (const SideResult& s : sides) {
        allMax = allMax && s.haveMax;
        allMin = allMin && s.haveMin;
        sumMax += s.max.value;
        sumMin -= s.min.value;
    }
    if (!allMax) sumMax = 0;
    if (!allMin) sumMin = 0;
    const uint8_t polarity = 2 * sumMax < sumMin ? 1 : 0;
    bool have = true;
    Line lines[4];
    for (int32_t s = 0; s < 4; ++s) {
        have = have && (polarity ? sides[s].haveMin : sides[s].haveMax);
        lines[s] = polarity ? sides[s].minLine : sides[s].maxLine;
    }
    status = have ? LocateFromLines(loc, image, lines, polarity, *module) : bcr::kNotThisKind;
    if (status < 0) return status;

    // A light-on-dark symbol printed in a dark frame (its quiet zone): the
    // strongest light-to-dark edges are the frame's outer edges, and the
    // symbol's own edges are the dark-to-light ones inside them. Tried after
    // the frame.
    if (polarity == 0 && AllMinima(sides)) {
        for (int32_t s = 0; s < 4; ++s) lines[s] = sides[s].minLine;
        const int32_t framed = LocateFromLines(loc, image, lines, 1, *module);
        if (framed < 0) return framed;
    }
    return status;
}

// The frame test again inside each dark-on-light quadrilateral found from
// candidate `from` on: a frame wider than the first search reached, or a
// region shifted against the symbol, shows its inner edges only from there.
// 0 or negative errors.
int32_t SearchInsideFrames(bcrCLocator& loc, const bcrCGreyImage& image, size_t from,
                           double module) {
    const size_t found = loc.candidates.size();
    for (size_t k = from; k < found; ++k) {
        if (loc.candidates[k].polarity != 0) continue;
        const double* c = loc.candidates[k].corner;
        double left = c[0], right = c[0], top = c[1], bottom = c[1];
        for (int32_t i = 1; i < 4; ++i) {
            left = std::fmin(left, c[2 * i]);
            right = std::fmax(right, c[2 * i]);
            top = std::fmin(top, c[2 * i + 1]);
            bottom = std::fmax(bottom, c[2 * i + 1]);
        }
        const int32_t bx0 = static_cast<int32_t>(std::floor(left));
        const int32_t by0 = static_cast<int32_t>(std::floor(top));
        const int32_t bx2 = static_cast<int32_t>(std::ceil(right));
        const int32_t by2 = static_cast<int32_t>(std::ceil(bottom));
        if (bx2 - bx0 < 1 || by2 - by0 < 1) continue;
        SideResult sides[4];
        int32_t status = 0;
        for (int32_t s = 0; s < 4 && status == 0; ++s) {
            status = CoarseSide(image, loc, s, bx0, by0, bx2, by2, 0, sides[s]);
        }
        if (status < 0) return status;
        if (status != 0 || !AllMinima(sides)) continue;
        Line lines[4];
        for (int32_t s = 0; s < 4; ++s) lines[s] = sides[s].minLine;
        status = LocateFromLines(loc, image, lines, 1, module);
        if (status < 0) return status;
    }
    return 0;
}

bool UsableRegion(const bcrCGreyImage& image, int32_t x0, int32_t y0, int32_t x2, int32_t y2) {
    return !image.IsEmpty() && image.Width() >= 30 && image.Height() >= 30 && x2 - x0 >= 1 &&
           y2 - y0 >= 1;
}

}  // namespace

int32_t bcrCLocator::LocateMatrix(const bcrCGreyImage& image, int32_t x0, int32_t y0, int32_t x1,
                                  int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    (void)x1;
    (void)y1;
    (void)x3;
    (void)y3;
    if (!UsableRegion(image, x0, y0, x2, y2)) return bcr::kMatrixRegionUnusable;
    try {
        double module = -1;
        // The narrow search's status stands for the location; the wide one's
        // candidates come after its own.
        const int32_t first = SearchSides(*this, image, x0, y0, x2, y2, 0, &module);
        if (first < 0) return first;
        const int32_t wide = SearchSides(*this, image, x0, y0, x2, y2, kWideLocateWindow, &module);
        if (wide < 0) return wide;
        const int32_t inside = SearchInsideFrames(*this, image, 0, module < 0 ? 0 : module);
        if (inside < 0) return inside;
        return candidates.empty() ? first : 0;
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t LocateMatrixStage(bcrCLocator& locator, const bcrCGreyImage& image, int32_t x0, int32_t y0,
                          int32_t x2, int32_t y2, int32_t stage, double* module) {
    if (!UsableRegion(image, x0, y0, x2, y2)) return bcr::kMatrixRegionUnusable;
    try {
        const size_t before = locator.candidates.size();
        const int32_t widen = stage == 0 ? 0 : kWideLocateWindow;
        const int32_t status = SearchSides(locator, image, x0, y0, x2, y2, widen, module);
        if (status < 0) return status;
        const int32_t inside =
            SearchInsideFrames(locator, image, before, *module < 0 ? 0 : *module);
        if (inside < 0) return inside;
        if (locator.candidates.size() > before) return 0;
        return status != 0 ? status : bcr::kNotThisKind;
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}
