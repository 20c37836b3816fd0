// Matrix reading: the QR cipher on a version 10 module grid, and the
// locate-plus-demodulate steps of the matrix reader on one region image.
#include <benchmark/benchmark.h>

#include <vector>

#include "decoder/Locator.h"
#include "decoder/datamatrix/Demodulation.h"
#include "decoder/datamatrix/ReadMatrix.h"
#include "decoder/qr/CipherQRModel2.h"
#include "support/TestPages.h"

namespace {

// Built on the first call and shared by all three benchmarks below, so making the symbol is never
// part of a timed loop.
const bcrtest::ModuleMatrix& Version10() {
    static const bcrtest::ModuleMatrix m = bcrtest::ZintModules(
        58, "Benchmark text for a version 10 symbol, 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        {"--vers=10", "--secure=2"});
    return m;
}

// Rows of '0'/'1' characters become a grid as wide as row 0 and as high as the row count; a '1'
// gets 70 and any other character -70. The matrix must have at least one row, and every row must
// be as long as row 0.
void GridOf(const bcrtest::ModuleMatrix& m, ModuleGrid& grid) {
    grid.SetSize(static_cast<int32_t>(m[0].size()), static_cast<int32_t>(m.size()));
    for (size_t r = 0; r < m.size(); ++r) {
        for (size_t c = 0; c < m[0].size(); ++c) grid.At(r, c) = m[r][c] == '1' ? 70 : -70;
    }
}

// The grid is built once before the loop, so each iteration times only DecodeMatrixSymbol on the
// same grid.
void BM_DecodeMatrixSymbolVersion10(benchmark::State& state) {
    ModuleGrid grid;
    GridOf(Version10(), grid);
    // Only QR is asked for.
    const std::vector<int32_t> codes = {BCR_SYM_QR};
    for (auto _ : state) {
        bcr::DecodedRecord result;
        int32_t turns = 0;
        const int32_t status = bcrCReadMatrix::DecodeMatrixSymbol(codes, grid, result, &turns);
        if (status != 0) state.SkipWithError("not decoded");
    }
}
BENCHMARK(BM_DecodeMatrixSymbolVersion10);

// A new cipher object is made in each iteration, so its construction is timed along with Decode;
// `text` is reused across iterations.
void BM_CipherQRModel2Version10(benchmark::State& state) {
    ModuleGrid grid;
    GridOf(Version10(), grid);
    std::vector<uint8_t> text;
    for (auto _ : state) {
        bcrCCipherQRModel2 cipher;
        if (cipher.Decode(grid, text) != 0) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_CipherQRModel2Version10);

// A region image as the framework cuts it: the symbol with a 27-pixel
// margin, the region box preset 4 pixels around the symbol.
void BM_LocateAndDemodulateRegion(benchmark::State& state) {
    // The module size in pixels, from Arg(3) or Arg(6) below.
    const double module = static_cast<double>(state.range(0));
    const bcrtest::ModuleMatrix& m = Version10();
    const double side = m.size() * module;
    // The symbol is centred with 31 pixels of margin on each side. For example, 57 rows at module
    // 3 give side 171 and dim 233.
    const int dim = static_cast<int>(side) + 2 * 31;
    bcrtest::Page page = bcrtest::BlankPage(dim, dim, 230);
    bcrtest::Placement where;
    where.cx = dim / 2.0;
    where.cy = dim / 2.0;
    where.moduleSize = module;
    where.angleDeg = 3;
    bcrtest::DrawModules(page, m, where);
    bcrCGreyImage image;
    // The image views the page's pixels with stride equal to width, so `page` must outlive
    // `image`.
    image.Wrap(page.pixels.data(), page.width, page.height, page.width);
    // The region box lies 27 pixels in from each edge, which is 4 pixels outside the unturned
    // symbol's 31-pixel margin. The corners are passed as (a,a), (b,a), (b,b), (a,b).
    const int32_t a = 27, b = dim - 27;
    for (auto _ : state) {
        bcrCLocator locator;
        if (locator.LocateMatrix(image, a, a, b, a, b, b, a, b) != 0) {
            state.SkipWithError("not located");
            break;
        }
        // A successful LocateMatrix is taken to leave at least one candidate, and only the first
        // is used.
        const MatrixCandidate& c = locator.candidates.front();
        // The candidate's flat x,y array is paired into four points.
        const bcrPointF corners[4] = {{c.corner[0], c.corner[1]},
                                      {c.corner[2], c.corner[3]},
                                      {c.corner[4], c.corner[5]},
                                      {c.corner[6], c.corner[7]}};
        bcrCGreyImage symbol;
        ModuleGrid grid;
        bcrCDMDemodulation demodulation;
        // Because of short-circuit evaluation, Demodulate runs only when extraction succeeds.
        // Either failure stops the benchmark instead of retrying.
        if (bcrCReadMatrix::ExtractSymbolImage(image, symbol, corners, c.polarity) != 0 ||
            demodulation.Demodulate(symbol, grid) != 0) {
            state.SkipWithError("not demodulated");
            break;
        }
    }
}
BENCHMARK(BM_LocateAndDemodulateRegion)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
