// 1-D signal functions on int32 arrays, in place. Each returns 0, -4 for bad
// arguments or -2 when a work buffer cannot be allocated.
#pragma once

#include <cstdint>
#include <vector>

// Each value becomes the sum of the w values centred on it, indices wrapping
// around both ends (w odd, 0 < w < n).
int32_t BoxSumCircular(int32_t* values, int32_t n, int32_t w);
// Values (k-1)/2 .. n-1-(k-1)/2 become sum kernel[j] * v[i - (k-1)/2 + j];
// the (k-1)/2 outermost values each side copy their nearest computed
// neighbour (k odd, 0 < k <= n).
int32_t Correlate(int32_t* values, int32_t n, const int32_t* kernel, int32_t k);
// Correlate, then divided by the kernel sum (a right shift when the sum is a
// power of two 2^0..2^13); -4 when the sum is not positive.
int32_t ConvolveNormalised(int32_t* values, int32_t n, const int32_t* kernel, int32_t k);
// Integer Gaussian taps (2n - 1 before trimming, n = trunc(3 sigma + 0.5)):
// centre floor(100 g(0)), taps at +-k floor(100 g(k)) while at least `floor`,
// zero taps trimmed from both ends. -4 for sigma <= 0 or n < 1, -2.
int32_t GaussianKernel(double sigma, int32_t floor, std::vector<int32_t>& out);
// ConvolveNormalised with GaussianKernel(sigma, 3).
int32_t GaussianSmooth(int32_t* values, int32_t n, double sigma);
