// Scan-line measurement: edge extraction, fixed-threshold edges, local
// binarisation and the small 1-D helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder/linear/EdgeProfile.h"

namespace {

constexpr uint8_t kLight = 220;
constexpr uint8_t kDark = 30;

// A row with bars [start, end) in pixels on a light background.
std::vector<uint8_t> BarRow(int32_t length, const std::vector<std::pair<int32_t, int32_t>>& bars,
                            uint8_t light = kLight, uint8_t dark = kDark) {
    std::vector<uint8_t> row(static_cast<size_t>(length), light);
    for (const auto& bar : bars) {
        for (int32_t x = bar.first; x < bar.second; ++x) row[static_cast<size_t>(x)] = dark;
    }
    return row;
}

std::vector<std::pair<int32_t, int32_t>> SquareWave(int32_t first, int32_t period, int32_t count) {
    std::vector<std::pair<int32_t, int32_t>> bars;
    for (int32_t k = 0; k < count; ++k) {
        bars.push_back({first + k * period, first + k * period + period / 2});
    }
    return bars;
}

// A hard step between pixels x - 1 and x lies half way between them.
int32_t StepPosition(int32_t x) { return x * 256 - 128; }

TEST(EdgeProfile, SquareWaveGivesBothEdgesOfEveryBar) {
    const auto bars = SquareWave(20, 8, 12);
    const auto row = BarRow(140, bars);
    bcrCEdgeProfile profile;
    ASSERT_EQ(profile.valid, 1);
    ASSERT_EQ(profile.ExtractEdges(row.data(), static_cast<int32_t>(row.size())), 0);
    ASSERT_EQ(profile.edgeCount, 24);
    for (size_t k = 0; k < bars.size(); ++k) {
        EXPECT_EQ(profile.positions[2 * k], StepPosition(bars[k].first)) << k;
        EXPECT_EQ(profile.polarities[2 * k], BCR_EDGE_LIGHT_TO_DARK) << k;
        EXPECT_EQ(profile.positions[2 * k + 1], StepPosition(bars[k].second)) << k;
        EXPECT_EQ(profile.polarities[2 * k + 1], BCR_EDGE_DARK_TO_LIGHT) << k;
        EXPECT_EQ(profile.strengths[2 * k], 31);
        EXPECT_EQ(profile.strengths[2 * k + 1], 31);
    }
}

TEST(EdgeProfile, LowContrastWigglesBetweenBarsAreDropped) {
    const auto bars = SquareWave(20, 10, 10);
    auto row = BarRow(140, bars);
    // A bump of 12 grey levels in the middle of every space.
    for (const auto& bar : bars) {
        row[static_cast<size_t>(bar.second + 2)] = kLight - 12;
    }
    bcrCEdgeProfile profile;
    ASSERT_EQ(profile.ExtractEdges(row.data(), static_cast<int32_t>(row.size())), 0);
    ASSERT_EQ(profile.edgeCount, 20);
    for (size_t k = 0; k < bars.size(); ++k) {
        EXPECT_EQ(profile.positions[2 * k], StepPosition(bars[k].first)) << k;
        EXPECT_EQ(profile.positions[2 * k + 1], StepPosition(bars[k].second)) << k;
    }
}

TEST(EdgeProfile, RowsWithoutEdges) {
    const auto square = BarRow(40, SquareWave(2, 6, 6));
    std::vector<uint8_t> rising(64);
    for (size_t x = 0; x < rising.size(); ++x) rising[x] = static_cast<uint8_t>(x * 3);
    const std::vector<uint8_t> flat(64, 128);
    struct Case {
        const char* what;
        const uint8_t* row;
        int32_t length;
    } cases[] = {
        {"empty row", square.data(), 0},
        {"31 pixels of bars", square.data(), 31},
        {"ascending only", rising.data(), 64},
        {"one plateau", flat.data(), 64},
        {"null row", nullptr, 64},
    };
    bcrCEdgeProfile profile;
    for (const Case& c : cases) {
        profile.edgeCount = 99;
        EXPECT_EQ(profile.ExtractEdges(c.row, c.length), 2) << c.what;
        EXPECT_EQ(profile.edgeCount, 0) << c.what;
    }
    // 32 pixels are enough.
    EXPECT_EQ(profile.ExtractEdges(square.data(), 32), 0);
    EXPECT_GT(profile.edgeCount, 0);
}

TEST(EdgeProfile, ReusedAcrossRowsOfDifferentLengths) {
    bcrCEdgeProfile profile;
    const auto longRow = BarRow(400, SquareWave(10, 12, 30));
    const auto shortRow = BarRow(60, SquareWave(10, 8, 5));
    ASSERT_EQ(profile.ExtractEdges(longRow.data(), 400), 0);
    EXPECT_EQ(profile.edgeCount, 60);
    ASSERT_EQ(profile.ExtractEdges(shortRow.data(), 60), 0);
    EXPECT_EQ(profile.edgeCount, 10);
    EXPECT_EQ(profile.positions[9], StepPosition(10 + 4 * 8 + 4));
}

TEST(EdgeProfile, SmoothingKeepsTheEdgesOfWideBars) {
    const auto bars = SquareWave(30, 24, 8);
    const auto row = BarRow(260, bars);
    bcrCEdgeProfile profile;
    ASSERT_EQ(profile.SetSmoothing(8.0), 0);
    EXPECT_EQ(profile.smoothing, 1);
    ASSERT_EQ(profile.ExtractEdges(row.data(), 260), 0);
    ASSERT_EQ(profile.edgeCount, 16);
    for (size_t k = 0; k < bars.size(); ++k) {
        EXPECT_NEAR(profile.positions[2 * k], StepPosition(bars[k].first), 256) << k;
        EXPECT_NEAR(profile.positions[2 * k + 1], StepPosition(bars[k].second), 256) << k;
    }
    ASSERT_EQ(profile.SetSmoothing(2.0), 0);  // deviation 0.5: too small
    EXPECT_EQ(profile.smoothing, 0);
}

// Crossing of threshold t between samples i - 1 and i, in 1/256 pixel.
int32_t Crossing(const std::vector<uint8_t>& v, size_t i, int32_t t) {
    const int32_t a = v[i - 1], b = v[i];
    const int32_t fraction = a > b ? ((a - t) << 8) / (a - b) : ((t - a) << 8) / (b - a);
    return static_cast<int32_t>(i - 1) * 256 + fraction;
}

TEST(EdgeProfile, ThresholdEdgesStartingDarkAreOffsetByFourPixels) {
    // Dark first, bars with soft edges, ending dark.
    std::vector<uint8_t> v;
    for (int k = 0; k < 10; ++k) {
        for (uint8_t g : {30, 30, 30, 90, 200, 220, 220, 160}) v.push_back(g);
    }
    v.push_back(30);
    v.push_back(30);
    const int32_t t = 128;
    std::vector<int32_t> expected = {1024};
    for (size_t i = 1; i < v.size(); ++i) {
        if ((v[i - 1] >= t) != (v[i] >= t)) expected.push_back(1024 + Crossing(v, i, t));
    }
    expected.push_back(1024 + static_cast<int32_t>(v.size() - 1) * 256);
    bcrCEdgeProfile profile;
    ASSERT_EQ(profile.ThresholdEdges(v.data(), static_cast<int32_t>(v.size()), t), 0);
    ASSERT_EQ(profile.edgeCount, static_cast<int32_t>(expected.size()));
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(profile.positions[k], expected[k]) << k;
        EXPECT_EQ(profile.polarities[k],
                  k % 2 == 0 ? BCR_EDGE_LIGHT_TO_DARK : BCR_EDGE_DARK_TO_LIGHT)
            << k;
        EXPECT_EQ(profile.strengths[k], 63);
    }
}

