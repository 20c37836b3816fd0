#include "decoder/detect/QrFinder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "decoder/detect/Cancellation.h"

namespace {

constexpr int32_t kMinContrast = 40;     // grey levels between ink and paper
constexpr double kMinModule = 1.2;       // pixels
constexpr size_t kMaxPatterns = 400;     // a page of noise stops adding
constexpr double kPageAgreement = 0.72;  // timing and separator modules right
constexpr int32_t kMaxTriplesTried = 300;
// Memory for what a page of chance patterns would multiply: at most one
// zone around row hits per this many pixels, and one finder triple (the
// cheapest kept) per this many; a small image keeps as many as a larger.
constexpr size_t kPixelsPerZone = 256;
constexpr size_t kPixelsPerTriple = 256;
constexpr size_t kLeastZones = 4096;
constexpr size_t kLeastTriples = 16384;
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kPrefetchRows = 24;  // rows a walk asks for ahead

// ---- run ratios ---------------------------------------------------------

// Five runs in the ratio 1:1:3:1:1 (within a blur's tolerance).
bool FinderRatio(const double runs[5], double* module) {
    const double total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    if (total < 7 * kMinModule) return false;
    const double m = total / 7;
    const double single = 0.6 * m + 0.6;
    for (int k : {0, 1, 3, 4})
        if (std::fabs(runs[k] - m) > single) return false;
    if (std::fabs(runs[2] - 3 * m) > 1.1 * m + 0.8) return false;
    *module = m;
    return true;
}

// A necessary condition of FinderRatio in a few multiplications, true for
// any five runs it accepts: the core at least 1.9 modules less 0.8 and every
// other run at most 1.6 modules and 0.6 give 1.6 core >= 1.9 run - 2.42.
bool CoreLongEnough(int32_t outer0, int32_t inner0, int32_t core, int32_t inner1, int32_t outer1) {
    const int32_t longestRing = std::max(std::max(outer0, inner0), std::max(inner1, outer1));
    return 16 * core + 25 > 19 * longestRing;
}
struct Classifier {
    const bcrCGreyImage& image;
    const bcrCLocalThreshold& threshold;
    bool Ink(int32_t x, int32_t y) const { return image.At(x, y) < threshold.At(x, y); }
    bool Inside(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < image.Width() && y < image.Height();
    }
    // Module colour at a point from the bilinear grey: true for the colour
    // of dark modules (`dark`) or of light modules on dark; false outside.
    bool InkSmooth(bcrPointF p, bool dark) const {
        double grey;
        if (!Grey(p, &grey)) return false;
        const int32_t ix = static_cast<int32_t>(std::floor(p.x - 0.5)),
                      iy = static_cast<int32_t>(std::floor(p.y - 0.5));
        return (grey < threshold.At(ix, iy)) == dark;
    }
    // The bilinear grey at a point; false when its pixels are not all inside.
    bool Grey(bcrPointF p, double* grey) const {
        const double x = p.x - 0.5, y = p.y - 0.5;
        const int32_t ix = static_cast<int32_t>(std::floor(x)),
                      iy = static_cast<int32_t>(std::floor(y));
        if (ix < 0 || iy < 0 || ix + 1 >= image.Width() || iy + 1 >= image.Height()) return false;
        const double fx = x - ix, fy = y - iy;
        *grey = (image.At(ix, iy) * (1 - fx) + image.At(ix + 1, iy) * fx) * (1 - fy) +
                (image.At(ix, iy + 1) * (1 - fx) + image.At(ix + 1, iy + 1) * fx) * fy;
        return true;
    }
};

// Steps of `step` (-1, 0 or 1) from v before leaving 0 .. size-1.
int32_t StepsInside(int32_t v, int32_t step, int32_t size) {
    return step > 0 ? size - 1 - v : step < 0 ? v : size;
}

// The longest run of a part (0 the core's second half, 1 and 2 a ring)
// that FinderRatio can still accept beside a ring of `ring` steps, the
// core's first half being `coreHalf`. A ring r takes a module m of at most
// 2.5 r + 1.5, so every ring is at most 4 r + 3 and the core at most
// 10.25 r + 6.95; the limits keep a step to spare against rounding.
int32_t RatioLimit(int32_t ring, int32_t part, int32_t coreHalf) {
    if (part > 0) return 4 * ring + 4;
    return (41 * ring + 32) / 4 - coreHalf - 1;
}

// Steps from (px, py) by (sx, sy) while the pixels ahead have `colour`, at
// most `cap` of them (all inside the image); moves (px, py) along.
template <int32_t sx, int32_t sy>
int32_t StepsOfColour(const Classifier& c, int32_t& px, int32_t& py, bool colour, int32_t cap) {
    const intptr_t step = static_cast<intptr_t>(sy) * c.image.Stride() + sx;
    const uint8_t* pixel = c.image.Row(py) + px;
    const int32_t shift = c.threshold.Shift();
    int32_t n = 0;
    if (shift < 0) {
        while (n < cap && (pixel[step] < c.threshold.At(px + sx, py + sy)) == colour) {
            pixel += step;
            px += sx;
            py += sy;
            ++n;
        }
        return n;
    }
    const int16_t* values = c.threshold.Values();
    const int32_t columns = c.threshold.Columns();
    while (n < cap) {
        const int32_t nx = px + sx, ny = py + sy;
        if ((pixel[step] < values[(ny >> shift) * columns + (nx >> shift)]) != colour) break;
        pixel += step;
        px = nx;
        py = ny;
        ++n;
    }
    return n;
}

// Runs crossed from (x, y) in direction (dx, dy) and back: outer ring, inner
// ring, core, inner ring, outer ring (in steps), and the core's middle as a
// shift along the direction. False when (x, y) is not core-coloured, a run
// is longer than maxRun or the walk leaves the image.
// The direction is a template argument: the walks are the hot path of a
// confirmation and each direction gets its own loop.
template <int32_t dx, int32_t dy>
bool CrossRuns(const Classifier& c, int32_t x, int32_t y, bool core, int32_t maxRun, double runs[5],
               double* shift) {
    if (!c.Inside(x, y) || c.Ink(x, y) != core) return false;
    if (dx == 0) {
        // The rows a column walk crosses lie far apart in memory: the pixels
        // of the next rows both ways are asked for at once, not one by one.
        const intptr_t stride = c.image.Stride();
        const uint8_t* pixel = c.image.Row(y) + x;
        const int32_t ahead = std::min(std::min(y, c.image.Height() - 1 - y), kPrefetchRows);
        for (int32_t k = 1; k <= ahead; ++k) {
            __builtin_prefetch(pixel - k * stride);
            __builtin_prefetch(pixel + k * stride);
        }
    }
    int32_t counts[2][3];       // [direction][core, inner, outer]
    int32_t shortestRing = -1;  // none crossed yet
    // Up first where the walk goes up or down: the rows above were scanned
    // last and are still cached, most walks end there, and both halves give
    // the same runs in any order.
    const int32_t first = dy > 0 ? 1 : 0;
    for (int32_t d = first, walked = 0; walked < 2; d = 1 - d, ++walked) {
        const int32_t sx = d == 0 ? dx : -dx, sy = d == 0 ? dy : -dy;
        const int32_t room =
            std::min(StepsInside(x, sx, c.image.Width()), StepsInside(y, sy, c.image.Height()));
        int32_t px = x, py = y, taken = 0;
        for (int32_t part = 0; part < 3; ++part) {
            const bool colour = part == 1 ? !core : core;
            const int32_t limit =
                shortestRing < 0
                    ? maxRun
                    : std::min(maxRun, RatioLimit(shortestRing, part, counts[first][0]));
            // Steps while the colour holds, one past the limit at most and
            // never out of the image.
            const int32_t inside = room - taken, cap = std::min(inside, limit + 1);
            const int32_t n = d == 0 ? StepsOfColour<dx, dy>(c, px, py, colour, cap)
                                     : StepsOfColour<-dx, -dy>(c, px, py, colour, cap);
            if (n > limit) return false;
            // An outer ring may touch the image edge.
            if (n == inside && part < 2) return false;
            taken += n;
            if (part > 0 && n == 0) return false;
            counts[d][part] = n;
            if (part > 0 && (shortestRing < 0 || n < shortestRing)) shortestRing = n;
        }
    }
    runs[0] = counts[1][2];
    runs[1] = counts[1][1];
    runs[2] = counts[0][0] + counts[1][0] + 1;
    runs[3] = counts[0][1];
    runs[4] = counts[0][2];
    *shift = (counts[0][0] - counts[1][0]) / 2.0;
    return true;
}

// Two chord lengths (in steps) equal within blur and pixel steps.
bool SimilarChords(double a, double b) { return std::fabs(a - b) <= 0.2 * std::max(a, b) + 2; }

// Confirms a row hit at (x, y) across the column and the diagonals and fills
// the pattern; false when it is no finder.
bool Confirm(const Classifier& c, int32_t x, int32_t y, bool core, double rowModule,
             bcrQrFinderPattern* out) {
    const int32_t maxRun = static_cast<int32_t>(rowModule * 5 + 4);
    double runs[5], shift, m;
    if (!CrossRuns<0, 1>(c, x, y, core, maxRun, runs, &shift) || !FinderRatio(runs, &m))
        return false;
    y += static_cast<int32_t>(std::lround(shift));
    if (!CrossRuns<1, 0>(c, x, y, core, maxRun, runs, &shift) || !FinderRatio(runs, &m))
        return false;
    const double across = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    const double cx = x + 0.5 + shift;
    x += static_cast<int32_t>(std::lround(shift));
    if (!CrossRuns<0, 1>(c, x, y, core, maxRun, runs, &shift) || !FinderRatio(runs, &m))
        return false;
    const double along = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    const double cy = y + 0.5 + shift;
    y += static_cast<int32_t>(std::lround(shift));
    // Chords of a square through its centre a quarter turn apart are equal
    // whatever its turn; stripes (the bars of a linear symbol) give unequal ones.
    if (!SimilarChords(across, along)) return false;
    double diagonals[2];
    int32_t diagonalCount = 0;
    if (CrossRuns<1, 1>(c, x, y, core, maxRun, runs, &shift) && FinderRatio(runs, &m))
        diagonals[diagonalCount++] = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    if (CrossRuns<1, -1>(c, x, y, core, maxRun, runs, &shift) && FinderRatio(runs, &m))
        diagonals[diagonalCount++] = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    // Both diagonals: stripes at 45 degrees pass every other test.
    if (diagonalCount < 2 || !SimilarChords(diagonals[0], diagonals[1])) return false;
    const double diagonal = 0.5 * (diagonals[0] + diagonals[1]);
    // Step counts across a square: straight and diagonal counts scale
    // inversely with the turn (their ratio runs from 1 upright to 2 at 45
    // degrees), so their geometric mean is the side.
    const double straight = 0.5 * (across + along);
    if (straight < 0.75 * diagonal || straight > 2.5 * diagonal) return false;
    out->module = std::sqrt(straight * diagonal) / 7;
    out->centre = {cx, cy};
    out->darkCore = core;
    out->hits = 1;
    return true;
}

// The lengths of five runs in a row, the last ended last.
struct RunLengths {
    int32_t v[5];
};

// Adds a hit to a pattern already found near it; false when there is none.
bool CountHit(std::vector<bcrQrFinderPattern>& found, double x, double y, bool core) {
    for (bcrQrFinderPattern& p : found) {
        if (p.darkCore != core) continue;
        const double reach = 2 * p.module + 1;
        if (std::fabs(p.centre.x - x) < reach && std::fabs(p.centre.y - y) < reach) {
            ++p.hits;
            return true;
        }
    }
    return false;
}

// FinderRatio's tests in whole numbers, scaled by 70 (its module is total
// / 7): true for any five runs it accepts, and cheaper.
bool RatioMayHold(const RunLengths& r) {
    const int32_t total = r.v[0] + r.v[1] + r.v[2] + r.v[3] + r.v[4];
    if (total < 9) return false;  // 7 * kMinModule
    for (int k : {0, 1, 3, 4})
        if (10 * std::abs(7 * r.v[k] - total) > 6 * total + 42) return false;
    return 10 * std::abs(7 * r.v[2] - 3 * total) <= 11 * total + 56;
}

// The core of five runs of one row ending before `end`: its middle column
// and the module; false when the runs are not in the finder's ratio.
bool RowHit(const RunLengths& runs, int32_t end, int32_t* cx, double* module) {
    if (!RatioMayHold(runs)) return false;
    const double lengths[5] = {double(runs.v[0]), double(runs.v[1]), double(runs.v[2]),
                               double(runs.v[3]), double(runs.v[4])};
    if (!FinderRatio(lengths, module)) return false;
    const int32_t coreEnd = end - runs.v[4] - runs.v[3];
    const int32_t coreStart = coreEnd - runs.v[2];
    *cx = (coreStart + coreEnd) / 2;
    return true;
}

// Five runs of one row ending before `end`, the last of colour `core`, in
// the finder's ratio: a hit near a pattern already found counts for it,
// another is confirmed and added. Kept out of the row loop.
__attribute__((noinline)) void TestRuns(const Classifier& c, int32_t y, RunLengths runs,
                                        int32_t end, bool core,
                                        std::vector<bcrQrFinderPattern>& found) {
    int32_t cx;
    double m;
    if (!RowHit(runs, end, &cx, &m)) return;
    if (CountHit(found, cx + 0.5, y + 0.5, core) || found.size() >= kMaxPatterns) return;
    bcrQrFinderPattern p;
    if (Confirm(c, cx, y, core, m, &p) && !CountHit(found, p.centre.x, p.centre.y, core))
        found.push_back(p);
}

// A run length no row reaches: five runs are tested only once all of them
// were crossed, and CoreLongEnough rejects any five holding this one.
constexpr int32_t kNoRun = 1 << 24;

// Blocks first .. end-1 of one block row.
struct BlockSpan {
    int32_t first = 0, end = 0;
};

// Scans one row over the blocks of `span`, 64 pixels at a time, and hands
// every five runs whose core is long enough to `onRuns(runs, end, core)`. A
// block without contrast around it is paper as a whole. The whole row is
// scanned when `span` holds every block with contrast (pixels outside are
// paper); otherwise only runs that start and end inside the span are handed
// on. The five last runs (oldest first), the colour of the run going on
// (true: ink) and where it started stay in locals; a row starting with ink
// starts with an ink run.
template <typename OnRuns>
void ScanRow(const Classifier& c, int32_t y, BlockSpan span, bool wholeRow, OnRuns&& onRuns) {
    const int32_t w = c.image.Width(), block = c.threshold.Block();
    const uint8_t* row = c.image.Row(y);
    const int16_t* thresholds = c.threshold.RowValues(y);
    int32_t r0 = kNoRun, r1 = kNoRun, r2 = kNoRun, r3 = kNoRun, r4 = kNoRun;
    int32_t start = 0;
    bool colour = row[0] < thresholds[0];
    if (!wholeRow && span.first > 0) {
        // The run going on at the span's start is cut: it counts as no run.
        const int32_t x0 = span.first * block, t = thresholds[span.first];
        colour = row[x0] < t;
        start = x0 - kNoRun;
    }
    const auto end = [&](int32_t x) __attribute__((always_inline)) {
        r0 = r1;
        r1 = r2;
        r2 = r3;
        r3 = r4;
        r4 = x - start;
        start = x;
        if (__builtin_expect(CoreLongEnough(r0, r1, r2, r3, r4), 0))
            onRuns(RunLengths{{r0, r1, r2, r3, r4}}, x, colour);
        colour = !colour;
    };
    int32_t b = span.first;
    if (block == bcrCBlockRanges::kBlock) {
        // Whole blocks four at a time: the colour changes of 64 pixels are
        // the ink bits against each pixel's left neighbour.
        const int32_t whole = std::min(span.end, w / block);
        while (b < whole) {
            const int32_t count = std::min(4, whole - b), x0 = b * block;
            uint64_t ink = 0;
            for (int32_t k = 0; k < count; ++k) {
                const int32_t t = thresholds[b + k];
                ink |= static_cast<uint64_t>(
                           bcrDarkMask16(row + x0 + k * block, static_cast<uint8_t>(t)))
                       << (16 * k);
            }
            const uint64_t bits = count == 4 ? ~uint64_t{0} : (uint64_t{1} << (16 * count)) - 1;
            uint64_t changes = (ink ^ ((ink << 1) | (colour ? 1u : 0u))) & bits;
            for (; changes != 0; changes &= changes - 1) end(x0 + __builtin_ctzll(changes));
            b += count;
        }
    }
    for (; b < span.end; ++b) {
        const int32_t t = thresholds[b], x0 = b * block, x1 = std::min(w, x0 + block);
        for (int32_t x = x0; x < x1; ++x)
            if ((row[x] < t) != colour) end(x);
    }
    if (!wholeRow && span.end * block < w) return;  // the last run is cut
    if (colour && span.end * block < w) end(span.end * block);
    end(w);
}

// The blocks of row y's block row between the first and the last with
// contrast around them.
BlockSpan ContrastSpan(const bcrCLocalThreshold& threshold, int32_t y, int32_t blockColumns) {
    const int16_t* values = threshold.RowValues(y);
    BlockSpan span{0, blockColumns};
    while (span.first < span.end && values[span.first] == 0) ++span.first;
    while (span.end > span.first && values[span.end - 1] == 0) --span.end;
    return span;
}

// Rows top .. bottom and blocks first .. end-1 around a row hit that looks
// like a finder.
struct Zone {
    int32_t top, bottom;
    BlockSpan blocks;
};

// Rows every `rowStep` rows from `top` cut by the zones into spans of
// blocks, one row at a time, top to bottom.
class ZoneRows {
public:
    ZoneRows(std::vector<Zone>& zones) : zones_(zones) {
        std::sort(zones_.begin(), zones_.end(),
                  [](const Zone& a, const Zone& b) { return a.top < b.top; });
    }
    // The spans of row y, left to right, overlapping zones merged; y grows
    // from one call to the next.
    const std::vector<BlockSpan>& Spans(int32_t y) {
        while (next_ < zones_.size() && zones_[next_].top <= y) open_.push_back(zones_[next_++]);
        open_.erase(
            std::remove_if(open_.begin(), open_.end(), [y](const Zone& z) { return z.bottom < y; }),
            open_.end());
        spans_.clear();
        for (const Zone& z : open_) spans_.push_back(z.blocks);
        std::sort(spans_.begin(), spans_.end(),
                  [](const BlockSpan& a, const BlockSpan& b) { return a.first < b.first; });
        size_t kept = 0;
        for (size_t i = 0; i < spans_.size(); ++i) {
            if (kept > 0 && spans_[i].first <= spans_[kept - 1].end)
                spans_[kept - 1].end = std::max(spans_[kept - 1].end, spans_[i].end);
            else
                spans_[kept++] = spans_[i];
        }
        spans_.resize(kept);
        return spans_;
    }
    bool Empty() const { return next_ == zones_.size() && open_.empty(); }

private:
    std::vector<Zone>& zones_;
    size_t next_ = 0;
    std::vector<Zone> open_;
    std::vector<BlockSpan> spans_;
};

size_t PixelsOf(const bcrCGreyImage& image) { return size_t(image.Width()) * image.Height(); }

// The number of threshold blocks across the image.
int32_t BlockColumns(const Classifier& c) {
    const int32_t block = c.threshold.Block();
    return (c.image.Width() + block - 1) / block;
}

// Scans every `rowStep` rows of the image whole, between each row's first
// and last blocks with contrast, and hands each row hit to `test(y, runs,
// x, core)`.
template <typename Test>
int32_t ScanWholeRows(const Classifier& c, int32_t rowStep, Test test) {
    const int32_t block = c.threshold.Block();
    const int32_t blockColumns = BlockColumns(c);
    BlockSpan span;
    for (int32_t y = 0; y < c.image.Height(); y += rowStep) {
        if (y == 0 || y / block != (y - rowStep) / block)
            span = ContrastSpan(c.threshold, y, blockColumns);
        ScanRow(c, y, span, true,
                [&](const RunLengths& r, int32_t x, bool core) { test(y, r, x, core); });
        if ((y & 31) < rowStep && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    }
    return 0;
}

// Scans every `rowStep` rows of the image whole, each hit tested at once.
int32_t ScanAllRows(const Classifier& c, int32_t rowStep, std::vector<bcrQrFinderPattern>& found) {
    return ScanWholeRows(c, rowStep, [&](int32_t y, const RunLengths& r, int32_t x, bool core) {
        TestRuns(c, y, r, x, core, found);
    });
}

// A row hit at (cx, y) whose column crosses the runs of a finder too (the
// first test a finder's confirmation makes): the zone where the rows of the
// finder it may belong to lie. A finder's module across the column is at
// most twice the row's (a turned finder crossed off its centre), its centre
// within 2.2 modules of any row through its core and its outer corners
// within 5 modules of the centre.
__attribute__((noinline)) void TestCoarseRuns(const Classifier& c, int32_t y, RunLengths runs,
                                              int32_t end, bool core, std::vector<Zone>& zones) {
    int32_t cx;
    double m, columnModule, shift;
    if (!RowHit(runs, end, &cx, &m)) return;
    double column[5];
    const int32_t maxRun = static_cast<int32_t>(m * 5 + 4);
    if (!CrossRuns<0, 1>(c, cx, y, core, maxRun, column, &shift) ||
        !FinderRatio(column, &columnModule))
        return;
    const int32_t reachDown = static_cast<int32_t>(9 * m) + 4;
    const int32_t reachAcross = static_cast<int32_t>(10 * m) + 24;
    const int32_t block = c.threshold.Block();
    const int32_t blockColumns = BlockColumns(c);
    Zone z;
    z.top = y - reachDown;
    z.bottom = y + reachDown;
    z.blocks.first = std::max(0, (cx - reachAcross) / block);
    z.blocks.end = std::min(blockColumns, (cx + reachAcross) / block + 1);
    zones.push_back(z);
}

// Scans every `rowStep` rows near the zones only, each hit tested.
int32_t ScanZones(const Classifier& c, int32_t rowStep, std::vector<Zone>& zones,
                  std::vector<bcrQrFinderPattern>& found) {
    const int32_t blockColumns = BlockColumns(c);
    ZoneRows rows(zones);
    for (int32_t y = 0; y < c.image.Height() && !rows.Empty(); y += rowStep) {
        for (const BlockSpan& span : rows.Spans(y)) {
            ScanRow(c, y, span, span.first == 0 && span.end == blockColumns,
                    [&](const RunLengths& r, int32_t x, bool core) {
                        TestRuns(c, y, r, x, core, found);
                    });
        }
        if ((y & 31) < rowStep && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    }
    return 0;
}

// Finder patterns as ScanAllRows finds them every `rowStep` rows, for
// finders whose core those rows cross at least twice: every other one of
// those rows is scanned first, and only a hit whose column crosses a
// finder's runs too has the rows around it scanned and tested.
int32_t ScanCoarseRows(const Classifier& c, int32_t rowStep,
                       std::vector<bcrQrFinderPattern>& found) {
    std::vector<Zone> zones;
    // Past the budget the row hits of the rest of the page are left.
    const size_t mostZones = std::max(kLeastZones, PixelsOf(c.image) / kPixelsPerZone);
    const int32_t status =
        ScanWholeRows(c, 2 * rowStep, [&](int32_t y, const RunLengths& r, int32_t x, bool core) {
            if (zones.size() < mostZones) TestCoarseRuns(c, y, r, x, core, zones);
        });
    if (status != 0) return status;
    return ScanZones(c, rowStep, zones, found);
}

// ---- symbols --------------------------------------------------------------

double Distance(bcrPointF a, bcrPointF b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Share of the modules (u, v) = (first + k, fixed) (or transposed) for
// k = 0 .. count-1 that alternate ink, paper, ink ... starting with ink.
double TimingAgreement(const Classifier& c, const bcrQrSymbolGuess& g, int32_t first, int32_t count,
                       double fixed, bool transposed) {
    if (count <= 0) return 0;
    int32_t agree = 0;
    for (int32_t k = 0; k < count; ++k) {
        const double along = first + k + 0.5;
        const bcrPointF p = transposed ? g.Map(fixed, along) : g.Map(along, fixed);
        if (c.InkSmooth(p, g.darkModules) == (k % 2 == 0)) ++agree;
    }
    return static_cast<double>(agree) / count;
}

// Share of the separator modules around a finder whose corner module is
// (u0, v0) that are light: the row and column of modules along the finder's
// sides facing the symbol (su, sv: +1 when the symbol lies to the right of
// / below the finder).
double SeparatorAgreement(const Classifier& c, const bcrQrSymbolGuess& g, int32_t u0, int32_t v0,
                          int32_t su, int32_t sv) {
    int32_t light = 0, total = 0;
    const int32_t rowV = sv > 0 ? v0 + 7 : v0 - 1, columnU = su > 0 ? u0 + 7 : u0 - 1;
    for (int32_t k = 0; k < 8; ++k) {
        const int32_t u = su > 0 ? u0 + k : u0 + 6 - k;  // along the row, from the corner side
        const int32_t v = sv > 0 ? v0 + k : v0 + 6 - k;
        for (const bcrPointF p : {g.Map(u + 0.5, rowV + 0.5), g.Map(columnU + 0.5, v + 0.5)}) {
            ++total;
            if (!c.InkSmooth(p, g.darkModules)) ++light;
        }
    }
    return static_cast<double>(light) / total;
}

// The best dimension near the finders' estimate judged by both timing
// tracks (row and column 6); 0 when neither alternates.
int32_t FitQrDimension(const Classifier& c, bcrQrSymbolGuess& g, double estimate, double needed) {
    // The module size measured on the finders may be off by a tenth (blur,
    // pixel steps): every size within that reach is judged.
    int32_t best = 0;
    double bestScore = needed;
    for (int32_t n = 21; n <= 177; n += 4) {
        if (std::fabs(n - estimate) > 0.12 * estimate + 4) continue;
        PlaceQrGuess(g, n);
        const double score = std::min(
            {TimingAgreement(c, g, 8, n - 16, 6.5, false),
             TimingAgreement(c, g, 8, n - 16, 6.5, true), SeparatorAgreement(c, g, 0, 0, 1, 1),
             SeparatorAgreement(c, g, n - 7, 0, -1, 1), SeparatorAgreement(c, g, 0, n - 7, 1, -1)});
        // Nearer the estimate wins a tie.
        if (score > bestScore ||
            (score == bestScore && best && std::fabs(n - estimate) < std::fabs(best - estimate))) {
            bestScore = score;
            best = n;
        }
    }
    if (best) PlaceQrGuess(g, best);
    return best;
}

struct Triple {
    double cost;
    int32_t corner, right, below;
};

// A list of the `most` cheapest triples offered: a max-heap on cost once full.
class CheapestTriples {
public:
    explicit CheapestTriples(size_t most) : most_(most) {}
    void Offer(const Triple& t) {
        if (list_.size() < most_) {
            list_.push_back(t);
            if (list_.size() == most_) std::make_heap(list_.begin(), list_.end(), Costlier);
            return;
        }
        if (!Costlier(t, list_.front())) return;
        std::pop_heap(list_.begin(), list_.end(), Costlier);
        list_.back() = t;
        std::push_heap(list_.begin(), list_.end(), Costlier);
    }
    // Cheapest first.
    std::vector<Triple> Sorted() {
        std::sort(list_.begin(), list_.end(), Costlier);
        return std::move(list_);
    }

private:
    static bool Costlier(const Triple& a, const Triple& b) { return a.cost < b.cost; }
    size_t most_;
    std::vector<Triple> list_;
};

// Finder triples at the corners of a right angle, cheapest first: for each
// corner finder, pairs of free finders of its polarity and module size at a
// distance a QR symbol allows. At most `most` of them, the cheapest.
std::vector<Triple> RightAngles(const std::vector<bcrQrFinderPattern>& p,
                                const std::vector<bool>& used, size_t most) {
    CheapestTriples list(most);
    std::vector<int32_t> near;
    const int32_t count = static_cast<int32_t>(p.size());
    for (int32_t b = 0; b < count; ++b) {
        if (used[b]) continue;
        near.clear();
        for (int32_t i = 0; i < count; ++i) {
            if (i == b || used[i] || p[i].darkCore != p[b].darkCore) continue;
            const double ratio = p[i].module / p[b].module;
            if (ratio > 1.5 || ratio < 1 / 1.5) continue;
            const double d = Distance(p[i].centre, p[b].centre) / p[b].module;
            if (d >= 11 && d <= 195) near.push_back(i);
        }
        for (size_t ii = 0; ii < near.size(); ++ii) {
            for (size_t jj = ii + 1; jj < near.size(); ++jj) {
                const int32_t i = near[ii], j = near[jj];
                const double lo = std::min({p[b].module, p[i].module, p[j].module});
                const double hi = std::max({p[b].module, p[i].module, p[j].module});
                if (hi > 1.5 * lo) continue;
                const double ax = p[i].centre.x - p[b].centre.x, ay = p[i].centre.y - p[b].centre.y;
                const double cx = p[j].centre.x - p[b].centre.x, cy = p[j].centre.y - p[b].centre.y;
                const double la = std::hypot(ax, ay), lc = std::hypot(cx, cy);
                const double ratio = std::max(la, lc) / std::min(la, lc);
                const double cosine = std::fabs(ax * cx + ay * cy) / (la * lc);
                const double modules =
                    0.5 * (la + lc) / ((p[b].module + p[i].module + p[j].module) / 3);
                if (ratio > 1.3 || cosine > 0.25 || modules < 12 || modules > 190) continue;
                // Top-right is the one from which the turn to bottom-left runs
                // clockwise on the page (y downwards).
                const bool iRight = ax * cy - ay * cx > 0;
                list.Offer(
                    {(ratio - 1) + cosine + (hi / lo - 1), b, iRight ? i : j, iRight ? j : i});
            }
        }
    }
    return list.Sorted();
}

// Whether p lies inside the symbol of a guess.
bool InsideGuess(const bcrQrSymbolGuess& g, bcrPointF p) {
    const double det = g.across.x * g.down.y - g.across.y * g.down.x;
    if (det == 0) return false;
    const double dx = p.x - g.origin.x, dy = p.y - g.origin.y;
    const double u = (dx * g.down.y - dy * g.down.x) / det,
                 v = (g.across.x * dy - g.across.y * dx) / det;
    return u > -1 && v > -1 && u < g.dimension + 1 && v < g.dimension + 1;
}

// Accepts triples, cheapest first; the finders inside an accepted symbol
// (chance patterns of its data) are set aside.
int32_t GroupQr(const Classifier& c, const std::vector<bcrQrFinderPattern>& p, double needed,
                std::vector<bool>& used, std::vector<bcrQrSymbolGuess>& out) {
    int32_t tried = 0;
    const size_t mostTriples = std::max(kLeastTriples, PixelsOf(c.image) / kPixelsPerTriple);
    for (const Triple& t : RightAngles(p, used, mostTriples)) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        if (used[t.corner] || used[t.right] || used[t.below]) continue;
        // The cheapest triples are the symbols; a page of chance patterns
        // stops here.
        if (++tried > kMaxTriplesTried) break;
        bcrQrSymbolGuess g;
        g.darkModules = p[t.corner].darkCore;
        g.module = (p[t.corner].module + p[t.right].module + p[t.below].module) / 3;
        g.finder[0] = p[t.corner].centre;
        g.finder[1] = p[t.right].centre;
        g.finder[2] = p[t.below].centre;
        const double spacing =
            0.5 * (Distance(g.finder[0], g.finder[1]) + Distance(g.finder[0], g.finder[2]));
        if (!FitQrDimension(c, g, spacing / g.module + 7, needed)) continue;
        used[t.corner] = used[t.right] = used[t.below] = true;
        for (size_t i = 0; i < p.size(); ++i)
            if (!used[i] && InsideGuess(g, p[i].centre)) used[i] = true;
        out.push_back(g);
    }
    return 0;
}

// The distance from the centre to the outside of the finder's outer ring
// along angle `a`; 0 when the rings are not crossed in order.
double RingRadius(const Classifier& c, const bcrQrFinderPattern& p, double a) {
    const double dx = std::cos(a), dy = std::sin(a);
    const double limit = 6 * p.module + 2;
    int32_t part = 0;  // core, inner ring, outer ring
    for (double r = 0.25; r < limit; r += 0.25) {
        const bool ink = c.InkSmooth({p.centre.x + r * dx, p.centre.y + r * dy}, p.darkCore);
        const bool want = part != 1;
        if (ink == want) continue;
        if (++part == 3) return r;
    }
    return 0;
}

// A line fitted through the ring's edge points on the rays within 35
// degrees of one side's normal: its turn against that normal, its distance
// from the centre, and the mean edge point's reach along the normal.
struct SideFit {
    double turn = 0, distance = 0, reach = 0;
};

bool FitSide(const double* radius, int32_t rays, double normal, SideFit* fit) {
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int32_t n = 0;
    for (int32_t k = 0; k < rays; ++k) {
        const double a = 2 * kPi * k / rays;
        if (std::fabs(std::remainder(a - normal, 2 * kPi)) > 0.6) continue;
        const double x = radius[k] * std::cos(a), y = radius[k] * std::sin(a);
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
        ++n;
    }
    if (n < 3) return false;
    const double mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    // The side runs along the principal axis; its normal is a quarter turn on.
    const double across = 0.5 * std::atan2(2 * cxy, cxx - cyy) + kPi / 2;
    fit->turn = std::remainder(across - normal, kPi / 2);
    fit->distance = std::fabs(mx * std::cos(across) + my * std::sin(across));
    fit->reach = mx * std::cos(normal) + my * std::sin(normal);
    return true;
}

// The turn (0 .. pi/2) of the finder's sides and its module size: the
// corners of its outer ring stand out where the ring is farthest from the
// centre, then a line fitted through the ring's edge along each side gives
// the turn. False when the rings do not close.
bool FinderTurn(const Classifier& c, const bcrQrFinderPattern& p, double* turn, double* module,
                bcrPointF* centre) {
    constexpr int32_t kRays = 96, kQuarter = kRays / 4;
    double radius[kRays];
    for (int32_t k = 0; k < kRays; ++k) {
        radius[k] = RingRadius(c, p, 2 * kPi * k / kRays);
        if (radius[k] == 0) return false;
    }
    int32_t corner = 0;
    double farthest = 0;
    for (int32_t k = 0; k < kQuarter; ++k) {
        const double sum =
            radius[k] + radius[k + kQuarter] + radius[k + 2 * kQuarter] + radius[k + 3 * kQuarter];
        if (sum > farthest) {
            farthest = sum;
            corner = k;
        }
    }
    const double coarse = 2 * kPi * corner / kRays - kPi / 4;
    double shift = 0, distance = 0, ox = 0, oy = 0;
    for (int32_t side = 0; side < 4; ++side) {
        const double normal = coarse + side * kPi / 2;
        SideFit fit;
        if (!FitSide(radius, kRays, normal, &fit)) return false;
        shift += fit.turn;
        distance += fit.distance;
        // Opposite sides at unequal distances tell how far off the centre is.
        ox += 0.5 * fit.reach * std::cos(normal);
        oy += 0.5 * fit.reach * std::sin(normal);
    }
    *turn = std::fmod(coarse + shift / 4 + 2 * kPi, kPi / 2);
    *module = distance / 4 / 3.5;
    *centre = {p.centre.x + ox, p.centre.y + oy};
    return true;
}

// How far both timing tracks of a Micro QR guess alternate: the module of
// each track where the quiet zone first breaks the alternation.
void TrackEnds(const Classifier& c, const bcrQrSymbolGuess& g, int32_t ends[2]) {
    // Each module against the mean of its two neighbours, so that blur,
    // which pulls single modules towards the threshold, does not matter.
    constexpr int32_t kLast = 20;
    constexpr double kStep = 8;  // grey levels
    for (int32_t t = 0; t < 2; ++t) {
        double ink[kLast + 2];
        int32_t known = 7;
        for (; known <= kLast + 1; ++known) {
            const bcrPointF q = t == 0 ? g.Map(known + 0.5, 0.5) : g.Map(0.5, known + 0.5);
            double grey;
            if (!c.Grey(q, &grey)) break;
            ink[known] = g.darkModules ? -grey : grey;
        }
        int32_t k = 8;
        for (; k + 1 < known; ++k) {
            const double contrast = ink[k] - 0.5 * (ink[k - 1] + ink[k + 1]);
            if (k % 2 == 0 ? contrast <= kStep : contrast >= -kStep) break;
        }
        ends[t] = k - 1;
    }
}

// Places a Micro QR guess about its finder centre at turn `a`.
void PlaceMicro(bcrQrSymbolGuess& g, double a, double module) {
    g.module = module;
    g.across = {module * std::cos(a), module * std::sin(a)};
    g.down = {-g.across.y, g.across.x};
    g.origin = {g.finder[0].x - 3.5 * (g.across.x + g.down.x),
                g.finder[0].y - 3.5 * (g.across.y + g.down.y)};
}

// A Micro QR guess around one finder: the side whose two timing tracks run
// out to the same odd size 11 .. 17, trying small changes of the turn and
// module size measured on the finder.
bool GuessMicro(const Classifier& c, const bcrQrFinderPattern& p, bcrQrSymbolGuess* out) {
    double turn, module;
    bcrPointF centre;
    if (!FinderTurn(c, p, &turn, &module, &centre)) return false;
    int32_t bestVotes = 0;
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
        bcrQrSymbolGuess g, first;
        g.micro = true;
        g.darkModules = p.darkCore;
        g.finder[0] = centre;
        int32_t votes[18] = {0};
        int32_t firstDistance = 1000;
        for (int32_t da = -3; da <= 3; ++da) {
            for (int32_t ds = -4; ds <= 4; ++ds) {
                PlaceMicro(g, turn + quarter * kPi / 2 + da * kPi / 180, module * (1 + 0.025 * ds));
                int32_t ends[2];
                TrackEnds(c, g, ends);
                if (ends[0] != ends[1] || ends[0] < 11 || ends[0] > 17 || ends[0] % 2 == 0)
                    continue;
                if (SeparatorAgreement(c, g, 0, 0, 1, 1) < 0.8) continue;
                g.dimension = ends[0];
                ++votes[g.dimension];
                const int32_t distance = std::abs(da) + std::abs(ds);
                if (distance < firstDistance) {
                    firstDistance = distance;
                    first = g;
                }
            }
        }
        if (firstDistance == 1000 || votes[first.dimension] <= bestVotes) continue;
        bestVotes = votes[first.dimension];
        *out = first;
    }
    return bestVotes > 0;
}

// A record of a guess: its outer corners in level-0 pixels, the cyclic order
// started at the corner whose side runs most nearly to the right.
bcrDetectedInfo Record(const bcrQrSymbolGuess& g, int32_t level) {
    const double n = g.dimension;
    const bcrPointF corner[4] = {g.Map(0, 0), g.Map(n, 0), g.Map(n, n), g.Map(0, n)};
    int32_t first = 0;
    double bestX = -1e300;
    for (int32_t k = 0; k < 4; ++k) {
        const bcrPointF a = corner[k], b = corner[(k + 1) % 4];
        const double dx = (b.x - a.x) / std::max(1e-9, Distance(a, b));
        if (dx > bestX) {
            bestX = dx;
            first = k;
        }
    }
    bcrDetectedInfo r{};
    const double scale = std::ldexp(1.0, level);
    for (int32_t k = 0; k < 4; ++k) {
        const bcrPointF p = corner[(first + k) % 4];
        r.corner[k] = {static_cast<int32_t>(std::lround(p.x * scale)),
                       static_cast<int32_t>(std::lround(p.y * scale))};
    }
    r.kind = 'M';
    r.level = level;
    return r;
}

}  // namespace

void PlaceQrGuess(bcrQrSymbolGuess& g, int32_t n) {
    const double span = n - 7;
    g.dimension = n;
    g.across = {(g.finder[1].x - g.finder[0].x) / span, (g.finder[1].y - g.finder[0].y) / span};
    g.down = {(g.finder[2].x - g.finder[0].x) / span, (g.finder[2].y - g.finder[0].y) / span};
    g.origin = {g.finder[0].x - 3.5 * (g.across.x + g.down.x),
                g.finder[0].y - 3.5 * (g.across.y + g.down.y)};
}

int32_t bcrCLocalThreshold::Build(const bcrCGreyImage& image, int32_t block) {
    const int32_t w = image.Width(), h = image.Height();
    const int32_t columns = (w + block - 1) / block, rows = (h + block - 1) / block;
    std::vector<uint8_t> lo(static_cast<size_t>(columns) * rows, 255), hi(lo.size(), 0);
    for (int32_t y = 0; y < h; y += 2) {
        const uint8_t* row = image.Row(y);
        uint8_t* blockLo = &lo[static_cast<size_t>(y / block) * columns];
        uint8_t* blockHi = &hi[static_cast<size_t>(y / block) * columns];
        for (int32_t x0 = 0, b = 0; x0 < w; x0 += block, ++b) {
            uint8_t darkest = blockLo[b], lightest = blockHi[b];
            const int32_t x1 = std::min(w, x0 + block);
            for (int32_t x = x0; x < x1; ++x) {
                darkest = std::min(darkest, row[x]);
                lightest = std::max(lightest, row[x]);
            }
            blockLo[b] = darkest;
            blockHi[b] = lightest;
        }
        if ((y & 63) == 0 && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    }
    FromRanges(block, columns, rows, lo.data(), hi.data());
    return 0;
}

int32_t bcrCLocalThreshold::Build(const bcrCBlockRanges& ranges) {
    FromRanges(bcrCBlockRanges::kBlock, ranges.Columns(), ranges.Rows(), ranges.Low().data(),
               ranges.High().data());
    return 0;
}

namespace {

// Each value of a row against its two neighbours by `pick` (the row's ends
// against their one neighbour).
template <typename Pick>
void AcrossRow(const uint8_t* in, int32_t columns, uint8_t* out, Pick pick) {
    if (columns == 1) {
        out[0] = in[0];
        return;
    }
    out[0] = pick(in[0], in[1]);
    for (int32_t k = 1; k + 1 < columns; ++k) out[k] = pick(pick(in[k - 1], in[k]), in[k + 1]);
    out[columns - 1] = pick(in[columns - 2], in[columns - 1]);
}

}  // namespace

// The 3 x 3 block neighbourhood's darkest and lightest grey, across the
// columns first, then down the rows.
void bcrCLocalThreshold::FromRanges(int32_t block, int32_t columns, int32_t rows, const uint8_t* lo,
                                    const uint8_t* hi) {
    block_ = block;
    shift_ = -1;
    for (int32_t k = 0; k < 31 && shift_ < 0; ++k)
        if ((int32_t{1} << k) == block) shift_ = k;
    columns_ = columns;
    const size_t count = static_cast<size_t>(columns) * rows;
    std::vector<uint8_t> acrossLo(count), acrossHi(count);
    for (int32_t r = 0; r < rows; ++r) {
        const size_t at = static_cast<size_t>(r) * columns;
        AcrossRow(lo + at, columns, &acrossLo[at],
                  [](uint8_t a, uint8_t b) { return std::min(a, b); });
        AcrossRow(hi + at, columns, &acrossHi[at],
                  [](uint8_t a, uint8_t b) { return std::max(a, b); });
    }
    values_.assign(count, 0);
    for (int32_t r = 0; r < rows; ++r) {
        const size_t at = static_cast<size_t>(r) * columns;
        const size_t up = r > 0 ? at - columns : at, down = r + 1 < rows ? at + columns : at;
        int16_t* out = &values_[at];
        for (int32_t k = 0; k < columns; ++k) {
            const int32_t darkest =
                std::min(std::min(acrossLo[up + k], acrossLo[at + k]), acrossLo[down + k]);
            const int32_t lightest =
                std::max(std::max(acrossHi[up + k], acrossHi[at + k]), acrossHi[down + k]);
            out[k] = static_cast<int16_t>(
                lightest - darkest >= kMinContrast ? (darkest + lightest + 1) / 2 : 0);
        }
    }
}

namespace {

// Most often seen first, inserted before what `out` held.
void KeepPatterns(std::vector<bcrQrFinderPattern>& found, std::vector<bcrQrFinderPattern>& out,
                  size_t first) {
    std::stable_sort(
        found.begin(), found.end(),
        [](const bcrQrFinderPattern& a, const bcrQrFinderPattern& b) { return a.hits > b.hits; });
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(first), found.begin(), found.end());
}

}  // namespace

int32_t FindQrFinderPatterns(const bcrCGreyImage& image, const bcrCLocalThreshold& threshold,
                             int32_t rowStep, std::vector<bcrQrFinderPattern>& out) {
    if (image.IsEmpty() || image.Width() < 8 || image.Height() < 8) return 0;
    const Classifier c{image, threshold};
    const size_t first = out.size();
    std::vector<bcrQrFinderPattern> found;
    const int32_t status = ScanAllRows(c, std::max(1, rowStep), found);
    if (status != 0) return status;
    KeepPatterns(found, out, first);
    return 0;
}

int32_t FindQrFinderPatternsSparse(const bcrCGreyImage& image, const bcrCLocalThreshold& threshold,
                                   std::vector<bcrQrFinderPattern>& out) {
    if (image.IsEmpty() || image.Width() < 8 || image.Height() < 8) return 0;
    const Classifier c{image, threshold};
    const size_t first = out.size();
    std::vector<bcrQrFinderPattern> found;
    const int32_t status = ScanCoarseRows(c, 2, found);
    if (status != 0) return status;
    KeepPatterns(found, out, first);
    return 0;
}

int32_t GuessQrSymbols(const bcrCGreyImage& image, const bcrCLocalThreshold& threshold,
                       const std::vector<bcrQrFinderPattern>& patterns, double needed,
                       std::vector<bcrQrSymbolGuess>& out) {
    const Classifier c{image, threshold};
    std::vector<bool> used(patterns.size(), false);
    const int32_t status = GroupQr(c, patterns, needed, used, out);
    if (status != 0) return status;
    for (size_t i = 0; i < patterns.size() && i < kMaxPatterns; ++i) {
        // A finder seen on one row only is too often a chance pattern.
        if (used[i] || patterns[i].hits < 2) continue;
        // Nor is one inside a symbol already seen, or one whose symbol would
        // hold a finder already taken.
        bool inside = false;
        for (const bcrQrSymbolGuess& seen : out)
            inside = inside || InsideGuess(seen, patterns[i].centre);
        bcrQrSymbolGuess g;
        if (inside || !GuessMicro(c, patterns[i], &g)) continue;
        for (const bcrQrSymbolGuess& seen : out) inside = inside || InsideGuess(g, seen.finder[0]);
        if (!inside) out.push_back(g);
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    }
    return 0;
}

int32_t FindQrSymbols(const bcrCGreyImage& image, int32_t rowStep, double needed,
                      bcrCLocalThreshold& threshold, std::vector<bcrQrSymbolGuess>& out) {
    int32_t status = threshold.Build(image, 16);
    if (status != 0) return status;
    std::vector<bcrQrFinderPattern> patterns;
    status = FindQrFinderPatterns(image, threshold, rowStep, patterns);
    if (status != 0) return status;
    return GuessQrSymbols(image, threshold, patterns, needed, out);
}

int32_t FindQrCandidates(const bcrCGreyImage& image, const bcrCBlockRanges& blocks, int32_t level,
                         std::vector<bcrDetectedInfo>& out) {
    if (!blocks.Fits(image)) return BCR_ERR_INVALID_ARG;
    try {
        bcrCLocalThreshold threshold;
        int32_t status = threshold.Build(blocks);
        if (status != 0) return status;
        std::vector<bcrQrFinderPattern> patterns;
        status = FindQrFinderPatternsSparse(image, threshold, patterns);
        if (status != 0) return status;
        std::vector<bcrQrSymbolGuess> symbols;
        status = GuessQrSymbols(image, threshold, patterns, kPageAgreement, symbols);
        if (status != 0) return status;
        for (const bcrQrSymbolGuess& g : symbols) out.push_back(Record(g, level));
        return 0;
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t FindQrCandidates(const bcrCGreyImage& image, int32_t level,
                         std::vector<bcrDetectedInfo>& out) {
    bcrCBlockRanges blocks;
    const int32_t status = blocks.Build(image);
    if (status != 0) return status;
    return FindQrCandidates(image, blocks, level, out);
}
