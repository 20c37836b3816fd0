/*
 * Plane geometry helpers: rotation about the origin, and intersection of lines given by two points
 * or by point and direction. The parallel test scales with the direction lengths. Segment crossing
 * is built on that intersection and bounded by both segments' ranges. The rest give direction
 * angles in degrees, points sampled along a Bresenham walk, and symmetric extension of a segment.
 */
#include "decoder/detect/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Compared with the cross product after scaling by the product of the direction lengths, so the
// test does not depend on their magnitude.
constexpr double kParallelEps = 1e-12;
// Slack on the crossing's ranges, so a crossing exactly at an endpoint survives rounding.
constexpr double kRangeEps = 1e-9;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

bcrPointF RotatePointF(double x, double y, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    return {x * c - y * s, x * s + y * c};
}

bcrPointI RotatePoint(double x, double y, double theta) {
    const bcrPointF r = RotatePointF(x, y, theta);
    // std::round sends halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return {static_cast<int32_t>(std::round(r.x)), static_cast<int32_t>(std::round(r.y))};
}

bool IntersectLines(bcrPointF p1, bcrPointF p2, bcrPointF p3, bcrPointF p4, bcrPointF* out) {
    const double l1 = std::hypot(p2.x - p1.x, p2.y - p1.y);
    const double l2 = std::hypot(p4.x - p3.x, p4.y - p3.y);
    // A zero-length segment has no direction, so there is no intersection.
    if (l1 == 0 || l2 == 0) return false;
    const bcrPointF d{(p2.x - p1.x) / l1, (p2.y - p1.y) / l1};
    const bcrPointF e{(p4.x - p3.x) / l2, (p4.y - p3.y) / l2};
    return IntersectRays(p1, d, p3, e, out);
}

bool IntersectRays(bcrPointF p, bcrPointF d, bcrPointF q, bcrPointF e, bcrPointF* out) {
    const double cross = d.x * e.y - d.y * e.x;
    // Parallel (or a zero direction), relative to the directions' lengths.
    const double scale = std::hypot(d.x, d.y) * std::hypot(e.x, e.y);
    // Written as !(>) so that a NaN cross product also counts as parallel.
    if (!(std::fabs(cross) > kParallelEps * scale)) return false;
    // t solves p + t d = q + s e by crossing both sides with e. It may be negative, so the result
    // is where the full lines meet.
    const double t = ((q.x - p.x) * e.y - (q.y - p.y) * e.x) / cross;
    if (out) *out = {p.x + t * d.x, p.y + t * d.y};
    return true;
}

bool SegmentsCross(bcrPointF p1, bcrPointF p2, bcrPointF p3, bcrPointF p4, bcrPointF* out) {
    const double ax0 = std::min(p1.x, p2.x), ax1 = std::max(p1.x, p2.x);
    const double bx0 = std::min(p3.x, p4.x), bx1 = std::max(p3.x, p4.x);
    const double ay0 = std::min(p1.y, p2.y), ay1 = std::max(p1.y, p2.y);
    const double by0 = std::min(p3.y, p4.y), by1 = std::max(p3.y, p4.y);
    // Disjoint bounding boxes end the test before any intersection is computed.
    if (ax1 < bx0 || bx1 < ax0 || ay1 < by0 || by1 < ay0) return false;
    bcrPointF c;
    if (!IntersectLines(p1, p2, p3, p4, &c)) return false;
    if (c.x < ax0 - kRangeEps || c.x > ax1 + kRangeEps) return false;
    if (c.x < bx0 - kRangeEps || c.x > bx1 + kRangeEps) return false;
    // The x ranges alone accept crossings beyond the end of a vertical segment.
    if (c.y < ay0 - kRangeEps || c.y > ay1 + kRangeEps) return false;
    if (c.y < by0 - kRangeEps || c.y > by1 + kRangeEps) return false;
    if (out) *out = c;
    return true;
}

double DirectionDegrees(bcrPointF p, bcrPointF q) {
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    if (ax == 0 && ay == 0) return 0;
    // Angle in the first quadrant from atan of the smaller over the larger part.
    double a = ay <= ax ? std::atan(ay / ax) : kPi / 2 - std::atan(ax / ay);
    a = a * 180.0 / kPi;
    if (dx >= 0 && dy >= 0) return a;
    if (dx < 0 && dy >= 0) return 180.0 - a;
    if (dx < 0) return 180.0 + a;
    return a == 0 ? 0 : 360.0 - a;
}

void LinePoints(std::vector<bcrPointI>& list, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int32_t step) {
    list.clear();
    if (step <= 0) step = 1;
    BresenhamWalk walk(x0, y0, x1, y1);
    // Points fall every `step` steps of the walk. The last point lies count * step steps in, which
    // is the end point only when step divides Major(). For example, major 10 with step 3 gives
    // points at 0, 3, 6 and 9. A zero-length line gives a single point.
    const int64_t major = walk.Major(), count = major / step;
    list.reserve(static_cast<size_t>(count) + 1);
    int64_t walked = 0;
    for (int64_t i = 0; i < count; ++i) {
        list.push_back({walk.X(), walk.Y()});
        for (int32_t k = 0; k < step && walked < major; ++k, ++walked) walk.Step();
    }
    list.push_back({walk.X(), walk.Y()});
}

void ExtendSegment(bcrPointF& p, bcrPointF& q, double a) {
    double len = std::hypot(q.x - p.x, q.y - p.y);
    // A zero length gives a zero unit direction, so both points stay where they are.
    if (len == 0) len = 1e-7;
    const double ux = (q.x - p.x) / len, uy = (q.y - p.y) / len;
    p.x -= a * ux;
    p.y -= a * uy;
    q.x += a * ux;
    q.y += a * uy;
}
