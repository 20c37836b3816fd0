// The scan-line method of the stacked reader: start and stop patterns fix the
// orientation and the symbol's ends, the row indicators give the symbol's
// parameters and a first geometry, and every codeword cell is then read on a
// few single pixel rows around its expected position and decided by votes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/pdf417/ReadStacked.h"

namespace {

// The middle of the first and last windows of (a | 1) bins holding the
// largest sum; the middle of the histogram when all sums are 0. Status -1
// when a >= len + 1 or len <= 1.
int32_t PeakOfHistogram(const std::vector<int32_t>& hist, int32_t a, int32_t* out) {
    const int32_t len = static_cast<int32_t>(hist.size());
    *out = len / 2;
    if (a >= len + 1 || len <= 1) return BCR_ERR_FAILED;
    const int32_t c = a / 2;
    int64_t best = 0;
    int32_t e = -1, f = -1;
    for (int32_t j = c; j <= len - 1 - c; ++j) {
        int64_t s = 0;
        for (int32_t i = j - c; i <= j + c; ++i) s += hist[i];
        if (s > best) {
            best = s;
            e = f = j;
        } else if (s == best && s > 0) {
            f = j;
        }
    }
    if (e >= 0) *out = (e + f) / 2;
    return 0;
}

int32_t RoundDiv(int64_t a, int64_t b) {  // nearest, halves up
    if (b < 0) {
        a = -a;
        b = -b;
    }
    const int64_t num = 2 * a + b, den = 2 * b;
    int64_t q = num / den;
    if (num % den != 0 && num < 0) --q;
    return static_cast<int32_t>(q);
}

struct Record {
    int32_t confidence;
    int32_t line;
    int32_t row;
    int32_t first;  // first and last edge, 1/256 pixel
    int32_t last;
    int32_t code;  // 1024 * cluster + value
};

struct Vote {
    int32_t value;
    int32_t votes;
    int32_t confidence;
    int64_t width;
};

struct Parameter {
    std::vector<int32_t> values, votes;
    void Add(int32_t v) {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == v) {
                ++votes[i];
                return;
            }
        values.push_back(v);
        votes.push_back(1);
    }
    // The value with most votes (first on ties); -1 when none or disputed.
    int32_t Decide() const {
        if (values.empty()) return -1;
        size_t b = 0;
        for (size_t i = 1; i < values.size(); ++i)
            if (votes[i] > votes[b]) b = i;
        for (size_t i = 0; i < values.size(); ++i)
            if (i != b && 2 * votes[i] > votes[b]) return -1;
        return values[b];
    }
};

// Mirrors an edge list segment: positions negated, order reversed.
void Reverse(const int32_t* e, int32_t n, int32_t* out) {
    for (int32_t i = 0; i < n; ++i) out[i] = -e[n - 1 - i];
}

// The start and stop patterns found on one scan line.
struct GuardHit {
    int32_t orientation = 0;  // 1 start pattern first, -1 stop pattern first, 0 none
    int32_t left = -1;        // outer edge of the left pattern, 1/256 pixel; -1 none
    int32_t right = -1;       // outer edge of the right pattern
    int32_t leftModule = 0;   // module widths of the two patterns, 1/256 pixel
    int32_t rightModule = 0;
};

// Looks for a start pattern at the left and a stop pattern at the right end of
// the m edges, then, when neither is there, for both read backwards.
GuardHit FindGuards(bcrCStackedLocator& locator, const int32_t* e, int32_t m) {
    GuardHit hit;
    if (locator.FindStart(e) == 0 && locator.confidence > 0) {
        hit.left = e[0];
        hit.leftModule = locator.moduleWidth;
    }
    if (locator.FindStop(e + m - 10) == 0 && locator.confidence > 0) {
        hit.right = e[m - 1];
        hit.rightModule = locator.moduleWidth;
    }
    if (hit.left >= 0 || hit.right >= 0) {
        hit.orientation = 1;
        return hit;
    }
    int32_t reversed[10];
    Reverse(e, 10, reversed);
    if (locator.FindStop(reversed) == 0 && locator.confidence > 0) {
        hit.left = e[0];
        hit.leftModule = locator.moduleWidth;
    }
    Reverse(e + m - 9, 9, reversed);
    if (locator.FindStart(reversed) == 0 && locator.confidence > 0) {
        hit.right = e[m - 1];
        hit.rightModule = locator.moduleWidth;
    }
    if (hit.left >= 0 || hit.right >= 0) hit.orientation = -1;
    return hit;
}

