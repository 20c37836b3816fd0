// Data Matrix candidates found by the symbol's own structure: the solid L of
// two edges meeting at a right angle and the alternating timing modules on
// the other two edges.
//
// The level image is binarised with block thresholds and cut into connected
// components of dark and of light pixels (runs joined row to row), so both
// polarities are searched at once and the symbol may lie at any angle.
// Components that reach the image's edge or are wider than any symbol (the
// paper around a page's text) are left out while labelling; components that
// most rows cross once, or that no row crosses more than twice (most letters
// and their holes), are left before their shape is measured. A component
// whose convex hull has a rectangle of symbol proportions, with two adjacent
// solid sides and two alternating ones, becomes an 'M' region around that
// rectangle. Square and rectangular symbols (8 x 18 to 16 x 48) qualify; a
// printed frame around the quiet zone is a component of its own and does not
// disturb the symbol's.
#pragma once

#include <cstdint>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/detect/MatrixFinders.h"

// Appends one 'M' region per Data Matrix symbol seen on `image`, the pyramid
// level `level`; corners in level-0 pixels, clockwise from the top-left as the
// region is cut out, `level` set to the level searched. BCR_OK,
// BCR_ERR_NO_MEMORY or BCR_ERR_CANCELLED (what was appended before a
// cancellation stays).
int32_t FindDataMatrixCandidates(const bcrCGreyImage& image, int32_t level,
                                 std::vector<bcrDetectedInfo>& out);
// The same with the grey ranges of the image's blocks already measured
// (the matrix finder hook, MatrixFinders.h); BCR_ERR_INVALID_ARG when they
// belong to an image of another size.
int32_t FindDataMatrixCandidates(const bcrCGreyImage& image, const bcrCBlockRanges& blocks,
                                 int32_t level, std::vector<bcrDetectedInfo>& out);
// The same within `memory.budget` (MatrixFinders.h); `report`, when given,
// receives the budget and how often the finder gave up. The image is
// labelled in stretches of rows that fit the budget; components still
// growing that fill it alone are given up, and labelling goes on below them.
int32_t FindDataMatrixCandidates(const bcrCGreyImage& image, const bcrCBlockRanges& blocks,
                                 int32_t level, std::vector<bcrDetectedInfo>& out,
                                 const bcrFinderMemory& memory, bcrFinderMemory* report);
