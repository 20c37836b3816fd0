/*
 * Decodes a one-dimensional barcode from a grey image band by turning it into an edge list and
 * handing that list to the registered symbology decoders. Three routes build the edges.
 * DecodeBandProfile thresholds the band's column means, DecodeGradientProfile takes the means'
 * gradient (refined by ink first), and DecodeScanLines extracts edges from several rows and fuses
 * them into one consensus list through RowFusion. Every route ends in DecodeEdges, which trims
 * edges at either end, calls TryDecoders and falls back to reading an EAN symbol beside an add-on.
 * Each route first resets the extent to the whole image, and a success overwrites it with the
 * decoded columns. CropToSymbol and VerticalVariationRatio measure a band before decoding: the
 * first cuts it to the bars, the second rejects bands whose grey varies too much from row to row.
 */
#include "decoder/linear/LinearEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/Filters1D.h"
#include "decoder/linear/Decoder2of5.h"
#include "decoder/linear/DecoderCodabar.h"
#include "decoder/linear/DecoderCode128.h"
#include "decoder/linear/DecoderCode39.h"
#include "decoder/linear/DecoderEAN.h"

namespace {

// Allocates with nothrow, so a failed allocation leaves a null decoder instead of throwing; the
// constructor and TryDecoders both test for null.
template <class T>
std::unique_ptr<bcrCDecoderBase1D> Make() {
    return std::unique_ptr<bcrCDecoderBase1D>(new (std::nothrow) T());
}

// Mean grey value of every column over rows first..last.
void ColumnMeans(const uint8_t* pixels, int32_t width, int32_t stride, int32_t first, int32_t last,
                 std::vector<int32_t>& out) {
    out.assign(size_t(width), 0);
    for (int32_t y = first; y <= last; ++y) {
        const uint8_t* row = pixels + intptr_t(y) * stride;
        for (int32_t x = 0; x < width; ++x) out[size_t(x)] += row[x];
    }
    // Integer division truncates, so a column of rows 200, 201 and 201 averages to 200; first must
    // not exceed last.
    const int32_t rows = last - first + 1;
    for (auto& v : out) v /= rows;
}

// The fusion of an odd number of rows' edge lists into one, edge by edge: a
// majority of rows must propose an edge of the wanted polarity at about the
// same step from their previous edge. Per row it keeps the next edge not yet
// used (cursor), where the row's previous edge is taken to lie (running) and
// whether the row agreed with the majority on the previous edge.
struct RowFusion {
    // One fused edge, stored as a step from the consensus edge before it; CombineScanLines turns
    // the steps back into positions.
    struct Edge {
        int32_t step;      // from the previous consensus edge, 1/256 pixel
        int32_t votes;     // rows agreeing
        int32_t strength;  // mean strength over the proposing rows
    };

    // The rows are expected to be odd in number, so half + 1 is a strict majority. The cursor
    // starts at 1 and running at each row's first position because AgreeOnFirstEdge settles edge 0
    // separately; agreed starts clear and is filled by that call.
    explicit RowFusion(std::vector<const ScanLineEdges*> fused)
        : rows(std::move(fused)),
          n(static_cast<int32_t>(rows.size())),
          half(n >> 1),
          cursor(size_t(n), 1),
          running(size_t(n)),
          step(size_t(n)),
          sorted(size_t(n)),
          proposes(size_t(n)),
          agreesNow(size_t(n)),
          agreed(size_t(n), 0) {
        for (int32_t i = 0; i < n; ++i)
            running[size_t(i)] = rows[size_t(i)]->edgeCount > 0 ? rows[size_t(i)]->positions[0] : 0;
    }

    // The rows starting light to dark whose first positions agree (within
    // 25% of at least half the others): their count, and the sum of their
    // first positions; 0 when fewer than half the rows start so.
    int32_t AgreeOnFirstEdge(int64_t* firstSum) {
        // Only rows whose first edge starts a bar can take part, because the consensus list always
        // opens light to dark.
        std::vector<int32_t> qualifying;
        for (int32_t i = 0; i < n; ++i)
            if (rows[size_t(i)]->edgeCount > 0 &&
                rows[size_t(i)]->polarities[0] == BCR_EDGE_LIGHT_TO_DARK)
                qualifying.push_back(i);
        const int32_t nq = static_cast<int32_t>(qualifying.size());
        // With 5 rows, half is 2, so at least 2 rows must start light to dark.
        if (nq < half) return 0;
        int32_t agreeing = 0;
        for (int32_t a : qualifying) {
            const int64_t p = rows[size_t(a)]->positions[0];
            int32_t c = 0;
            for (int32_t b : qualifying) {
                if (b == a) continue;
                const int64_t q = rows[size_t(b)]->positions[0];
                // The bounds are computed in 64-bit integers and truncated. For q = 10000 (about
                // pixel 39), p is accepted from 7500 to 12500.
                if (q * 75 / 100 <= p && p <= q * 125 / 100) ++c;
            }
            // A row counts when it matches at least half of the other qualifying rows (rounded
            // down), so with 3 qualifying rows, matching 1 other is enough.
            if (c >= nq / 2) {
                agreed[size_t(a)] = 1;
                ++agreeing;
                *firstSum += p;
            }
        }
        return agreeing;
    }

