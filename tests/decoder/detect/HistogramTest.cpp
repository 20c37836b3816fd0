// Integer histograms: Otsu threshold, circular smoothing and the range queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decoder/detect/Histogram.h"

namespace {

bcrCHistogram Make(int32_t n, std::vector<std::pair<int32_t, int32_t>> counts) {
    bcrCHistogram h(n);
    for (auto [bin, count] : counts) h.Set(bin, count);
    return h;
}

}  // namespace

TEST(Histogram, OtsuThreshold) {
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> counts;
        int32_t threshold, low, high;
    } cases[] = {
        // Two values: the split after 40 extends over the empty bins up to 199.
        {{{40, 500}, {200, 700}}, (40 + 199) / 2, 40, 200},
        {{{0, 1}, {255, 1}}, 127, 0, 255},
        // Three clusters: the best split is after the dark cluster.
        {{{10, 100}, {11, 100}, {12, 100}, {150, 50}, {151, 50}, {200, 100}},
         (12 + 149) / 2,
         11,
         175},
        // A single grey: no split, the value itself.
        {{{90, 10}}, 90, 90, 90},
    };
    for (const Case& c : cases) {
        const bcrCHistogram h = Make(255, c.counts);
        int32_t low = -1, high = -1;
        EXPECT_EQ(c.threshold, h.OtsuThreshold(&low, &high));
        EXPECT_EQ(c.low, low);
        EXPECT_EQ(c.high, high);
    }
    EXPECT_EQ(-4, bcrCHistogram(255).OtsuThreshold(nullptr, nullptr));
}

// Otsu's split evaluated after every bin from the first to the one before
// the last non-empty one, empty bins included: the threshold lies midway
// between the first split of the best value and the last split equal to it.
int32_t ReferenceOtsu(const std::vector<int32_t>& bins) {
    int first = -1, last = -1;
    double total = 0, totalSum = 0;
    for (int i = 0; i < int(bins.size()); ++i) {
        if (bins[i] == 0) continue;
        if (first < 0) first = i;
        last = i;
        total += bins[i];
        totalSum += double(bins[i]) * i;
    }
    double n0 = 0, s0 = 0, best = -1;
    int from = first, to = first;
    for (int i = first; i < last; ++i) {
        n0 += bins[i];
        s0 += double(bins[i]) * i;
        const double v = s0 * s0 / n0 + (totalSum - s0) * (totalSum - s0) / (total - n0);
        if (v > best) {
            best = v;
            from = to = i;
        } else if (v == best) {
            to = i;
        }
    }
    return (from + to) / 2;
}

// Sparse histograms with long runs of empty bins, and mirror-symmetric ones
// whose best splits tie.
TEST(Histogram, OtsuThresholdAgreesWithEverySplitEvaluated) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<int32_t> bins(256, 0);
        const int filled = 1 + int(rng() % 12);
        for (int k = 0; k < filled; ++k) bins[rng() % 256] += 1 + int(rng() % 50);
        if (round % 3 == 0)
            for (int i = 0; i < 128; ++i)
                bins[i] = bins[255 - i] = std::max(bins[i], bins[255 - i]);
        bcrCHistogram h(255);
        for (int i = 0; i < 256; ++i) h.Set(i, bins[i]);
        ASSERT_EQ(h.OtsuThreshold(nullptr, nullptr), ReferenceOtsu(bins)) << "round " << round;
        ASSERT_EQ(OtsuThresholdOf(bins.data(), 256, nullptr, nullptr), ReferenceOtsu(bins));
    }
    EXPECT_EQ(OtsuThresholdOf(nullptr, 0, nullptr, nullptr), -4);
}