// What the lines showing patterns of one orientation add up to: where the
// symbol's ends lie (a histogram per pixel), the grey just outside them and
// the module width.
struct GuardTally {
    int32_t orientation = 0;
    int32_t lines = 0;
    std::vector<int32_t> leftEnds, rightEnds;
    int64_t leftGrey = 0, rightGrey = 0, moduleSum = 0;
    int32_t leftCount = 0, rightCount = 0;

    explicit GuardTally(int32_t width) : leftEnds(width + 1, 0), rightEnds(width + 1, 0) {}

    void Restart(int32_t newOrientation) {
        orientation = newOrientation;
        lines = 0;
        std::fill(leftEnds.begin(), leftEnds.end(), 0);
        std::fill(rightEnds.begin(), rightEnds.end(), 0);
        leftGrey = rightGrey = moduleSum = 0;
        leftCount = rightCount = 0;
    }

    void Add(const GuardHit& hit, const uint8_t* row, int32_t width) {
        ++lines;
        if (hit.left >= 0) {
            const int32_t px = std::min(std::max((hit.left + 128) / 256, 0), width - 1);
            ++leftEnds[px];
            leftGrey += row[std::max(px - 2, 0)];
            ++leftCount;
        }
        if (hit.right >= 0) {
            const int32_t px = std::min(std::max((hit.right + 128) / 256, 0), width - 1);
            ++rightEnds[px];
            rightGrey += row[std::min(px + 2, width - 1)];
            ++rightCount;
        }
        const int32_t w1 = hit.leftModule, w2 = hit.rightModule;
        moduleSum += (w1 && w2) ? (w1 + w2) / 2 : (w1 ? w1 : w2);
    }
};

// One end of the symbol from the histogram of its positions: the peak, moved
// outwards (direction -1 left, 1 right) while the next bin holds at least an
// eighth of it. Beyond it (from 3 pixels on) every pixel that differs from the
// quiet zone's grey by more than an eighth becomes that grey, so that nothing
// outside the symbol makes edges. BCR_ERR_FAILED for a histogram too short.
int32_t ClearBeyondEnd(const std::vector<int32_t>& ends, int32_t direction, int32_t grey,
                       bcrCGreyImage& work, int32_t* end) {
    const int32_t width = work.Width();
    int32_t peak;
    if (PeakOfHistogram(ends, 3, &peak) != 0) return BCR_ERR_FAILED;
    if (direction < 0) {
        while (peak > 0 && 8 * ends[peak - 1] >= std::max(ends[peak], 1)) --peak;
    } else {
        while (peak + 1 < width && 8 * ends[peak + 1] >= std::max(ends[peak], 1)) ++peak;
    }
    const int32_t first = direction < 0 ? 0 : peak + 3;
    const int32_t last = direction < 0 ? peak - 3 : width - 1;
    for (int32_t y = 0; y < work.Height(); ++y) {
        uint8_t* row = work.Row(y);
        for (int32_t x = first; x <= last; ++x)
            if (std::abs(row[x] - grey) > grey / 8) row[x] = static_cast<uint8_t>(grey);
    }
    *end = peak;
    return 0;
}

// Turns the image upside down by swapping its rows.
void FlipRows(bcrCGreyImage& work) {
    const int32_t width = work.Width();
    std::vector<uint8_t> spare(width);
    for (int32_t a = 0, b = work.Height() - 1; a < b; ++a, --b) {
        std::memcpy(spare.data(), work.Row(a), width);
        std::memcpy(work.Row(a), work.Row(b), width);
        std::memcpy(work.Row(b), spare.data(), width);
    }
}

// The codeword geometry of one column, fitted to the records of the column
// read before it: row r's centre line lies at (origin + r * pitch) / 64, and
// the codeword's reference edge (its first edge reading from the left, its
// last from the right) at (line * slope + offset) / 256.
struct ColumnGeometry {
    int32_t pitch = 0;   // 1/64 pixel
    int64_t origin = 0;  // 1/64 pixel
    int32_t module = 0;  // 1/256 pixel
    int32_t slope = 0;   // 1/256 pixel per line
    int64_t offset = 0;  // 1/256 pixel
};

