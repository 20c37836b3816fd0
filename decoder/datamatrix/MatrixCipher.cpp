/*
 * Default behaviour shared by every matrix cipher, plus a grid rotation helper. Decode empties the
 * text, has SampleSymbol write an upright symbol grid, and only on status 0 passes that grid to
 * DecodeSymbol. ResetReport puts the reported fields back to their defaults. TurnModuleGrid
 * rotates a grid by quarter turns.
 */
#include "decoder/datamatrix/MatrixCipher.h"

#include "bcr_types.h"

int32_t bcrCMatrixCipher::Encode(const uint8_t*, int32_t, ModuleGrid&) { return BCR_ERR_FAILED; }

int32_t bcrCMatrixCipher::Decode(const ModuleGrid& grid, std::vector<uint8_t>& text) {
    text.clear();
    ModuleGrid symbol;
    const int32_t status = SampleSymbol(grid, symbol);
    // A nonzero sampling status (2 or a negative error) is returned as it is, and DecodeSymbol
    // never runs.
    if (status != 0) return status;
    return DecodeSymbol(symbol, text);
}

void bcrCMatrixCipher::ResetReport() {
    errorsCorrected = 0;
    erasuresCorrected = 0;
    appendFlag = 0;
    // Index and count restart at 1, not 0, so a symbol without structured append reports itself as
    // 1 of 1.
    appendIndex = 1;
    appendCount = 1;
    appendFileId = 0;
    appendParity = 0;
    fnc1 = 0;
    eci.clear();
    textFlags = 0;
}

int32_t TurnModuleGrid(const ModuleGrid& source, int32_t turn, ModuleGrid& out) {
    const uint32_t w = source.width;
    const uint32_t h = source.height;
    // Masking maps any turn into 0..3; in two's complement, -1 becomes 3.
    turn &= 3;
    const bool swap = (turn & 1) != 0;
    // Odd turns swap the sizes, so a grid 3 wide and 2 high comes out 2 wide and 3 high.
    const int32_t status = swap ? out.SetSize(static_cast<int32_t>(h), static_cast<int32_t>(w))
                                : out.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
    if (status != 0) return status;
    for (uint32_t r = 0; r < out.height; ++r) {
        for (uint32_t c = 0; c < out.width; ++c) {
            uint32_t sr = r;
            uint32_t sc = c;
            switch (turn) {
                case 1:  // top-right corner comes to the top-left
                    sr = c;
                    // With w = 3, out(0,0) reads source(0,2), the source's top-right module.
                    sc = w - 1 - r;
                    break;
                case 2:
                    sr = h - 1 - r;
                    sc = w - 1 - c;
                    break;
                case 3:  // bottom-left corner comes to the top-left
                    sr = h - 1 - c;
                    sc = r;
                    break;
                default:
                    break;
            }
            out.At(r, c) = source.At(sr, sc);
        }
    }
    return 0;
}
