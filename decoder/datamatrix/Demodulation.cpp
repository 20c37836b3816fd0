#include "decoder/datamatrix/Demodulation.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "decoder/detect/Cancellation.h"
#include "decoder/detect/Histogram.h"
#include "decoder/detect/ModuleEstimator.h"
#include "decoder/linear/EdgeProfile.h"

namespace {

constexpr int32_t kPollRows = 32;

int32_t RoundToInt(double v) { return static_cast<int32_t>(std::lround(v)); }

// The sub-pixel position of a profile peak at i (three equal values: i + 0.5).
double PeakPosition(const std::vector<int64_t>& g, int32_t i) {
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
    bcrCHistogram hist;
    const int32_t status = image.GreyHistogram(0, 0, image.Width(), image.Height(), hist, false);
    if (status != 0) return status;
    return hist.OtsuThreshold(nullptr, nullptr);
}

int32_t bcrC2DDemodulation::FindLines(const std::vector<int64_t>& g, const LineSearch& search,
                                      std::vector<double>& lines, double* pitch) {
    lines.clear();
    *pitch = 0;
    const int32_t size = static_cast<int32_t>(g.size());
    const int32_t first = search.first < 1 ? 1 : search.first;
    const int32_t end = search.end > size - 1 ? size - 1 : search.end;
    if (end - first < 2) return 2;
    try {
        int64_t largest = 0;
        int32_t tEnd = search.thresholdEnd < 0 ? end : search.thresholdEnd;
        if (tEnd > size) tEnd = size;
        for (int32_t i = first; i < tEnd; ++i) {
            if (g[i] > largest) largest = g[i];
        }
        if (largest == 0) return 2;  // a featureless profile has no lines
        const int64_t threshold = largest / 10;

        // Spacing histogram of the peaks.
        std::vector<int32_t> spacing(static_cast<size_t>(size) + 2, 0);
        int32_t previous = -1;
        for (int32_t i = first; i < end; ++i) {
            if (g[i] < threshold || g[i] < g[i - 1] || g[i] < g[i + 1]) continue;
            if (previous >= 0) ++spacing[i - previous];
            previous = i;
        }
        const int32_t bins = static_cast<int32_t>(spacing.size());
        std::vector<int32_t> smooth(spacing.size(), 0);
        for (int32_t b = 0; b < bins; ++b) {
            const int32_t l = b > 0 ? spacing[b - 1] : 0;
            const int32_t r = b + 1 < bins ? spacing[b + 1] : 0;
            smooth[b] = l + 2 * spacing[b] + r;
        }
        int32_t best = 0;
        for (int32_t b = 1; b < bins; ++b) {
            if (smooth[b] > smooth[best]) best = b;
        }
        const int32_t count = smooth[best];
        if (count == 0) return 2;
        int32_t last = best;
        while (last + 1 < bins && smooth[last + 1] == count) ++last;
        best = (best + last) / 2;
        const double c = smooth[best];
        const double l = best > 0 ? smooth[best - 1] : c;
        const double r = best + 1 < bins ? smooth[best + 1] : 0;
        double p = best;
        if (!(l == c && c == r)) p = best - 0.5 + (c - l) / (2 * c - r - l);
        if (p < 1) return 2;
        *pitch = p;

        // Accepted lines.
        const int32_t relaxSpan = static_cast<int32_t>(p + 5.5);
        double lastLine = 0;
        bool any = false;
        for (int32_t i = first; i < end; ++i) {
            if (g[i] < g[i - 1] || g[i] < g[i + 1]) continue;
            int64_t accept = threshold;
            if (search.relaxEnds && (i < relaxSpan || i + relaxSpan >= size)) accept = threshold / 3;
            const double position = PeakPosition(g, i);
            if (!any) {
                if (g[i] >= accept) {
                    lines.push_back(position);
                    lastLine = position;
                    any = true;
                }
                continue;
            }
            const double d = position - lastLine;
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
        return -2;
    }
    return lines.size() < 5 ? 2 : 0;
}

int32_t bcrC2DDemodulation::SampleGrid(const bcrCGreyImage& image, const std::vector<double>& xs,
                                       const std::vector<double>& ys, int32_t threshold,
                                       ModuleGrid& grid) {
    if (xs.empty() || ys.empty()) return 2;
    const int32_t w = image.Width();
    const int32_t h = image.Height();
    for (double x : xs) {
        if (!(x >= 0) || x + 1 >= w) return 2;
    }
    for (double y : ys) {
        if (!(y >= 0) || y + 1 >= h) return 2;
    }
    const int32_t status = grid.SetSize(static_cast<int32_t>(xs.size()), static_cast<int32_t>(ys.size()));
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
            grid.At(static_cast<uint32_t>(r), static_cast<uint32_t>(c)) = threshold - RoundToInt(grey);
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
    for (int32_t k = 8; k < lines - 8; ++k) {
        int32_t darkCount = 0;
        for (int32_t a = 8; a < along - 8 && darkCount <= 2; ++a) {
            const uint8_t p = columns ? image.At(k, a) : image.At(a, k);
            if (p <= threshold) ++darkCount;
        }
        if (darkCount <= 2) marks[k] = 1;
    }
    for (int32_t k = 0; k + 2 < lines; ++k) {
        if (marks[k] && marks[k + 1] && marks[k + 2]) marks[k] = marks[k + 1] = marks[k + 2] = 0;
    }
}

}  // namespace

int32_t bcrC2DDemodulation::Demodulate(const bcrCGreyImage& source, ModuleGrid& grid) {
    rotation = 0;
    moduleSize = 0;
    if (source.IsEmpty()) return 2;
    try {
        // 1. Thin light lines (gaps between printed modules) are cut out.
        bcrCGreyImage thinned;
        const bcrCGreyImage* image = &source;
        if (source.Width() >= 20 && source.Height() >= 20) {
            const int32_t threshold = ImageThreshold(source);
            if (threshold < 0) return threshold;
            std::vector<uint8_t> rowMarks, columnMarks;
            MarkLightLines(source, threshold, false, rowMarks);
            MarkLightLines(source, threshold, true, columnMarks);
            int32_t markedRows = 0, markedColumns = 0;
            for (uint8_t m : rowMarks) markedRows += m;
            for (uint8_t m : columnMarks) markedColumns += m;
            if (markedRows > 0 && markedColumns > 0) {
                const int32_t status = thinned.Allocate(source.Width() - markedColumns,
                                                        source.Height() - markedRows, false);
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
                image = &thinned;
            }
        }
        if (bcrPollCancel() != 0) return -14;

        // 2. Gradient window from the module size.
        bcrCModuleEstimator estimator;
        double module = 0;
        int32_t status = estimator.EstimateImageMatrix(*image, &module, 30);
        if (status < 0) return status;
        int32_t window = 2;
        if (status == 0 && module > 0) {
            window = static_cast<int32_t>(0.75 * module);
            if (window < 2) window = 2;
        }

        // 3. Window gradient profiles of both axes in one pass over the rows.
        const int32_t w = image->Width();
        const int32_t h = image->Height();
        columnProfile_.assign(static_cast<size_t>(w), 0);
        rowProfile_.assign(static_cast<size_t>(h), 0);
        std::vector<int64_t> prefix(static_cast<size_t>(w + 2 * window) + 1, 0);
        for (int32_t y = 1; y + 1 < h; ++y) {
            if (y % kPollRows == 0 && bcrPollCancel() != 0) return -14;
            const uint8_t* row = image->Row(y);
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
                columnProfile_[i] += std::llabs(left - right);
            }
        }
        {
            std::vector<int64_t> above(static_cast<size_t>(w), 0), below(static_cast<size_t>(w), 0);
            auto pixel = [&](int32_t y, int32_t x) {
                y = y < 0 ? 0 : (y >= h ? h - 1 : y);
                return static_cast<int64_t>(image->At(x, y));
            };
            for (int32_t x = 0; x < w; ++x) {
                for (int32_t k = -window + 1; k <= 0; ++k) above[x] += pixel(k, x);
                for (int32_t k = 1; k <= window; ++k) below[x] += pixel(k, x);
            }
            for (int32_t j = 0; j < h; ++j) {
                if (j % kPollRows == 0 && bcrPollCancel() != 0) return -14;
                if (j > 0) {
                    for (int32_t x = 0; x < w; ++x) {
                        above[x] += pixel(j, x) - pixel(j - window, x);
                        below[x] += pixel(j + window, x) - pixel(j, x);
                    }
                }
                int64_t sum = 0;
                for (int32_t x = 1; x + 1 < w; ++x) sum += std::llabs(above[x] - below[x]);
                rowProfile_[j] = sum;
            }
        }

        // 4. Lines of both axes.
        LineSearch search;
        search.first = 1;
        search.nearFactor = 0.4;
        search.farFactor = 1.75;
        search.relaxEnds = true;
        std::vector<double> columnLines, rowLines;
        double columnPitch = 0, rowPitch = 0;
        search.end = w - 1;
        status = FindLines(columnProfile_, search, columnLines, &columnPitch);
        if (status != 0) return status;
        search.end = h - 1;
        status = FindLines(rowProfile_, search, rowLines, &rowPitch);
        if (status != 0) return status;

        // 5. Module size from the line spans.
        const double cp = (columnLines.back() - columnLines.front()) / (columnLines.size() - 1);
        const double rp = (rowLines.back() - rowLines.front()) / (rowLines.size() - 1);
        moduleSize = 0.5 * (cp + rp);

        // 6. Module centres between the lines, sampled on the same image.
        std::vector<double> xs, ys;
        for (size_t i = 0; i + 1 < columnLines.size(); ++i) {
            xs.push_back(0.5 * (columnLines[i] + columnLines[i + 1]));
        }
        for (size_t i = 0; i + 1 < rowLines.size(); ++i) ys.push_back(0.5 * (rowLines[i] + rowLines[i + 1]));
        const int32_t threshold = ImageThreshold(*image);
        if (threshold < 0) return threshold;
        return SampleGrid(*image, xs, ys, threshold, grid);
    } catch (const std::bad_alloc&) {
        return -2;
    }
}

