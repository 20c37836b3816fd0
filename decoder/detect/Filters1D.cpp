/*
 * In-place 1-D filters on int32 arrays: a circular box sum, a correlation whose edge values copy
 * their nearest computed neighbour, and a convolution normalised by the kernel sum that is built
 * on that correlation. GaussianKernel makes integer taps, which GaussianSmooth feeds into the
 * normalised convolution. Each filter reads from a copy or writes into an int64 buffer before it
 * touches `values`. So no output reads an already-filtered input, and a failed call leaves the
 * array unchanged.
 */
#include "decoder/detect/Filters1D.h"

#include <cmath>
#include <new>

#include "bcr_types.h"

// Example: n = 5, w = 3, values 1..5. Then h = 1 and the first sum is 5+1+2 = 8. Moving on
// subtracts src[4] and adds src[2], giving 6 = 1+2+3. Requiring w < n keeps every wrapped index
// non-negative.
int32_t BoxSumCircular(int32_t* values, int32_t n, int32_t w) {
    if (values == nullptr || n <= 0 || w <= 0 || w % 2 == 0 || w >= n) return BCR_ERR_INVALID_ARG;
    std::vector<int32_t> src;
    try {
        src.assign(values, values + n);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    const int32_t h = w / 2;
    // Running window sum, indices wrapping around both ends.
    int64_t sum = 0;
    for (int32_t j = -h; j <= h; ++j) sum += src[(j + n) % n];
    for (int32_t i = 0; i < n; ++i) {
        values[i] = static_cast<int32_t>(sum);
        sum -= src[(i - h + n) % n];
        sum += src[(i + h + 1) % n];
    }
    return 0;
}

namespace {

// Correlation into `out` (n values) from `src`; see Correlate.
void CorrelateInto(const int32_t* src, int32_t n, const int32_t* kernel, int32_t k, int64_t* out) {
    // The kernel is applied unflipped. With k = 3 and n = 5, indices 1..3 are computed and out[0]
    // and out[4] copy out[1] and out[3]. With k = n only the middle value is computed, and every
    // other value copies it.
    const int32_t h = (k - 1) / 2;
    for (int32_t i = h; i < n - h; ++i) {
        int64_t s = 0;
        const int32_t* p = src + i - h;
        for (int32_t j = 0; j < k; ++j) s += static_cast<int64_t>(kernel[j]) * p[j];
        out[i] = s;
    }
    for (int32_t i = 0; i < h; ++i) {
        out[i] = out[h];
        out[n - 1 - i] = out[n - 1 - h];
    }
}

bool BadKernelArgs(const int32_t* values, int32_t n, const int32_t* kernel, int32_t k) {
    return values == nullptr || kernel == nullptr || n <= 0 || k <= 0 || k % 2 == 0 || k > n;
}

}  // namespace

int32_t Correlate(int32_t* values, int32_t n, const int32_t* kernel, int32_t k) {
    if (BadKernelArgs(values, n, kernel, k)) return BCR_ERR_INVALID_ARG;
    std::vector<int64_t> out;
    try {
        out.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    CorrelateInto(values, n, kernel, k, out.data());
    for (int32_t i = 0; i < n; ++i) values[i] = static_cast<int32_t>(out[i]);
    return 0;
}

int32_t ConvolveNormalised(int32_t* values, int32_t n, const int32_t* kernel, int32_t k) {
    if (BadKernelArgs(values, n, kernel, k)) return BCR_ERR_INVALID_ARG;
    int64_t sum = 0;
    for (int32_t j = 0; j < k; ++j) sum += kernel[j];
    if (sum <= 0) return BCR_ERR_INVALID_ARG;
    // Finds e with sum = 2^e; for example, 16 gives 4. For negative correlations the shift rounds
    // toward minus infinity while the division rounds toward zero: -3 >> 1 is -2, but -3 / 2 is
    // -1.
    int32_t shift = -1;
    for (int32_t e = 0; e <= 13; ++e) {
        if (sum == (int64_t{1} << e)) shift = e;
    }
    std::vector<int64_t> out;
    try {
        out.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    CorrelateInto(values, n, kernel, k, out.data());
    for (int32_t i = 0; i < n; ++i) {
        values[i] = static_cast<int32_t>(shift >= 0 ? (out[i] >> shift) : (out[i] / sum));
    }
    return 0;
}

int32_t GaussianKernel(double sigma, int32_t floor, std::vector<int32_t>& out) {
    out.clear();
    if (!(sigma > 0) || sigma > 1e6) return BCR_ERR_INVALID_ARG;
    // sigma = 1 gives n = 3, which means five slots with the centre at index 2.
    const int32_t n = static_cast<int32_t>(3 * sigma + 0.5);
    if (n < 1) return BCR_ERR_INVALID_ARG;
    try {
        std::vector<int32_t> taps(static_cast<size_t>(2 * n - 1), 0);
        const double twoSigma2 = 2 * sigma * sigma;
        for (int32_t k = 0; k < n; ++k) {
            double g = 0;
            // Each tap is the floored sum of 100 Gaussian samples across [k - 0.49, k + 0.50]. The
            // centre is always kept. The first side tap below `floor` ends the loop, so it and
            // every tap further out stay zero and are trimmed.
            for (int32_t s = 0; s < 100; ++s) {
                const double x = k - 0.49 + 0.01 * s;
                g += std::exp(-x * x / twoSigma2);
            }
            const int32_t w = static_cast<int32_t>(std::floor(100 * (g / 100)));
            if (k == 0) {
                taps[n - 1] = w;
            } else {
                if (w < floor) break;
                taps[n - 1 - k] = w;
                taps[n - 1 + k] = w;
            }
        }
        size_t lo = 0, hi = taps.size();
        while (lo < hi && taps[lo] == 0) ++lo;
        while (hi > lo && taps[hi - 1] == 0) --hi;
        out.assign(taps.begin() + lo, taps.begin() + hi);
    } catch (const std::bad_alloc&) {
        out.clear();
        return BCR_ERR_NO_MEMORY;
    }
    // A kernel that is all zeros after trimming gives -4.
    return out.empty() ? -4 : 0;
}

int32_t GaussianSmooth(int32_t* values, int32_t n, double sigma) {
    std::vector<int32_t> kernel;
    // A floor of 3 drops the tails below 3. Whether the kernel sum is a power of two decides
    // between shift and division in ConvolveNormalised.
    const int32_t st = GaussianKernel(sigma, 3, kernel);
    if (st != 0) return st;
    return ConvolveNormalised(values, n, kernel.data(), static_cast<int32_t>(kernel.size()));
}
