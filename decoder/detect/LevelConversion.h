// Conversion of coordinates between pyramid levels (level k+1 has half the
// size of level k). Level differences 1..4 act; any other leaves the point.
#pragma once

#include <cstdint>

#include "bcr_types.h"
#include "decoder/detect/Geometry.h"

// Finer (from > to): trunc(x * 2^d + c), c = 0.5, 1.5, 3.5, 7.5 for d = 1..4.
// Coarser: trunc(x / 2^d - c), c = 0.25, 0.375, 0.4375, 0.46875. Same for y.
bcrPointI ToLevel(int32_t x, int32_t y, int32_t from, int32_t to);
// The same constants without truncation.
bcrPointF ToLevelF(double x, double y, int32_t from, int32_t to);
// ToLevel applied to four corners in place.
void ToLevelQuad(bcrPoint corners[4], int32_t from, int32_t to);
void ToLevelQuad(bcrPointI corners[4], int32_t from, int32_t to);
