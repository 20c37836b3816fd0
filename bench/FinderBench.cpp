// The matrix finders on A4 pages at 300 dpi: the finder search alone on an
// empty page and on a page of text with two QR symbols and a Micro QR, and
// whole-page reading with every symbology asked (matrix included) of the
// same pages.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchPages.h"
#include "decoder/DecodeEntry.h"
#include "decoder/detect/GreyImage.h"
#include "decoder/detect/MatrixFinders.h"
#include "support/TestPages.h"

namespace {

using bcrbench::kA4Height;
using bcrbench::kA4Width;

// Built on the first call only, through the static's initializer, so every benchmark shares one
// page and none of its drawing time is measured.
const bcrtest::Page& MatrixPage() {
    static const bcrtest::Page page = [] {
        bcrtest::Page p = bcrtest::BlankPage(kA4Width, kA4Height, 235);
        std::vector<bcrtest::Quad> quads;
        // Each symbol's centre and module size in pixels and its rotation in degrees, copied into
        // a Placement below; only the second symbol is rotated.
        const struct {
            bcrtest::ModuleMatrix modules;
            double cx, cy, module, angle;
        } symbols[] = {
            {bcrtest::QrencodeModules("https://example.com/invoice/2026/0001", {"-v", "5"}), 700,
             900, 4, 0},
            {bcrtest::QrencodeModules("version twelve on a page", {"-v", "12"}), 1700, 2300, 3, 31},
            {bcrtest::QrencodeModules("12345", {"-M", "-v", "2"}), 600, 2900, 3, 0},
        };
        for (const auto& s : symbols) {
            bcrtest::Placement where;
            where.cx = s.cx;
            where.cy = s.cy;
            where.moduleSize = s.module;
            where.angleDeg = s.angle;
            // The quads go to AddTextClutter, which runs only after all three symbols are drawn.
            quads.push_back(bcrtest::DrawModules(p, s.modules, where));
        }
        bcrtest::AddTextClutter(p, 21, quads, 70);
        // Degrading comes last, so the symbols and the clutter go through it alike.
        bcrtest::Degrade(p, 0.6, 4, 21);
        return p;
    }();
    return page;
}

void Find(benchmark::State& state, const bcrtest::Page& page, size_t atLeast) {
    bcrCGreyImage image;
    // The page rows are packed, so the stride passed is the width itself.
    image.Wrap(const_cast<uint8_t*>(page.pixels.data()), page.width, page.height, page.width);
    for (auto _ : state) {
        // A fresh vector on each pass keeps the count to that pass and puts its allocation into
        // the timing.
        std::vector<bcrDetectedInfo> found;
        // A non-zero status fails either page; the empty page passes atLeast 0, so only the
        // symbols page also checks the count, three for its three drawn symbols.
        if (FindMatrixCandidates(image, 0, BCR_FINDER_ALL, found) != 0 || found.size() < atLeast)
            state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(found.data());
    }
}

const std::vector<int32_t> kAllCodes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Reports the symbols read as a counter (fewer before the finders).
void Read(benchmark::State& state, const bcrtest::Page& page) {
    // Value-initialised, so every field except kind is zero.
    bcrDetectedInfo area{};
    area.kind = 'M';
    size_t read = 0;
    for (auto _ : state) {
        std::vector<bcr::DecodedRecord> records;
        const int32_t status =
            bcr::DecodeWholeImage(page.pixels.data(), page.width, page.height, page.width, area,
                                  kAllCodes, BCR_OPT_READ_ALL, records);
        if (status < 0) state.SkipWithError("read failed");
        // A negative status marks the run, a positive one counts as nothing read, and only zero
        // takes the record count; each pass overwrites it, so the counter shows the last pass.
        read = status == 0 ? records.size() : 0;
    }
    state.counters["symbols"] = static_cast<double>(read);
}

void BM_FindMatrixA4Empty(benchmark::State& state) { Find(state, bcrbench::EmptyA4(), 0); }
void BM_FindMatrixA4Symbols(benchmark::State& state) { Find(state, MatrixPage(), 3); }
BENCHMARK(BM_FindMatrixA4Empty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMatrixA4Symbols)->Unit(benchmark::kMillisecond);
void BM_ReadA4EmptyAllCodes(benchmark::State& state) { Read(state, bcrbench::EmptyA4()); }
void BM_ReadA4AllCodes(benchmark::State& state) { Read(state, MatrixPage()); }

}  // namespace

BENCHMARK(BM_ReadA4EmptyAllCodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadA4AllCodes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