int32_t ReferenceX(const Record& rec, bool leftward) { return leftward ? rec.first : rec.last; }

// The row pitch from the line distances of every two records of different
// rows (the peak of their histogram, pitch is in and out), refined by a
// least-squares line through (row, line) when there are enough records.
int32_t FitPitch(const std::vector<Record>& recs, int32_t* pitch) {
    const int32_t previous = *pitch;
    std::vector<int32_t> hist(std::max(2 * previous, 2), 0);
    for (size_t a = 0; a < recs.size(); ++a)
        for (size_t b = a + 1; b < recs.size(); ++b) {
            if (recs[b].row <= recs[a].row) continue;
            const int32_t v =
                64 * std::abs(recs[b].line - recs[a].line) / (recs[b].row - recs[a].row);
            if (v > 64 && v < 2 * previous + 64) ++hist[v - 64];
        }
    int32_t peak;
    if (PeakOfHistogram(hist, 64, &peak) != 0) return BCR_ERR_FAILED;
    *pitch = peak + 64;
    // The window of one pixel leaves the pitch up to half a pixel off, too
    // much over tens of rows: with enough records it is refined by a
    // least-squares line through (row, line), kept when it lies within that
    // window.
    if (recs.size() >= 11) {
        double sr = 0, sl = 0, srr = 0, srl = 0;
        for (const Record& rec : recs) {
            sr += rec.row;
            sl += rec.line;
            srr += double(rec.row) * rec.row;
            srl += double(rec.row) * rec.line;
        }
        const double k = double(recs.size());
        const double den = k * srr - sr * sr;
        if (den > 0) {
            const double fit = 64 * (k * srl - sr * sl) / den;
            if (std::fabs(fit - *pitch) <= 32) *pitch = static_cast<int32_t>(std::lround(fit));
        }
    }
    return 0;
}

// The whole column geometry from the records (pitch carried over from the
// column before). 0, kNotThisKind for a module width of 0, BCR_ERR_FAILED.
int32_t FitColumn(const std::vector<Record>& recs, bool leftward, ColumnGeometry& g) {
    int32_t status = FitPitch(recs, &g.pitch);
    if (status != 0) return status;
    const int64_t count = int64_t(recs.size());
    int64_t originSum = 0, widthSum = 0;
    for (const Record& rec : recs) {
        originSum += 64 * int64_t(rec.line) - int64_t(rec.row) * g.pitch;
        widthSum += rec.last - rec.first;
    }
    // The mean record line is the row's centre line (records lie on the
    // lines where codewords were read).
    g.origin = originSum / count;
    g.module = static_cast<int32_t>(widthSum / count / 17);
    if (g.module <= 0) return bcr::kNotThisKind;
    // Slope of the reference edges: the peak of the slopes between every two
    // records.
    std::vector<int32_t> hist(129, 0);
    for (size_t a = 0; a < recs.size(); ++a)
        for (size_t b = a + 1; b < recs.size(); ++b) {
            const int32_t dl = recs[b].line - recs[a].line;
            if (dl == 0) continue;
            const int32_t v =
                RoundDiv(ReferenceX(recs[b], leftward) - ReferenceX(recs[a], leftward), dl) + 64;
            if (v >= 0 && v <= 128) ++hist[v];
        }
    int32_t peak;
    if (PeakOfHistogram(hist, 5, &peak) != 0) return BCR_ERR_FAILED;
    g.slope = peak - 64;
    int64_t offsetSum = 0;
    for (const Record& rec : recs)
        offsetSum += ReferenceX(rec, leftward) - int64_t(rec.line) * g.slope;
    g.offset = offsetSum / count;
    return 0;
}