    // The next consensus edge of polarity `wanted`; false when no majority
    // proposes or agrees on one, or no row agreed on both this edge and the
    // one before.
    bool NextEdge(uint8_t wanted, Edge* edge) {
        // More than half of the rows must have their next unused edge of this polarity. Otherwise
        // the fusion stops here.
        if (Propose(wanted) <= half) return false;
        const double centre = TightestMajorityMean();
        int32_t agreeNow = 0, twice = 0;
        int64_t stepSum = 0, strengthSum = 0;
        for (int32_t i = 0; i < n; ++i) {
            const size_t u = size_t(i);
            // A proposing row agrees when its step lies less than 257 units (about one pixel) from
            // the tightest majority's mean.
            agreesNow[u] = proposes[u] && std::fabs(step[u] - centre) < 257;
            if (proposes[u]) strengthSum += rows[u]->strengths[size_t(cursor[u])];
            if (agreesNow[u]) {
                ++agreeNow;
                // Only rows that also agreed on the previous edge enter the step mean, because a
                // row that disagreed had its running position moved by the consensus step rather
                // than by an edge of its own.
                if (agreed[u]) {
                    ++twice;
                    stepSum += step[u];
                }
            }
        }
        if (agreeNow <= half || twice == 0) return false;
        edge->step = static_cast<int32_t>(stepSum / twice);
        edge->votes = agreeNow;
        edge->strength = static_cast<int32_t>(strengthSum / agreeNow);
        // Advance must run before the swap, because it reads agreesNow to decide how far each row
        // moves.
        Advance(wanted, edge->step);
        // This edge's agreement becomes the "agreed before" flags of the next call; the old flags
        // are overwritten by the next NextEdge.
        agreed.swap(agreesNow);
        return true;
    }

    // CombineScanLines stops fusing once no majority of rows has an unused edge left.
    int32_t RowsWithEdgesLeft() const {
        int32_t remaining = 0;
        for (int32_t i = 0; i < n; ++i)
            if (cursor[size_t(i)] < rows[size_t(i)]->edgeCount) ++remaining;
        return remaining;
    }

    const std::vector<const ScanLineEdges*> rows;
    const int32_t n, half;

private:
    // Marks the rows whose next edge has the wanted polarity and notes its
    // step; the number of such rows.
    int32_t Propose(uint8_t wanted) {
        // The step is measured from where the row's previous edge is taken to lie, not from the
        // consensus position, so each row's own offset cancels out.
        int32_t proposers = 0;
        for (int32_t i = 0; i < n; ++i) {
            const size_t u = size_t(i);
            const ScanLineEdges& r = *rows[u];
            const int32_t c = cursor[u];
            proposes[u] = c < r.edgeCount && r.polarities[size_t(c)] == wanted;
            step[u] = proposes[u] ? r.positions[size_t(c)] - running[u] : 0;
            sorted[u] = step[u];
            if (proposes[u]) ++proposers;
        }
        return proposers;
    }

    // The mean of the half + 1 sorted steps that lie closest together.
    double TightestMajorityMean() {
        // Sorts a copy so that step keeps its row order for the agreement test in NextEdge.
        std::sort(sorted.begin(), sorted.end());
        int32_t bestStart = 0;
        int64_t bestSpread = -1;
        // Slides a window of half + 1 consecutive sorted steps. With n = 5 and steps {300, 310,
        // 320, 900, 1000}, the spreads are 20, 590 and 680, so the mean is (300 + 310 + 320) / 3 =
        // 310.
        for (int32_t s = 0; s + half < n; ++s) {
            const int64_t spread = int64_t(sorted[size_t(s + half)]) - sorted[size_t(s)];
            if (bestSpread < 0 || spread < bestSpread) {
                bestSpread = spread;
                bestStart = s;
            }
        }
        int64_t sum = 0;
        for (int32_t s = bestStart; s <= bestStart + half; ++s) sum += sorted[size_t(s)];
        return double(sum) / (half + 1);
    }

    // Moves every row past the edge just agreed: an agreeing row by its own
    // step, the others by the consensus step, skipping edges left behind
    // and one of the wanted polarity just ahead.
    void Advance(uint8_t wanted, int32_t consensusStep) {
        // A non-agreeing row moves by the consensus step, drops edges more than 255 units behind
        // that point, and also consumes an edge of the wanted polarity up to 768 units (3 pixels)
        // ahead as its own copy of this edge.
        for (int32_t i = 0; i < n; ++i) {
            const size_t u = size_t(i);
            const ScanLineEdges& r = *rows[u];
            int32_t& c = cursor[u];
            if (agreesNow[u]) {
                running[u] += step[u];
                ++c;
                continue;
            }
            running[u] += consensusStep;
            while (c < r.edgeCount && r.positions[size_t(c)] < running[u] - 255) ++c;
            if (c < r.edgeCount && r.positions[size_t(c)] < running[u] + 768 &&
                r.polarities[size_t(c)] == wanted)
                ++c;
        }
    }

