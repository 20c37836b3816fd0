// Scan-line measurement: edge extraction, fixed-threshold edges, local
// binarisation and the small 1-D helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "decoder/linear/EdgeProfile.h"

namespace {

// Grey levels for paper and bars, 190 apart.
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

// Gives count bars, each period / 2 wide, starting at first. SquareWave(20, 8, 12) gives [20,24),
// [28,32) and so on up to [108,112).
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
    // A freshly built profile reports valid as 1.
    ASSERT_EQ(profile.valid, 1);
    ASSERT_EQ(profile.ExtractEdges(row.data(), static_cast<int32_t>(row.size())), 0);
    ASSERT_EQ(profile.edgeCount, 24);
    for (size_t k = 0; k < bars.size(); ++k) {
        EXPECT_EQ(profile.positions[2 * k], StepPosition(bars[k].first)) << k;
        EXPECT_EQ(profile.polarities[2 * k], BCR_EDGE_LIGHT_TO_DARK) << k;
        EXPECT_EQ(profile.positions[2 * k + 1], StepPosition(bars[k].second)) << k;
        EXPECT_EQ(profile.polarities[2 * k + 1], BCR_EDGE_DARK_TO_LIGHT) << k;
        // Each hard step of full contrast gets strength 31.
        EXPECT_EQ(profile.strengths[2 * k], 31);
        EXPECT_EQ(profile.strengths[2 * k + 1], 31);
    }
}

