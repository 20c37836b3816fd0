// PDF417 codeword decoding. Form 0: a codeword matrix from the input (rows,
// columns with both row indicators, then each codeword as a 16-bit value
// modulo 930, 929 meaning unread). Form 1: rows of element widths (the same
// count of elements in every row, bars positive).
#include <vector>

#include "decoder/pdf417/CipherPDF417.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

void DecodeCodewords(bcrfuzz::Input& in) {
    bcrCCodewordMatrix matrix;
    const int32_t rows = 1 + in.Byte() % 92;
    const int32_t columns = 1 + in.Byte() % 34;
    if (matrix.Resize(rows, columns) != 0) return;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) matrix.At(r, c) = in.Word() % 930;
    bcrCCipherPDF417 cipher;
    std::vector<uint8_t> text;
    cipher.DecodeMatrix(matrix, text);
}

void DecodeWidths(bcrfuzz::Input& in) {
    const int32_t rowCount = 1 + in.Byte() % 92;
    const int32_t elements = 1 + in.Word() % 280;
    std::vector<std::vector<int32_t>> rows(size_t(rowCount),
                                           std::vector<int32_t>(size_t(elements), 0));
    for (auto& row : rows)
        for (int32_t i = 0; i < elements; ++i) {
            const int32_t width = in.Byte() % 16;
            row[size_t(i)] = i % 2 == 0 ? width : -width;
        }
    bcrCCipherPDF417 cipher;
    std::vector<uint8_t> text;
    cipher.DecodeRows(rows, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bcrfuzz::Input in(data, size);
    if (in.Byte() & 1)
        DecodeWidths(in);
    else
        DecodeCodewords(in);
    return 0;
}
