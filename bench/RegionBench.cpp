// Region decoding speed: one EAN-13 region of about 400 x 150 pixels cut out
// of a page and read by the linear reader.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/DecodeEntry.h"
#include "decoder/detect/ImagePyramid.h"
#include "support/TestPages.h"

namespace {

struct RegionPage {
    bcrtest::Page page;
    bcrDetectedInfo region{};
    bool ok = false;
};

// A 4-pixel-module EAN-13 (380 x 100 pixels of bars) on an 800 x 600 page;
// the region adds about 10 pixels all round, plus the 27-pixel margin of the
// region image.
RegionPage MakePage(double angle) {
    RegionPage p;
    const std::string row = bcrtest::ZintLinear(13, "590123412345");
    if (row.empty()) return p;
    p.page = bcrtest::BlankPage(800, 600);
    bcrtest::Placement where;
    where.cx = 400;
    where.cy = 300;
    where.moduleSize = 4;
    where.angleDeg = angle;
    const bcrtest::Quad q = bcrtest::DrawLinear(p.page, row, 100, where);
    bcrtest::Degrade(p.page, 0.7, 3.0, 5);
    const double cx = 400, cy = 300;
    for (int i = 0; i < 4; ++i) {
        const double dx = q.p[i].x - cx, dy = q.p[i].y - cy;
        p.region.corner[i].x = int32_t(cx + dx * 1.05 + (dx > 0 ? 0.5 : -0.5));
        p.region.corner[i].y = int32_t(cy + dy * 1.2 + (dy > 0 ? 0.5 : -0.5));
    }
    p.region.kind = 'L';
    p.region.level = 0;
    p.ok = true;
    return p;
}

void DecodeOneRegion(benchmark::State& state, double angle) {
    RegionPage p = MakePage(angle);
    bcrCImagePyramid pyramid;
    if (!p.ok || pyramid.Build(p.page.pixels.data(), p.page.width, p.page.height, p.page.width, 0,
                               0, 0, 0) != 0) {
        state.SkipWithError("page could not be made");
        return;
    }
    const std::vector<int32_t> codes{BCR_SYM_EAN13, BCR_SYM_EAN8};
    std::vector<bcr::DecodedRecord> records;
    for (auto _ : state) {
        records.clear();
        const int32_t status = bcr::DecodeRegionMode(p.region, codes, 0, &pyramid, records);
        if (status != BCR_OK) {
            state.SkipWithError("region not decoded");
            break;
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RegionEan13Upright(benchmark::State& state) { DecodeOneRegion(state, 0); }
void BM_RegionEan13Turned(benchmark::State& state) { DecodeOneRegion(state, 163); }

}  // namespace

BENCHMARK(BM_RegionEan13Upright)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionEan13Turned)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