TEST(EdgeProfile, LowContrastWigglesBetweenBarsAreDropped) {
    const auto bars = SquareWave(20, 10, 10);
    auto row = BarRow(140, bars);
    // A bump of 12 grey levels in the middle of every space.
    for (const auto& bar : bars) {
        // bar.second + 2 falls in the middle of each 5 px space.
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

// Each case must return 2 and reset edgeCount to 0, here from 99.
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

// The second, shorter row must not leave edges from the first. Its fifth bar ends at 10 + 4 * 8 +
// 4 = 46.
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
    // With smoothing on, edges of 12 px bars stay within one pixel of the hard steps.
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
    // 10 periods of 8 samples plus 2 dark ones make 82 samples. Each period crosses once going up
    // (90 to 200) and once going down (160 to 30).
    for (int k = 0; k < 10; ++k) {
        for (uint8_t g : {30, 30, 30, 90, 200, 220, 220, 160}) v.push_back(g);
    }
    v.push_back(30);
    v.push_back(30);
    const int32_t t = 128;
    // A dark start adds a light-to-dark edge at the row start, and the dark end adds one at the
    // last sample. Every position, these two included, is shifted by 1024, which is four pixels.
    // That gives 1 + 20 + 1 = 22 edges, alternating from light to dark, each of strength 63.
    std::vector<int32_t> expected = {1024};
    for (size_t i = 1; i < v.size(); ++i) {
        // A sample at or above t counts as light.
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
    // With a light start there is no offset and no extra edge. The first crossing lies between
    // pixels 9 and 10, and the last between 104 and 105, the end of the bar [100,105).
    EXPECT_EQ(profile.positions[0], Crossing(row, 10, 128));
    EXPECT_EQ(profile.polarities[0], BCR_EDGE_LIGHT_TO_DARK);
    EXPECT_EQ(profile.positions[19], Crossing(row, 105, 128));
    EXPECT_EQ(profile.polarities[19], BCR_EDGE_DARK_TO_LIGHT);
}

TEST(EdgeProfile, ThresholdEdgesNeedSixteenRuns) {
    bcrCEdgeProfile profile;
    // Eight bars give 16 crossings, the least accepted. A 31-pixel row is refused even when it
    // holds enough bars.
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
    // 255 marks light and 0 marks dark. The range is 200 - 50 = 150, and a quarter of it is 37, so
    // the dip of 30 stays light.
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
    // Arguments are samples, their count, a start, an end and the two outputs, which hold indices.
    // The results match the middle of the first extreme run rounded down: 5s at 1 and 2 give 1,
    // and 1s at 3 to 5 give 4.
    ASSERT_EQ(bcrCEdgeProfile::PeakAndValley(v, 8, 0, 8, &peak, &valley), 0);
    EXPECT_EQ(peak, 1);
    EXPECT_EQ(valley, 0);
    ASSERT_EQ(bcrCEdgeProfile::PeakAndValley(v, 8, 1, 7, &peak, &valley), 0);
    EXPECT_EQ(valley, 4);
    // An end of 99 is clipped to the count of 6 and still finds the valley at 4.
    ASSERT_EQ(bcrCEdgeProfile::PeakAndValley(v, 6, 1, 99, &peak, &valley), 0);  // end clipped
    EXPECT_EQ(valley, 4);
}

}  // namespace

namespace {

// Gradient edges and their ink refinement on area-sampled profiles (sample i
// covers [i - 0.5, i + 0.5)), in 1/16 grey level as the linear engine builds
// them.
struct InkCase {
    const char* name;
    double module;                 // pixels
    double blur;                   // Gaussian sigma in pixels, 0 for none
    double lightLeft, lightRight;  // paper grey across the row
    double tolerance;              // largest error of an element width, pixels
};

// Ink coverage is the overlap of each bar [edges[k], edges[k+1]) with the sample's cell. With
// blur, a Gaussian of radius 4 sigma + 1 is normalised by all its taps, so samples near the row
// ends lose some ink. Full ink leaves 12% of the local paper grey, which is scaled by 16 and
// rounded.
std::vector<int32_t> AreaProfile(const std::vector<double>& edges, int32_t n, const InkCase& c) {
    std::vector<double> ink(static_cast<size_t>(n), 0.0);
    for (size_t k = 0; k + 1 < edges.size(); k += 2)
        for (int32_t i = 0; i < n; ++i)
            ink[size_t(i)] +=
                std::max(0.0, std::min(edges[k + 1], i + 0.5) - std::max(edges[k], i - 0.5));
    if (c.blur > 0) {
        std::vector<double> out(ink.size(), 0.0);
        const int32_t r = int32_t(4 * c.blur) + 1;
        for (int32_t i = 0; i < n; ++i) {
            double sum = 0, weight = 0;
            for (int32_t j = -r; j <= r; ++j) {
                const double g = std::exp(-j * j / (2 * c.blur * c.blur));
                weight += g;
                if (i + j >= 0 && i + j < n) sum += g * ink[size_t(i + j)];
            }
            out[size_t(i)] = sum / weight;
        }
        ink = out;
    }
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // Paper grey rises linearly from lightLeft at sample 0 to lightRight at sample n - 1.
        const double light = c.lightLeft + (c.lightRight - c.lightLeft) * i / (n - 1);
        v[size_t(i)] = int32_t(16 * (light - (light - 0.12 * light) * ink[size_t(i)]) + 0.5);
    }
    return v;
}

TEST(EdgeProfile, GradientEdgesRefinedByInkMeasureSmallBlurredAndUnevenlyLitBars) {
    // Elements of a Code 128 start character and two data characters.
    const std::vector<int32_t> widths = {2, 1, 1, 2, 1, 4, 1, 1, 3, 1, 2, 3, 2, 3, 1, 1, 3, 1, 2};
    const std::vector<InkCase> cases = {
        {"sharp, 1.2 px modules", 1.2, 0, 220, 220, 0.2},
        {"sharp, 1.5 px modules, offset", 1.5, 0, 220, 220, 0.2},
        {"blur of half a module, 2 px modules", 2, 1.0, 220, 220, 0.45},
        {"blur of half a module, 3 px modules", 3, 1.5, 220, 220, 0.6},
        {"light from 90 to 230", 2, 0.4, 90, 230, 0.3},
    };
    for (const InkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> edges;
        // Starting at 20.3 puts the edges off the pixel grid. 19 widths give 20 edges.
        double x = 20.3;
        for (int32_t w : widths) {
            edges.push_back(x);
            x += w * c.module;
        }
        edges.push_back(x);
        const int32_t n = int32_t(x + 20);
        const std::vector<int32_t> v = AreaProfile(edges, n, c);
        bcrCEdgeProfile profile;
        // Both window arguments scale with the module size: 6 modules for finding edges and 18 for
        // ink refinement.
        ASSERT_EQ(profile.GradientEdges(v.data(), n, int32_t(6 * c.module)), 0);
        ASSERT_EQ(profile.edgeCount, int32_t(edges.size()));
        for (int32_t k = 0; k < profile.edgeCount; ++k)
            EXPECT_EQ(profile.polarities[size_t(k)],
                      k % 2 == 0 ? BCR_EDGE_LIGHT_TO_DARK : BCR_EDGE_DARK_TO_LIGHT);
        ASSERT_EQ(profile.RefineByInk(v.data(), n, int32_t(18 * c.module)), 0);
        // After refinement, each element width must fall within the case's tolerance of the true
        // width.
        for (int32_t k = 0; k + 1 < profile.edgeCount; ++k) {
            const double measured =
                (profile.positions[size_t(k + 1)] - profile.positions[size_t(k)]) / 256.0;
            EXPECT_NEAR(measured, edges[size_t(k + 1)] - edges[size_t(k)], c.tolerance)
                << "element " << k;
        }
    }
}

TEST(EdgeProfile, GradientEdgesIgnoreShallowRampsAndNeedSixteenEdges) {
    // Ten bars of 4 px with ripples of 3 % of the contrast inside the spaces.
    std::vector<int32_t> v(140, 16 * 220);
    for (int32_t k = 0; k < 10; ++k)
        for (int32_t i = 0; i < 4; ++i) v[size_t(20 + 10 * k + i)] = 16 * 30;
    // A ripple of 6 levels on a contrast of 190 is about 3%, and it sits inside each space.
    for (int32_t k = 0; k < 10; ++k) v[size_t(27 + 10 * k)] = 16 * 214;
    bcrCEdgeProfile profile;
    ASSERT_EQ(profile.GradientEdges(v.data(), 140, 25), 0);
    EXPECT_EQ(profile.edgeCount, 20);
    // Seven bars give 14 edges: too few for any symbol.
    std::vector<int32_t> few(v.begin(), v.begin() + 90);
    EXPECT_EQ(profile.GradientEdges(few.data(), 90, 25), 2);
    EXPECT_EQ(profile.edgeCount, 0);
}

}  // namespace
