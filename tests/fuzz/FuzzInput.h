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

// One symbology code a run: 1..10 for most values of `selector`, a code
// outside that range (0, 11 .. 15) for the last six, so the refusal is met
// too. One code keeps a run to a single reader, so a run is short.
inline std::vector<int32_t> Code(uint8_t selector) {
    constexpr uint8_t kFirstInvalid = 250;
    if (selector >= kFirstInvalid) {
        const int32_t invalid = selector == kFirstInvalid ? 0 : 10 + (selector - kFirstInvalid);
        return {invalid};
    }
    return {int32_t(1 + selector % 10)};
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

// Page header shared by the image targets: width and height 8 .. 64 (small
// pages keep a run near a millisecond, and pages too small to hold a symbol
// are met too), stride up to 7 bytes beyond the width.
struct PageShape {
    int32_t width, height, stride;
};

constexpr int32_t kMinSide = 8, kMaxSide = 64;

inline PageShape ReadShape(Input& in) {
    PageShape shape;
    shape.width = kMinSide + in.Byte() % (kMaxSide - kMinSide + 1);
    shape.height = kMinSide + in.Byte() % (kMaxSide - kMinSide + 1);
    shape.stride = shape.width + (in.Byte() & 7);
    return shape;
}

}  // namespace bcrfuzz
