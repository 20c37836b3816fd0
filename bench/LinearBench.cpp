// Scan-line measurement and linear decoding speed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/CipherEAN.h"
#include "decoder/linear/DecoderEAN.h"
#include "decoder/linear/EdgeProfile.h"

namespace {

// A 2000-pixel row of bars 2..9 pixels wide with soft edges and a little
// deterministic noise.
std::vector<uint8_t> BarRow(int32_t length) {
    // The fixed seed makes the row the same on every call; it opens with a 20-pixel light run,
    // then alternates dark and light runs.
    std::vector<uint8_t> row(static_cast<size_t>(length));
    uint32_t seed = 12345;
    int32_t x = 0;
    bool dark = false;
    int32_t run = 20;
    for (int32_t i = 0; i < length; ++i) {
        if (x >= run) {
            x = 0;
            dark = !dark;
            seed = seed * 1103515245u + 12345u;
            // (seed >> 16) % 8 is 0..7, so every later run is 2..9 pixels.
            run = 2 + static_cast<int32_t>((seed >> 16) % 8);
        }
        seed = seed * 1103515245u + 12345u;
        // Noise of -4..+4 keeps 40 and 210 well inside a byte.
        const int32_t noise = static_cast<int32_t>((seed >> 16) % 9) - 4;
        int32_t v = dark ? 40 : 210;
        // The first pixel of each later run averages with the one before it: light after a dark
        // pixel of 42 gives (210 + 42) / 2 = 126, before noise.
        if (x == 0 && i > 0) v = (v + row[static_cast<size_t>(i - 1)]) / 2;
        row[static_cast<size_t>(i)] = static_cast<uint8_t>(v + noise);
        ++x;
    }
    return row;
}

void BM_ExtractEdges(benchmark::State& state) {
    const int32_t length = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> row = BarRow(length);
    bcrCEdgeProfile profile;
    profile.SetWidth(length);
    for (auto _ : state) {
        benchmark::DoNotOptimize(profile.ExtractEdges(row.data(), length));
        benchmark::DoNotOptimize(profile.edgeCount);
    }
    state.SetItemsProcessed(state.iterations() * length);
    // The counter shows the edge count of the last pass.
    state.counters["edges"] = profile.edgeCount;
}
BENCHMARK(BM_ExtractEdges)->Arg(2000);

void BM_ExtractEdgesSmoothed(benchmark::State& state) {
    const int32_t length = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> row = BarRow(length);
    bcrCEdgeProfile profile;
    profile.SetSmoothing(4.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(profile.ExtractEdges(row.data(), length));
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_ExtractEdgesSmoothed)->Arg(2000);

// Edge list of an EAN-13 symbol at 2.7 pixels a module, bars 15% wider.
std::vector<int32_t> Ean13Edges() {
    // Twelve digits go in; the check below expects thirteen back. Positive widths are bars and
    // negative ones spaces, in modules.
    bcrCCipherEan13 cipher;
    std::vector<int32_t> widths;
    cipher.Encode("400638133393", 12, widths);
    std::vector<int32_t> edges;
    const double module = 2.7, spread = 0.15 * module;
    double x = 30.0;
    for (int32_t w : widths) {
        // Bar edges move left and space edges right by half the spread, so each bar gains 0.405
        // pixels; positions are in 1/256 pixel, e.g. a first bar edge at (30 - 0.2025) * 256 =
        // 7628.
        edges.push_back(static_cast<int32_t>((x + (w > 0 ? -spread / 2 : spread / 2)) * 256));
        x += (w > 0 ? w : -w) * module;
    }
    // The closing edge of the last bar, so there is one edge more than there are widths.
    edges.push_back(static_cast<int32_t>((x + spread / 2) * 256));
    return edges;
}

void BM_Ean13OrientAndDecode(benchmark::State& state) {
    std::vector<int32_t> edges = Ean13Edges();
    if (state.range(0) == 1) {  // read from the other end
        const int32_t end = edges.back();
        std::vector<int32_t> mirrored(edges.size());
        // Reflects the list about its last edge: {10, 30, 60} becomes {0, 30, 50}.
        for (size_t i = 0; i < edges.size(); ++i) mirrored[i] = end - edges[edges.size() - 1 - i];
        edges = mirrored;
    }
    bcrCDecoderEan13 decoder;
    std::vector<int32_t> widths;
    std::string text;
    for (auto _ : state) {
        // Decode runs only when Orient returns 0, and both arguments must end with the same text
        // for the check after the loop.
        int32_t status = decoder.Orient(edges.data(), static_cast<int32_t>(edges.size()));
        if (status == 0) {
            status = decoder.Decode(edges.data(), static_cast<int32_t>(edges.size()), nullptr,
                                    nullptr, widths, text);
        }
        benchmark::DoNotOptimize(status);
    }
    if (text != "4006381333931") state.SkipWithError("not decoded");
}
BENCHMARK(BM_Ean13OrientAndDecode)->Arg(0)->Arg(1);

void BM_Ean13CipherDecode(benchmark::State& state) {
    bcrCCipherEan13 encoder;
    std::vector<int32_t> widths;
    encoder.Encode("400638133393", 12, widths);
    std::string text;
    for (auto _ : state) {
        // Built inside the loop, so its construction is timed too.
        bcrCCipherEan13 cipher;
        benchmark::DoNotOptimize(
            cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text));
    }
}
BENCHMARK(BM_Ean13CipherDecode);

}  // namespace

BENCHMARK_MAIN();
