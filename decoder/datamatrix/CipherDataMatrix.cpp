/*
 * Works out which quarter turn brings a Data Matrix module grid upright by comparing its four
 * border lines, then rotates the grid. Measure counts dark modules and changes along one line.
 * FindTurn compares each side with the side opposite it. TurnToFinder applies the turn and records
 * turns, rows and columns on the cipher.
 */
#include "decoder/datamatrix/CipherDataMatrix.h"

#include <cstddef>

#include "bcr_types.h"
#include "decoder/Status.h"

using bcr::kNotThisKind;

namespace {

// Measures the line of `count` modules starting at `first` with `stride`
// between neighbours.
DMBorderMeasure Measure(const int32_t* first, uint32_t count, uint32_t stride) {
    DMBorderMeasure m;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t v = first[i * stride];
        if (v > 0) ++m.dark;
        if (i > 0) {
            const int64_t product = static_cast<int64_t>(v) * first[(i - 1) * stride];
            // A product below 1 counts as a change: the two neighbours have opposite signs, or
            // either of them is zero.
            if (product < 1) ++m.changes;
        }
    }
    return m;
}

}  // namespace

int32_t bcrCCipherDM::TurnToFinder(const ModuleGrid& grid, ModuleGrid& symbol) {
    int32_t turn = 0;
    int32_t status = FindTurn(grid, &turn);
    // A negative status from FindTurn (a null or empty grid) is reported as kNotThisKind, while
    // its positive status passes through unchanged.
    if (status != 0) return status < 0 ? kNotThisKind : status;
    status = TurnModuleGrid(grid, turn, symbol);
    if (status != 0) return status;
    // The cipher's fields change only after the rotation has succeeded, so a failed call leaves
    // them as they were.
    turns = turn;
    rows = static_cast<int32_t>(symbol.height);
    columns = static_cast<int32_t>(symbol.width);
    return 0;
}

int32_t bcrCCipherDM::FindTurn(const ModuleGrid& grid, int32_t* turn) {
    if (turn == nullptr || grid.values == nullptr || grid.width == 0 || grid.height == 0) {
        return BCR_ERR_INVALID_ARG;
    }
    *turn = 0;
    const uint32_t w = grid.width;
    const uint32_t h = grid.height;
    const DMBorderMeasure top = Measure(grid.values, w, 1);
    const DMBorderMeasure bottom = Measure(grid.values + static_cast<size_t>(h - 1) * w, w, 1);
    const DMBorderMeasure left = Measure(grid.values, h, w);
    const DMBorderMeasure right = Measure(grid.values + (w - 1), h, w);

    // A side is solid only when it has both more dark modules and fewer changes than the side
    // opposite it. Example: a 10-module left column that is all dark (10 dark, 0 changes) against
    // an alternating right column (5 dark, 9 changes) sets leftSolid.
    const bool leftSolid = right.dark < left.dark && left.changes < right.changes;
    const bool rightSolid = left.dark < right.dark && right.changes < left.changes;
    const bool bottomSolid = top.dark < bottom.dark && bottom.changes < top.changes;
    const bool topSolid = bottom.dark < top.dark && top.changes < bottom.changes;

    // When several pairs hold, the first match in the order 0, 1, 2, 3 wins.
    if (leftSolid && bottomSolid) {
        *turn = 0;
    } else if (leftSolid && topSolid) {
        *turn = 1;
    } else if (topSolid && rightSolid) {
        *turn = 2;
    } else if (rightSolid && bottomSolid) {
        *turn = 3;
    } else {
        return kNotThisKind;
    }
    return 0;
}
