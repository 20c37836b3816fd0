// Pyramid build of an A4 page at 300 dpi (2480 x 3508 grey; all levels and
// the block ranges of level 0 in one pass) with the 256-bit row loops where
// the processor has them (/1) and with the 128-bit ones alone (/0), next to
// a plain copy of the same page and the block ranges measured on their own,
// and the page's grey histogram with its Otsu threshold.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "decoder/detect/Histogram.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/MatrixFinders.h"
#include "decoder/detect/WideVectors.h"

namespace {

constexpr int32_t kWidth = 2480, kHeight = 3508;

// A page-like pattern: light paper with dark strokes.
const std::vector<uint8_t>& Page() {
    static const std::vector<uint8_t> page = [] {
        std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight);
        uint32_t seed = 12345;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                const bool ink = ((x / 7) % 5 == 0 && (y / 40) % 3 == 0);
                p[static_cast<size_t>(y) * kWidth + x] =
                    static_cast<uint8_t>((ink ? 30 : 220) + ((seed >> 16) & 15));
            }
        }
        return p;
    }();
    return page;
}

void BM_PageCopy(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page();
    std::vector<uint8_t> copy(page.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.data(), page.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
BENCHMARK(BM_PageCopy)->Unit(benchmark::kMillisecond);

void BM_PyramidBuild(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page();
    bcrWideVectorsAllowed() = state.range(0) != 0;
    bcrCImagePyramid pyramid;
    for (auto _ : state) {
        const int32_t st = pyramid.Build(page.data(), kWidth, kHeight, kWidth, 0, 0, 0, 0);
        if (st != 0 || !pyramid.BlockRanges()) state.SkipWithError("pyramid build failed");
        benchmark::DoNotOptimize(pyramid.Level(4));
    }
    bcrWideVectorsAllowed() = true;
    state.SetLabel(state.range(0) != 0 && bcrWideVectors() ? "256-bit" : "128-bit");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
BENCHMARK(BM_PyramidBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_BlockRangesAlone(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page();
    bcrCGreyImage image;
    image.Wrap(const_cast<uint8_t*>(page.data()), kWidth, kHeight, kWidth);
    bcrCBlockRanges blocks;
    for (auto _ : state) {
        if (blocks.Build(image) != 0) state.SkipWithError("block ranges failed");
        benchmark::DoNotOptimize(blocks.Low().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
BENCHMARK(BM_BlockRangesAlone)->Unit(benchmark::kMillisecond);

void BM_GreyHistogramOtsu(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page();
    bcrCGreyImage image;
    image.Wrap(const_cast<uint8_t*>(page.data()), kWidth, kHeight, kWidth);
    bcrCHistogram hist;
    for (auto _ : state) {
        image.GreyHistogram(0, 0, kWidth, kHeight, hist, false);
        int32_t low = 0, high = 0;
        benchmark::DoNotOptimize(hist.OtsuThreshold(&low, &high));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
BENCHMARK(BM_GreyHistogramOtsu)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