    // Indexed by row. sorted is scratch space for TightestMajorityMean; proposes and agreesNow are
    // rebuilt for each edge.
    std::vector<int32_t> cursor, running, step, sorted;
    std::vector<uint8_t> proposes, agreesNow, agreed;
};

// The runs of a profile against a grey threshold in eighths of a pixel (bars
// positive, spaces negative, each crossing placed between its two samples)
// and the position where each run begins. Returns the number of crossings.
int32_t ThresholdRuns(const std::vector<int32_t>& profile, int32_t threshold,
                      std::vector<int32_t>& runs, std::vector<int32_t>& starts) {
    // The profile must not be empty, since v[0] is read first. The run count is always the
    // returned crossings plus one.
    const std::vector<int32_t>& v = profile;
    const int32_t width = static_cast<int32_t>(v.size());
    runs.reserve(64);
    starts.reserve(64);
    bool dark = v[0] < threshold;
    int32_t run = 0, runStart = 0, crossings = 0;
    for (int32_t i = 1; i < width; ++i) {
        const bool d = v[size_t(i)] < threshold;
        if (d == dark) {
            // Sample i lies at 8 * i eighths, so each sample on the same side as its predecessor
            // adds one whole pixel to the run.
            run += 8;
            continue;
        }
        // The crossing's fraction is computed in sixteenths, then halved to eighths. For the
        // samples 200 then 100 at threshold 150: (150 - 200) * 16 / -100 = 8, halved to 4, which
        // is half a pixel. A flat step defaults to 4, and the clamp keeps 0..8.
        const int32_t den = v[size_t(i)] - v[size_t(i - 1)];
        int32_t f = den != 0 ? ((threshold - v[size_t(i - 1)]) * 16 / den) >> 1 : 4;
        f = std::min(std::max(f, 0), 8);
        run += f;
        runs.push_back(dark ? run : -run);
        starts.push_back(runStart);
        runStart += run;
        run = 8 - f;
        dark = d;
        ++crossings;
    }
    // The last run, which no crossing closes, is still added, so runs always has at least one
    // entry.
    runs.push_back(dark ? run : -run);
    starts.push_back(runStart);
    return crossings;
}

// The symbol's first and last bar among the runs: past a quiet zone (a space
// wider than maxSpace among the first 8 spaces) the first bar that starts 8
// plausible elements.
struct RunWindow {
    // References the caller's runs, so a window must not outlive them.
    const std::vector<int32_t>& runs;
    double maxBar, maxSpace, minWidth;  // eighths of a pixel

    // Eight elements from firstBar in direction dir: 4 bars, 4 spaces, each
    // wider than minWidth and narrower than maxBar or maxSpace.
    bool Plausible(int32_t firstBar, int32_t dir) const {
        const int32_t count = static_cast<int32_t>(runs.size());
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t idx = firstBar + dir * k;
            if (idx < 0 || idx >= count) return false;
            const double len = std::abs(runs[size_t(idx)]);
            const bool bar = runs[size_t(idx)] > 0;
            // Runs must alternate from a bar at k = 0 in the direction walked. A bar sitting where
            // a space is expected means the index is not a bar start.
            if (bar != (k % 2 == 0)) return false;
            if (len <= minWidth || len >= (bar ? maxBar : maxSpace)) return false;
        }
        return true;
    }

    // The first bar; runs.size() when none.
    int32_t FirstBar() const {
        const int32_t count = static_cast<int32_t>(runs.size());
        // runs is never empty, so runs[0] can be read. If the first run is a space, the first bar
        // is at index 1.
        int32_t s = runs[0] > 0 ? 0 : 1;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t sp = s + 1 + 2 * k;
            if (sp + 1 >= count) break;
            // The first space wider than maxSpace among the first 8 is taken as the quiet zone,
            // and the search restarts at the bar after it. Without one, the search starts at the
            // first bar.
            if (-runs[size_t(sp)] > maxSpace) {
                s = sp + 1;
                break;
            }
        }
        while (s < count && !Plausible(s, 1)) s += 2;
        return s;
    }

    // The last bar, the same from the right; -1 when none.
    int32_t LastBar() const {
        const int32_t count = static_cast<int32_t>(runs.size());
        // When the only run is a space, e becomes -1, which the caller treats as no bar.
        int32_t e = runs[size_t(count - 1)] > 0 ? count - 1 : count - 2;
        if (e < 0) return -1;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t sp = e - 1 - 2 * k;
            if (sp - 1 < 0) break;
            if (-runs[size_t(sp)] > maxSpace) {
                e = sp - 1;
                break;
            }
        }
        while (e >= 0 && !Plausible(e, -1)) e -= 2;
        return e;
    }
};

}  // namespace

// Heights up to 16 use every row. Up to 64 rows, the band is 4 rows either side of the middle;
// above that, height / 16 either side. For a height of 200, k = 12, giving rows 88..112; for 40,
// rows 16..24.
void LinearCentralBand(int32_t height, int32_t* first, int32_t* last) {
    if (height <= 16) {
        *first = 0;
        *last = height - 1;
        return;
    }
    // For heights 17..64, 4 rows either side always fit inside the image; the clamps below matter
    // only when the height is odd or k is large.
    const int32_t k = height <= 64 ? 4 : height >> 4;
    *first = std::max(height / 2 - k, 0);
    *last = std::min(height / 2 + k, height - 1);
}

// The decoders' order in the array is the order TryDecoders tries them, so the first to decode
// wins.
bcrCLinearEngine::bcrCLinearEngine() {
    decoders[0] = Make<bcrCDecoderCode39>();
    decoders[1] = Make<bcrCDecoderCode128>();
    decoders[2] = Make<bcrCDecoderEan8>();
    decoders[3] = Make<bcrCDecoderEan13>();
    decoders[4] = Make<bcrCDecoder2of5>();
    decoders[5] = Make<bcrCDecoderInterleaved2of5>();
    decoders[6] = Make<bcrCDecoderCodabar>();
    // Only the two EAN decoders and the edge extractor are required. Any other decoder that failed
    // to allocate stays null and is skipped in TryDecoders.
    if (!decoders[2] || !decoders[3] || !edgeExtractor.valid) return;
    valid = 1;
}

