// The Data Matrix finder over level 0 of an A4 page at 300 dpi: an empty
// page, and a page of text and rules holding two Data Matrix symbols.
#include <benchmark/benchmark.h>

#include <vector>

#include "decoder/detect/DataMatrixFinder.h"
#include "decoder/detect/ImagePyramid.h"
#include "support/TestPages.h"

namespace {

// Pixel size of an A4 page at 300 dpi, one byte per pixel.
constexpr int kA4Width = 2480, kA4Height = 3508;

// Builds the text page: two zint Data Matrix symbols (zint symbology 71), one at size index 1
// unrotated and one at size index 30 turned 33 degrees, then text clutter and degradation. The
// quads of the drawn symbols are handed to the clutter call.
bcrtest::Page TextPage() {
    bcrtest::Page page = bcrtest::BlankPage(kA4Width, kA4Height, 235);
    std::vector<bcrtest::Quad> quads;
    const struct {
        const char* data;
        const char* version;
        double cx, cy, angle;
    } symbols[] = {{"123456", "--vers=1", 600, 800, 0},
                   {"DATA MATRIX 16X48", "--vers=30", 1700, 2500, 33}};
    for (const auto& s : symbols) {
        bcrtest::Placement where;
        where.cx = s.cx;
        where.cy = s.cy;
        where.moduleSize = 3.9;
        where.angleDeg = s.angle;
        where.quietZone = 1;
        quads.push_back(
            bcrtest::DrawModules(page, bcrtest::ZintModules(71, s.data, {s.version}), where));
    }
    bcrtest::AddTextClutter(page, 5, quads, 40);
    bcrtest::Degrade(page, 0.5, 2.0, 7);
    return page;
}

// The pyramid is built once, before the timed loop, so only the finder on level 0 is measured. The
// page stride equals the width because pixels are one byte each.
void RunFinder(benchmark::State& state, const bcrtest::Page& page, size_t expected) {
    bcrCImagePyramid pyramid;
    if (pyramid.Build(page.pixels.data(), page.width, page.height, page.width, 0, 0, 0, 0) != 0) {
        state.SkipWithError("pyramid");
        return;
    }
    std::vector<bcrDetectedInfo> found;
    for (auto _ : state) {
        // Cleared on each iteration so that after the loop `found` holds exactly one run's
        // regions.
        found.clear();
        if (FindDataMatrixCandidates(*pyramid.Level(0), 0, found) != 0)
            state.SkipWithError("finder");
    }
    if (found.size() != expected) state.SkipWithError("unexpected number of regions");
}

void BM_FindOnEmptyA4(benchmark::State& state) {
    // Static, so the page is made once and shared by every run of this benchmark.
    static const bcrtest::Page page = bcrtest::BlankPage(kA4Width, kA4Height, 235);
    RunFinder(state, page, 0);
}

void BM_FindOnTextA4(benchmark::State& state) {
    static const bcrtest::Page page = TextPage();
    RunFinder(state, page, 2);
}

}  // namespace

BENCHMARK(BM_FindOnEmptyA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindOnTextA4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