// The codeword of the 9 edges by both pattern tests: the value and its
// confidence when the tests agree on the expected cluster, or one of them is
// clearly surer; false otherwise.
bool ChooseCodeword(bcrCStackedLocator& locator, const int32_t* e, int32_t expected, int32_t* value,
                    int32_t* confidence) {
    int32_t k1 = -1, v1 = -1, k2 = -1, v2 = -1;
    const bool okW = locator.DecodeByWidths(e, nullptr, &k1, &v1) == 0;
    const int32_t c1 = okW ? locator.confidence : 0;
    const bool okD = locator.DecodeByDistances(e, nullptr, &k2, &v2) == 0;
    const int32_t c2 = okD ? locator.confidence : 0;
    int32_t chosen = -1, conf = 0;
    auto take = [&](int32_t v, int32_t c) {
        chosen = v;
        conf = c;
    };
    if (okW && !okD) {
        if (k1 == expected) take(v1, c1);
    } else if (okD && !okW) {
        if (k2 == expected) take(v2, c2);
    } else if (okW && okD) {
        if (k1 == k2) {
            if (k1 == expected) {
                if (v1 == v2)
                    take(v1, std::max(c1, c2));
                else if (c1 > 4 * c2)
                    take(v1, c1);
                else if (c2 > 8 * c1)
                    take(v2, c2);
            }
        } else if (k1 == expected && c1 > 8) {
            take(v1, c1);
        } else if (k2 == expected && c2 > 8) {
            take(v2, c2);
        }
    }
    *value = chosen;
    *confidence = conf;
    return chosen >= 0;
}

// The votes of one cell's readings and the records they leave.
struct CellReadings {
    std::vector<Vote> votes;
    std::vector<Record> records;

    void Add(const Record& rec, int32_t value, int32_t width) {
        bool found = false;
        for (Vote& vote : votes)
            if (vote.value == value) {
                ++vote.votes;
                vote.confidence += rec.confidence;
                vote.width += width;
                found = true;
            }
        if (!found) votes.push_back({value, 1, rec.confidence, width});
        records.push_back(rec);
    }

    // The value with most votes (then most confidence) unless a runner-up of
    // as many votes and more than a quarter of its confidence disputes it;
    // BCR_PDF417_UNREAD with confidence 0 otherwise.
    void Decide(int32_t* value, int32_t* confidence) const {
        *value = BCR_PDF417_UNREAD;
        *confidence = 0;
        if (votes.empty()) return;
        std::vector<Vote> ranked = votes;
        std::stable_sort(ranked.begin(), ranked.end(), [](const Vote& a, const Vote& b) {
            return a.votes != b.votes ? a.votes > b.votes : a.confidence > b.confidence;
        });
        const Vote& best = ranked[0];
        const Vote* runner = nullptr;
        for (size_t q = 1; q < ranked.size() && !runner; ++q)
            if (!(ranked[q].votes == best.votes && ranked[q].confidence <= 9)) runner = &ranked[q];
        if (!runner || runner->votes < best.votes || 4 * runner->confidence < best.confidence) {
            *value = best.value;
            *confidence = best.confidence;
        }
    }
};

// Reads the codeword of one cell on single pixel lines around the row's
// centre line, nearest first, until one reading is sure (confidence above
// 64). 0, or a negative error.
int32_t ReadCell(const bcrCGreyImage& work, bcrCEdgeProfile& profile, bcrCStackedLocator& locator,
                 const ColumnGeometry& g, bool leftward, int32_t row, CellReadings& cell) {
    const int32_t height = work.Height(), width = work.Width();
    const int32_t m = g.module;
    const int32_t centre = RoundDiv(g.origin + int64_t(row) * g.pitch, 64);
    const int32_t xi = RoundDiv(int64_t(centre) * g.slope + g.offset, 256);
    const int32_t expected = 3 * (row % 3);
    const int32_t tries = std::max(2 * (g.pitch / 64), 1);
    for (int32_t t = 0; t < tries; ++t) {
        const int32_t y = centre + ((t & 1) ? (t + 1) / 2 : -(t / 2));
        if (y < 0 || y >= height) continue;
        int32_t from = leftward ? xi - (17 * m) / 256 - 10 : xi - 10;
        from = std::max(from, 0);
        if (width - from < 32) continue;
        const int32_t len = std::max(std::min(width - from, (34 * m) / 256), 32);
        if (from + len > width) continue;
        const int32_t status = profile.ExtractEdges(work.Row(y) + from, len);
        if (status < 0) return status;
        if (status != 0) continue;
        const int32_t cnt = profile.edgeCount;
        const int32_t* pos = profile.positions.data();
        // The light-to-dark edge at the reference position.
        int32_t j = -1;
        for (int32_t q = 0; q < cnt; ++q) {
            if (profile.polarities[q] != BCR_EDGE_LIGHT_TO_DARK) continue;
            if (std::abs(pos[q] + 256 * from - 256 * xi) <= m) {
                j = q;
                break;
            }
        }
        if (j < 0) continue;
        const int32_t b0 = leftward ? j - 8 : j;
        if (b0 < 0 || b0 + 8 >= cnt) continue;
        int32_t e[9];
        for (int32_t q = 0; q < 9; ++q) e[q] = pos[b0 + q] + 256 * from;
        const int32_t codewordWidth = e[8] - e[0];
        if (codewordWidth < 15 * m || codewordWidth > 19 * m) continue;
        int32_t value, conf;
        if (!ChooseCodeword(locator, e, expected, &value, &conf)) continue;
        cell.Add({conf, y, row, e[0], e[8], 1024 * expected + value}, value, codewordWidth);
        if (conf > 64) break;
    }
    return 0;
}

