// One module-grid cipher on a grid from the input: width and height, then
// one byte per module (value = byte - 128, dark positive), row by row. The
// cipher is chosen at build time (BCR_FUZZ_CIPHER_HEADER, BCR_FUZZ_CIPHER).
#include <vector>

#include BCR_FUZZ_CIPHER_HEADER
#include "decoder/datamatrix/ModuleGrid.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// Larger than any symbol of the five ciphers (QR Code version 40: 177).
constexpr int32_t kMaxSide = 180;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bcrfuzz::Input in(data, size);
    const int32_t width = 1 + in.Byte() % kMaxSide;
    const int32_t height = 1 + in.Byte() % kMaxSide;
    ModuleGrid grid;
    if (grid.SetSize(width, height) != 0) return 0;
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column)
            grid.At(row, column) = int32_t(in.Byte()) - 128;

    BCR_FUZZ_CIPHER cipher;
    if (!cipher.valid) __builtin_trap();
    std::vector<uint8_t> text;
    const int32_t status = cipher.Decode(grid, text);
    if (status != 0 && status != 2 && status >= 0) __builtin_trap();
    return 0;
}