bcrCLinearEngine::~bcrCLinearEngine() = default;

// Replaces the previous list and keeps at most 256 codes. A count of 0 or less leaves the list
// empty, so Allowed rejects every symbology and nothing decodes.
int32_t bcrCLinearEngine::SetAllowedCodes(const int32_t* codes, int32_t count) {
    allowedCount = 0;
    for (int32_t i = 0; i < count && i < 256; ++i) allowedCodes[allowedCount++] = codes[i];
    return 0;
}

bool bcrCLinearEngine::Allowed(int32_t code) const {
    for (int32_t i = 0; i < allowedCount; ++i)
        if (allowedCodes[i] == code) return true;
    return false;
}

// The extent covers the whole image until a successful decode narrows it to the symbol's columns.
void bcrCLinearEngine::ResetExtent(int32_t width, int32_t height) {
    extentStartX = 0;
    extentEndX = width - 1;
    extentTop = 0;
    extentBottom = height - 1;
}

int32_t bcrCLinearEngine::CropToSymbol(const bcrCGreyImage& image, double moduleWidth,
                                       int32_t threshold, bcrCGreyImage& cropped,
                                       int32_t* leftOffset, int32_t* rightMargin) {
    *leftOffset = 0;
    *rightMargin = 0;
    // Fills profile_ with the band's column means, which DecodeBandProfile also overwrites.
    const int32_t w = image.Width(), h = image.Height();
    if (image.IsEmpty() || w < 2) return bcr::kNotThisKind;
    int32_t first, last;
    LinearCentralBand(h, &first, &last);
    ColumnMeans(image.Pixels(), w, image.Stride(), first, last, profile_);
    std::vector<int32_t> runs, starts;
    // At least 19 crossings (20 runs) are required before a symbol window is looked for.
    if (ThresholdRuns(profile_, threshold, runs, starts) < 19) return bcr::kNotThisKind;

    // The limits are converted from modules to eighths of a pixel. With moduleWidth 3, bars must
    // be under 192 (24 px), spaces under 168 (21 px) and both over 0.24 (0.03 px).
    const RunWindow window{runs, 8 * moduleWidth * 8, 7 * moduleWidth * 8, 0.01 * moduleWidth * 8};
    const int32_t firstBar = window.FirstBar();
    if (firstBar >= static_cast<int32_t>(runs.size())) return bcr::kNotThisKind;
    const int32_t lastBar = window.LastBar();
    if (lastBar < 0 || lastBar < firstBar) return bcr::kNotThisKind;

    // The columns from the first to the last bar, 5 more on either side.
    int32_t start = starts[size_t(firstBar)] >> 3;
    // The last bar's end is its start plus its length, both in eighths; shifting right by 3 turns
    // eighths into columns.
    int32_t end = (starts[size_t(lastBar)] + runs[size_t(lastBar)]) >> 3;
    start = std::max(start - 5, 0);
    end = std::min(end, w - 1);
    end = std::min(end + 5, w - 1);
    // The crop must keep more than 50 columns.
    if (end >= w || end - start + 1 <= 50) return bcr::kNotThisKind;
    const int32_t kept = end - start + 1;
    // Copies row by row because the source has its own stride. leftOffset and rightMargin let the
    // caller map crop columns back to the image.
    if (cropped.Allocate(kept, h, true) != 0) return BCR_ERR_NO_MEMORY;
    for (int32_t y = 0; y < h; ++y) std::memcpy(cropped.Row(y), image.Row(y) + start, size_t(kept));
    *leftOffset = start;
    *rightMargin = w - end - 1;
    return 0;
}

// Compares vertical grey change with horizontal change inside the central band. A barcode band has
// strong horizontal change, across the bars, and little vertical change.
int32_t bcrCLinearEngine::VerticalVariationRatio(const uint8_t* p, int32_t h, int32_t w,
                                                 int32_t stride, double* ratio) {
    *ratio = 0;
    if (w < 20) return bcr::kNotThisKind;
    if (h < 6) return 0;
    int32_t c0, c1;
    // Narrow images use nearly the full width; wider ones use the middle half. For w = 100, that
    // is columns 25..75.
    if (w <= 32) {
        c0 = 0;
        c1 = w - 2;
    } else {
        c0 = w / 2 - (w >> 2);
        c1 = w / 2 + (w >> 2);
    }
    // Needs at least 4 columns, since each horizontal term reads columns i - 1 to i + 2.
    if (c1 - c0 + 1 < 4) return bcr::kNotThisKind;
    int32_t r0, r1;
    LinearCentralBand(h, &r0, &r1);
    int64_t S = 0;
    // S sums, over every band row, the difference between neighbouring column pairs, which is the
    // horizontal contrast.
    for (int32_t y = r0; y <= r1; ++y) {
        const uint8_t* row = p + intptr_t(y) * stride;
        for (int32_t i = c0 + 1; i + 2 <= c1; ++i)
            S += std::abs((row[i - 1] + row[i]) - (row[i + 1] + row[i + 2]));
    }
    // A nearly flat band has no bars to judge and is rejected.
    if (S <= 128) return bcr::kNotThisKind;
    int64_t V = 0;
    // V compares the sum of rows j - 3 and j - 2 with the sum of rows j - 1 and j in each column.
    // The band needs at least 4 rows for any term.
    for (int32_t j = r0 + 3; j <= r1; ++j) {
        const uint8_t* a = p + intptr_t(j - 3) * stride;
        const uint8_t* b = p + intptr_t(j - 2) * stride;
        const uint8_t* c = p + intptr_t(j - 1) * stride;
        const uint8_t* d = p + intptr_t(j) * stride;
        for (int32_t i = c0; i <= c1; ++i) V += std::abs((a[i] + b[i]) - (c[i] + d[i]));
    }
    const double r = double(V) / double(S);
    *ratio = r;
    // Rejected when the vertical change exceeds a quarter of the horizontal change. With fewer
    // than 6 rows the method returns 0 with the ratio left at 0, so such a band passes unmeasured.
    return r > 0.25 ? bcr::kNotThisKind : 0;
}