TEST(Histogram, SmoothCircularWrapsAround) {
    bcrCHistogram h(179);
    h.Set(0, 1);
    ASSERT_EQ(0, h.SmoothCircular(15));
    for (int32_t i = 0; i <= 179; ++i) {
        const bool inWindow = i >= 173 || i <= 7;
        EXPECT_EQ(inWindow ? 1 : 0, h.Get(i)) << i;
    }
    // Sums, not means.
    bcrCHistogram flat(17);
    flat.Fill(2);
    ASSERT_EQ(0, flat.SmoothCircular(5));
    EXPECT_EQ(10, flat.Get(0));
    EXPECT_EQ(10, flat.Get(17));
    for (int32_t w : {0, 4, -3, 18, 19}) EXPECT_EQ(-4, flat.SmoothCircular(w)) << w;
    EXPECT_EQ(0, flat.SmoothCircular(17));
}

TEST(Histogram, RangeQueries) {
    bcrCHistogram h = Make(9, {{2, 5}, {3, 1}, {6, 5}, {8, 2}});
    EXPECT_EQ(13, h.Total());
    EXPECT_EQ(6, h.Sum(2, 3));
    EXPECT_EQ(13, h.Sum(-5, 50));
    EXPECT_EQ(-4, h.Sum(4, 3));
    EXPECT_EQ(2, h.FirstNonEmpty());
    EXPECT_EQ(8, h.LastNonEmpty());
    EXPECT_EQ(5, h.MaxValue(-1, -1));
    EXPECT_EQ(2, h.ArgMax(-1, -1));  // first of the two maxima
    EXPECT_EQ(6, h.ArgMax(3, 9));
    EXPECT_EQ(1, h.MaxValue(3, 5));
    EXPECT_EQ(-1, h.ArgMax(4, 5));  // nothing there
    EXPECT_EQ(0, h.Get(-1));
    EXPECT_EQ(0, h.Get(10));
    h.Set(10, 99);  // ignored
    h.Increment(-1);
    EXPECT_EQ(13, h.Total());
    // From the top: 2 (bin 8), 7 (bin 6) reaches 13 >> 1 = 6.
    EXPECT_EQ(6, h.UpperQuantile(1));
    EXPECT_EQ(8, h.UpperQuantile(3));
    EXPECT_EQ(2, h.UpperQuantile(0));
    EXPECT_EQ(-1, bcrCHistogram(9).UpperQuantile(1));

    bcrCHistogram empty(9);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(-1, empty.FirstNonEmpty());
    EXPECT_EQ(-1, empty.LastNonEmpty());
    EXPECT_EQ(-1, empty.ArgMax(-1, -1));
    EXPECT_TRUE(bcrCHistogram(0).IsEmpty());
    EXPECT_FALSE(h.IsEmpty());

    // Bin-wise addition over the shorter range; assignment copies.
    bcrCHistogram small = Make(3, {{2, 10}, {3, 1}});
    h.Add(small);
    EXPECT_EQ(15, h.Get(2));
    EXPECT_EQ(2, h.Get(3));
    ASSERT_EQ(0, small.Assign(h));
    EXPECT_EQ(9, small.LastBin());
    EXPECT_EQ(h.Total(), small.Total());
}

TEST(Histogram, SetRangeCircularAndConvolve) {
    bcrCHistogram h(9);
    h.SetRangeCircular(-2, 1, 7);  // bins 8, 9, 0, 1
    h.SetRangeCircular(9, 11, 3);  // bins 9, 0, 1
    EXPECT_EQ((std::vector<int32_t>{3, 3, 0, 0, 0, 0, 0, 0, 7, 3}),
              std::vector<int32_t>(h.Data(), h.Data() + 10));

    bcrCHistogram c = Make(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}});
    const int32_t kernel[3] = {1, 0, -1};
    ASSERT_EQ(0, c.Convolve(kernel, 3));
    // bin[i-1] - bin[i+1] for bins 1..5; the outer bins copy their neighbours.
    EXPECT_EQ((std::vector<int32_t>{-2, -2, -2, -2, -2, -2, -2}),
              std::vector<int32_t>(c.Data(), c.Data() + 7));
    EXPECT_EQ(-4, c.Convolve(kernel, 2));
}
