// The cost of a page without symbols: an A4 page at 300 dpi of plain noisy
// paper and one of 60 lines of printed text, read with every symbology asked
// and with each family alone (page in memory), and the same reads taken
// apart stage by stage: pyramid, tile analysis per level, candidates,
// verification, the decoding of the regions that verification lets
// through and the matrix finders (thread CPU milliseconds per page), with the candidate counts and
// the test that rejected them.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "decoder/DecodeEntry.h"
#include "decoder/detect/Candidate.h"
#include "decoder/detect/DataMatrixFinder.h"
#include "decoder/detect/Detector.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/LevelConversion.h"
#include "decoder/detect/MatrixFinders.h"
#include "decoder/detect/QrFinder.h"
#include "decoder/detect/RegionVerifier.h"
#include "decoder/detect/Tile.h"
#include "decoder/detect/TileGrid.h"
#include "support/TestPages.h"

namespace {

constexpr int kA4Width = 2480, kA4Height = 3508;

// ---------------------------------------------------------------- pages

const bcrtest::Page& NoisyPaper() {
    static const bcrtest::Page page = [] {
        bcrtest::Page p = bcrtest::BlankPage(kA4Width, kA4Height, 225);
        bcrtest::Degrade(p, 0, 4, 17);
        return p;
    }();
    return page;
}

// One stroke of a glyph in glyph units (x-height = 1, baseline y = 0, y up):
// a segment, or an arc of the ellipse centred at (x0, y0) with radii
// (x1, y1) over the angles a0..a1 (degrees, counter-clockwise from +x).
struct Stroke {
    bool arc;
    double x0, y0, x1, y1, a0, a1;
};

struct Glyph {
    double advance;  // in x-heights
    std::vector<Stroke> strokes;
};

Stroke Line(double x0, double y0, double x1, double y1) { return {false, x0, y0, x1, y1, 0, 0}; }
Stroke Arc(double cx, double cy, double rx, double ry, double a0 = 0, double a1 = 360) {
    return {true, cx, cy, rx, ry, a0, a1};
}

// A small lower-case alphabet with a few capitals: stems, bowls, arches and
// diagonals, so that a text line has edges in every direction as print has.
const std::vector<Glyph>& Alphabet() {
    static const std::vector<Glyph> glyphs = {
        {0.95, {Arc(0.45, 0.5, 0.4, 0.5)}},                                       // o
        {0.9, {Arc(0.45, 0.5, 0.4, 0.5, 45, 315)}},                               // c
        {0.95, {Arc(0.45, 0.5, 0.4, 0.5, 30, 360), Line(0.05, 0.5, 0.85, 0.5)}},  // e
        {1.0, {Arc(0.45, 0.5, 0.4, 0.5), Line(0.85, 0, 0.85, 1.45)}},             // d
        {1.0, {Arc(0.5, 0.5, 0.4, 0.5), Line(0.1, 0, 0.1, 1.45)}},                // b
        {1.0, {Arc(0.5, 0.5, 0.4, 0.5), Line(0.1, -0.45, 0.1, 1)}},               // p
        {0.95, {Arc(0.45, 0.5, 0.4, 0.5), Line(0.85, 0, 0.85, 1)}},               // a
        {1.0,
         {Line(0.1, 0, 0.1, 1), Arc(0.45, 0.55, 0.35, 0.45, 0, 180),
          Line(0.8, 0, 0.8, 0.55)}},  // n
        {1.5,
         {Line(0.1, 0, 0.1, 1), Arc(0.4, 0.55, 0.3, 0.45, 0, 180), Line(0.7, 0, 0.7, 0.55),
          Arc(1.0, 0.55, 0.3, 0.45, 0, 180), Line(1.3, 0, 1.3, 0.55)}},                         // m
        {0.7, {Line(0.1, 0, 0.1, 1), Arc(0.45, 0.6, 0.35, 0.4, 40, 180)}},                      // r
        {0.4, {Line(0.15, 0, 0.15, 1.45)}},                                                     // l
        {0.4, {Line(0.15, 0, 0.15, 1), Line(0.15, 1.3, 0.15, 1.4)}},                            // i
        {0.6, {Line(0.25, 0, 0.25, 1.3), Line(0.0, 1, 0.55, 1)}},                               // t
        {0.9, {Line(0.05, 1, 0.45, 0), Line(0.45, 0, 0.85, 1)}},                                // v
        {0.9, {Line(0.05, 1, 0.85, 0), Line(0.05, 0, 0.85, 1)}},                                // x
        {0.85, {Line(0.05, 1, 0.8, 1), Line(0.8, 1, 0.05, 0), Line(0.05, 0, 0.8, 0)}},          // z
        {0.9, {Arc(0.42, 0.75, 0.32, 0.25, 90, 330), Arc(0.42, 0.25, 0.32, 0.25, -90, 150)}},   // s
        {1.2, {Line(0.1, 0, 0.1, 1.45), Line(1.0, 0, 1.0, 1.45), Line(0.1, 0.72, 1.0, 0.72)}},  // H
        {1.1, {Line(0.55, 0, 0.55, 1.45), Line(0.0, 1.45, 1.1, 1.45)}},                         // T
    };
    return glyphs;
}

bool OnStroke(const Stroke& s, double x, double y, double halfWidth) {
    if (!s.arc) {
        const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((x - s.x0) * dx + (y - s.y0) * dy) / len2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        const double ex = x - (s.x0 + t * dx), ey = y - (s.y0 + t * dy);
        return ex * ex + ey * ey <= halfWidth * halfWidth;
    }
    const double u = (x - s.x0) / s.x1, v = (y - s.y0) / s.y1;
    const double r = std::sqrt(u * u + v * v);
    if (std::fabs(r - 1) * std::min(s.x1, s.y1) > halfWidth) return false;
    double a = std::atan2(v, u) * 180 / 3.14159265358979323846;
    if (a < s.a0) a += 360;
    return a <= s.a1;
}

// Stamps one glyph with its baseline-left corner at (px, py) pixels, 4 x 4
// supersampled.
void StampGlyph(bcrtest::Page& page, const Glyph& g, double px, double py, double xHeight,
                double strokePx, uint8_t ink, uint8_t paper) {
    const double half = 0.5 * strokePx / xHeight;
    const int left = int(px - strokePx), right = int(px + (g.advance + 0.2) * xHeight + strokePx);
    const int top = int(py - 1.6 * xHeight), bottom = int(py + 0.6 * xHeight);
    for (int y = std::max(top, 0); y < std::min(bottom, page.height); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, page.width); ++x) {
            int covered = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double gx = (x + (sx + 0.5) / 4 - px) / xHeight;
                    const double gy = (py - (y + (sy + 0.5) / 4)) / xHeight;
                    for (const Stroke& s : g.strokes)
                        if (OnStroke(s, gx, gy, half)) {
                            ++covered;
                            break;
                        }
                }
            if (covered == 0) continue;
            const int v = paper - (paper - ink) * covered / 16;
            if (v < page.at(x, y)) page.at(x, y) = uint8_t(v);
        }
    }
}