int32_t bcrCLinearEngine::DecodeBandProfile(const uint8_t* pixels, int32_t h, int32_t w,
                                            int32_t stride, int32_t T, int32_t* code,
                                            const char** name, std::string* text) {
    // Reset first, so a failure leaves the extent on the whole image.
    ResetExtent(w, h);
    if (!pixels || w <= 0 || h <= 0) return bcr::kNotThisKind;
    int32_t first, last;
    LinearCentralBand(h, &first, &last);
    ColumnMeans(pixels, w, stride, first, last, profile_);
    // Replaces the profile with LocalBinarize's output scaled so its maximum is 255. An all-zero
    // result has no bars and is rejected.
    if (localBinarisation) {
        work_.assign(size_t(w), 0);
        if (bcrCEdgeProfile::LocalBinarize(profile_.data(), w, work_.data()) < 0)
            return bcr::kNotThisKind;
        const int32_t mx = *std::max_element(work_.begin(), work_.end());
        if (mx < 1) return bcr::kNotThisKind;
        if (mx < 255)
            for (auto& v : work_) v = v * 255 / mx;
        profile_.swap(work_);
    } else if (smoothingWanted && moduleWidth >= 2.5) {
        // Smoothing runs only for modules of at least 2.5 pixels, giving a deviation of at least
        // 0.625. Only an allocation failure of the smoother is passed on.
        const int32_t st = GaussianSmooth(profile_.data(), w, moduleWidth / 4);
        if (st == BCR_ERR_NO_MEMORY) return st;
    }
    // ThresholdEdges reads bytes, so the int profile is clamped to 0..255, as is the threshold
    // below.
    bytes_.resize(size_t(w));
    for (int32_t i = 0; i < w; ++i)
        bytes_[size_t(i)] = uint8_t(std::min(std::max(profile_[size_t(i)], 0), 255));
    const int32_t t = std::min(std::max(T, 0), 255);
    int32_t st = edgeExtractor.ThresholdEdges(bytes_.data(), w, uint8_t(t));
    // Errors pass through. Any other failure, such as too few runs, becomes kNotThisKind.
    if (st != 0) return st < 0 ? st : bcr::kNotThisKind;
    st = DecodeEdges(edgeExtractor.positions.data(), edgeExtractor.edgeCount,
                     edgeExtractor.strengths.data(), edgeExtractor.polarities.data(), code, name,
                     text);
    if (st == 0 && bytes_[0] <= t) {
        // A profile that starts dark has its edges placed 4 pixels to the
        // right (after an artificial first edge); the extent is in columns.
        extentStartX = std::max(extentStartX - 4, 0);
        // The clamp at 0 keeps a symbol that starts at the left border inside the image.
        extentEndX = std::max(extentEndX - 4, 0);
    }
    return st;
}

int32_t bcrCLinearEngine::DecodeGradientProfile(const uint8_t* pixels, int32_t h, int32_t w,
                                                int32_t stride, int32_t* code, const char** name,
                                                std::string* text) {
    ResetExtent(w, h);
    if (!pixels || w <= 0 || h <= 0) return bcr::kNotThisKind;
    int32_t first, last;
    LinearCentralBand(h, &first, &last);
    // Column means in 1/16 grey level keep the band's averaging.
    profile_.assign(size_t(w), 0);
    // Accumulates sums first and scales afterwards. With 9 rows averaging 200, the sum of 1800
    // becomes 1800 * 16 / 9 = 3200, which keeps fractions of a grey level that a plain mean would
    // drop.
    for (int32_t y = first; y <= last; ++y) {
        const uint8_t* row = pixels + intptr_t(y) * stride;
        for (int32_t x = 0; x < w; ++x) profile_[size_t(x)] += row[x];
    }
    const int32_t rows = last - first + 1;
    for (auto& v : profile_) v = v * 16 / rows;
    // The contrast window spans 6 modules, but never fewer than 9 samples.
    const int32_t window = std::max(9, int32_t(6 * moduleWidth));
    // The edges by the ink of each bar first, then as the gradient put them.
    for (int32_t round = 0; round < 2; ++round) {
        // Run again in the second round because RefineByInk overwrote the positions of the first;
        // the second round decodes the unrefined gradient edges.
        int32_t st = edgeExtractor.GradientEdges(profile_.data(), w, window);
        if (st != 0) return st < 0 ? st : bcr::kNotThisKind;
        // If refinement fails, the unrefined edges are decoded in the second round instead.
        if (round == 0 && edgeExtractor.RefineByInk(profile_.data(), w, 3 * window) != 0) continue;
        st = DecodeEdges(edgeExtractor.positions.data(), edgeExtractor.edgeCount,
                         edgeExtractor.strengths.data(), edgeExtractor.polarities.data(), code,
                         name, text);
        // Success or an error ends the search; any other status lets the unrefined round run.
        if (st <= 0) return st;
    }
    return bcr::kNotThisKind;
}

