// Reed-Solomon decoding speed: a full QR Code block and a long PDF417 word,
// each with random errors within the code's capacity.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "decoder/ecc/ReedSolomon.h"

namespace {

using Words = std::vector<int32_t>;

// A few received words (codeword plus nerrors random errors) to cycle through.
std::vector<Words> MakeWords(const bcrCReedSolomon& rs, int32_t n, int32_t nerrors, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t q = rs.Field()->Order();
    const int32_t k = n - rs.CheckSymbols();
    std::vector<Words> words;
    for (int w = 0; w < 16; ++w) {
        Words data(k), word;
        for (int32_t& v : data) v = static_cast<int32_t>(rng() % q);
        rs.Encode(data.data(), k, word);
        Words positions(n);
        for (int32_t i = 0; i < n; ++i) positions[i] = i;
        std::shuffle(positions.begin(), positions.end(), rng);
        for (int32_t i = 0; i < nerrors; ++i) {
            int32_t& s = word[positions[i]];
            s = (s + 1 + static_cast<int32_t>(rng() % (q - 1))) % q;
        }
        words.push_back(word);
    }
    return words;
}

void DecodeBlocks(benchmark::State& state, bcrRSCode code, int32_t n, int32_t nsym,
                  int32_t nerrors) {
    bcrCReedSolomon rs(code, nsym);
    if (!rs.IsValid()) {
        state.SkipWithError("codec not valid");
        return;
    }
    const std::vector<Words> words = MakeWords(rs, n, nerrors, 2026);
    const Words flags(n, 0);
    Words data, errors;
    size_t i = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        const Words& w = words[i++ % words.size()];
        const int32_t st = rs.DecodeWithErasures(w.data(), flags.data(), n, data, errors);
        failures += st != 0;
        benchmark::DoNotOptimize(data.data());
    }
    if (failures != 0) state.SkipWithError("a word was not corrected");
    state.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// QR Code: 255 codewords with 30 check symbols, 15 errors.
void BM_QrBlock255(benchmark::State& state) { DecodeBlocks(state, bcrRSCode::QR, 255, 30, 15); }
BENCHMARK(BM_QrBlock255);

// PDF417: GF(929), 928 codewords with 512 check symbols, 100 errors.
void BM_Pdf417Word512(benchmark::State& state) {
    DecodeBlocks(state, bcrRSCode::PDF417, 928, 512, 100);
}
BENCHMARK(BM_Pdf417Word512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
