// The stacked reader: region image -> working image -> codeword matrix ->
// PDF417 cipher -> decoded record.
#include "decoder/pdf417/ReadStacked.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/Histogram.h"
#include "decoder/detect/ModuleEstimator.h"

// Nothrow new: allocation failure returns null instead of throwing.
bcrCReaderBase* bcrNewReadStacked() { return new (std::nothrow) bcrCReadStacked(); }

bcrCReadStacked::bcrCReadStacked() = default;

int32_t bcrCReadStacked::Read(ReadJob& job) {
    // Any bad_alloc thrown inside ReadImage becomes BCR_ERR_NO_MEMORY here.
    try {
        return ReadImage(job);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}

namespace {

// Mean of the rows y0 .. y1 (inclusive) of an image, per column.
void ColumnMeans(const bcrCGreyImage& img, int32_t y0, int32_t y1, std::vector<uint8_t>& out) {
    const int32_t w = img.Width();
    std::vector<int32_t> sum(w, 0);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, img.Height() - 1);
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* row = img.Row(y);
        for (int32_t x = 0; x < w; ++x) sum[x] += row[x];
    }
    // n is at least 1, so the division stays defined when clamping leaves no rows; out is then all
    // zeros.
    const int32_t n = std::max(1, y1 - y0 + 1);
    out.resize(w);
    for (int32_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(sum[x] / n);
}

}  // namespace

// The edges of one line from its first light-to-dark edge to its last
// dark-to-light edge, into edges_ (empty when none).
int32_t bcrCReadStacked::ScanLineEdges(const uint8_t* row, int32_t n) {
    edges_.clear();
    const int32_t st = profile.ExtractEdges(row, n);
    if (st < 0) return st;
    // A positive status means no usable edges, leaving edges_ empty.
    if (st != 0) return 0;
    // Trims so the list starts at the first light-to-dark edge and ends at the last dark-to-light
    // edge.
    int32_t a = 0, b = profile.edgeCount;
    while (a < b && profile.polarities[a] != BCR_EDGE_LIGHT_TO_DARK) ++a;
    while (b > a && profile.polarities[b - 1] != BCR_EDGE_DARK_TO_LIGHT) --b;
    edges_.assign(profile.positions.begin() + a, profile.positions.begin() + b);
    return 0;
}

int32_t bcrCReadStacked::CropToSymbol(const bcrCGreyImage& region, int32_t threshold,
                                      double module) {
    const int32_t w = region.Width(), h = region.Height();
    locator.cropLeft = locator.cropRight = 0;
    std::vector<uint8_t> prof;
    // Short regions average all rows; taller ones average h / 16 (at least 4) rows on each side of
    // the middle.
    if (h <= 16) {
        ColumnMeans(region, 0, h - 1, prof);
    } else {
        const int32_t band = std::max(4, h / 16);
        ColumnMeans(region, h / 2 - band, h / 2 + band, prof);
    }
    // Threshold crossings in 1/8 pixel; dark[i] tells whether the element
    // after crossing i is dark.
    std::vector<int32_t> cross;
    std::vector<uint8_t> dark;
    for (int32_t x = 1; x < w; ++x) {
        const int32_t a = prof[x - 1], b = prof[x];
        if ((a >= threshold) != (b >= threshold)) {
            // Linear interpolation in eighths of a pixel. Example: a = 200, b = 100 and threshold
            // 150 give (50 * 8) / 100 = 4, halfway from x - 1 to x.
            const int32_t f = a == b ? 0 : ((a - threshold) * 8) / (a - b);
            cross.push_back(8 * (x - 1) + std::min(std::max(f, 0), 8));
            dark.push_back(b < threshold ? 1 : 0);
        }
    }
    const int32_t m = static_cast<int32_t>(cross.size());
    int32_t left = 0, right = w - 1;
    if (m > 18 && module > 0) {
        const double unit = 8 * module;
        auto fits = [&](int32_t i, int32_t dir) {
            // Eight elements from crossing i in direction dir.
            for (int32_t j = 0; j < 8; ++j) {
                const int32_t a = i + dir * j, b = a + dir;
                if (b < 0 || b >= m) return false;
                // cross is in 1/8 pixel and unit is 8 * module, so e is an element width in
                // modules.
                const double e = std::abs(cross[b] - cross[a]) / unit;
                if (e < 0.01 || e > 10) return false;
                // Every element must be 0.01 .. 10 modules wide. Every second element, counted
                // from the first, must also be narrower than 7.
                if ((j & 1) && e >= 7) return false;
            }
            return true;
        };
        int32_t first = -1, last = -1;
        // The first crossing that starts a dark element with eight plausible elements after it.
        for (int32_t i = 0; i < m && first < 0; ++i)
            if (dark[i] && fits(i, 1)) first = i;
        // The last crossing into light, checked backward over the eight elements before it.
        for (int32_t i = m - 1; i >= 0 && last < 0; --i)
            if (!dark[i] && fits(i, -1)) last = i;
        if (first >= 0 && last > first) {
            // Crossings are converted back to pixels with a five-pixel margin.
            left = std::max(0, cross[first] / 8 - 5);
            right = std::min(w - 1, cross[last] / 8 + 5);
        }
    }
    // Crops only when the result is wider than 50 pixels and removes something; otherwise the
    // whole region is copied.
    if (right - left + 1 > 50 && (left > 0 || right < w - 1)) {
        const int32_t st = work.CopyRegion(region, left, 0, right + 1, h);
        if (st != 0) return st;
        locator.cropLeft = left;
        // Both sides are stored as amounts removed; ReadImage adds cropLeft back to the corners.
        locator.cropRight = w - 1 - right;
    } else {
        const int32_t st = work.Assign(region);
        if (st != 0) return st;
    }
    return 0;
}

