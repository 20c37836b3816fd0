// The smallest image worth searching: both libraries' exports and the
// detector's choice of start level apply the same limit.
#pragma once

#include <cstdint>

constexpr int32_t kMinImageSide = 10;      // pixels, each of width and height
constexpr int64_t kMinImagePixels = 1296;  // width times height

// Whether an image of this size is too small to hold a symbol.
inline bool TooSmallForSymbols(int32_t width, int32_t height) {
    return width < kMinImageSide || height < kMinImageSide ||
           int64_t(width) * height < kMinImagePixels;
}
