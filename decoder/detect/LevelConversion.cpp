/*
 * Maps coordinates between pyramid levels one to four halvings apart: towards a finer level a
 * value is multiplied by 2^d and shifted by a fixed offset, towards a coarser one divided and
 * shifted back. The integer and corner forms truncate the result.
 */
#include "decoder/detect/LevelConversion.h"

#include <cstdlib>

namespace {

// Offsets for level differences 1..4 (index 0 unused).
constexpr double kFinerOffset[5] = {0, 0.5, 1.5, 3.5, 7.5};
// Each entry is kFinerOffset[d] / 2^d, so the two directions undo each other: x = 3 at level 1
// gives 6.5 at level 0, and 6.5 / 2 - 0.25 gives 3 again.
constexpr double kCoarserOffset[5] = {0, 0.25, 0.375, 0.4375, 0.46875};

double Convert(double v, int32_t from, int32_t to) {
    const int32_t d = std::abs(from - to);
    // The same level, or a gap beyond the tables, leaves the value unchanged.
    if (d < 1 || d > 4) return v;
    const double scale = static_cast<double>(1 << d);
    if (from > to) return v * scale + kFinerOffset[d];
    return v / scale - kCoarserOffset[d];
}

}  // namespace

bcrPointF ToLevelF(double x, double y, int32_t from, int32_t to) {
    return {Convert(x, from, to), Convert(y, from, to)};
}

bcrPointI ToLevel(int32_t x, int32_t y, int32_t from, int32_t to) {
    const int32_t d = std::abs(from - to);
    if (d < 1 || d > 4) return {x, y};
    // Truncation towards zero.
    return {static_cast<int32_t>(Convert(x, from, to)), static_cast<int32_t>(Convert(y, from, to))};
}

void ToLevelQuad(bcrPoint corners[4], int32_t from, int32_t to) {
    for (int i = 0; i < 4; ++i) {
        const bcrPointI p = ToLevel(corners[i].x, corners[i].y, from, to);
        corners[i].x = p.x;
        corners[i].y = p.y;
    }
}

void ToLevelQuad(bcrPointI corners[4], int32_t from, int32_t to) {
    for (int i = 0; i < 4; ++i) corners[i] = ToLevel(corners[i].x, corners[i].y, from, to);
}