int32_t bcrCReadStacked::FindRowBoundaries(std::vector<double>& boundaries) {
    boundaries.clear();
    const int32_t w = work.Width(), h = work.Height();
    if (h < 8 || w < 3) return bcr::kNotThisKind;
    // E[y] sums the vertical contrast between rows y - 1 .. y and y + 1 .. y + 2, so it peaks at a
    // boundary between y and y + 1. The three rows at each edge stay 0.
    std::vector<int64_t> E(h, 0);
    int64_t maxE = 0;
    for (int32_t y = 3; y <= h - 4; ++y) {
        const uint8_t* a = work.Row(y - 1);
        const uint8_t* b = work.Row(y);
        const uint8_t* c = work.Row(y + 1);
        const uint8_t* d = work.Row(y + 2);
        int64_t s = 0;
        for (int32_t x = 1; x <= w - 2; ++x) s += std::abs(a[x] + b[x] - c[x] - d[x]);
        E[y] = s;
        maxE = std::max(maxE, s);
    }
    if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    // Rows reaching an eighth of the strongest energy are candidates.
    const int64_t c = maxE / 8;
    if (c <= 0) return bcr::kNotThisKind;
    auto at = [&](int32_t y) -> int64_t { return y >= 0 && y < h ? E[y] : 0; };
    // Pitch from the distances between successive candidate rows.
    std::vector<int32_t> hist(h + 2, 0);
    int32_t prev = -1, firstHigh = -1, lastHigh = -1;
    for (int32_t y = 3; y + 3 < h; ++y) {
        if (E[y] >= c) {
            if (firstHigh < 0) firstHigh = y;
            lastHigh = y;
            if (E[y] >= at(y - 1) && E[y] >= at(y + 1)) {
                // Histogram of the spacings between successive local maxima.
                if (prev >= 0) ++hist[y - prev];
                prev = y;
            }
        }
    }
    if (firstHigh < 0) return bcr::kNotThisKind;
    std::vector<int32_t> smooth(hist.size(), 0);
    for (size_t i = 0; i < hist.size(); ++i)
        smooth[i] =
            (i > 0 ? hist[i - 1] : 0) + 2 * hist[i] + (i + 1 < hist.size() ? hist[i + 1] : 0);
    int32_t d = 0;
    for (int32_t i = 1; i < int32_t(smooth.size()); ++i)
        if (smooth[i] > smooth[d]) d = i;
    if (smooth[d] == 0) return bcr::kNotThisKind;
    int32_t runEnd = d;
    while (runEnd + 1 < int32_t(smooth.size()) && smooth[runEnd + 1] == smooth[d]) ++runEnd;
    // When several bins share the maximum, the middle of the plateau is used.
    d = (d + runEnd) / 2;
    const double H0 = d > 0 ? smooth[d - 1] : 0, H1 = smooth[d],
                 H2 = d + 1 < int32_t(smooth.size()) ? smooth[d + 1] : 0;
    const double den = 2 * H1 - H2 - H0;
    const double P = den != 0 ? d - 0.5 + (H1 - H0) / den : d;
    // The pitch is refined from the neighbouring bins. !(P >= 1) also rejects a NaN.
    if (!(P >= 1)) return bcr::kNotThisKind;

    const int32_t start = firstHigh < 7 ? 3 : firstHigh - 4;
    const int32_t end = lastHigh > h - 9 ? h - 4 : lastHigh + 5;
    double last = -1;
    for (int32_t o = std::max(start, 1); o <= end && o < h - 1; ++o) {
        const int64_t e0 = at(o - 1), e1 = at(o), e2 = at(o + 1);
        if (e1 < e0 || e1 < e2) continue;
        const int64_t dd = 2 * e1 - e2 - e0;
        const double pos = dd != 0 ? o + double(e1 - e0) / double(dd) : o + 0.5;
        if (last >= 0) {
            const double D = pos - last;
            // Peaks closer than half a pitch are dropped.
            if (D < 0.5 * P) continue;
            // A gap over 1.8 pitches gets a boundary one pitch after the last, and the scan
            // resumes just past it. Example: P = 10, last 20, next peak at 41: 30 is added, and
            // the next row examined is 31.
            if (D > 1.8 * P) {
                last += P;
                boundaries.push_back(last);
                o = static_cast<int32_t>(last + 1.5) - 1;  // the loop adds one
                continue;
            }
        }
        if (e1 >= c) {
            boundaries.push_back(pos);
            last = pos;
        }
    }
    // At least five boundaries, which enclose four rows.
    if (boundaries.size() < 5) return bcr::kNotThisKind;
    locator.rows = static_cast<int32_t>(boundaries.size()) - 1;
    locator.rowPitch = (boundaries.back() - boundaries.front()) / locator.rows;
    return 0;
}

