// Data Matrix ECC 200 cipher: decoding module grids of zint symbols, clean
// and with damaged codewords, from the smallest to the largest size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "decoder/datamatrix/CipherDataMatrix200.h"
#include "tests/support/TestPages.h"

namespace {

// Zint symbol of the given size index (1 = 10 x 10, 24 = 144 x 144) filled
// with text; `damaged` codewords of the symbol inverted, spread evenly.
bool MakeGrid(int vers, int damaged, ModuleGrid& grid) {
    const DMSymbolSize& s = kDMSymbolSizes[vers - 1];
    bcrCCipherDMECC200 sizer;
    if (sizer.SetupSize(s.rows, s.columns) != 0) return false;
    const int chars = sizer.dataCodewords * 3 / 2;  // C40 packs 3 in 2
    std::string text;
    for (int i = 0; i < chars; ++i) text.push_back(static_cast<char>('A' + i % 26));
    bcrtest::ModuleMatrix m = bcrtest::ZintModules(71, text, {"--vers=" + std::to_string(vers)});
    while (m.empty() && !text.empty()) {
        text.resize(text.size() * 9 / 10);
        m = bcrtest::ZintModules(71, text, {"--vers=" + std::to_string(vers)});
    }
    if (m.empty() ||
        grid.SetSize(static_cast<int32_t>(m[0].size()), static_cast<int32_t>(m.size())) != 0)
        return false;
    for (size_t r = 0; r < m.size(); ++r)
        for (size_t c = 0; c < m[r].size(); ++c) grid.At(r, c) = m[r][c] == '1' ? 80 : -80;
    for (int d = 0; d < damaged; ++d) {
        const int32_t k = 1 + d * sizer.totalCodewords / damaged;
        for (int32_t mr = 0; mr < sizer.mappingRows; ++mr) {
            for (int32_t mc = 0; mc < sizer.mappingColumns; ++mc) {
                if (sizer.placement[mr * sizer.mappingColumns + mc] / 10 != k) continue;
                const int32_t r = 1 + (mr / sizer.regionDataHeight) * (sizer.regionDataHeight + 2) +
                                  mr % sizer.regionDataHeight;
                const int32_t c = 1 + (mc / sizer.regionDataWidth) * (sizer.regionDataWidth + 2) +
                                  mc % sizer.regionDataWidth;
                grid.At(r, c) = -grid.At(r, c);
            }
        }
    }
    return true;
}

void BM_DecodeGrid(benchmark::State& state) {
    const int vers = static_cast<int>(state.range(0));
    const int damaged = static_cast<int>(state.range(1));
    ModuleGrid grid;
    if (!MakeGrid(vers, damaged, grid)) {
        state.SkipWithError("no symbol");
        return;
    }
    std::vector<uint8_t> text;
    for (auto _ : state) {
        bcrCCipherDMECC200 cipher;
        const int32_t status = cipher.Decode(grid, text);
        if (status != 0) {
            state.SkipWithError("not decoded");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["modules"] = static_cast<double>(grid.width * grid.height);
}
// Size index, damaged codewords (within the margin of every block).
BENCHMARK(BM_DecodeGrid)
    ->Args({1, 0})
    ->Args({5, 0})
    ->Args({10, 0})
    ->Args({16, 0})
    ->Args({24, 0})
    ->Args({5, 3})
    ->Args({24, 100})
    ->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