TEST(EdgeProfile, ThresholdEdgesStartingLight) {
    const auto row = BarRow(120, SquareWave(10, 10, 10));
    bcrCEdgeProfile profile;
    ASSERT_EQ(profile.ThresholdEdges(row.data(), 120, 128), 0);
    ASSERT_EQ(profile.edgeCount, 20);
    EXPECT_EQ(profile.positions[0], Crossing(row, 10, 128));
    EXPECT_EQ(profile.polarities[0], BCR_EDGE_LIGHT_TO_DARK);
    EXPECT_EQ(profile.positions[19], Crossing(row, 105, 128));
    EXPECT_EQ(profile.polarities[19], BCR_EDGE_DARK_TO_LIGHT);
}

TEST(EdgeProfile, ThresholdEdgesNeedSixteenRuns) {
    bcrCEdgeProfile profile;
    const auto few = BarRow(120, SquareWave(10, 10, 7));  // 14 crossings
    EXPECT_EQ(profile.ThresholdEdges(few.data(), 120, 128), 2);
    EXPECT_EQ(profile.edgeCount, 0);
    const auto enough = BarRow(120, SquareWave(10, 10, 8));
    EXPECT_EQ(profile.ThresholdEdges(enough.data(), 120, 128), 0);
    EXPECT_EQ(profile.ThresholdEdges(enough.data(), 31, 128), 2);
}

TEST(EdgeProfile, LocalBinarizeAbsorbsSmallWiggles) {
    // Two dark valleys; the light stretch between them dips to 170, less than
    // a quarter of the range (37) below its neighbours, and stays light.
    const int32_t q[] = {200, 200, 150, 60, 50, 60, 150, 200, 170, 200, 150, 60, 50, 150, 200};
    const int32_t expected[] = {255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255};
    int32_t out[15];
    ASSERT_EQ(bcrCEdgeProfile::LocalBinarize(q, 15, out), 0);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(EdgeProfile, BoxSumAndPeakAndValley) {
    const int32_t p[] = {1, 2, 3, 4, 5};
    struct Case {
        int32_t window;
        int32_t expected[5];
    } cases[] = {
        {3, {6, 6, 9, 12, 12}},    {2, {6, 6, 9, 12, 12}},  // an even window grows by one
        {5, {15, 15, 15, 15, 15}}, {6, {1, 2, 3, 4, 5}},    // wider than the input: copied
        {-1, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        int32_t out[5];
        ASSERT_EQ(bcrCEdgeProfile::BoxSum(p, 5, c.window, out), 0);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.window << " " << i;
    }
    const int32_t v[] = {0, 5, 5, 1, 1, 1, 5, 0};
    int32_t peak = -1, valley = -1;
    ASSERT_EQ(bcrCEdgeProfile::PeakAndValley(v, 8, 0, 8, &peak, &valley), 0);
    EXPECT_EQ(peak, 1);
    EXPECT_EQ(valley, 0);
    ASSERT_EQ(bcrCEdgeProfile::PeakAndValley(v, 8, 1, 7, &peak, &valley), 0);
    EXPECT_EQ(valley, 4);
    ASSERT_EQ(bcrCEdgeProfile::PeakAndValley(v, 6, 1, 99, &peak, &valley), 0);  // end clipped
    EXPECT_EQ(valley, 4);
}

}  // namespace