// Sets every indicator to what the encoder writes, from the parameters of the first three rows, at
// confidence 128. Indicator reads never reach the codec as erasures.
void bcrCReadStacked::FillIndicators(int32_t R, int32_t Q, int32_t c) {
    for (int32_t i = 0; i < matrix.rows; ++i) {
        const int32_t x = (i / 3) * 30;
        int32_t left, right;
        switch (i % 3) {
            case 0:
                left = x + R;
                right = x + c - 1;
                break;
            case 1:
                left = x + Q;
                right = x + R;
                break;
            default:
                left = x + c - 1;
                right = x + Q;
                break;
        }
        matrix.At(i, 0) = left;
        matrix.At(i, c + 1) = right;
        matrix.Confidence(i, 0) = matrix.Confidence(i, c + 1) = 128;
    }
}

int32_t bcrCReadStacked::ExtractByRows() {
    const int32_t w = work.Width();
    bcrCHistogram grey(255);
    if (!grey.IsValid()) return BCR_ERR_NO_MEMORY;
    for (int32_t y = 0; y < work.Height(); ++y) {
        const uint8_t* row = work.Row(y);
        for (int32_t x = 0; x < w; ++x) grey.Increment(row[x]);
    }
    // Otsu threshold over the grey histogram of the whole working image.
    const int32_t threshold = grey.OtsuThreshold(nullptr, nullptr);
    if (threshold < 0) return bcr::kNotThisKind;
    std::vector<double> bounds;
    int32_t st = FindRowBoundaries(bounds);
    if (st != 0) return st;
    if (locator.rows < 4 || locator.rowPitch < 3) return bcr::kNotThisKind;

    std::vector<uint8_t> prof;
    std::vector<int32_t> edges;
    auto rowEdges = [&](int32_t i) -> int32_t {
        // Skips 1.5 pixels below and 0.5 pixels above the boundaries, averaging only the row's
        // interior.
        const int32_t y0 = static_cast<int32_t>(std::ceil(bounds[i] + 1.5));
        const int32_t y1 = static_cast<int32_t>(std::floor(bounds[i + 1] - 0.5));
        edges.clear();
        if (y1 < y0) return 0;
        ColumnMeans(work, y0, y1, prof);
        const int32_t s = profile.ThresholdEdges(prof.data(), w, static_cast<uint8_t>(threshold));
        if (s < 0) return s;
        if (s != 0) return 0;
        int32_t a = 0;
        while (a < profile.edgeCount && profile.polarities[a] != BCR_EDGE_LIGHT_TO_DARK) ++a;
        edges.assign(profile.positions.begin() + a, profile.positions.begin() + profile.edgeCount);
        return 0;
    };

    // Orientation from the third row.
    if ((st = rowEdges(2)) != 0) return st;
    // More than 16 edges are needed before the start pattern is tried.
    if (edges.size() <= 16) return bcr::kNotThisKind;
    if (locator.FindStart(edges.data()) != 0) {
        // Upside down: the start pattern read backwards from the right end.
        std::vector<int32_t> rev;
        // The last nine edges, reversed and negated, so the right end read backward gives rising
        // positions to FindStart.
        for (auto it = edges.rbegin(); it != edges.rend() && rev.size() < 9; ++it)
            rev.push_back(-*it);
        if (rev.size() < 9 || locator.FindStart(rev.data()) != 0) return bcr::kNotThisKind;
        // After the rotation, boundaries and edges are found again. rotated is toggled so
        // ReadImage can map the corners back.
        if ((st = work.Rotate180()) != 0) return st;
        locator.rotated = !locator.rotated;
        if ((st = FindRowBoundaries(bounds)) != 0) return st;
        if (locator.rows < 4 || locator.rowPitch < 3) return bcr::kNotThisKind;
        if ((st = rowEdges(2)) != 0) return st;
        if (edges.size() <= 16 || locator.FindStart(edges.data()) != 0) return bcr::kNotThisKind;
    }
    // Edge positions are in 1/256 pixel.
    const double x0 = edges.front() / 256.0, x1 = edges.back() / 256.0;
    const double top = bounds.front() + 0.5, bottom = bounds.back() + 0.5;
    const double corners[8] = {x0, top, x1, top, x1, bottom, x0, bottom};
    std::memcpy(locator.corners, corners, sizeof corners);

    // Row indicators of the first three rows.
    int32_t ind[3];
    for (int32_t i = 0; i < 3; ++i) {
        if ((st = rowEdges(i)) != 0) return st;
        int32_t k = -1, v = -1;
        // edges + 8 skips the start pattern to the left indicator, whose cluster must be 0, 3 and
        // 6 for rows 0, 1 and 2.
        if (edges.size() <= 17 || locator.DecodeCodeword(edges.data() + 8, nullptr, &k, &v) != 0 ||
            k != 3 * i)
            return bcr::kNotThisKind;
        ind[i] = v % 30;
    }
    // Row 0 gives the rows parameter, row 1 the level parameter, and row 2 columns - 1. Example: R
    // = 3 and Q = 9 require 3 * 3 + 0 + 1 = 10 rows, with checks = 1 << 4 = 16.
    const int32_t R = ind[0], Q = ind[1], c = ind[2] + 1;
    const int32_t r = locator.rows;
    if (r != 3 * R + (Q % 3) + 1) return bcr::kNotThisKind;
    const int32_t checks = 1 << (Q / 3 + 1);
    if ((st = matrix.Resize(r, c + 2)) != 0) return st;
    locator.columns = c;
    FillIndicators(R, Q, c);
    for (int32_t i = 0; i < r; ++i) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        if ((st = rowEdges(i)) != 0) return st;
        const int32_t n = static_cast<int32_t>(edges.size());
        for (int32_t k = 1; k <= c; ++k) {
            // Stops once the row has too few edges left for codeword k.
            if (n <= 25 + 8 * (k - 1)) break;
            int32_t cluster = -1, v = -1;
            if (locator.DecodeCodeword(edges.data() + 16 + 8 * (k - 1), nullptr, &cluster, &v) != 0)
                continue;
            // A wrong cluster means the row boundaries are off, and the whole extraction is
            // rejected.
            if (cluster != 3 * (i % 3)) return bcr::kNotThisKind;
            matrix.At(i, k) = v;
            matrix.Confidence(i, k) = locator.confidence;
        }
    }
    // The length descriptor must leave exactly the check count implied by the level.
    if (c * r - matrix.At(0, 1) != checks) return bcr::kNotThisKind;
    return 0;
}