// The symbol's corners, row pitch and module width in the working image from
// the last column's rows and the outermost columns' reference edges: the
// start pattern and left indicator lie before column 1, the right indicator
// and stop pattern after the last column.
void SetCorners(bcrCStackedLocator& locator, int32_t rows, const ColumnGeometry& last,
                const ColumnGeometry& firstColumn, const ColumnGeometry& lastColumn) {
    const int32_t pitch = last.pitch;
    const double top = (last.origin + 0.0) / 64.0 - pitch / 128.0;
    const double bottom = (last.origin + double(rows - 1) * pitch) / 64.0 + pitch / 128.0;
    auto xAt = [](const ColumnGeometry& column, double line) {
        return (column.slope * line + double(column.offset)) / 256.0;
    };
    const double before = 34.0 * firstColumn.module / 256.0;
    const double after = 52.0 * lastColumn.module / 256.0;
    const double corners[8] = {
        xAt(firstColumn, top) - before,  top,    xAt(lastColumn, top) + after,      top,
        xAt(lastColumn, bottom) + after, bottom, xAt(firstColumn, bottom) - before, bottom};
    std::memcpy(locator.corners, corners, sizeof corners);
    locator.rowPitch = rows > 2 ? (bottom - top) / rows : pitch / 64.0;
    locator.moduleWidth = firstColumn.module;
}

}  // namespace

// The row indicators read beside the start and stop patterns, and the symbol
// parameters they vote for.
struct bcrCReadStacked::ScanLineIndicators {
    std::vector<Record> left, right;  // indicator codewords, per side
    // The three indicator values: R = (rows - 1) / 3, Q = 3 * error
    // correction level + (rows - 1) % 3, and C - 1 (data columns - 1).
    Parameter rowGroups, levelAndRows, columnsLessOne;
    int32_t R = 0, Q = 0;
    int32_t rows = 0, columns = 0, checks = 0;
    bool skipLeft = false;  // too few left indicators to read from the left
};

int32_t bcrCReadStacked::ExtractByScanLines(int32_t pass) {
    int32_t status = FindStartAndStop();
    if (status != 0) return status;
    ScanLineIndicators indicators;
    if ((status = ReadIndicators(indicators)) != 0) return status;
    if (!DecideParameters(indicators)) return bcr::kNotThisKind;
    if ((status = matrix.Resize(indicators.rows, indicators.columns + 2)) != 0) return status;
    locator.rows = indicators.rows;
    locator.columns = indicators.columns;
    const int32_t firstReading = pass == 0 && !indicators.skipLeft ? 0 : 1;
    for (int32_t reading = firstReading; reading < 2; ++reading) {
        const bool leftward = reading == 1;  // the right reading goes from c down to 1
        bool readAgain = false;
        status = ReadColumns(indicators, leftward, &readAgain);
        if (readAgain && reading == 0) continue;
        return status;
    }
    return bcr::kNotThisKind;
}

