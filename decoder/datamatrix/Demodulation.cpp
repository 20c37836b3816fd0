/*
 * Converts a grey image of a two-dimensional symbol into a ModuleGrid whose cells hold the
 * sampling threshold minus the interpolated grey, so dark modules are positive and contrast sets
 * the magnitude. bcrCDMDemodulation::Demodulate first tries DemodulateStructure: two-pixel edge
 * profiles locate module lines, the variations of the four border lines find the solid L and the
 * quarter turn, the clock-track edge counts give the exact size, and the grid is sampled at evenly
 * spaced centres. Only a kNoDataMatrixStructure result makes it fall back to
 * bcrC2DDemodulation::Demodulate, which drops thin light gaps, builds windowed gradient profiles
 * and samples between lines found by periodicity. Each path fills columnProfile_ and rowProfile_
 * before FindGridLines reads them; rotation and moduleSize are reset on entry.
 */
#include "decoder/datamatrix/Demodulation.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/datamatrix/CipherDataMatrix200.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/Histogram.h"
#include "decoder/detect/ModuleEstimator.h"
#include "decoder/linear/EdgeProfile.h"

using bcr::kNoDataMatrixStructure;
using bcr::kNotThisKind;

namespace {

// Cancellation is polled once every 32 rows of a profile loop, not per row.
constexpr int32_t kPollRows = 32;

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int32_t RoundToInt(double v) { return static_cast<int32_t>(std::lround(v)); }

// The sub-pixel position of a profile peak at i (three equal values: i + 0.5).
double PeakPosition(const std::vector<int64_t>& g, int32_t i) {
    // Callers pass only local maxima (c at least l and r), so den is zero only when all three
    // values are equal. Otherwise the result is i + (c - l) / (2c - r - l): l = 4, c = 10, r = 6
    // gives den 10 and i + 0.6.
    const double l = static_cast<double>(g[i - 1]);
    const double c = static_cast<double>(g[i]);
    const double r = static_cast<double>(g[i + 1]);
    const double den = 2 * c - r - l;
    if (den == 0) return i + 0.5;
    return i + (c - l) / den;
}

}  // namespace

// --- shared steps ----------------------------------------------------------------

int32_t bcrC2DDemodulation::ImageThreshold(const bcrCGreyImage& image) {
    // Otsu threshold over the whole image's grey histogram; a negative status from the histogram
    // is passed back, and callers treat any negative threshold as an error.
    bcrCHistogram hist;
    const int32_t status = image.GreyHistogram(0, 0, image.Width(), image.Height(), hist, false);
    if (status != 0) return status;
    return hist.OtsuThreshold(nullptr, nullptr);
}