// 60 lines of 11-point text (x-height 22 px, strokes 3 px, line pitch 50 px)
// between 2.5 cm margins, with the scanner's slight blur and noise.
const bcrtest::Page& TextPage() {
    static const bcrtest::Page page = [] {
        const uint8_t paper = 235, ink = 30;
        bcrtest::Page p = bcrtest::BlankPage(kA4Width, kA4Height, paper);
        const std::vector<Glyph>& glyphs = Alphabet();
        std::mt19937 rng(60);
        std::uniform_int_distribution<int> letter(0, int(glyphs.size()) - 1), wordLength(1, 10);
        const double xHeight = 22, stroke = 3, pitch = 50, margin = 295;
        for (int line = 0; line < 60; ++line) {
            const double baseline = margin + 40 + line * pitch;
            double x = margin;
            while (x < kA4Width - margin - 10 * xHeight) {
                for (int n = wordLength(rng); n > 0; --n) {
                    const Glyph& g = glyphs[size_t(letter(rng))];
                    StampGlyph(p, g, x, baseline, xHeight, stroke, ink, paper);
                    x += (g.advance + 0.25) * xHeight;
                }
                x += 0.7 * xHeight;  // word space
            }
        }
        bcrtest::Degrade(p, 0.6, 4, 60);
        return p;
    }();
    return page;
}