// --- Data Matrix structure ------------------------------------------------------

namespace {

// Total swing between successive extremes along one line of pixels, read
// through `at(k)` for k = 0 .. n-1.
template <typename At>
int64_t Variation(int32_t n, At at) {
    if (n < 3) return 0;
    int64_t total = 0;
    int32_t last = at(0);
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
    if (!column) {
        if (index < 0 || index >= image.Height()) return 2;
        return edges.ExtractEdges(image.Row(index), image.Width());
    }
    if (index < 0 || index >= image.Width()) return 2;
    buffer.resize(static_cast<size_t>(image.Height()));
    for (int32_t y = 0; y < image.Height(); ++y) buffer[y] = image.At(index, y);
    return edges.ExtractEdges(buffer.data(), image.Height());
}

// A clock track: 10 (or minEdges) to 144 edges, the first light to dark, the
// last dark to light. D gets its irregularity.
bool ClockTrack(const bcrCEdgeProfile& edges, int32_t minEdges, int32_t* d) {
    const int32_t n = edges.edgeCount;
    if (n < minEdges || n > 144) return false;
    if (edges.polarities[0] != BCR_EDGE_LIGHT_TO_DARK) return false;
    if (edges.polarities[n - 1] != BCR_EDGE_DARK_TO_LIGHT) return false;
    const int32_t* pos = edges.positions.data();
    const int32_t period = (pos[n - 2] - pos[0]) / ((n - 2) / 2);
    int32_t worst = 0;
    for (int32_t i = 0; i + 2 < n; ++i) {
        const int32_t dev = std::abs((pos[i + 2] - pos[i]) - period);
        if (dev > worst) worst = dev;
    }
    *d = worst;
    return true;
}

// Measured square sizes snapped onto the Data Matrix sizes.
int32_t SnapSquare(int32_t size) {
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

// The structure path's answer when the Data Matrix structure is not there.
constexpr int32_t kFallBack = 1000;

bool In(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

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
        struct Rect { int32_t rLo, rHi, cLo, cHi, rows, columns; };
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
        if (2 * r < c + 4) return 2;
        int32_t size;
        const bool cOk = In(c, 10, 144);
        if (cOk && r >= 10) {
            size = dRight >= dTop ? c : r;
        } else if (!cOk && r >= 10) {
            if (r > 144) return 2;
            size = r;
        } else if (cOk) {
            size = c;
        } else {
            return 2;
        }
        size = SnapSquare(size);
        *rowsOut = *columnsOut = size;
        return 0;
    }
    int32_t size;
    if (!In(c, 9, 49)) {
        if (!In(r, 9, 49)) return 2;
        size = r;
    } else if (In(r, 9, 49)) {
        size = dRight < dTop ? r : c;
    } else {
        size = c;
    }
    *rowsOut = *columnsOut = size;
    return 0;
}

int32_t bcrCDMDemodulation::Demodulate(const bcrCGreyImage& image, ModuleGrid& grid) {
    rotation = 0;
    moduleSize = 0;
    if (image.IsEmpty()) return 2;
    int32_t status;
    try {
        status = DemodulateStructure(image, grid);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    if (status != kFallBack) return status;
    // No Data Matrix structure: the grid by periodicity, on the image as given.
    return bcrC2DDemodulation::Demodulate(image, grid);
}

int32_t bcrCDMDemodulation::DemodulateStructure(const bcrCGreyImage& image, ModuleGrid& grid) {
    const int32_t w = image.Width();
    const int32_t h = image.Height();
    if (w < 8 || h < 8) return 2;

    // 1. Two-pixel gradient and variation profiles of columns and rows.
    columnProfile_.assign(static_cast<size_t>(w), 0);
    rowProfile_.assign(static_cast<size_t>(h), 0);
    for (int32_t y = 1; y + 1 < h; ++y) {
        if (y % kPollRows == 0 && bcrPollCancel() != 0) return -14;
        const uint8_t* p = image.Row(y);
        for (int32_t i = 3; i <= w - 4; ++i) {
            columnProfile_[i] += std::abs((p[i - 1] + p[i]) - (p[i + 1] + p[i + 2]));
        }
    }
    for (int32_t j = 3; j <= h - 4; ++j) {
        if (j % kPollRows == 0 && bcrPollCancel() != 0) return -14;
        const uint8_t* a = image.Row(j - 1);
        const uint8_t* b = image.Row(j);
        const uint8_t* c = image.Row(j + 1);
        const uint8_t* d = image.Row(j + 2);
        int64_t sum = 0;
        for (int32_t x = 1; x + 1 < w; ++x) sum += std::abs((a[x] + b[x]) - (c[x] + d[x]));
        rowProfile_[j] = sum;
    }
    columnVariation_.assign(static_cast<size_t>(w), 0);
    rowVariation_.assign(static_cast<size_t>(h), 0);
    for (int32_t x = 0; x < w; ++x) {
        columnVariation_[x] = Variation(h, [&](int32_t k) { return static_cast<int32_t>(image.At(x, k)); });
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = image.Row(y);
        rowVariation_[y] = Variation(w, [&](int32_t k) { return static_cast<int32_t>(row[k]); });
    }
    if (bcrPollCancel() != 0) return -14;

    // 2, 3. Lines of both axes.
    LineSearch search;
    search.first = 3;
    search.nearFactor = 0.5;
    search.farFactor = 1.8;
    search.relaxEnds = false;
    std::vector<double> columnLines, rowLines;
    double columnPitch = 0, rowPitch = 0;
    search.end = w - 4;
    search.thresholdEnd = w - 3;
    int32_t status = FindLines(columnProfile_, search, columnLines, &columnPitch);
    if (status != 0) return status;
    search.end = h - 4;
    search.thresholdEnd = h - 3;
    status = FindLines(rowProfile_, search, rowLines, &rowPitch);
    if (status != 0) return status;

    // 4. Border lines: solid (low variation) or alternating.
    double xf = 0.5 * (columnLines[0] + columnLines[1]);
    double xl = 0.5 * (columnLines[columnLines.size() - 2] + columnLines.back());
    double yf = 0.5 * (rowLines[0] + rowLines[1]);
    double yl = 0.5 * (rowLines[rowLines.size() - 2] + rowLines.back());
    const int32_t columnCount = static_cast<int32_t>(columnLines.size()) - 1;
    const int32_t rowCount = static_cast<int32_t>(rowLines.size()) - 1;
    bcrCEdgeProfile edges;
    std::vector<uint8_t> buffer;
    int64_t border[4];  // top, bottom, right, left
    const struct { bool column; double at; int32_t modules; } kBorders[4] = {
        {false, yf, columnCount}, {false, yl, columnCount}, {true, xl, rowCount}, {true, xf, rowCount}};
    for (int32_t b = 0; b < 4; ++b) {
        const int32_t index = RoundToInt(kBorders[b].at);
        const int32_t st = LineEdges(image, kBorders[b].column, index, edges, buffer);
        if (st < 0) return st;
        const int32_t n = st == 0 ? edges.edgeCount : 0;
        const int32_t m = kBorders[b].modules;
        const bool alternating = m >= 5 * std::abs(n - m - 1);
        int64_t v = 0;
        if (kBorders[b].column) {
            if (index >= 0 && index < w) v = columnVariation_[index];
        } else if (index >= 0 && index < h) {
            v = rowVariation_[index];
        }
        border[b] = alternating ? v : 0;
    }
    const int64_t top = border[0], bottom = border[1], right = border[2], left = border[3];

    // 5. Orientation: the solid L must end on the left and bottom sides.
    int32_t turn;
    if (2 * left < right && 2 * bottom < top) {
        turn = 0;
    } else if (2 * left < right && 2 * top < bottom) {
        turn = 1;
    } else if (2 * right < left && 2 * bottom < top) {
        turn = 3;
    } else if (2 * right < left && 2 * top < bottom) {
        turn = 2;
    } else {
        return kFallBack;
    }
    bcrCGreyImage turnedImage;
    const bcrCGreyImage* work = &image;
    if (turn != 0) {
        status = turnedImage.Assign(image);
        if (status != 0) return status;
        double nxf, nxl, nyf, nyl;
        if (turn == 1) {  // out(x, y) = in(w-1-y, x)
            status = turnedImage.RotateCounterClockwise();
            nxf = yf; nxl = yl; nyf = w - 1 - xl; nyl = w - 1 - xf;
        } else if (turn == 3) {  // out(x, y) = in(y, h-1-x)
            status = turnedImage.RotateClockwise();
            nxf = h - 1 - yl; nxl = h - 1 - yf; nyf = xf; nyl = xl;
        } else {
            status = turnedImage.Rotate180();
            nxf = w - 1 - xl; nxl = w - 1 - xf; nyf = h - 1 - yl; nyl = h - 1 - yf;
        }
        if (status != 0) return status;
        xf = nxf; xl = nxl; yf = nyf; yl = nyl;
        work = &turnedImage;
    }

    // 6. Columns from the top clock track.
    status = LineEdges(*work, false, RoundToInt(yf), edges, buffer);
    if (status < 0) return status;
    int32_t dTop = 0;
    if (status != 0 || !ClockTrack(edges, 10, &dTop)) return kFallBack;
    int32_t n = edges.edgeCount;
    const bool lightCorner = xl * 256 > edges.positions[n - 1];
    if (n % 2 != 0) return kFallBack;
    int32_t c;
    if (lightCorner) {
        c = n;
    } else {
        if (n > 50) return kFallBack;
        c = n - 1;
    }

    // 7. Rows from the right clock track.
    status = LineEdges(*work, true, RoundToInt(xl), edges, buffer);
    if (status < 0) return status;
    int32_t dRight = 0;
    if (status != 0 || !ClockTrack(edges, 8, &dRight)) return kFallBack;
    n = edges.edgeCount;
    if (n % 2 != 0) return kFallBack;
    int32_t r;
    if (yf * 256 < edges.positions[0]) {
        if (!lightCorner) return kFallBack;
        r = n;
    } else {
        if (lightCorner) return kFallBack;
        r = n - 1;
    }

    // 8. Size.
    int32_t rows = 0, columns = 0;
    if (ResolveSize(lightCorner, c, r, dTop, dRight, &rows, &columns) != 0) return kFallBack;
    if (rows < 2 || columns < 2) return kFallBack;

    // 9, 10. Pitches and sampling.
    const double cp = (xl - xf) / (columns - 1);
    const double rp = (yl - yf) / (rows - 1);
    std::vector<double> xs(static_cast<size_t>(columns)), ys(static_cast<size_t>(rows));
    for (int32_t k = 0; k < columns; ++k) xs[k] = xf + k * cp;
    for (int32_t k = 0; k < rows; ++k) ys[k] = yf + k * rp;
    const int32_t threshold = ImageThreshold(*work);
    if (threshold < 0) return threshold;
    status = SampleGrid(*work, xs, ys, threshold, grid);
    if (status != 0) return status;
    rotation = turn;
    moduleSize = 0.5 * (cp + rp);
    return 0;
}
