// Whole-page reading of A4 pages at 300 dpi: two EAN-13 symbols read with and
// without BCR_OPT_READ_ALL, and an empty page. The stage benchmark reports
// the time spent in the pyramid, the tiles, the candidates, the verification
// and the region decoding of one read with every region decoded (thread CPU
// milliseconds per page and percentages).
#include <benchmark/benchmark.h>
#include <time.h>

#include <vector>

#include "bench/BenchPages.h"
#include "decoder/DecodeEntry.h"
#include "decoder/detect/Candidate.h"
#include "decoder/detect/Detector.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/LevelConversion.h"
#include "decoder/detect/RegionVerifier.h"
#include "decoder/detect/Tile.h"
#include "decoder/detect/TileGrid.h"
#include "support/TestPages.h"

namespace {

using bcrbench::kA4Height;
using bcrbench::kA4Width;

// Made once on first use: two EAN-13 symbols with 3.9-pixel modules, the second turned 25 degrees,
// then clutter and degradation over the page.
const bcrtest::Page& SymbolPage() {
    static const bcrtest::Page page = [] {
        bcrtest::Page p = bcrtest::BlankPage(kA4Width, kA4Height, 235);
        std::vector<bcrtest::Quad> quads;
        const struct {
            const char* data;
            double cx, cy, angle;
        } symbols[] = {{"5901234123457", 700, 900, 0}, {"4006381333931", 1700, 2600, 25}};
        for (const auto& s : symbols) {
            bcrtest::Placement where;
            where.cx = s.cx;
            where.cy = s.cy;
            where.moduleSize = 3.9;  // 0.33 mm at 300 dpi
            where.angleDeg = s.angle;
            quads.push_back(
                bcrtest::DrawLinear(p, bcrtest::ZintLinear(13, s.data), 3.9 * 65, where));
        }
        bcrtest::AddTextClutter(p, 21, quads, 70);
        bcrtest::Degrade(p, 0.6, 4, 21);
        return p;
    }();
    return page;
}

// Only EAN-13 and EAN-8 are asked for in every read of this file.
const std::vector<int32_t> kEanCodes{BCR_SYM_EAN13, BCR_SYM_EAN8};

// Times the whole-image read as a caller would make it, with a linear-kind area. A failing status
// counts as zero records, so the empty page passes only with 0 and the symbol pages only with the
// expected count on success.
void ReadPage(benchmark::State& state, const bcrtest::Page& page, uint32_t options,
              size_t expected) {
    bcrDetectedInfo area{};
    area.kind = 'L';
    for (auto _ : state) {
        std::vector<bcr::DecodedRecord> records;
        const int32_t status = bcr::DecodeWholeImage(page.pixels.data(), page.width, page.height,
                                                     page.width, area, kEanCodes, options, records);
        if ((status == 0 ? records.size() : 0) != expected)
            state.SkipWithError("unexpected result");
    }
}

// With BCR_OPT_READ_ALL both symbols must be read; without it the read stops after the first, so 1
// is expected.
void BM_ReadA4TwoSymbolsReadAll(benchmark::State& state) {
    ReadPage(state, SymbolPage(), BCR_OPT_READ_ALL, 2);
}
void BM_ReadA4TwoSymbolsFirstOnly(benchmark::State& state) { ReadPage(state, SymbolPage(), 0, 1); }
void BM_ReadA4Empty(benchmark::State& state) {
    ReadPage(state, bcrbench::EmptyA4(), BCR_OPT_READ_ALL, 0);
}

// The passes of one read, stage by stage, with the same pieces as the
// detection driver (linear kind, no painting: every region is decoded).
void BM_StageShares(benchmark::State& state) {
    // Thread CPU time, so that other load on the machine does not count.
    struct Clock {
        using time_point = double;
        // Thread CPU time in milliseconds: seconds times 1000 plus nanoseconds divided by 1e6.
        static double now() {
            timespec ts;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
        }
    };
    // Argument 1 times the symbol page, argument 0 the empty page.
    const bcrtest::Page& page = state.range(0) ? SymbolPage() : bcrbench::EmptyA4();
    // Summed over all iterations and divided by the iteration count at the end.
    double t[5] = {};  // pyramid, tiles, candidates, verification, decoding
    auto since = [](Clock::time_point a) { return Clock::now() - a; };
    for (auto _ : state) {
        auto a = Clock::now();
        bcrCImagePyramid pyramid;
        pyramid.Build(page.pixels.data(), page.width, page.height, page.width, 0, 0, 0, 0);
        t[0] += since(a);
        bcrDirectionTables tables;
        bcrTileScratch scratch;
        bcrCModuleEstimator estimator;
        bcrCRegionVerifier verifier;
        // Passes go from level 4 down to level 1; level 0 gets no tile scan here.
        for (int level = 4; level >= 1; --level) {
            a = Clock::now();
            const bcrCGreyImage& image = *pyramid.Level(level);
            bcrLevelSettings s = bcrLevelSettings::ForKind(BCR_KIND_LINEAR);
            // The tile size depends on the size of the level, so each level sets its own.
            s.tileSize = ChooseTileSize(image.Width(), image.Height(), &s.small);
            ComputeLevelStatistics(image, s);
            bcrCTileGrid grid;
            grid.Build(image, s.tileSize);
            int32_t strongest = 0;
            const int32_t scan = grid.Scan(s, tables, scratch, &strongest);
            t[1] += since(a);
            // A failed scan ends this level, but its tile time has already been counted.
            if (scan != 0) continue;
            a = Clock::now();
            bcrCandidateList candidates;
            int32_t maxAccepted = 0;
            BuildCandidates(grid, s, level, pyramid, estimator, candidates, &maxAccepted);
            t[2] += since(a);
            std::vector<bcrDetectedInfo> regions;
            a = Clock::now();
            for (auto& c : candidates) {
                if (c->rejection != BCR_REJECT_NONE) continue;
                verifier.kind = BCR_KIND_LINEAR;
                // The verifier reads the candidate's output level, which can differ from the level
                // that was scanned.
                verifier.image = pyramid.Level(c->outputLevel);
                verifier.edgeThreshold = s.gradientThreshold;
                if (verifier.Verify(*c) != 0) continue;
                for (const bcrQuadI& q : c->quadrilaterals) {
                    bcrDetectedInfo r{};
                    for (int k = 0; k < 4; ++k) r.corner[k] = {q.p[k].x, q.p[k].y};
                    // Corners come in output-level coordinates and are moved to level 0, where the
                    // region decoder reads them.
                    ToLevelQuad(r.corner, c->outputLevel, 0);
                    r.kind = 'L';
                    r.level = c->outputLevel;
                    regions.push_back(r);
                }
            }
            t[3] += since(a);
            a = Clock::now();
            for (const bcrDetectedInfo& r : regions) {
                std::vector<bcr::DecodedRecord> records;
                // Every verified region is decoded and the result is ignored, so decoding time
                // does not depend on whether a symbol is found.
                bcr::DecodeRegionMode(r, kEanCodes, 0, &pyramid, records);
            }
            t[4] += since(a);
        }
    }
    // Counters are milliseconds per page; each _pct is a stage's share of the five stages summed.
    // If nothing was timed, the share is 0.
    const double n = double(state.iterations());
    const double total = t[0] + t[1] + t[2] + t[3] + t[4];
    const char* names[5] = {"pyramid", "tiles", "candidates", "verification", "decoding"};
    for (int i = 0; i < 5; ++i) {
        state.counters[std::string(names[i]) + "_ms"] = t[i] / n;
        state.counters[std::string(names[i]) + "_pct"] = total > 0 ? 100.0 * t[i] / total : 0;
    }
}

}  // namespace

BENCHMARK(BM_ReadA4TwoSymbolsReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadA4TwoSymbolsFirstOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadA4Empty)->Unit(benchmark::kMillisecond);
// Arg(1) is the symbol page and Arg(0) the empty page.
BENCHMARK(BM_StageShares)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
