// Whether the row loops that read a whole page (the pyramid's reductions,
// the grey ranges of blocks) may use 256-bit vectors: where the processor
// has AVX2, unless turned off (tests run the 128-bit loops against them).
// The results are the same either way.
#pragma once

#include <atomic>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define BCR_WIDE_VECTORS 1
#include <immintrin.h>
#define BCR_TARGET_WIDE __attribute__((target("avx2")))
#else
#define BCR_WIDE_VECTORS 0
#endif

inline std::atomic<bool>& bcrWideVectorsAllowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

inline bool bcrWideVectors() {
#if BCR_WIDE_VECTORS
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return present && bcrWideVectorsAllowed().load(std::memory_order_relaxed);
#else
    return false;
#endif
}