// Appends one slot per usable row to keptRows. The slots are copies, because edgeExtractor reuses
// its arrays on every call.
int32_t bcrCLinearEngine::ScanRows(const uint8_t* pixels, int32_t h, int32_t w, int32_t stride,
                                   const std::vector<int32_t>& rows) {
    bool added = false;
    for (int32_t r : rows) {
        // Cancellation is checked once per row before the row's edges are extracted.
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        if (r < 0 || r >= h) continue;
        // Stops when every slot is taken. Rows from earlier passes still hold their slots, so
        // later passes may add fewer rows.
        if (keptRows.size() >= rowSlots.size()) break;
        const int32_t st = edgeExtractor.ExtractEdges(pixels + intptr_t(r) * stride, w);
        if (st < 0) return st;
        // Rows that yield no edges, or fewer than kMinRowEdges, are left out rather than failing
        // the scan.
        if (st != 0 || edgeExtractor.edgeCount < kMinRowEdges) continue;
        ScanLineEdges& slot = rowSlots[keptRows.size()];
        const int32_t n = edgeExtractor.edgeCount;
        slot.row = r;
        slot.edgeCount = n;
        slot.positions.assign(edgeExtractor.positions.begin(), edgeExtractor.positions.begin() + n);
        slot.polarities.assign(edgeExtractor.polarities.begin(),
                               edgeExtractor.polarities.begin() + n);
        slot.strengths.assign(edgeExtractor.strengths.begin(), edgeExtractor.strengths.begin() + n);
        // keptRows points into rowSlots, so rowSlots must not be resized while keptRows holds
        // entries; DecodeScanLines clears keptRows first.
        keptRows.push_back(&slot);
        added = true;
    }
    // Reports failure when this call added nothing, even if rows from an earlier pass are still
    // kept.
    if (!added) return bcr::kNotThisKind;
    // Sorted by row number, so the fusion and any row dropped to make the count odd follow the
    // image order.
    std::stable_sort(
        keptRows.begin(), keptRows.end(),
        [](const ScanLineEdges* a, const ScanLineEdges* b) { return a->row < b->row; });
    return 0;
}

int32_t bcrCLinearEngine::DecodeScanLines(const uint8_t* pixels, int32_t h, int32_t w,
                                          int32_t stride, int32_t* code, const char** name,
                                          std::string* text) {
    ResetExtent(w, h);
    if (!valid) return BCR_ERR_NO_MEMORY;
    keptRows.clear();
    scannedRows.clear();
    // One slot per line that may be scanned, and at least one. Resizing is safe here because
    // keptRows was just cleared.
    if (rowSlots.size() != size_t(std::max(maximumLines, 1)))
        rowSlots.resize(size_t(std::max(maximumLines, 1)));
    // Below 2.5 pixels per module, the extractor keeps whatever smoothing setting it already had.
    if (moduleWidth >= 2.5) {
        const int32_t st = edgeExtractor.SetSmoothing(moduleWidth);
        if (st < 0) return st;
    }
    if (edgeExtractor.SetWidth(w) != 0) return BCR_ERR_NO_MEMORY;
    if (h < 8) return bcr::kNotThisKind;

    // An odd line count places the middle row at the centre with equal numbers of rows above and
    // below. For h = 100 and lineCount 5, d = 25 / 3 = 8, giving rows 50, 58, 66, 42 and 34.
    int32_t n = lineCount | 1;
    const int32_t g = h >> 1;
    // Spreads the rows over the middle half of the height. When d is 0, only the centre row is
    // scanned.
    const int32_t d = ((h - 2 * (h >> 2)) >> 1) / (n / 2 + 1);
    std::vector<int32_t> rows;
    rows.push_back(g);
    if (d > 0) {
        for (int32_t k = 1; k <= n / 2; ++k) rows.push_back(g + k * d);
        for (int32_t k = 1; k <= n / 2; ++k) rows.push_back(g - k * d);
    }
    int32_t result = bcr::kNotThisKind;
    for (;;) {
        // scannedRows keeps every row tried in any pass, sorted, so the next pass can place rows
        // midway between them.
        scannedRows.insert(scannedRows.end(), rows.begin(), rows.end());
        std::sort(scannedRows.begin(), scannedRows.end());
        // keptRows accumulates over passes, so each fusion combines this pass's rows with all
        // earlier ones.
        int32_t st = ScanRows(pixels, h, w, stride, rows);
        if (st < 0) {
            result = st;
            break;
        }
        result = st;
        if (st == 0) {
            st = CombineScanLines();
            result = st;
            if (st == 0) {
                result = DecodeEdges(consensusPositions.data(), consensusCount,
                                     consensusStrengths.data(), consensusPolarities.data(), code,
                                     name, text);
                // Success or a decoder error ends the loop; any other status tries more rows when
                // passes are enabled.
                if (result <= 0) break;
            } else if (st < 0 && st != bcr::kNoScanLines) {
                break;
            }
        }
        // Only bit 2 of passFlags enables the extra passes that add rows between those already
        // scanned.
        if (!(passFlags & 2)) break;
        const int32_t m = static_cast<int32_t>(scannedRows.size());
        // The next pass adds m + 1 rows, so the 2m + 1 rows in total must fit maximumLines. The
        // loop also stops once half the height has been scanned.
        if (m + (m + 1) > maximumLines || m >= h / 2) break;
        rows.clear();
        const int32_t lo = h >> 2, hi = h - (h >> 2) - 1;
        // The new rows lie midway between the middle half's bounds and the scanned rows. With {34,
        // 42, 50, 58, 66} and h = 100 (bounds 25 and 74), they are 29, 38, 46, 54, 62 and 70.
        rows.push_back((lo + scannedRows[0]) >> 1);
        for (int32_t i = 0; i + 1 < m; ++i)
            rows.push_back((scannedRows[size_t(i)] + scannedRows[size_t(i + 1)]) >> 1);
        rows.push_back((scannedRows[size_t(m - 1)] + hi) >> 1);
    }
    // Cleared because the entries point into rowSlots, which the next call may resize. The
    // internal "no scan lines" status is reported as kNotThisKind.
    keptRows.clear();
    return result == bcr::kNoScanLines ? bcr::kNotThisKind : result;
}