// Finds the line pitch from the most common spacing between profile peaks, then walks the peaks,
// keeping those at a plausible distance and inserting one line per pitch across gaps that are too
// wide. lines and *pitch are cleared first, so a failure leaves them empty and zero.
int32_t bcrC2DDemodulation::FindLines(const std::vector<int64_t>& g, const LineSearch& search,
                                      std::vector<double>& lines, double* pitch) {
    lines.clear();
    *pitch = 0;
    const int32_t size = static_cast<int32_t>(g.size());
    // first is at least 1 and end at most size - 1, so g[i - 1] and g[i + 1] stay in range in both
    // peak loops.
    const int32_t first = search.first < 1 ? 1 : search.first;
    const int32_t end = search.end > size - 1 ? size - 1 : search.end;
    if (end - first < 2) return kNotThisKind;
    try {
        int64_t largest = 0;
        // The peak-strength threshold may be taken over a wider range than the search itself
        // (thresholdEnd past end), clamped to the profile size; a negative thresholdEnd means the
        // search range.
        int32_t tEnd = search.thresholdEnd < 0 ? end : search.thresholdEnd;
        if (tEnd > size) tEnd = size;
        for (int32_t i = first; i < tEnd; ++i) {
            if (g[i] > largest) largest = g[i];
        }
        if (largest == 0) return kNotThisKind;  // a featureless profile has no lines
        // Peaks below a tenth of the strongest are ignored when building the spacing histogram.
        const int64_t threshold = largest / 10;

        // Spacing histogram of the peaks.
        std::vector<int32_t> spacing(static_cast<size_t>(size) + 2, 0);
        int32_t previous = -1;
        for (int32_t i = first; i < end; ++i) {
            // Plateau points count as peaks because the comparisons are not strict; each peak adds
            // one to the bin of its distance from the previous one.
            if (g[i] < threshold || g[i] < g[i - 1] || g[i] < g[i + 1]) continue;
            if (previous >= 0) ++spacing[i - previous];
            previous = i;
        }
        const int32_t bins = static_cast<int32_t>(spacing.size());
        std::vector<int32_t> smooth(spacing.size(), 0);
        // Smoothing with weights 1, 2, 1 lets spacings split between neighbouring bins, such as 9
        // and 10 on a 9.5 pixel pitch, add up.
        for (int32_t b = 0; b < bins; ++b) {
            const int32_t l = b > 0 ? spacing[b - 1] : 0;
            const int32_t r = b + 1 < bins ? spacing[b + 1] : 0;
            smooth[b] = l + 2 * spacing[b] + r;
        }
        // The first bin with the highest smoothed count wins; a run of equal counts after it is
        // then replaced by its middle bin.
        int32_t best = 0;
        for (int32_t b = 1; b < bins; ++b) {
            if (smooth[b] > smooth[best]) best = b;
        }
        const int32_t count = smooth[best];
        if (count == 0) return kNotThisKind;
        int32_t last = best;
        while (last + 1 < bins && smooth[last + 1] == count) ++last;
        best = (best + last) / 2;
        const double c = smooth[best];
        const double l = best > 0 ? smooth[best - 1] : c;
        const double r = best + 1 < bins ? smooth[best + 1] : 0;
        double p = best;
        // Sub-bin position of the histogram peak: smooth 4, 10, 8 around bin 10 gives 10 - 0.5 + 6
        // / 8 = 10.25. At bin 0 l is taken equal to c, which yields -0.5 and is rejected by the p
        // < 1 test.
        if (!(l == c && c == r)) p = best - 0.5 + (c - l) / (2 * c - r - l);
        if (p < 1) return kNotThisKind;
        *pitch = p;

        // Accepted lines.
        const int32_t relaxSpan = static_cast<int32_t>(p + 5.5);
        double lastLine = 0;
        bool any = false;
        for (int32_t i = first; i < end; ++i) {
            if (g[i] < g[i - 1] || g[i] < g[i + 1]) continue;
            int64_t accept = threshold;
            if (search.relaxEnds && (i < relaxSpan || i + relaxSpan >= size))
                accept = threshold / 3;
            const double position = PeakPosition(g, i);
            // The first line is the first peak strong enough; there is no spacing to check it
            // against.
            if (!any) {
                if (g[i] >= accept) {
                    lines.push_back(position);
                    lastLine = position;
                    any = true;
                }
                continue;
            }
            const double d = position - lastLine;
            // Peaks closer than nearFactor pitches to the last line are skipped without moving
            // lastLine.
            if (d < search.nearFactor * p) continue;
            if (d > search.farFactor * p) {
                lastLine += p;
                lines.push_back(lastLine);
                i = static_cast<int32_t>(lastLine + 1.5);  // the loop steps on by one
                continue;
            }
            if (g[i] >= accept) {
                lines.push_back(position);
                lastLine = position;
            }
        }
    } catch (const std::bad_alloc&) {
        lines.clear();
        return BCR_ERR_NO_MEMORY;
    }
    // Fewer than five lines give fewer than four module centres, which is not taken as a grid.
    return lines.size() < 5 ? kNotThisKind : 0;
}

// Samples the image at each (xs, ys) point by bilinear interpolation into a grid of xs.size()
// columns and ys.size() rows.
int32_t bcrC2DDemodulation::SampleGrid(const bcrCGreyImage& image, const std::vector<double>& xs,
                                       const std::vector<double>& ys, int32_t threshold,
                                       ModuleGrid& grid) {
    if (xs.empty() || ys.empty()) return kNotThisKind;
    const int32_t w = image.Width();
    const int32_t h = image.Height();
    for (double x : xs) {
        // Every coordinate must lie in [0, size - 1) so that x0 + 1 and y0 + 1 are valid pixels;
        // the negated comparison also rejects NaN.
        if (!(x >= 0) || x + 1 >= w) return kNotThisKind;
    }
    for (double y : ys) {
        if (!(y >= 0) || y + 1 >= h) return kNotThisKind;
    }
    const int32_t status =
        grid.SetSize(static_cast<int32_t>(xs.size()), static_cast<int32_t>(ys.size()));
    if (status != 0) return status;
    for (size_t r = 0; r < ys.size(); ++r) {
        const int32_t y0 = static_cast<int32_t>(ys[r]);
        const double fy = ys[r] - y0;
        const uint8_t* row0 = image.Row(y0);
        const uint8_t* row1 = image.Row(y0 + 1);
        for (size_t c = 0; c < xs.size(); ++c) {
            const int32_t x0 = static_cast<int32_t>(xs[c]);
            const double fx = xs[c] - x0;
            const double top = row0[x0] * (1 - fx) + row0[x0 + 1] * fx;
            const double bottom = row1[x0] * (1 - fx) + row1[x0 + 1] * fx;
            const double grey = top * (1 - fy) + bottom * fy;
            // Stored as threshold minus rounded grey: threshold 128 and grey 40 give +88, a dark
            // module, while grey 200 gives -72.
            grid.At(static_cast<uint32_t>(r), static_cast<uint32_t>(c)) =
                threshold - RoundToInt(grey);
        }
    }
    return 0;
}

// --- periodicity --------------------------------------------------------------

