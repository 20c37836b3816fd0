// 1-D filters, and the growable byte and bit strings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "decoder/detect/BitString.h"
#include "decoder/detect/ByteString.h"
#include "decoder/detect/Filters1D.h"

using Values = std::vector<int32_t>;

TEST(Filters1D, BoxSumCircular) {
    Values v = {1, 0, 0, 0, 0, 0, 2};
    ASSERT_EQ(0, BoxSumCircular(v.data(), 7, 3));
    EXPECT_EQ((Values{3, 1, 0, 0, 0, 2, 3}), v);
    EXPECT_EQ(-4, BoxSumCircular(v.data(), 7, 2));
    EXPECT_EQ(-4, BoxSumCircular(v.data(), 7, 7));
    EXPECT_EQ(-4, BoxSumCircular(nullptr, 7, 3));
}

TEST(Filters1D, CorrelateAndNormalise) {
    struct Case {
        Values in;
        Values kernel;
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
        const int32_t st = c.normalised ? ConvolveNormalised(v.data(), static_cast<int32_t>(v.size()),
                                                             c.kernel.data(), static_cast<int32_t>(c.kernel.size()))
                                        : Correlate(v.data(), static_cast<int32_t>(v.size()),
                                                    c.kernel.data(), static_cast<int32_t>(c.kernel.size()));
        ASSERT_EQ(0, st);
        EXPECT_EQ(c.out, v);
    }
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
            const double x = k - 0.49 + 0.01 * s;
            g += std::exp(-x * x / (2 * sigma * sigma));
        }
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
    EXPECT_EQ(0, spike[5]);
}

TEST(ByteString, KeepsATerminatingZero) {
    bcrCByteString s;
    EXPECT_EQ(0, s.Length());
    EXPECT_STREQ("", s.CStr());
    ASSERT_EQ(0, s.Assign("hello"));
    ASSERT_EQ(0, s.Append('!'));
    const uint8_t world[] = {' ', 'w', 'o'};
    ASSERT_EQ(0, s.Insert(5, world, 3));
    EXPECT_STREQ("hello wo!", s.CStr());
    EXPECT_EQ(9, s.Length());
    ASSERT_EQ(0, s.Erase(0, 6));
    EXPECT_STREQ("wo!", s.CStr());
    ASSERT_EQ(0, s.Erase(1, 100));  // clamped to the end
    EXPECT_STREQ("w", s.CStr());
    ASSERT_EQ(0, s.Append(s.Data(), s.Length()));  // from itself
    EXPECT_STREQ("ww", s.CStr());
    s.Fill('x');
    EXPECT_STREQ("xx", s.CStr());
    const uint8_t zeros[2] = {0, 0};
    ASSERT_EQ(0, s.Append(zeros, 2));  // embedded zeros count
    EXPECT_EQ(4, s.Length());
    EXPECT_EQ(0, s.Data()[4]);
    EXPECT_EQ(-4, s.Insert(5, zeros, 1));
    EXPECT_EQ(-4, s.Erase(-1, 1));
    EXPECT_EQ(-4, s.Append(zeros, -1));
    ASSERT_EQ(0, s.Assign(static_cast<const char*>(nullptr)));
    EXPECT_EQ(0, s.Length());
}

TEST(BitString, BitOrderAndLimits) {
    bcrCBitString bits;
    EXPECT_EQ(-4, bits.SetBit(0, 1));  // no bytes yet
    EXPECT_EQ(-4, bits.SetBitCount(1));
    ASSERT_EQ(0, bits.Resize(12));  // two bytes
    EXPECT_EQ(2, bits.ByteCount());
    ASSERT_EQ(0, bits.SetBit(0, 1));
    ASSERT_EQ(0, bits.SetBit(9, 1));
    EXPECT_EQ(0x01, bits.Bytes().At(0));  // least significant first
    EXPECT_EQ(0x02, bits.Bytes().At(1));
    ASSERT_EQ(0, bits.SetBitMsbFirst(1, 1));  // bit 6 of byte 0
    EXPECT_EQ(0x41, bits.Bytes().At(0));
    EXPECT_EQ(1, bits.GetBit(6));
    EXPECT_EQ(1, bits.GetBitMsbFirst(1));
    ASSERT_EQ(0, bits.SetBit(0, 0));
    EXPECT_EQ(0x40, bits.Bytes().At(0));
    // Writes are limited by the bytes, not the bit count.
    EXPECT_EQ(0, bits.SetBit(15, 1));
    EXPECT_EQ(-4, bits.SetBit(16, 1));
    EXPECT_EQ(-4, bits.SetBit(3, 2));
    EXPECT_EQ(-4, bits.SetBit(-1, 0));
    EXPECT_EQ(-4, bits.GetBit(16));
    EXPECT_EQ(0, bits.SetBitCount(16));
    EXPECT_EQ(-4, bits.SetBitCount(17));

    // Copy and append.
    bcrCBitString part;
    ASSERT_EQ(0, bits.CopyBits(5, 5, part));  // bits 5..9: 0 1 0 0 1
    EXPECT_EQ(5, part.BitCount());
    std::vector<int> got;
    for (int k = 0; k < 5; ++k) got.push_back(part.GetBit(k));
    EXPECT_EQ((std::vector<int>{0, 1, 0, 0, 1}), got);
    EXPECT_EQ(-4, bits.CopyBits(12, 5, part));
    ASSERT_EQ(0, part.Append(part));  // 10 bits: 01001 01001
    ASSERT_EQ(0, part.AppendBit(1));
    EXPECT_EQ(11, part.BitCount());
    got.clear();
    for (int k = 0; k < 11; ++k) got.push_back(part.GetBit(k));
    EXPECT_EQ((std::vector<int>{0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1}), got);
    EXPECT_EQ(-4, part.AppendBit(2));
}