// Fills the consensus arrays from keptRows. Positions are absolute, in sub-pixel units, and each
// edge carries its vote count and strength.
int32_t bcrCLinearEngine::CombineScanLines() {
    consensusCount = 0;
    int32_t n = static_cast<int32_t>(keptRows.size());
    if (n == 0) return bcr::kNoScanLines;
    // A single row is copied as it stands, with zero votes per edge.
    if (n == 1) {
        const ScanLineEdges& r = *keptRows[0];
        consensusPositions.assign(r.positions.begin(), r.positions.begin() + r.edgeCount);
        consensusPolarities.assign(r.polarities.begin(), r.polarities.begin() + r.edgeCount);
        consensusStrengths.assign(r.strengths.begin(), r.strengths.begin() + r.edgeCount);
        consensusVotes.assign(size_t(r.edgeCount), 0);
        consensusCount = r.edgeCount;
        return 0;
    }
    // An even count drops the last, lowest row so that a strict majority exists.
    if (n % 2 == 0) --n;
    RowFusion fusion(std::vector<const ScanLineEdges*>(keptRows.begin(), keptRows.begin() + n));
    int64_t firstSum = 0;
    const int32_t agreeing = fusion.AgreeOnFirstEdge(&firstSum);
    if (agreeing < fusion.half || agreeing == 0) return bcr::kNotThisKind;
    // The first consensus edge is the mean of the agreeing rows' first positions, and its strength
    // and votes are both the number of agreeing rows.
    consensusPositions.assign(1, static_cast<int32_t>(firstSum / agreeing));
    consensusPolarities.assign(1, BCR_EDGE_LIGHT_TO_DARK);
    consensusStrengths.assign(1, agreeing);
    consensusVotes.assign(1, agreeing);

    int32_t longest = 0;
    for (const auto* r : fusion.rows) longest = std::max(longest, r->edgeCount);
    // Polarities alternate from here, since edge 0 is always light to dark.
    uint8_t wanted = BCR_EDGE_DARK_TO_LIGHT;
    for (int32_t j = 1; j < longest; ++j) {
        RowFusion::Edge edge;
        // Any edge without a majority rejects the whole fusion, not just the rest of the list.
        if (!fusion.NextEdge(wanted, &edge)) return bcr::kNotThisKind;
        consensusPositions.push_back(consensusPositions.back() + edge.step);
        consensusPolarities.push_back(wanted);
        consensusVotes.push_back(edge.votes);
        consensusStrengths.push_back(edge.strength);
        wanted = wanted == BCR_EDGE_DARK_TO_LIGHT ? BCR_EDGE_LIGHT_TO_DARK : BCR_EDGE_DARK_TO_LIGHT;
        // Stops early once no majority of rows has unused edges left, so the list may be shorter
        // than the longest row.
        if (fusion.RowsWithEdgesLeft() <= fusion.half) break;
    }
    consensusCount = static_cast<int32_t>(consensusPositions.size());
    return consensusCount < 1 ? bcr::kNotThisKind : 0;
}

int32_t bcrCLinearEngine::DecodeEdges(const int32_t* p, int32_t n, const int32_t* strengths,
                                      const uint8_t* polarities, int32_t* code, const char** name,
                                      std::string* text) {
    if (!p || !polarities || n < 16) return bcr::kNotThisKind;
    // Each end is trimmed in up to trimTries ways. For trimTries 3 and 20 edges, 4 * 3 < 20,
    // giving 3 × 3 = 9 tries; with 12 edges, 12 ≥ 12, so only one try is made.
    const int32_t t = 4 * trimTries >= n ? 1 : trimTries;
    // The start is the first light-to-dark edge among the first t edges, or index t when there is
    // none.
    int32_t i = t;
    for (int32_t k = 0; k < t && k < n; ++k)
        if (polarities[k] == BCR_EDGE_LIGHT_TO_DARK) {
            i = k;
            break;
        }
    int32_t e = -1;
    // The end is the last dark-to-light edge in the whole list, so the trailing light-to-dark
    // edges are never passed on.
    for (int32_t k = n - 1; k >= 0; --k)
        if (polarities[k] == BCR_EDGE_DARK_TO_LIGHT) {
            e = k;
            break;
        }
    if (e < 0) return bcr::kNotThisKind;
    int32_t result = bcr::kNotThisKind;
    for (int32_t a = 0; a < t; ++a) {
        // Starts and ends move by 2 edges, one bar and one space, so each try still begins with a
        // bar start and ends with a bar end.
        const int32_t s = i + 2 * a;
        for (int32_t b = 0; b < t; ++b) {
            const int32_t end = e - 2 * b;
            if (end <= s) continue;
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
            result = TryDecoders(p + s, end - s + 1, strengths ? strengths + s : nullptr,
                                 polarities + s, code, name, text);
            if (result == 0) {
                // Rounds sub-pixel positions to whole columns: 2600 becomes (2600 + 128) >> 8 =
                // 10.
                extentStartX = (p[s] + 128) >> 8;
                extentEndX = (p[end] + 128) >> 8;
                return 0;
            }
            if (result < 0) return result;
        }
    }
    // Tried only after every trim failed. When it also finds nothing, the last TryDecoders status
    // is returned.
    const int32_t addOnResult =
        DecodeEanBesideAddOn(p, n, strengths, polarities, i, e, code, name, text);
    return addOnResult == bcr::kNotThisKind ? result : addOnResult;
}