int32_t bcrCReadStacked::DecodeCurrent(std::vector<uint8_t>& text) {
    const int32_t st = cipher.DecodeMatrix(matrix, text);
    // Only memory and cancellation failures pass through; anything else becomes kNotThisKind.
    if (st == BCR_ERR_NO_MEMORY || st == BCR_ERR_CANCELLED) return st;
    return st == 0 ? 0 : bcr::kNotThisKind;
}

int32_t bcrCReadStacked::ReadImage(ReadJob& job) {
    const bcrCGreyImage& region = job.regionImage;
    if (region.IsEmpty()) return bcr::kNotThisKind;
    if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
    const int32_t w = region.Width(), h = region.Height();
    bcrCModuleEstimator estimator;
    double module = 0;
    int32_t st = estimator.EstimateImage(region, &module, 15);
    if (st < 0) return st;
    if (bcrPollCancel() != 0)
        return BCR_ERR_CANCELLED;  // the estimate reports a stop as "no estimate"
    if (st != 0) return bcr::kNotThisKind;
    if ((st = CropToSymbol(region, estimator.threshold, module)) != 0) return st;
    if (work.Width() < 20 || work.Height() < 10 || work.Width() < 0.01 * work.Height())
        return bcr::kNotThisKind;

    std::vector<uint8_t> text;
    bool decoded = false;
    bcrCGreyImage original;
    // An untouched copy is kept because ExtractByRows may rotate work, and each scan-line pass
    // starts from it.
    if ((st = original.Assign(work)) != 0) return st;
    st = ExtractByRows();
    if (st < 0) return st;
    if (st == 0) {
        st = DecodeCurrent(text);
        if (st < 0) return st;
        decoded = st == 0;
        if (decoded) method = 0;
    }
    // If row extraction fails, two scan-line passes are tried. method records 0 for rows and 1 or
    // 2 for the pass.
    for (int32_t pass = 0; pass < 2 && !decoded; ++pass) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        if ((st = work.Assign(original)) != 0) return st;
        locator.rotated = locator.flipped = false;
        st = ExtractByScanLines(pass);
        if (st < 0) return st;
        if (st != 0) continue;
        st = DecodeCurrent(text);
        if (st < 0) return st;
        decoded = st == 0;
        if (decoded) method = 1 + pass;
    }
    if (!decoded) return bcr::kNotThisKind;

    bcr::DecodedRecord& r = job.result;
    r.text.assign(text.begin(), text.end());
    r.symbology = BCR_SYM_PDF417;
    r.variant = 0;
    r.symbolInfo[0] = cipher.errorsCorrected;
    r.symbolInfo[1] = cipher.erasuresFilled;
    r.symbolInfo[2] = matrix.rows;
    // Matrix columns minus the two indicator columns.
    r.symbolInfo[3] = matrix.columns - 2;
    // No macro block is read, so the record always reports symbol 1 of 1.
    r.appendFlag = 0;
    r.appendIndex = 1;
    r.appendCount = 1;
    r.appendFileId = 0;
    r.appendParity = 0;
    r.fnc1Mode = 0;
    r.eci = cipher.eci;
    r.textFlags = 0;

    // Corners: the working image's symbol corners back through the flip, the
    // rotation and the crop into the region image.
    const int32_t ww = work.Width(), wh = work.Height();
    for (int32_t i = 0; i < 4; ++i) {
        double x = locator.corners[2 * i], y = locator.corners[2 * i + 1];
        // The flip is undone first, then the 180-degree rotation inside the cropped image's size.
        if (locator.flipped) y = wh - 1 - y;
        if (locator.rotated) {
            x = ww - 1 - x;
            y = wh - 1 - y;
        }
        // cropLeft is added after the rotation because the rotation happened within the cropped
        // image.
        x += locator.cropLeft;
        x = std::min(std::max(x, 0.0), double(w - 1));
        y = std::min(std::max(y, 0.0), double(h - 1));
        job.corners[i] = {x, y};
    }
    // Module width is converted from 1/256 pixel to pixels.
    job.moduleSize = locator.moduleWidth / 256.0;
    return 0;
}
