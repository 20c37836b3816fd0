// 1-D filters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decoder/detect/Filters1D.h"

using Values = std::vector<int32_t>;

// With window 3, each element becomes the sum of itself and its two neighbours, with the ends
// wrapping. Traced: v[0] = v[6] + v[0] + v[1] = 2 + 1 + 0 = 3, and v[6] = v[5] + v[6] + v[0] = 3.
TEST(Filters1D, BoxSumCircular) {
    Values v = {1, 0, 0, 0, 0, 0, 2};
    ASSERT_EQ(0, BoxSumCircular(v.data(), 7, 3));
    EXPECT_EQ((Values{3, 1, 0, 0, 0, 2, 3}), v);
    // -4 is the error status: an even window, a window equal to the length, and a null buffer are
    // each rejected.
    EXPECT_EQ(-4, BoxSumCircular(v.data(), 7, 2));
    EXPECT_EQ(-4, BoxSumCircular(v.data(), 7, 7));
    EXPECT_EQ(-4, BoxSumCircular(nullptr, 7, 3));
}

TEST(Filters1D, CorrelateAndNormalise) {
    struct Case {
        Values in;
        Values kernel;
        // Selects ConvolveNormalised instead of Correlate, which divides the result by the kernel
        // sum.
        bool normalised;
        Values out;
    } cases[] = {
        // Edges copy the nearest computed value.
        {{0, 0, 10, 0, 0}, {1, 2, 1}, false, {10, 10, 20, 10, 10}},
        {{0, 0, 12, 0, 0, 0}, {1, 2, 1}, true, {3, 3, 6, 3, 0, 0}},  // sum 4: shift by 2
        {{0, 0, 12, 0, 0}, {1, 1, 1}, true, {4, 4, 4, 4, 4}},        // sum 3: division
        {{-7, -7, -7}, {1, 2, 1}, true, {-7, -7, -7}},
        {{5, 1, 2, 3, 9}, {0, 1, 0}, false, {1, 1, 2, 3, 3}},
        {{1, 2, 3, 4, 5, 6, 7}, {1, 0, 0, 0, -1}, false, {-4, -4, -4, -4, -4, -4, -4}},
    };
    for (const Case& c : cases) {
        Values v = c.in;
        const int32_t st =
            c.normalised
                ? ConvolveNormalised(v.data(), static_cast<int32_t>(v.size()), c.kernel.data(),
                                     static_cast<int32_t>(c.kernel.size()))
                : Correlate(v.data(), static_cast<int32_t>(v.size()), c.kernel.data(),
                            static_cast<int32_t>(c.kernel.size()));
        ASSERT_EQ(0, st);
        EXPECT_EQ(c.out, v);
    }
    // Each of these calls fails. The kernels are either even-length, longer than the data, or sum
    // to zero, which leaves nothing to normalise by.
    Values v = {1, 2, 3};
    const int32_t even[2] = {1, 1}, zeroSum[3] = {1, -2, 1}, longer[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(-4, Correlate(v.data(), 3, even, 2));
    EXPECT_EQ(-4, Correlate(v.data(), 3, longer, 5));
    EXPECT_EQ(-4, ConvolveNormalised(v.data(), 3, zeroSum, 3));
}

TEST(Filters1D, GaussianKernel) {
    // Weights from the mean of exp(-x^2 / 2 sigma^2) over 100 points per tap.
    auto weight = [](double sigma, int k) {
        double g = 0;
        for (int s = 0; s < 100; ++s) {
            // Sample points run from k - 0.49 to k + 0.50 in steps of 0.01, so they cover the
            // tap's unit interval.
            const double x = k - 0.49 + 0.01 * s;
            g += std::exp(-x * x / (2 * sigma * sigma));
        }
        // The floor of the 100-sample sum is about 100 times the mean weight.
        return static_cast<int32_t>(std::floor(g));
    };
    std::vector<int32_t> kernel;
    ASSERT_EQ(0, GaussianKernel(1.0, 3, kernel));
    // n = 3: centre and +-1, +-2 (g(2) ~ 0.14 -> 13 >= 3).
    const int32_t w0 = weight(1.0, 0), w1 = weight(1.0, 1), w2 = weight(1.0, 2);
    EXPECT_EQ((std::vector<int32_t>{w2, w1, w0, w1, w2}), kernel);
    EXPECT_EQ(95, w0);
    EXPECT_EQ(60, w1);
    // A high floor keeps only the centre.
    ASSERT_EQ(0, GaussianKernel(1.0, 95, kernel));
    // A floor of 95 drops w1 = 60, leaving only the centre tap (w0 = 95).
    EXPECT_EQ((std::vector<int32_t>{w0}), kernel);
    EXPECT_EQ(-4, GaussianKernel(0.1, 3, kernel));  // n = 0
    EXPECT_EQ(-4, GaussianKernel(-1, 3, kernel));

    // Smoothing keeps a constant and spreads a spike symmetrically.
    Values flat(20, 50);
    ASSERT_EQ(0, GaussianSmooth(flat.data(), 20, 1.0));
    EXPECT_EQ(Values(20, 50), flat);  // taps 15 60 95 60 15, sum 245
    Values spike(21, 0);
    spike[10] = 1000;
    ASSERT_EQ(0, GaussianSmooth(spike.data(), 21, 1.0));
    EXPECT_EQ(spike[9], spike[11]);
    EXPECT_GT(spike[10], spike[9]);
    // Index 5 is five places from the spike, and the sigma-1 kernel reaches only two taps either
    // side, so it stays 0.
    EXPECT_EQ(0, spike[5]);
}