int32_t bcrCReadStacked::FindStartAndStop() {
    const int32_t h = work.Height(), n = work.Width();
    GuardTally tally(n);
    const int32_t skip = h / 20;
    const int32_t lines = 2 * (h - 2 * skip);
    for (int32_t k = 0; k < lines && tally.lines < 15; ++k) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const int32_t y = k / 2 + skip;
        if (y < 0 || y >= h) continue;
        const uint8_t* row = work.Row(y);
        const int32_t status = ScanLineEdges(row, n);
        if (status != 0) return status;
        const int32_t m = static_cast<int32_t>(edges_.size());
        if (m <= 16) continue;
        const GuardHit hit = FindGuards(locator, edges_.data(), m);
        if (hit.orientation == 0) continue;
        if (hit.orientation != tally.orientation) {
            if (tally.lines > 9) continue;
            tally.Restart(hit.orientation);
        }
        tally.Add(hit, row, n);
    }
    if (tally.lines < 2) return bcr::kNoStartOrStopPattern;
    locator.startPosition = locator.stopPosition = -1;
    int32_t end, status;
    if (tally.leftCount >= 2) {
        const int32_t grey = static_cast<int32_t>(tally.leftGrey / tally.leftCount);
        if ((status = ClearBeyondEnd(tally.leftEnds, -1, grey, work, &end)) != 0) return status;
        locator.startPosition = 256 * end;
    }
    if (tally.rightCount >= 2) {
        const int32_t grey = static_cast<int32_t>(tally.rightGrey / tally.rightCount);
        if ((status = ClearBeyondEnd(tally.rightEnds, 1, grey, work, &end)) != 0) return status;
        locator.stopPosition = 256 * end;
    }
    const int32_t module = static_cast<int32_t>(tally.moduleSum / tally.lines);
    locator.moduleWidth = module;
    if (module > 512) {
        if ((status = profile.SetSmoothing(module / 256.0)) != 0) return status;
    }
    if (tally.orientation < 0) {
        if ((status = work.Rotate180()) != 0) return status;
        locator.rotated = true;
        std::swap(locator.startPosition, locator.stopPosition);
        if (locator.startPosition >= 0)
            locator.startPosition = 256 * (n - 1) - locator.startPosition;
        if (locator.stopPosition >= 0) locator.stopPosition = 256 * (n - 1) - locator.stopPosition;
    }
    return 0;
}

int32_t bcrCReadStacked::ReadIndicators(ScanLineIndicators& ind) {
    const int32_t h = work.Height(), n = work.Width();
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        ind.left.clear();
        ind.right.clear();
        ind.rowGroups = ind.levelAndRows = ind.columnsLessOne = Parameter{};
        int32_t rising = 0, falling = 0, lastLeft = -1, lastRight = -1;
        for (int32_t y = 0; y < h; ++y) {
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
            const int32_t status = ScanLineEdges(work.Row(y), n);
            if (status != 0) return status;
            const int32_t m = static_cast<int32_t>(edges_.size());
            if (m <= 17) continue;
            const int32_t* e = edges_.data();
            for (int32_t side = 0; side < 2; ++side) {
                const int32_t* cw;
                if (side == 0) {
                    if (locator.FindStart(e) != 0) continue;
                    cw = e + 8;
                } else {
                    if (locator.FindStop(e + m - 10) != 0) continue;
                    cw = e + m - 18;
                }
                int32_t cluster = -1, value = -1;
                if (locator.DecodeCodeword(cw, nullptr, &cluster, &value) != 0 ||
                    locator.confidence <= 0)
                    continue;
                const int32_t rowNumber = 3 * (value / 30) + cluster / 3;
                if (y / 2 < rowNumber) continue;
                // The left indicator carries R, Q, C - 1 in clusters 0, 3, 6;
                // the right one C - 1, R, Q.
                Parameter& target = side == 0 ? (cluster == 0   ? ind.rowGroups
                                                 : cluster == 3 ? ind.levelAndRows
                                                                : ind.columnsLessOne)
                                              : (cluster == 0   ? ind.columnsLessOne
                                                 : cluster == 3 ? ind.rowGroups
                                                                : ind.levelAndRows);
                target.Add(value % 30);
                int32_t& lastRow = side == 0 ? lastLeft : lastRight;
                if (lastRow >= 0) {
                    if (rowNumber > lastRow)
                        ++rising;
                    else if (rowNumber < lastRow)
                        ++falling;
                }
                lastRow = rowNumber;
                (side == 0 ? ind.left : ind.right)
                    .push_back(
                        {locator.confidence, y, rowNumber, cw[0], cw[8], 1024 * cluster + value});
            }
        }
        if (falling > 2 * rising && attempt == 0 && !locator.flipped) {
            // Printed mirrored top to bottom: flip and read the indicators again.
            FlipRows(work);
            locator.flipped = true;
            continue;
        }
        break;
    }
    return 0;
}

