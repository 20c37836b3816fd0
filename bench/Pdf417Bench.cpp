// PDF417: the cipher on a large damaged codeword matrix, and the stacked
// reader on rendered region images (by rows, and by scan lines).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/ReadJob.h"
#include "decoder/pdf417/ReadStacked.h"
#include "support/TestPages.h"

namespace {

// Gives 600 capital letters, with each one 7 letters after the last, modulo 26: 'A', 'H', 'O', and
// so on.
std::string LongText() {
    std::string s;
    for (int i = 0; i < 600; ++i) s += char('A' + (i * 7) % 26);
    return s;
}

// 10 columns, level 5 (64 check codewords), 20 codewords erased and 10 wrong.
void BM_DecodeMatrixDamaged(benchmark::State& state) {
    const std::string data = LongText();
    bcrCCipherPDF417 enc;
    enc.requestedLevel = 5;
    enc.requestedColumns = 10;
    std::vector<std::vector<int32_t>> encoded;
    if (enc.Encode(reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size()), encoded,
                   nullptr) != 0) {
        state.SkipWithError("not encoded");
        return;
    }
    bcrCCodewordMatrix m;
    // 12 columns are the 10 data columns plus one row indicator on each side.
    m.Resize(int32_t(encoded.size()), 12);
    for (size_t i = 0; i < encoded.size(); ++i)
        for (int32_t j = 0; j < 12; ++j) {
            uint32_t packed = 0;
            for (int32_t e = 0; e < 8; ++e)
                packed = (packed << 4) | uint32_t(std::abs(encoded[i][8 + 8 * j + e]));
            // The cluster argument runs 0, 3, 6 with the row index mod 3.
            m.At(int32_t(i), j) = bcrPdf417LookupWidths(3 * int32_t(i % 3), packed);
        }
    // Only rows 1 and up, and columns 1..10, are damaged, so the row indicators stay intact. For
    // example, k=1 hits row 8, column 4.
    for (int k = 0; k < 30; ++k) {
        const int32_t r = 1 + (k * 7) % (m.rows - 1), c = 1 + (k * 3) % 10;
        // The +1 is taken mod 929, so a wrong value stays a valid codeword number.
        m.At(r, c) = k < 20 ? BCR_PDF417_UNREAD : (m.At(r, c) + 1) % 929;
    }
    std::vector<uint8_t> text;
    // Encoding and damage happen once outside the loop; each iteration times a fresh cipher
    // decoding the same matrix.
    for (auto _ : state) {
        bcrCCipherPDF417 cipher;
        if (cipher.DecodeMatrix(m, text) != 0) state.SkipWithError("not decoded");
    }
}
BENCHMARK(BM_DecodeMatrixDamaged)->Unit(benchmark::kMicrosecond);

bcrtest::Page Page(double module) {
    const auto m =
        bcrtest::ZintModules(55, "Benchmark symbol: 0123456789 abcdefghij", {"--cols=5"});
    // Rows are drawn three modules high, so the page height uses three times the row count.
    const double w = m[0].size() * module, h = m.size() * 3 * module;
    // This leaves 27 pixels of margin on each side.
    bcrtest::Page page = bcrtest::BlankPage(int(w) + 54, int(h) + 54);
    bcrtest::Placement where;
    where.cx = page.width / 2.0;
    where.cy = page.height / 2.0;
    where.moduleSize = module;
    where.moduleHeight = 3 * module;
    bcrtest::DrawModules(page, m, where);
    // The page is degraded once here, so every iteration reads identical pixels.
    bcrtest::Degrade(page, 0.6, 3.0, 1);
    return page;
}

// The whole reader (rows succeed on a clean symbol).
void BM_ReadStacked(benchmark::State& state) {
    bcrtest::Page page = Page(double(state.range(0)));
    const std::vector<int32_t> codes = {1};
    for (auto _ : state) {
        ReadJob job;
        job.regionImage.Wrap(page.pixels.data(), page.width, page.height, page.width);
        job.found = 1;
        bcrCReadStacked reader;
        // `found` is set before Run, and a cleared `found` afterwards counts as a failure, as does
        // a non-zero status.
        if (reader.Run(job, &codes, 0) != 0 || !job.found) state.SkipWithError("not decoded");
    }
}
BENCHMARK(BM_ReadStacked)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The scan-line method alone.
void BM_ScanLines(benchmark::State& state) {
    bcrtest::Page page = Page(double(state.range(0)));
    for (auto _ : state) {
        bcrCReadStacked reader;
        bcrCGreyImage view;
        view.Wrap(page.pixels.data(), page.width, page.height, page.width);
        // `work` is loaded in each iteration, so the timing covers that load plus the scan-line
        // extraction.
        reader.work.Assign(view);
        if (reader.ExtractByScanLines(0) != 0) state.SkipWithError("no matrix");
    }
}
BENCHMARK(BM_ScanLines)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
