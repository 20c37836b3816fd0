// The Data Matrix cipher family: ECC 200 and the older ECC 000-140 symbols.
//
// Both families carry the same finder: a solid L along the left and bottom
// edges and alternating clock tracks along the top and right. The shared
// base finds the quarter turn that brings the L to the left and bottom.
#pragma once

#include <cstdint>

#include "decoder/datamatrix/MatrixCipher.h"

// Dark module count and sign-change count of one border line of a grid.
struct DMBorderMeasure {
    int32_t dark = 0;
    int32_t changes = 0;
};

class bcrCCipherDM : public bcrCMatrixCipher {
public:
    // Orientation by the finder: counts the dark modules and the neighbouring
    // pairs whose values differ in sign along the four borders and picks the
    // first of turns 0 (L on left and bottom), 1 (left and top), 2 (top and
    // right), 3 (right and bottom) whose two sides are solid. 0 with *turn
    // set, 2 when no side pair is solid, -4 for an empty grid.
    static int32_t FindTurn(const ModuleGrid& grid, int32_t* turn);

protected:
    bcrCCipherDM() = default;
    // SampleSymbol's shared step: turns the grid so that the finder lies on
    // the left and bottom, writes the upright symbol and sets turns, rows
    // and columns. 0, 2 when no pair of sides is solid, negative errors.
    int32_t TurnToFinder(const ModuleGrid& grid, ModuleGrid& symbol);
};
