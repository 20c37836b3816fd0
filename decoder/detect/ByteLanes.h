// Reductions across the 16 byte lanes of a vector register.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

// The least byte of `lows` and the largest of `highs`.
inline void bcrLaneRange(__m128i lows, __m128i highs, uint8_t* least, uint8_t* largest) {
    lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 8));
    highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 8));
    lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 4));
    highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 4));
    lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 2));
    highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 2));
    lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 1));
    highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 1));
    *least = static_cast<uint8_t>(_mm_cvtsi128_si32(lows) & 0xFF);
    *largest = static_cast<uint8_t>(_mm_cvtsi128_si32(highs) & 0xFF);
}
#endif