bool bcrCReadStacked::DecideParameters(ScanLineIndicators& ind) {
    const int32_t columnsLessOne = ind.columnsLessOne.Decide();
    ind.R = ind.rowGroups.Decide();
    ind.Q = ind.levelAndRows.Decide();
    if (columnsLessOne < 0 || ind.R < 0 || ind.Q < 0) return false;
    const int32_t c = columnsLessOne + 1, r = 3 * ind.R + (ind.Q % 3) + 1;
    const int32_t checks = 1 << (ind.Q / 3 + 1);
    if (r < 3 || r > 90 || r * c < checks + 2 || r * c > 928) return false;
    ind.rows = r;
    ind.columns = c;
    ind.checks = checks;
    ind.skipLeft = r / 4 >= static_cast<int32_t>(ind.left.size());
    if (ind.skipLeft && r / 4 >= static_cast<int32_t>(ind.right.size())) return false;
    // Keep the surer three quarters of each side's records (confidence floor
    // at most 100), within the rows and agreeing with the decided parameter.
    for (int32_t side = 0; side < 2; ++side) {
        std::vector<Record>& recs = side == 0 ? ind.left : ind.right;
        if (recs.empty()) continue;
        std::vector<int32_t> conf;
        for (const Record& rec : recs) conf.push_back(rec.confidence);
        std::sort(conf.begin(), conf.end());
        const int32_t floor = std::min(conf[conf.size() / 4], 100);
        const int32_t carried = side == 0 ? ind.R : columnsLessOne;
        std::vector<Record> kept;
        for (const Record& rec : recs) {
            if (rec.confidence < floor || rec.row >= r) continue;
            if (rec.code / 1024 == 0 && (rec.code % 1024) % 30 != carried) continue;
            kept.push_back(rec);
        }
        recs.swap(kept);
    }
    return true;
}

int32_t bcrCReadStacked::ReadColumns(const ScanLineIndicators& ind, bool leftward,
                                     bool* readAgain) {
    const int32_t r = ind.rows, c = ind.columns;
    *readAgain = false;
    std::vector<Record> recs = leftward ? ind.right : ind.left;
    if (recs.size() < 2) {
        *readAgain = true;
        return bcr::kNotThisKind;
    }
    int32_t status = matrix.Resize(r, c + 2);
    if (status != 0) return status;
    ColumnGeometry g;
    g.pitch = 64 * work.Height() / r;
    int32_t accepted = 0;
    // The geometry of the outermost columns, for the corners.
    ColumnGeometry outer[2];
    for (int32_t step = 0; step < c; ++step) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const int32_t col = leftward ? c - step : step + 1;
        if ((status = FitColumn(recs, leftward, g)) != 0) return status;
        for (int32_t slot = 0; slot < 2; ++slot) {
            if (col != (slot == 0 ? 1 : c)) continue;
            outer[slot] = g;
            // The codeword starts 17 modules before the reference edge in the
            // right reading.
            if (leftward) outer[slot].offset -= 17 * int64_t(g.module);
        }
        std::vector<Record> added;
        for (int32_t i = 0; i < r; ++i) {
            CellReadings cell;
            if ((status = ReadCell(work, profile, locator, g, leftward, i, cell)) != 0)
                return status;
            int32_t value, conf;
            cell.Decide(&value, &conf);
            matrix.At(i, col) = value;
            matrix.Confidence(i, col) = conf;
            if (value != BCR_PDF417_UNREAD) {
                ++accepted;
                for (const Record& rec : cell.records)
                    if (rec.code % 1024 == value) added.push_back(rec);
            }
        }
        if (added.size() >= 2) {
            recs.swap(added);
        } else {
            // Too little read in this column: move the geometry on by one
            // codeword.
            const int32_t shift = leftward ? -17 * g.module : 17 * g.module;
            for (Record& rec : recs) {
                rec.first += shift;
                rec.last += shift;
            }
        }
    }
    // The length descriptor follows from the parameters.
    if (matrix.At(0, 1) != r * c - ind.checks) {
        if (matrix.At(0, 1) == BCR_PDF417_UNREAD) ++accepted;
        matrix.At(0, 1) = r * c - ind.checks;
        matrix.Confidence(0, 1) = 128;
    }
    if (accepted + ind.checks < r * c) {
        *readAgain = true;
        return bcr::kNotThisKind;
    }
    FillIndicators(ind.R, ind.Q, c);
    SetCorners(locator, r, g, outer[0], outer[1]);
    return 0;
}