const bcrtest::Page& PageOf(int64_t which) { return which == 0 ? NoisyPaper() : TextPage(); }

// ------------------------------------------------------------ code sets

const std::vector<int32_t>& CodesOf(int64_t family) {
    static const std::vector<int32_t> sets[4] = {
        {BCR_SYM_EAN13, BCR_SYM_EAN8},
        {BCR_SYM_PDF417, BCR_SYM_CODE39, BCR_SYM_CODE128, BCR_SYM_EAN13, BCR_SYM_EAN8,
         BCR_SYM_CODABAR, BCR_SYM_ITF, BCR_SYM_IND2OF5},
        {BCR_SYM_DATAMATRIX, BCR_SYM_QR},
        {BCR_SYM_PDF417, BCR_SYM_DATAMATRIX, BCR_SYM_CODE39, BCR_SYM_CODE128, BCR_SYM_EAN13,
         BCR_SYM_EAN8, BCR_SYM_CODABAR, BCR_SYM_ITF, BCR_SYM_IND2OF5, BCR_SYM_QR},
    };
    return sets[family];
}

const char* const kPageNames[2] = {"noisy_paper", "text_60_lines"};
const char* const kFamilyNames[4] = {"ean", "linear_stacked", "matrix", "all_ten"};

// --------------------------------------------------------- whole reads

// The whole read as a caller sees it; an empty page must read nothing.
void BM_EmptyRead(benchmark::State& state) {
    const bcrtest::Page& page = PageOf(state.range(0));
    const std::vector<int32_t>& codes = CodesOf(state.range(1));
    state.SetLabel(std::string(kPageNames[state.range(0)]) + "/" + kFamilyNames[state.range(1)]);
    bcrDetectedInfo area{};
    area.kind = 'L';
    for (auto _ : state) {
        std::vector<bcr::DecodedRecord> records;
        const int32_t status =
            bcr::DecodeWholeImage(page.pixels.data(), page.width, page.height, page.width, area,
                                  codes, BCR_OPT_READ_ALL, records);
        if (status != BCR_NOT_FOUND || !records.empty()) state.SkipWithError("read a symbol");
    }
}

// ------------------------------------------------------------ stages

double ThreadMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct StageTimes {
    double pyramid = 0, tiles[5] = {}, candidates = 0, verification = 0, decoding = 0;
    double finderBlocks = 0, qrFinder = 0, dmFinder = 0, finderRegions = 0;
    double grown = 0, accepted = 0, verified = 0, reasons[8] = {};
};

// The fingerprint of the level of one pass, made by the first kind.
struct KeptFingerprint {
    uint64_t value = 0;
    bool made = false;
};

