// Plane geometry on page coordinates (x to the right, y downwards).
#pragma once

#include <cstdint>
#include <vector>

struct bcrPointF {
    double x = 0;
    double y = 0;
};

struct bcrPointI {
    int32_t x = 0;
    int32_t y = 0;
};

// x' = x cos t - y sin t, y' = x sin t + y cos t, each rounded half away from zero.
bcrPointI RotatePoint(double x, double y, double theta);
// The same rotation without rounding.
bcrPointF RotatePointF(double x, double y, double theta);

// Intersection of line P1P2 with line P3P4; false for a zero-length segment or
// parallel lines.
bool IntersectLines(bcrPointF p1, bcrPointF p2, bcrPointF p3, bcrPointF p4, bcrPointF* out);
// Intersection of P + t d with Q + s e; false when parallel.
bool IntersectRays(bcrPointF p, bcrPointF d, bcrPointF q, bcrPointF e, bcrPointF* out);
// True when segments P1P2 and P3P4 cross (out, when given, gets the crossing).
bool SegmentsCross(bcrPointF p1, bcrPointF p2, bcrPointF p3, bcrPointF p4, bcrPointF* out);
// Direction of Q - P in degrees 0..360, from +x towards +y.
double DirectionDegrees(bcrPointF p, bcrPointF q);
// The Bresenham walk from (x0, y0) to (x1, y1): Major() steps, one pixel
// along the major axis each, Major() + 1 points from the start to the end.
class BresenhamWalk {
public:
    BresenhamWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
        : x_(x0), y_(y0), sx_(x1 >= x0 ? 1 : -1), sy_(y1 >= y0 ? 1 : -1) {
        const int64_t dx = x1 >= x0 ? int64_t(x1) - x0 : int64_t(x0) - x1;
        const int64_t dy = y1 >= y0 ? int64_t(y1) - y0 : int64_t(y0) - y1;
        xMajor_ = dx >= dy;
        major_ = xMajor_ ? dx : dy;
        minor_ = xMajor_ ? dy : dx;
        err_ = major_ / 2;
    }
    int64_t Major() const { return major_; }
    int32_t X() const { return static_cast<int32_t>(x_); }
    int32_t Y() const { return static_cast<int32_t>(y_); }
    void Step() {
        err_ -= minor_;
        if (err_ < 0) {
            err_ += major_;
            if (xMajor_)
                y_ += sy_;
            else
                x_ += sx_;
        }
        if (xMajor_)
            x_ += sx_;
        else
            y_ += sy_;
    }

private:
    int64_t x_, y_;
    int32_t sx_, sy_;
    bool xMajor_ = true;
    int64_t major_ = 0, minor_ = 0, err_ = 0;
};

// Bresenham points from (x0, y0) every `step` pixels along the major axis
// (major extent / step points), then the point where the walk ends.
void LinePoints(std::vector<bcrPointI>& list, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int32_t step);
// Moves P back and Q forward along PQ by a pixels each.
void ExtendSegment(bcrPointF& p, bcrPointF& q, double a);