namespace {

// Marks the rows (columns when `columns`) whose inner pixels, 8 from each
// end left out, are all lighter than the threshold but for at most two, then
// unmarks every run of three marked lines from the start of the list.
void MarkLightLines(const bcrCGreyImage& image, int32_t threshold, bool columns,
                    std::vector<uint8_t>& marks) {
    const int32_t w = image.Width();
    const int32_t h = image.Height();
    const int32_t lines = columns ? w : h;
    const int32_t along = columns ? h : w;
    marks.assign(static_cast<size_t>(lines), 0);
    // Lines within 8 pixels of the image border are never marked, and each line's count stops once
    // it has seen three dark pixels.
    for (int32_t k = 8; k < lines - 8; ++k) {
        int32_t darkCount = 0;
        for (int32_t a = 8; a < along - 8 && darkCount <= 2; ++a) {
            const uint8_t p = columns ? image.At(k, a) : image.At(a, k);
            if (p <= threshold) ++darkCount;
        }
        if (darkCount <= 2) marks[k] = 1;
    }
    // Only isolated one- or two-line gaps remain marked. The scan clears triples from the left, so
    // a run of four keeps its last line and a run of six is cleared completely.
    for (int32_t k = 0; k + 2 < lines; ++k) {
        if (marks[k] && marks[k + 1] && marks[k + 2]) marks[k] = marks[k + 1] = marks[k + 2] = 0;
    }
}

// Copies the image without its thin light lines (the gaps between printed
// modules) into `thinned`; *cut tells whether any were found. Images under
// 20 pixels either way are left whole.
int32_t CutLightLines(const bcrCGreyImage& source, bcrCGreyImage& thinned, bool* cut) {
    *cut = false;
    // The cut is made only when both marked rows and marked columns exist; otherwise *cut stays
    // false and the caller uses the source.
    if (source.Width() < 20 || source.Height() < 20) return 0;
    const int32_t threshold = bcrC2DDemodulation::ImageThreshold(source);
    if (threshold < 0) return threshold;
    std::vector<uint8_t> rowMarks, columnMarks;
    MarkLightLines(source, threshold, false, rowMarks);
    MarkLightLines(source, threshold, true, columnMarks);
    int32_t markedRows = 0, markedColumns = 0;
    for (uint8_t m : rowMarks) markedRows += m;
    for (uint8_t m : columnMarks) markedColumns += m;
    if (markedRows == 0 || markedColumns == 0) return 0;
    // The thinned image is smaller by the number of marked columns and rows; its rows are then
    // filled by copying only unmarked pixels in order.
    const int32_t status =
        thinned.Allocate(source.Width() - markedColumns, source.Height() - markedRows, false);
    if (status != 0) return status;
    int32_t ty = 0;
    for (int32_t y = 0; y < source.Height(); ++y) {
        if (rowMarks[y]) continue;
        const uint8_t* in = source.Row(y);
        uint8_t* out = thinned.Row(ty++);
        int32_t tx = 0;
        for (int32_t x = 0; x < source.Width(); ++x) {
            if (!columnMarks[x]) out[tx++] = in[x];
        }
    }
    *cut = true;
    return 0;
}

// The gradient window: three quarters of the estimated module size, at
// least 2 (2 when no size can be estimated). Negative errors.
int32_t GradientWindow(const bcrCGreyImage& image, int32_t* window) {
    bcrCModuleEstimator estimator;
    double module = 0;
    // A positive estimator status means no module size was found and leaves the window at 2; only
    // negative statuses are errors. A module of 10 pixels gives a window of 7 (0.75 x 10,
    // truncated).
    const int32_t status = estimator.EstimateImageMatrix(image, &module, 30);
    if (status < 0) return status;
    *window = 2;
    if (status == 0 && module > 0) {
        *window = static_cast<int32_t>(0.75 * module);
        if (*window < 2) *window = 2;
    }
    return 0;
}

// Column profile: per column, the summed difference between the window of
// pixels left and right of it, rows 1 .. h-2, the ends extended.
int32_t ColumnWindowProfile(const bcrCGreyImage& image, int32_t window,
                            std::vector<int64_t>& profile) {
    const int32_t w = image.Width();
    const int32_t h = image.Height();
    profile.assign(static_cast<size_t>(w), 0);
    // The prefix sums run over the row extended by window copies of its end pixels on each side,
    // so windows at the image edge are filled with clamped pixels.
    std::vector<int64_t> prefix(static_cast<size_t>(w + 2 * window) + 1, 0);
    // Rows 0 and h - 1 do not contribute.
    for (int32_t y = 1; y + 1 < h; ++y) {
        if (y % kPollRows == 0 && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const uint8_t* row = image.Row(y);
        // prefix[k] = sum of extended pixels -window .. k - window - 1.
        for (int32_t k = 0; k < w + 2 * window; ++k) {
            int32_t x = k - window;
            x = x < 0 ? 0 : (x >= w ? w - 1 : x);
            prefix[k + 1] = prefix[k] + row[x];
        }
        for (int32_t i = 0; i < w; ++i) {
            // Pixels i-w+1 .. i and i+1 .. i+w, shifted by the window.
            const int64_t left = prefix[i + window + 1] - prefix[i + 1];
            const int64_t right = prefix[i + 2 * window + 1] - prefix[i + window + 1];
            // profile[i] measures the edge between pixels i and i + 1: with window 2 and i = 5 it
            // compares pixels 4 and 5 against 6 and 7.
            profile[i] += std::llabs(left - right);
        }
    }
    return 0;
}

// Row profile: per row, the summed difference between the windows above and
// below it over columns 1 .. w-2, the ends extended.
int32_t RowWindowProfile(const bcrCGreyImage& image, int32_t window,
                         std::vector<int64_t>& profile) {
    const int32_t w = image.Width();
    const int32_t h = image.Height();
    profile.assign(static_cast<size_t>(h), 0);
    // above[x] holds rows j - window + 1 .. j and below[x] rows j + 1 .. j + window of column x,
    // with rows clamped to the image.
    std::vector<int64_t> above(static_cast<size_t>(w), 0), below(static_cast<size_t>(w), 0);
    auto pixel = [&](int32_t y, int32_t x) {
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        return static_cast<int64_t>(image.At(x, y));
    };
    for (int32_t x = 0; x < w; ++x) {
        for (int32_t k = -window + 1; k <= 0; ++k) above[x] += pixel(k, x);
        for (int32_t k = 1; k <= window; ++k) below[x] += pixel(k, x);
    }
    for (int32_t j = 0; j < h; ++j) {
        if (j % kPollRows == 0 && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        // Moving from row j - 1 to j, each window gains one row and loses one, so each step costs
        // one pass over the columns.
        if (j > 0) {
            for (int32_t x = 0; x < w; ++x) {
                above[x] += pixel(j, x) - pixel(j - window, x);
                below[x] += pixel(j + window, x) - pixel(j, x);
            }
        }
        int64_t sum = 0;
        // Columns 0 and w - 1 are left out of each row's sum.
        for (int32_t x = 1; x + 1 < w; ++x) sum += std::llabs(above[x] - below[x]);
        profile[j] = sum;
    }
    return 0;
}

// The centres between neighbouring lines.
std::vector<double> Midpoints(const std::vector<double>& lines) {
    // n lines give n - 1 centres; the modules lie between the found edge lines.
    std::vector<double> centres;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        centres.push_back(0.5 * (lines[i] + lines[i + 1]));
    return centres;
}

}  // namespace

// Column lines are searched up to columnEnd and row lines up to rowEnd; a positive thresholdMargin
// lets the peak threshold look that many samples further. The row pitch is computed but not
// returned.
int32_t bcrC2DDemodulation::FindGridLines(const LineSearch& search, int32_t columnEnd,
                                          int32_t rowEnd, int32_t thresholdMargin,
                                          std::vector<double>& columnLines,
                                          std::vector<double>& rowLines) const {
    LineSearch axis = search;
    double columnPitch = 0, rowPitch = 0;
    axis.end = columnEnd;
    if (thresholdMargin > 0) axis.thresholdEnd = columnEnd + thresholdMargin;
    int32_t status = FindLines(columnProfile_, axis, columnLines, &columnPitch);
    if (status != 0) return status;
    axis.end = rowEnd;
    if (thresholdMargin > 0) axis.thresholdEnd = rowEnd + thresholdMargin;
    return FindLines(rowProfile_, axis, rowLines, &rowPitch);
}

int32_t bcrC2DDemodulation::Demodulate(const bcrCGreyImage& source, ModuleGrid& grid) {
    // Resetting the results first leaves them zero when any later step fails.
    rotation = 0;
    moduleSize = 0;
    if (source.IsEmpty()) return kNotThisKind;
    try {
        bcrCGreyImage thinned;
        bool cut = false;
        int32_t status = CutLightLines(source, thinned, &cut);
        if (status != 0) return status;
        // Every later step, including the module size, works on the thinned image when lines were
        // cut.
        const bcrCGreyImage& image = cut ? thinned : source;
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;

        int32_t window = 2;
        status = GradientWindow(image, &window);
        if (status != 0) return status;
        status = ColumnWindowProfile(image, window, columnProfile_);
        if (status != 0) return status;
        status = RowWindowProfile(image, window, rowProfile_);
        if (status != 0) return status;

        // This path accepts peaks from sample 1 and relaxes the threshold near the ends, unlike
        // the structure path.
        LineSearch search;
        search.first = 1;
        search.nearFactor = 0.4;
        search.farFactor = 1.75;
        search.relaxEnds = true;
        std::vector<double> columnLines, rowLines;
        status =
            FindGridLines(search, image.Width() - 1, image.Height() - 1, 0, columnLines, rowLines);
        if (status != 0) return status;

        // Module size from the line spans; the modules sit between the lines.
        const double columnPitch =
            (columnLines.back() - columnLines.front()) / (columnLines.size() - 1);
        const double rowPitch = (rowLines.back() - rowLines.front()) / (rowLines.size() - 1);
        moduleSize = 0.5 * (columnPitch + rowPitch);
        const int32_t threshold = ImageThreshold(image);
        if (threshold < 0) return threshold;
        return SampleGrid(image, Midpoints(columnLines), Midpoints(rowLines), threshold, grid);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}

// --- Data Matrix structure ------------------------------------------------------

namespace {

// Total swing between successive extremes along one line of pixels, read
// through `at(k)` for k = 0 .. n-1.
template <typename At>
int64_t Variation(int32_t n, At at) {
    // Lines shorter than three pixels have no inner point and give 0.
    if (n < 3) return 0;
    int64_t total = 0;
    int32_t last = at(0);
    // Each inner pixel that is a local maximum or minimum adds its distance from the previous
    // extreme, starting at pixel 0: 200, 50, 200, 50 gives 150 + 150 = 300. A uniform line gives
    // 0, an alternating one a large value.
    for (int32_t k = 1; k + 1 < n; ++k) {
        const int32_t p = at(k);
        const int32_t a = at(k - 1);
        const int32_t b = at(k + 1);
        if (p >= a && p >= b) {
            total += p - last;
            last = p;
        } else if (p <= a && p <= b) {
            total += last - p;
            last = p;
        }
    }
    return total;
}

// Edge list of one pixel row or column. Status of the extraction (2: none).
int32_t LineEdges(const bcrCGreyImage& image, bool column, int32_t index, bcrCEdgeProfile& edges,
                  std::vector<uint8_t>& buffer) {
    // A row is contiguous in the image; a column is first copied into buffer. An index outside the
    // image returns kNotThisKind.
    if (!column) {
        if (index < 0 || index >= image.Height()) return kNotThisKind;
        return edges.ExtractEdges(image.Row(index), image.Width());
    }
    if (index < 0 || index >= image.Width()) return kNotThisKind;
    buffer.resize(static_cast<size_t>(image.Height()));
    for (int32_t y = 0; y < image.Height(); ++y) buffer[y] = image.At(index, y);
    return edges.ExtractEdges(buffer.data(), image.Height());
}

// A clock track: 10 (or minEdges) to 144 edges, the first light to dark, the
// last dark to light. D gets its irregularity.
bool ClockTrack(const bcrCEdgeProfile& edges, int32_t minEdges, int32_t* d) {
    // Edge positions are compared elsewhere with pixel coordinates multiplied by 256.
    const int32_t n = edges.edgeCount;
    if (n < minEdges || n > 144) return false;
    if (edges.polarities[0] != BCR_EDGE_LIGHT_TO_DARK) return false;
    if (edges.polarities[n - 1] != BCR_EDGE_DARK_TO_LIGHT) return false;
    const int32_t* pos = edges.positions.data();
    // period is the mean distance between edges two apart, one dark and one light module. Edges at
    // 0, 10, ..., 90 give (80 - 0) / 4 = 20. minEdges is at least 8 at both call sites, so the
    // divisor is at least 3.
    const int32_t period = (pos[n - 2] - pos[0]) / ((n - 2) / 2);
    int32_t worst = 0;
    // The irregularity is the largest deviation of any two-edge span from that period, in
    // edge-position units.
    for (int32_t i = 0; i + 2 < n; ++i) {
        const int32_t dev = std::abs((pos[i + 2] - pos[i]) - period);
        if (dev > worst) worst = dev;
    }
    *d = worst;
    return true;
}

// Measured square sizes snapped onto the Data Matrix sizes.
int32_t SnapSquare(int32_t size) {
    // Sizes between valid square sizes are mapped to the valid size below them: 34 gives 32, 66
    // gives 64, and anything from 142 up gives 144. Sizes that fall in no range are returned
    // unchanged.
    if (size >= 28 && size <= 30) return 26;
    if (size >= 32 && size <= 60 && size % 4 == 2) return size - 2;
    if (size >= 62 && size <= 68) return 64;
    if (size >= 70 && size <= 76) return 72;
    if (size >= 78 && size <= 84) return 80;
    if (size >= 86 && size <= 92) return 88;
    if (size >= 94 && size <= 100) return 96;
    if (size >= 102 && size <= 112) return 104;
    if (size >= 114 && size <= 128) return 120;
    if (size >= 130 && size <= 140) return 132;
    if (size >= 142) return 144;
    return size;
}

// Inclusive on both ends.
bool In(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// One of the rectangular extension sizes (rows < columns).
bool IsExtensionSize(int32_t rows, int32_t columns) {
    // Searches only the entries from kDMFirstExtension to the end of kDMSymbolSizes, all of which
    // are rectangles with rows < columns.
    for (int32_t v = kDMFirstExtension; v < kDMSymbolSizeCount; ++v) {
        if (kDMSymbolSizes[v].rows == rows && kDMSymbolSizes[v].columns == columns) return true;
    }
    return false;
}

}  // namespace

// c and r are the sizes counted on the top and right clock tracks, and dTop and dRight their
// irregularities. Equal counts are taken as a square without further checks.
int32_t bcrCDMDemodulation::ResolveSize(bool lightCorner, int32_t c, int32_t r, int32_t dTop,
                                        int32_t dRight, int32_t* rowsOut, int32_t* columnsOut) {
    *rowsOut = 0;
    *columnsOut = 0;
    if (c == r) {
        *rowsOut = r;
        *columnsOut = c;
        return 0;
    }
    if (lightCorner) {
        // A rectangle of the extension sizes measured exactly.
        if (r < c && IsExtensionSize(r, c)) {
            *rowsOut = r;
            *columnsOut = c;
            return 0;
        }
        struct Rect {
            int32_t rLo, rHi, cLo, cHi, rows, columns;
        };
        // Tolerance windows around the six ISO rectangles: r = 9 and c = 20 fall in the first
        // window and give 8 x 18.
        static const Rect kRects[] = {
            {6, 10, 14, 22, 8, 18},   {6, 10, 28, 36, 8, 32},   {10, 14, 22, 30, 12, 26},
            {10, 14, 32, 40, 12, 36}, {14, 18, 32, 40, 16, 36}, {14, 18, 44, 52, 16, 48},
        };
        for (const Rect& k : kRects) {
            if (In(r, k.rLo, k.rHi) && In(c, k.cLo, k.cHi)) {
                *rowsOut = k.rows;
                *columnsOut = k.columns;
                return 0;
            }
        }
        // Counts that fit no rectangle are read as a square unless the row count is too small for
        // that: r = 10 and c = 30 give 20 < 34 and reject.
        if (2 * r < c + 4) return kNotThisKind;
        int32_t size;
        const bool cOk = In(c, 10, 144);
        // When both counts are usable, the count of the more regular track is kept: dTop 3 and
        // dRight 7 keep c, so r = 58 and c = 66 give 66, snapped to 64.
        if (cOk && r >= 10) {
            size = dRight >= dTop ? c : r;
        } else if (!cOk && r >= 10) {
            if (r > 144) return kNotThisKind;
            size = r;
        } else if (cOk) {
            size = c;
        } else {
            return kNotThisKind;
        }
        size = SnapSquare(size);
        *rowsOut = *columnsOut = size;
        return 0;
    }
    // Without a light corner the counts come from n - 1 for an even n, so they are odd; they are
    // used only from 9 to 49, taking the more regular track's count when both fit.
    int32_t size;
    if (!In(c, 9, 49)) {
        if (!In(r, 9, 49)) return kNotThisKind;
        size = r;
    } else if (In(r, 9, 49)) {
        size = dRight < dTop ? r : c;
    } else {
        size = c;
    }
    *rowsOut = *columnsOut = size;
    return 0;
}

// Only kNoDataMatrixStructure leads to the periodicity fallback; kNotThisKind, cancellation and
// other errors from the structure path are returned as they are.
int32_t bcrCDMDemodulation::Demodulate(const bcrCGreyImage& image, ModuleGrid& grid) {
    rotation = 0;
    moduleSize = 0;
    if (image.IsEmpty()) return kNotThisKind;
    int32_t status;
    try {
        status = DemodulateStructure(image, grid);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    if (status != kNoDataMatrixStructure) return status;
    // No Data Matrix structure: the grid by periodicity, on the image as given.
    return bcrC2DDemodulation::Demodulate(image, grid);
}

namespace {

using ModuleSpan = bcrCDMDemodulation::ModuleSpan;

ModuleSpan SpanOf(const std::vector<double>& columnLines, const std::vector<double>& rowLines) {
    // Centres of the outermost modules on each axis, the midpoints of the first and last pairs of
    // lines; FindLines supplies at least five lines, so both pairs exist.
    return {0.5 * (columnLines[0] + columnLines[1]),
            0.5 * (columnLines[columnLines.size() - 2] + columnLines.back()),
            0.5 * (rowLines[0] + rowLines[1]),
            0.5 * (rowLines[rowLines.size() - 2] + rowLines.back())};
}

// The quarter turn that brings the solid L of the borders (top, bottom,
// right, left: variation of an alternating border, 0 for a solid one) to the
// left and bottom sides; -1 when no pair of sides is solid.
int32_t SolidLTurn(const int64_t border[4]) {
    // A border counts as solid when its value is under half its opposite's: top 4000, bottom 0,
    // right 3500, left 0 give turn 0. For right and top solid the result is kNotThisKind, which is
    // not negative, so DemodulateStructure passes it to TurnImage, whose last branch turns by
    // half.
    const int64_t top = border[0], bottom = border[1], right = border[2], left = border[3];
    if (2 * left < right && 2 * bottom < top) return 0;
    if (2 * left < right && 2 * top < bottom) return 1;
    if (2 * right < left && 2 * bottom < top) return 3;
    if (2 * right < left && 2 * top < bottom) return kNotThisKind;
    return BCR_ERR_FAILED;
}

// Turns the image by `turn` quarters (see bcrC2DDemodulation::rotation) and
// carries the module span along.
int32_t TurnImage(const bcrCGreyImage& image, int32_t turn, bcrCGreyImage& turned,
                  ModuleSpan& span) {
    const int32_t w = image.Width();
    const int32_t h = image.Height();
    // The image is copied and rotated in place. The span's four values are then remapped to the
    // turned coordinates using the source width and height.
    int32_t status = turned.Assign(image);
    if (status != 0) return status;
    const ModuleSpan s = span;
    if (turn == 1) {  // out(x, y) = in(w-1-y, x)
        status = turned.RotateCounterClockwise();
        span = {s.firstY, s.lastY, w - 1 - s.lastX, w - 1 - s.firstX};
    } else if (turn == 3) {  // out(x, y) = in(y, h-1-x)
        status = turned.RotateClockwise();
        span = {h - 1 - s.lastY, h - 1 - s.firstY, s.firstX, s.lastX};
    } else {
        status = turned.Rotate180();
        span = {w - 1 - s.lastX, w - 1 - s.firstX, h - 1 - s.lastY, h - 1 - s.firstY};
    }
    return status;
}

}  // namespace

// Both profiles compare two-pixel sums on either side of a boundary: columnProfile_[i] compares
// pixels i - 1 and i with i + 1 and i + 2. Only indices 3 .. size - 4 are filled, and rows or
// columns at the image border are left out of the sums.
int32_t bcrCDMDemodulation::TwoPixelProfiles(const bcrCGreyImage& image) {
    const int32_t w = image.Width();
    const int32_t h = image.Height();
    columnProfile_.assign(static_cast<size_t>(w), 0);
    rowProfile_.assign(static_cast<size_t>(h), 0);
    for (int32_t y = 1; y + 1 < h; ++y) {
        if (y % kPollRows == 0 && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const uint8_t* p = image.Row(y);
        for (int32_t i = 3; i <= w - 4; ++i) {
            columnProfile_[i] += std::abs((p[i - 1] + p[i]) - (p[i + 1] + p[i + 2]));
        }
    }
    for (int32_t j = 3; j <= h - 4; ++j) {
        if (j % kPollRows == 0 && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const uint8_t* a = image.Row(j - 1);
        const uint8_t* b = image.Row(j);
        const uint8_t* c = image.Row(j + 1);
        const uint8_t* d = image.Row(j + 2);
        int64_t sum = 0;
        for (int32_t x = 1; x + 1 < w; ++x) sum += std::abs((a[x] + b[x]) - (c[x] + d[x]));
        rowProfile_[j] = sum;
    }
    // Full-length variations of every column and row, read later by BorderVariations for the
    // border lines.
    columnVariation_.assign(static_cast<size_t>(w), 0);
    rowVariation_.assign(static_cast<size_t>(h), 0);
    for (int32_t x = 0; x < w; ++x) {
        columnVariation_[x] =
            Variation(h, [&](int32_t k) { return static_cast<int32_t>(image.At(x, k)); });
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = image.Row(y);
        rowVariation_[y] = Variation(w, [&](int32_t k) { return static_cast<int32_t>(row[k]); });
    }
    return bcrPollCancel() != 0 ? BCR_ERR_CANCELLED : 0;
}

// For each side (top, bottom, right, left, the order SolidLTurn expects), takes the pixel line
// through the outermost module centres and stores its variation when its edge count suits an
// alternating border, otherwise 0.
int32_t bcrCDMDemodulation::BorderVariations(const bcrCGreyImage& image, const ModuleSpan& span,
                                             int32_t columnCount, int32_t rowCount,
                                             int64_t border[4]) const {
    bcrCEdgeProfile edges;
    std::vector<uint8_t> buffer;
    const struct {
        bool column;
        double at;
        int32_t modules;
    } kBorders[4] = {{false, span.firstY, columnCount},
                     {false, span.lastY, columnCount},
                     {true, span.lastX, rowCount},
                     {true, span.firstX, rowCount}};
    for (int32_t b = 0; b < 4; ++b) {
        const int32_t index = RoundToInt(kBorders[b].at);
        const int32_t st = LineEdges(image, kBorders[b].column, index, edges, buffer);
        if (st < 0) return st;
        // A positive extraction status counts as no edges; negative statuses were returned above.
        const int32_t n = st == 0 ? edges.edgeCount : 0;
        const int32_t m = kBorders[b].modules;
        // An alternating border of m modules is taken to have about m + 1 edges, within a fifth of
        // m: m = 20 accepts 17 to 25 edges.
        const bool alternating = m >= 5 * std::abs(n - m - 1);
        int64_t v = 0;
        if (kBorders[b].column) {
            if (index >= 0 && index < image.Width()) v = columnVariation_[index];
        } else if (index >= 0 && index < image.Height()) {
            v = rowVariation_[index];
        }
        border[b] = alternating ? v : 0;
    }
    return 0;
}

int32_t bcrCDMDemodulation::DemodulateStructure(const bcrCGreyImage& image, ModuleGrid& grid) {
    // Below 8 pixels either way the profiles, which skip 3 pixels at each end, would be too short.
    if (image.Width() < 8 || image.Height() < 8) return kNotThisKind;
    int32_t status = TwoPixelProfiles(image);
    if (status != 0) return status;

    LineSearch search;
    // The search starts at 3 and ends at size - 4, the range TwoPixelProfiles fills, and the peak
    // threshold may look one sample further.
    search.first = 3;
    search.nearFactor = 0.5;
    search.farFactor = 1.8;
    search.relaxEnds = false;
    std::vector<double> columnLines, rowLines;
    status = FindGridLines(search, image.Width() - 4, image.Height() - 4, 1, columnLines, rowLines);
    if (status != 0) return status;

    // Border lines: solid (low variation) or alternating; the solid L gives
    // the turn.
    ModuleSpan span = SpanOf(columnLines, rowLines);
    int64_t border[4];  // top, bottom, right, left
    status = BorderVariations(image, span, static_cast<int32_t>(columnLines.size()) - 1,
                              static_cast<int32_t>(rowLines.size()) - 1, border);
    if (status != 0) return status;
    const int32_t turn = SolidLTurn(border);
    // No solid L is not a hard failure: it sends the caller to the periodicity path.
    if (turn < 0) return kNoDataMatrixStructure;
    bcrCGreyImage turnedImage;
    if (turn != 0) {
        status = TurnImage(image, turn, turnedImage, span);
        if (status != 0) return status;
    }
    // From here on the image is turned so that the solid L lies left and bottom and the clock
    // tracks top and right.
    const bcrCGreyImage& work = turn != 0 ? turnedImage : image;

    // The exact size from the clock tracks, then the grid between the
    // outermost module centres.
    int32_t rows = 0, columns = 0;
    status = SizeFromClockTracks(work, span, &rows, &columns);
    if (status != 0) return status;
    // The module centres are spread evenly between the outermost centres rather than taken from
    // the found lines: firstX 10, lastX 200 and 20 columns give a pitch of 10. SizeFromClockTracks
    // guarantees at least 2 rows and columns.
    const double columnPitch = (span.lastX - span.firstX) / (columns - 1);
    const double rowPitch = (span.lastY - span.firstY) / (rows - 1);
    std::vector<double> xs(static_cast<size_t>(columns)), ys(static_cast<size_t>(rows));
    for (int32_t k = 0; k < columns; ++k) xs[k] = span.firstX + k * columnPitch;
    for (int32_t k = 0; k < rows; ++k) ys[k] = span.firstY + k * rowPitch;
    const int32_t threshold = ImageThreshold(work);
    if (threshold < 0) return threshold;
    status = SampleGrid(work, xs, ys, threshold, grid);
    if (status != 0) return status;
    // rotation and moduleSize are set only after sampling succeeds.
    rotation = turn;
    moduleSize = 0.5 * (columnPitch + rowPitch);
    return 0;
}

int32_t bcrCDMDemodulation::SizeFromClockTracks(const bcrCGreyImage& work, const ModuleSpan& span,
                                                int32_t* rows, int32_t* columns) {
    const double lastX = span.lastX;
    const double firstY = span.firstY;
    bcrCEdgeProfile edges;
    std::vector<uint8_t> buffer;
    // Columns from the top clock track.
    int32_t status = LineEdges(work, false, RoundToInt(firstY), edges, buffer);
    if (status < 0) return status;
    int32_t dTop = 0;
    if (status != 0 || !ClockTrack(edges, 10, &dTop)) return kNoDataMatrixStructure;
    int32_t n = edges.edgeCount;
    // lightCorner holds when the last edge lies before the last column's centre, so the top-right
    // module is light.
    const bool lightCorner = lastX * 256 > edges.positions[n - 1];
    if (n % 2 != 0) return kNoDataMatrixStructure;
    int32_t c;
    // With a light corner the column count is the edge count; otherwise it is one less, and more
    // than 50 edges are rejected.
    if (lightCorner) {
        c = n;
    } else {
        if (n > 50) return kNoDataMatrixStructure;
        c = n - 1;
    }

    // Rows from the right clock track.
    status = LineEdges(work, true, RoundToInt(lastX), edges, buffer);
    if (status < 0) return status;
    int32_t dRight = 0;
    if (status != 0 || !ClockTrack(edges, 8, &dRight)) return kNoDataMatrixStructure;
    n = edges.edgeCount;
    if (n % 2 != 0) return kNoDataMatrixStructure;
    int32_t r;
    // The first edge falling below the top row's centre also means a light top-right module; the
    // two tracks must agree about the corner, or the structure is rejected.
    if (firstY * 256 < edges.positions[0]) {
        if (!lightCorner) return kNoDataMatrixStructure;
        r = n;
    } else {
        if (lightCorner) return kNoDataMatrixStructure;
        r = n - 1;
    }

    if (ResolveSize(lightCorner, c, r, dTop, dRight, rows, columns) != 0) {
        return kNoDataMatrixStructure;
    }
    // At least two rows and columns are needed for the pitch division in DemodulateStructure.
    if (*rows < 2 || *columns < 2) return kNoDataMatrixStructure;
    return 0;
}