// One kind on one pass as the detection driver runs it, with the driver's
// carried strength, near-duplicate removal and the decoding of every region.
void RunKindStages(int32_t kind, int32_t pass, bcrCImagePyramid& pyramid,
                   const std::vector<int32_t>& codes, int32_t& carried, StageTimes& t,
                   bcrDirectionTables& tables, bcrTileScratch& scratch, bcrCTileGrid& grid,
                   bcrCModuleEstimator& estimator, bcrCRegionVerifier* verifiers,
                   KeptFingerprint& fingerprinted) {
    if (carried == -1) return;
    double a = ThreadMs();
    const bcrCGreyImage& image = *pyramid.Level(pass);
    bcrLevelSettings s = bcrLevelSettings::ForKind(kind);
    s.tileSize = ChooseTileSize(image.Width(), image.Height(), &s.small);
    // As the driver does: one fingerprint (the pyramid's stamp of the level)
    // and one set of statistics per level and pass, whichever kind searches
    // it first.
    if (!fingerprinted.made) {
        fingerprinted.value = pyramid.LevelStamp(pass);
        fingerprinted.made = true;
    }
    const uint64_t fingerprint = fingerprinted.value;
    ComputeLevelStatistics(image, s, scratch, fingerprint);
    grid.Build(image, s.tileSize);
    int32_t strongest = 0;
    const int32_t scan = grid.Scan(s, tables, scratch, &strongest, fingerprint);
    t.tiles[pass] += ThreadMs() - a;
    const bool enabled = strongest >= carried / 2;
    int32_t maxAccepted = 0;
    std::vector<bcrDetectedInfo> regions;
    if (scan == 0) {
        a = ThreadMs();
        bcrCandidateList candidates;
        BuildCandidates(grid, s, pass, pyramid, estimator, candidates, &maxAccepted);
        t.candidates += ThreadMs() - a;
        a = ThreadMs();
        for (auto& c : candidates) {
            t.grown += 1;
            t.reasons[c->rejection] += 1;
            if (c->rejection != BCR_REJECT_NONE) continue;
            t.accepted += 1;
            bcrCRegionVerifier& v = verifiers[c->outputLevel];
            v.kind = kind;
            v.image = pyramid.Level(c->outputLevel);
            v.edgeThreshold = s.gradientThreshold;
            if (v.Verify(*c) != 0) {
                t.reasons[BCR_REJECT_VERIFY] += 1;
                continue;
            }
            for (const bcrQuadI& q : c->quadrilaterals) {
                bcrDetectedInfo r{};
                for (int k = 0; k < 4; ++k) r.corner[k] = {q.p[k].x, q.p[k].y};
                r.kind = kind == BCR_KIND_MATRIX ? 'M' : 'L';
                r.level = c->outputLevel;
                regions.push_back(r);
            }
        }
        t.verification += ThreadMs() - a;
    }
    carried = enabled ? maxAccepted : -1;
    a = ThreadMs();
    bcrCDetector::RemoveNearDuplicates(regions);
    t.verified += double(regions.size());
    for (bcrDetectedInfo& r : regions) {
        ToLevelQuad(r.corner, r.level, 0);
        std::vector<bcr::DecodedRecord> records;
        bcr::DecodeRegionMode(r, codes, BCR_OPT_READ_ALL, &pyramid, records);
    }
    t.decoding += ThreadMs() - a;
}

// The matrix finders of the families asked as the detection driver runs
// them on the last pass: the blocks as the pyramid measured them (measured
// here only when it has none), then each finder; an empty page must give
// them nothing.
void RunFinderStages(bcrCImagePyramid& pyramid, uint32_t families, StageTimes& t) {
    const bcrCGreyImage& image = *pyramid.Level(0);
    std::vector<bcrDetectedInfo> found;
    double a = ThreadMs();
    const bcrCBlockRanges* kept = pyramid.BlockRanges();
    bcrCBlockRanges measured;
    if (!kept || !kept->Fits(image)) {
        measured.Build(image);
        kept = &measured;
    }
    const bcrCBlockRanges& blocks = *kept;
    t.finderBlocks += ThreadMs() - a;
    a = ThreadMs();
    if (families & BCR_FINDER_QR) FindQrCandidates(image, blocks, 0, found);
    t.qrFinder += ThreadMs() - a;
    a = ThreadMs();
    if (families & BCR_FINDER_DATAMATRIX) FindDataMatrixCandidates(image, blocks, 0, found);
    t.dmFinder += ThreadMs() - a;
    t.finderRegions += double(found.size());
}

