// Plane geometry helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decoder/detect/Geometry.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}

TEST(Geometry, RotatePointRoundsHalfAwayFromZero) {
    struct Case {
        double x, y, theta;
        int32_t ex, ey;
    } cases[] = {
        {10, 0, kPi / 2, 0, 10},  {10, 0, kPi, -10, 0},
        {3, 4, -kPi / 2, 4, -3},  {1, 0, kPi / 3, 1, 1},  // (0.5, 0.866): 0.5 rounds away from zero
        {-1, 0, kPi / 3, -1, -1},                         // (-0.5, -0.866)
        {2.5, -2.5, 0, 3, -3},
    };
    for (const Case& c : cases) {
        const bcrPointI p = RotatePoint(c.x, c.y, c.theta);
        EXPECT_EQ(c.ex, p.x) << c.x << "," << c.y << " by " << c.theta;
        EXPECT_EQ(c.ey, p.y) << c.x << "," << c.y << " by " << c.theta;
    }
}

TEST(Geometry, IntersectLinesAndRays) {
    bcrPointF out;
    ASSERT_TRUE(IntersectLines({0, 0}, {10, 10}, {0, 10}, {10, 0}, &out));
    EXPECT_NEAR(5, out.x, 1e-9);
    EXPECT_NEAR(5, out.y, 1e-9);
    // Lines, not segments: the crossing may lie beyond both.
    ASSERT_TRUE(IntersectLines({0, 0}, {1, 0}, {5, 1}, {5, 2}, &out));
    EXPECT_NEAR(5, out.x, 1e-9);
    EXPECT_NEAR(0, out.y, 1e-9);
    EXPECT_FALSE(IntersectLines({0, 0}, {10, 0}, {0, 1}, {10, 1}, &out));  // parallel
    EXPECT_FALSE(IntersectLines({3, 3}, {3, 3}, {0, 1}, {10, 1}, &out));   // zero length

    ASSERT_TRUE(IntersectRays({0, 0}, {2, 1}, {10, 0}, {0, 3}, &out));
    EXPECT_NEAR(10, out.x, 1e-9);
    EXPECT_NEAR(5, out.y, 1e-9);
    EXPECT_FALSE(IntersectRays({0, 0}, {2, 1}, {10, 0}, {4, 2}, &out));
    // Tiny but not parallel directions still meet.
    ASSERT_TRUE(IntersectRays({0, 0}, {1e-7, 0}, {5, 5}, {0, 1e-7}, &out));
    EXPECT_NEAR(5, out.x, 1e-6);
    EXPECT_NEAR(0, out.y, 1e-6);
}

TEST(Geometry, SegmentsCross) {
    struct Case {
        bcrPointF a, b, c, d;
        bool crosses;
    } cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
        {{0, 0}, {4, 4}, {0, 10}, {10, 0}, false},    // the lines cross at (5, 5), past a segment
        {{0, 0}, {10, 0}, {0, 5}, {10, 5}, false},    // parallel
        {{0, 0}, {10, 0}, {20, -5}, {20, 5}, false},  // x ranges apart
        {{0, 0}, {0, 10}, {-5, 5}, {5, 5}, true},     // vertical and horizontal
        {{0, 0},
         {0, 10},
         {-5, 20},
         {5, 5},
         false},  // crossing at y = 12.5, past the vertical segment
        {{0, 0}, {0, 10}, {-5, 15}, {5, 11}, false},
    };
    for (const Case& c : cases) {
        bcrPointF out{-1, -1};
        EXPECT_EQ(c.crosses, SegmentsCross(c.a, c.b, c.c, c.d, &out))
            << c.a.x << "," << c.a.y << "-" << c.b.x << "," << c.b.y << " / " << c.c.x << ","
            << c.c.y << "-" << c.d.x << "," << c.d.y;
    }
    bcrPointF out;
    ASSERT_TRUE(SegmentsCross({0, 0}, {0, 10}, {-5, 5}, {5, 5}, &out));
    EXPECT_NEAR(0, out.x, 1e-9);
    EXPECT_NEAR(5, out.y, 1e-9);
}

TEST(Geometry, DirectionDegrees) {
    struct Case {
        bcrPointF q;
        double degrees;
    } cases[] = {
        {{5, 0}, 0},
        {{5, 5}, 45},
        {{0, 5}, 90},
        {{-5, 5}, 135},
        {{-5, 0}, 180},
        {{-5, -5}, 225},
        {{0, -5}, 270},
        {{5, -5}, 315},
        {{2, 1}, std::atan(0.5) * 180 / kPi},
        {{1, 2}, 90 - std::atan(0.5) * 180 / kPi},
        {{1, -2}, 270 + std::atan(0.5) * 180 / kPi},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.degrees, DirectionDegrees({10, 10}, {10 + c.q.x, 10 + c.q.y}), 1e-9)
            << c.q.x << "," << c.q.y;
    }
}

TEST(Geometry, LinePoints) {
    std::vector<bcrPointI> list = {{99, 99}};
    LinePoints(list, 0, 0, 4, 2, 1);
    // Major extent 4: four points, then the end of the walk.
    std::vector<std::pair<int, int>> got;
    for (const bcrPointI& p : list) got.emplace_back(p.x, p.y);
    ASSERT_EQ(5u, got.size());
    EXPECT_EQ(std::make_pair(0, 0), got.front());
    EXPECT_EQ(std::make_pair(4, 2), got.back());
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(1, got[i].first - got[i - 1].first);              // one step along x
        EXPECT_LE(std::abs(got[i].second - got[i - 1].second), 1);  // at most one along y
    }
    // A `step` of 3 over a major extent of 10 (along -y): 3 points, then where the walk ends.
    LinePoints(list, 5, 10, 4, 0, 3);
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(10, list[0].y);
    EXPECT_EQ(7, list[1].y);
    EXPECT_EQ(4, list[2].y);
    EXPECT_EQ(1, list[3].y);
    // A single point.
    LinePoints(list, 3, 3, 3, 3, 1);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(3, list[0].x);
}

TEST(Geometry, ExtendSegment) {
    bcrPointF p{0, 0}, q{3, 4};
    ExtendSegment(p, q, 5);
    EXPECT_NEAR(-3, p.x, 1e-9);
    EXPECT_NEAR(-4, p.y, 1e-9);
    EXPECT_NEAR(6, q.x, 1e-9);
    EXPECT_NEAR(8, q.y, 1e-9);
    bcrPointF a{1, 1}, b{1, 1};
    ExtendSegment(a, b, 2);  // zero length: no direction, points stay finite
    EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(b.y));
}
