// Reading a fuzzer's input as a sequence of small values: a value past the
// end of the input reads as zero, so every input is a valid script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bcr_types.h"

namespace bcrfuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
    uint32_t Long() { return uint32_t(Word()) | uint32_t(Word()) << 16; }
    int32_t Coordinate() { return int16_t(Word()); }
    // Whatever is left, consumed.
    const uint8_t* Rest(size_t* count) {
        *count = size_ - pos_;
        const uint8_t* rest = data_ + pos_;
        pos_ = size_;
        return rest;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The symbology codes whose bit (code - 1) is set in a 10-bit mask, with
// one code outside 1..10 when bit 10 is set; never empty.
inline std::vector<int32_t> Codes(uint16_t mask) {
    std::vector<int32_t> codes;
    for (int32_t code = 1; code <= 10; ++code)
        if (mask & (1u << (code - 1))) codes.push_back(code);
    if (mask & (1u << 10)) codes.push_back(int32_t(mask >> 11));
    if (codes.empty()) codes.push_back(BCR_SYM_QR);
    return codes;
}

// A page of width x height pixels with `stride` bytes a row, filled from the
// bytes given (repeated when they run short; mid-grey when there are none).
inline std::vector<uint8_t> Page(const uint8_t* bytes, size_t count, int32_t stride,
                                 int32_t height) {
    std::vector<uint8_t> page(size_t(stride) * size_t(height), 128);
    if (count == 0) return page;
    for (size_t i = 0; i < page.size(); ++i) page[i] = bytes[i % count];
    return page;
}

// Page header shared by the image targets: width and height 10 .. 265 (so
// small pages that read as "nothing found" are met too), stride up to 7 bytes
// beyond the width.
struct PageShape {
    int32_t width, height, stride;
};

inline PageShape ReadShape(Input& in) {
    PageShape shape;
    shape.width = 10 + in.Byte();
    shape.height = 10 + in.Byte();
    shape.stride = shape.width + (in.Byte() & 7);
    return shape;
}

}  // namespace bcrfuzz