// The read taken apart: columns in thread CPU ms per page; tiles_L<k> is the
// level statistics and tile analysis of level k for every kind asked;
// grown/accepted/verified count candidates and regions per page, and
// reason_<r> the candidates rejected for reason r (7: verification).
void BM_EmptyStages(benchmark::State& state) {
    const bcrtest::Page& page = PageOf(state.range(0));
    const std::vector<int32_t>& codes = CodesOf(state.range(1));
    state.SetLabel(std::string(kPageNames[state.range(0)]) + "/" + kFamilyNames[state.range(1)]);
    bool linear = false, matrix = false;
    for (int32_t c : codes) (c == BCR_SYM_DATAMATRIX || c == BCR_SYM_QR ? matrix : linear) = true;
    StageTimes t;
    for (auto _ : state) {
        double a = ThreadMs();
        bcrCImagePyramid pyramid;
        pyramid.Build(page.pixels.data(), page.width, page.height, page.width, 0, 0, 0, 0);
        t.pyramid += ThreadMs() - a;
        bcrDirectionTables tables;
        bcrTileScratch scratch;
        bcrCTileGrid grid;  // one per page, as the driver keeps it
        bcrCModuleEstimator estimator;
        bcrCRegionVerifier verifiers[5];
        int32_t carriedLinear = 0, carriedMatrix = 0;
        for (int32_t pass = 4; pass >= 1; --pass) {
            KeptFingerprint fingerprinted;
            if (matrix)
                RunKindStages(BCR_KIND_MATRIX, pass, pyramid, codes, carriedMatrix, t, tables,
                              scratch, grid, estimator, verifiers, fingerprinted);
            if (linear)
                RunKindStages(BCR_KIND_LINEAR, pass, pyramid, codes, carriedLinear, t, tables,
                              scratch, grid, estimator, verifiers, fingerprinted);
        }
        if (matrix) RunFinderStages(pyramid, MatrixFinderFamilies(codes), t);
    }
    const double n = double(state.iterations());
    double total = t.pyramid + t.candidates + t.verification + t.decoding;
    state.counters["pyramid_ms"] = t.pyramid / n;
    for (int level = 4; level >= 1; --level) {
        state.counters["tiles_L" + std::to_string(level) + "_ms"] = t.tiles[level] / n;
        total += t.tiles[level];
    }
    state.counters["candidates_ms"] = t.candidates / n;
    state.counters["verification_ms"] = t.verification / n;
    state.counters["decoding_ms"] = t.decoding / n;
    state.counters["finder_blocks_ms"] = t.finderBlocks / n;
    state.counters["qr_finder_ms"] = t.qrFinder / n;
    state.counters["dm_finder_ms"] = t.dmFinder / n;
    state.counters["finder_regions"] = t.finderRegions / n;
    total += t.finderBlocks + t.qrFinder + t.dmFinder;
    state.counters["total_ms"] = total / n;
    state.counters["grown"] = t.grown / n;
    state.counters["accepted"] = t.accepted / n;
    state.counters["regions"] = t.verified / n;
    for (int r = 2; r <= 7; ++r) state.counters["reason_" + std::to_string(r)] = t.reasons[r] / n;
}

void PageFamilyArgs(benchmark::internal::Benchmark* b) {
    for (int page = 0; page < 2; ++page)
        for (int family = 0; family < 4; ++family) b->Args({page, family});
}

// With BCR_BENCH_WRITE_PAGES set to a directory, the two pages are written
// there as PGM files before the benchmarks run (to look at them).
void WritePagesIfAsked() {
    const char* dir = std::getenv("BCR_BENCH_WRITE_PAGES");
    if (!dir) return;
    bcrtest::WritePgm(NoisyPaper(), std::string(dir) + "/noisy_paper.pgm");
    bcrtest::WritePgm(TextPage(), std::string(dir) + "/text_60_lines.pgm");
}

}  // namespace

BENCHMARK(BM_EmptyRead)->Apply(PageFamilyArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyStages)->Apply(PageFamilyArgs)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    WritePagesIfAsked();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