int32_t bcrCLinearEngine::DecodeEanBesideAddOn(const int32_t* p, int32_t n,
                                               const int32_t* strengths, const uint8_t* polarities,
                                               int32_t first, int32_t last, int32_t* code,
                                               const char** name, std::string* text) {
    // An EAN main symbol (95 or 67 modules) followed, in either reading
    // direction, by a 2- or 5-digit add-on after a gap of 7 to 12 modules:
    // the main symbol's edges are read on their own.
    struct Main {
        int32_t symbology, edges, modules;
    };
    // EAN-13 has 60 edges over 95 modules and EAN-8 has 44 edges over 67 modules. The list must
    // also hold at least 14 further edges for an add-on.
    static const Main kMains[2] = {{BCR_SYM_EAN13, 60, 95}, {BCR_SYM_EAN8, 44, 67}};
    constexpr int32_t kAddOnMinEdges = 14;
    if (first < 0 || last >= n) return bcr::kNotThisKind;
    for (const Main& m : kMains) {
        if (!Allowed(m.symbology) || last - first + 1 < m.edges + kAddOnMinEdges) continue;
        // The main symbol is tried at the start, with the add-on after it, and at the end, with
        // the add-on before it. The size check ensures p[end + 1] and p[s - 1] exist.
        const int32_t starts[2] = {first, last - m.edges + 1};
        for (int32_t s : starts) {
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
            const int32_t end = s + m.edges - 1;
            if (polarities[s] != BCR_EDGE_LIGHT_TO_DARK ||
                polarities[end] != BCR_EDGE_DARK_TO_LIGHT)
                continue;
            // The gap towards the add-on must be at least 5 modules wide.
            const int64_t span = int64_t(p[end]) - p[s];
            const int64_t gap =
                s == first ? int64_t(p[end + 1]) - p[end] : int64_t(p[s]) - p[s - 1];
            // With the module taken as span / modules: for an EAN-13 span of 72960 units (3-pixel
            // modules), the gap must be at least 3840 units, i.e. 15 pixels.
            if (span <= 0 || gap * m.modules < 5 * span) continue;
            const int32_t result = TryDecoders(p + s, m.edges, strengths ? strengths + s : nullptr,
                                               polarities + s, code, name, text, m.symbology);
            if (result == 0) {
                extentStartX = (p[s] + 128) >> 8;
                extentEndX = (p[end] + 128) >> 8;
                return 0;
            }
            if (result < 0) return result;
        }
    }
    return bcr::kNotThisKind;
}

int32_t bcrCLinearEngine::TryDecoders(const int32_t* p, int32_t n, const int32_t* strengths,
                                      const uint8_t* polarities, int32_t* code, const char** name,
                                      std::string* text, int32_t onlyCode) {
    // Returned as is when no decoder is tried; otherwise the status of the last decoder tried is
    // returned.
    int32_t result = bcr::kNoGuardPattern;
    for (auto& dec : decoders) {
        // A nonzero onlyCode restricts the search to that one symbology.
        if (!dec || !Allowed(dec->code) || (onlyCode != 0 && dec->code != onlyCode)) continue;
        // The engine's options are copied into the decoder before every try, because the decoder
        // objects are shared between calls.
        switch (dec->code) {
            case BCR_SYM_CODE39:
                dec->fullAscii = code39FullAscii;
                dec->checkOption = code39Check;
                break;
            case BCR_SYM_CODE128:
                dec->functionBytes = code128FunctionBytes;
                break;
            case BCR_SYM_CODABAR:
                dec->checkOption = codabarCheckMode;
                break;
            case BCR_SYM_IND2OF5:
                dec->checkOption = ind2of5CheckMode;
                break;
            case BCR_SYM_ITF:
                dec->checkOption = itfCheckMode;
                break;
            default:
                break;
        }
        // A decoder whose guard pattern cannot orient the edges gives way to the next one.
        if (dec->Orient(p, n) != 0) {
            result = bcr::kNoGuardPattern;
            continue;
        }
        // A guard match scoring 4 or less is treated as too weak to decode.
        if (dec->guardScore <= 4) {
            result = bcr::kNotThisKind;
            continue;
        }
        std::string decoded;
        result = dec->Decode(p, n, strengths, polarities, widths_, decoded);
        if (result == 0) {
            characterCount = dec->characterCount;
            reversed = dec->reversed;
            *code = dec->code;
            *name = dec->name;
            *text = std::move(decoded);
            // The Code 128 fields are set to 0 after other symbologies, so values from an earlier
            // Code 128 read never remain.
            code128AppendFlag = dec->code == BCR_SYM_CODE128 ? dec->appendFlag : 0;
            code128Fnc1Position = dec->code == BCR_SYM_CODE128 ? dec->fnc1Position : 0;
            return 0;
        }
    }
    return result;
}
