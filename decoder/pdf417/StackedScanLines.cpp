// The scan-line method of the stacked reader: start and stop patterns fix the
// orientation and the symbol's ends, the row indicators give the symbol's
// parameters and a first geometry, and every codeword cell is then read on a
// few single pixel rows around its expected position and decided by votes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "decoder/detect/Cancellation.h"
#include "decoder/pdf417/ReadStacked.h"

namespace {

// The middle of the first and last windows of (a | 1) bins holding the
// largest sum; the middle of the histogram when all sums are 0. Status -1
// when a >= len + 1 or len <= 1.
int32_t PeakOfHistogram(const std::vector<int32_t>& hist, int32_t a, int32_t* out) {
    const int32_t len = static_cast<int32_t>(hist.size());
    *out = len / 2;
    if (a >= len + 1 || len <= 1) return -1;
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
    int32_t code;   // 1024 * cluster + value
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

}  // namespace

int32_t bcrCReadStacked::ExtractByScanLines(int32_t pass) {
    const int32_t h = work.Height(), n = work.Width();
    int32_t st;

    // Phase 1: start and stop patterns.
    {
        int32_t orientation = 0, collected = 0;  // 1 start first, -1 stop first
        std::vector<int32_t> leftHist(n + 1, 0), rightHist(n + 1, 0);
        int64_t leftGrey = 0, rightGrey = 0, widthSum = 0;
        int32_t leftCount = 0, rightCount = 0;
        const int32_t skip = h / 20;
        const int32_t lines = 2 * (h - 2 * skip);
        int32_t rev[10];
        for (int32_t k = 0; k < lines && collected < 15; ++k) {
            if (bcrPollCancel() != 0) return -14;
            const int32_t y = k / 2 + skip;
            if (y < 0 || y >= h) continue;
            const uint8_t* row = work.Row(y);
            if ((st = ScanLineEdges(row, n)) != 0) return st;
            const int32_t m = static_cast<int32_t>(edges_.size());
            if (m <= 16) continue;
            const int32_t* e = edges_.data();
            int32_t lineOrientation = 0, left = -1, right = -1, w1 = 0, w2 = 0;
            if (locator.FindStart(e) == 0 && locator.confidence > 0) {
                left = e[0];
                w1 = locator.moduleWidth;
            }
            if (locator.FindStop(e + m - 10) == 0 && locator.confidence > 0) {
                right = e[m - 1];
                w2 = locator.moduleWidth;
            }
            if (left >= 0 || right >= 0) {
                lineOrientation = 1;
            } else {
                Reverse(e, 10, rev);
                if (locator.FindStop(rev) == 0 && locator.confidence > 0) {
                    left = e[0];
                    w1 = locator.moduleWidth;
                }
                Reverse(e + m - 9, 9, rev);
                if (locator.FindStart(rev) == 0 && locator.confidence > 0) {
                    right = e[m - 1];
                    w2 = locator.moduleWidth;
                }
                if (left >= 0 || right >= 0) lineOrientation = -1;
            }
            if (lineOrientation == 0) continue;
            if (lineOrientation != orientation) {
                if (collected > 9) continue;
                orientation = lineOrientation;
                collected = 0;
                std::fill(leftHist.begin(), leftHist.end(), 0);
                std::fill(rightHist.begin(), rightHist.end(), 0);
                leftGrey = rightGrey = widthSum = 0;
                leftCount = rightCount = 0;
            }
            ++collected;
            if (left >= 0) {
                const int32_t px = std::min(std::max((left + 128) / 256, 0), n - 1);
                ++leftHist[px];
                leftGrey += row[std::max(px - 2, 0)];
                ++leftCount;
            }
            if (right >= 0) {
                const int32_t px = std::min(std::max((right + 128) / 256, 0), n - 1);
                ++rightHist[px];
                rightGrey += row[std::min(px + 2, n - 1)];
                ++rightCount;
            }
            widthSum += (w1 && w2) ? (w1 + w2) / 2 : (w1 ? w1 : w2);
        }
        if (collected < 2) return 10;
        locator.startPosition = locator.stopPosition = -1;
        int32_t peak;
        if (leftCount >= 2) {
            if (PeakOfHistogram(leftHist, 3, &peak) != 0) return -1;
            while (peak > 0 && 8 * leftHist[peak - 1] >= std::max(leftHist[peak], 1)) --peak;
            const int32_t g = static_cast<int32_t>(leftGrey / leftCount);
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* row = work.Row(y);
                for (int32_t x = 0; x <= peak - 3; ++x)
                    if (std::abs(row[x] - g) > g / 8) row[x] = static_cast<uint8_t>(g);
            }
            locator.startPosition = 256 * peak;
        }
        if (rightCount >= 2) {
            if (PeakOfHistogram(rightHist, 3, &peak) != 0) return -1;
            while (peak + 1 < n && 8 * rightHist[peak + 1] >= std::max(rightHist[peak], 1)) ++peak;
            const int32_t g = static_cast<int32_t>(rightGrey / rightCount);
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* row = work.Row(y);
                for (int32_t x = peak + 3; x < n; ++x)
                    if (std::abs(row[x] - g) > g / 8) row[x] = static_cast<uint8_t>(g);
            }
            locator.stopPosition = 256 * peak;
        }
        const int32_t mw = static_cast<int32_t>(widthSum / collected);
        locator.moduleWidth = mw;
        if (mw > 512) {
            if ((st = profile.SetSmoothing(mw / 256.0)) != 0) return st;
        }
        if (orientation < 0) {
            if ((st = work.Rotate180()) != 0) return st;
            locator.rotated = true;
            std::swap(locator.startPosition, locator.stopPosition);
            if (locator.startPosition >= 0) locator.startPosition = 256 * (n - 1) - locator.startPosition;
            if (locator.stopPosition >= 0) locator.stopPosition = 256 * (n - 1) - locator.stopPosition;
        }
    }

    // Phase 2: row indicators.
    std::vector<Record> leftRecords, rightRecords;
    Parameter pc, pr, pq;  // C - 1, R, Q
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        leftRecords.clear();
        rightRecords.clear();
        pc = pr = pq = Parameter{};
        int32_t rising = 0, falling = 0, lastLeft = -1, lastRight = -1;
        for (int32_t y = 0; y < h; ++y) {
            if (bcrPollCancel() != 0) return -14;
            if ((st = ScanLineEdges(work.Row(y), n)) != 0) return st;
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
                int32_t k = -1, v = -1;
                if (locator.DecodeCodeword(cw, nullptr, &k, &v) != 0 || locator.confidence <= 0)
                    continue;
                const int32_t t = 3 * (v / 30) + k / 3;
                if (y / 2 < t) continue;
                const int32_t p = v % 30;
                Parameter& target = side == 0 ? (k == 0 ? pr : k == 3 ? pq : pc)
                                              : (k == 0 ? pc : k == 3 ? pr : pq);
                target.Add(p);
                int32_t& lastRow = side == 0 ? lastLeft : lastRight;
                if (lastRow >= 0) {
                    if (t > lastRow) ++rising;
                    else if (t < lastRow) ++falling;
                }
                lastRow = t;
                (side == 0 ? leftRecords : rightRecords)
                    .push_back({locator.confidence, y, t, cw[0], cw[8], 1024 * k + v});
            }
        }
        if (falling > 2 * rising && attempt == 0 && !locator.flipped) {
            // Printed mirrored top to bottom: flip and read the indicators again.
            std::vector<uint8_t> tmp(n);
            for (int32_t a = 0, b = h - 1; a < b; ++a, --b) {
                std::memcpy(tmp.data(), work.Row(a), n);
                std::memcpy(work.Row(a), work.Row(b), n);
                std::memcpy(work.Row(b), tmp.data(), n);
            }
            locator.flipped = true;
            continue;
        }
        break;
    }

    // Parameters.
    const int32_t C1 = pc.Decide(), R = pr.Decide(), Q = pq.Decide();
    if (C1 < 0 || R < 0 || Q < 0) return 2;
    const int32_t c = C1 + 1, r = 3 * R + (Q % 3) + 1, E = 1 << (Q / 3 + 1);
    if (r < 3 || r > 90 || r * c < E + 2 || r * c > 928) return 2;
    const bool skipLeft = r / 4 >= static_cast<int32_t>(leftRecords.size());
    if (skipLeft && r / 4 >= static_cast<int32_t>(rightRecords.size())) return 2;
    for (int32_t side = 0; side < 2; ++side) {
        std::vector<Record>& recs = side == 0 ? leftRecords : rightRecords;
        if (recs.empty()) continue;
        std::vector<int32_t> conf;
        for (const Record& rec : recs) conf.push_back(rec.confidence);
        std::sort(conf.begin(), conf.end());
        const int32_t floor = std::min(conf[conf.size() / 4], 100);
        const int32_t carried = side == 0 ? R : C1;
        std::vector<Record> kept;
        for (const Record& rec : recs) {
            if (rec.confidence < floor || rec.row >= r) continue;
            if (rec.code / 1024 == 0 && (rec.code % 1024) % 30 != carried) continue;
            kept.push_back(rec);
        }
        recs.swap(kept);
    }
    if ((st = matrix.Resize(r, c + 2)) != 0) return st;
    locator.rows = r;
    locator.columns = c;

    // Reading, one column at a time.
    const int32_t firstReading = pass == 0 && !skipLeft ? 0 : 1;
    for (int32_t reading = firstReading; reading < 2; ++reading) {
        const bool leftward = reading == 1;  // the right reading goes from c down to 1
        std::vector<Record> recs = leftward ? rightRecords : leftRecords;
        if (recs.size() < 2) {
            if (reading == 0) continue;
            return 2;
        }
        if ((st = matrix.Resize(r, c + 2)) != 0) return st;
        int32_t P = 64 * h / r;
        int32_t accepted = 0;
        // Geometry of the outermost columns for the corners: slope, offset
        // (of the codeword start), module width, pitch and origin.
        int32_t cornerS[2] = {0, 0}, cornerM[2] = {0, 0};
        int64_t cornerU[2] = {0, 0};
        int64_t O = 0;
        for (int32_t step = 0; step < c; ++step) {
            if (bcrPollCancel() != 0) return -14;
            const int32_t col = leftward ? c - step : step + 1;
            // 1. Row pitch.
            {
                std::vector<int32_t> hist(std::max(2 * P, 2), 0);
                for (size_t a = 0; a < recs.size(); ++a)
                    for (size_t b = a + 1; b < recs.size(); ++b) {
                        if (recs[b].row <= recs[a].row) continue;
                        const int32_t v = 64 * std::abs(recs[b].line - recs[a].line) /
                                          (recs[b].row - recs[a].row);
                        if (v > 64 && v < 2 * P + 64) ++hist[v - 64];
                    }
                int32_t peak;
                if (PeakOfHistogram(hist, 64, &peak) != 0) return -1;
                P = peak + 64;
                // The window of one pixel leaves the pitch up to half a pixel
                // off, too much over tens of rows: with enough records it is
                // refined by a least-squares line through (row, line), kept
                // when it lies within that window.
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
                        if (std::fabs(fit - P) <= 32) P = static_cast<int32_t>(std::lround(fit));
                    }
                }
            }
            // 2. Row lines; 3. module width.
            int64_t sumO = 0, sumW = 0;
            for (const Record& rec : recs) {
                sumO += 64 * int64_t(rec.line) - int64_t(rec.row) * P;
                sumW += rec.last - rec.first;
            }
            // The mean record line is the row's centre line (records lie on
            // the lines where codewords were read).
            O = sumO / int64_t(recs.size());
            const int32_t m = static_cast<int32_t>(sumW / int64_t(recs.size()) / 17);
            if (m <= 0) return 2;
            // 4. Slope and offset of the reference positions.
            auto refX = [&](const Record& rec) { return leftward ? rec.first : rec.last; };
            int32_t s = 0;
            {
                std::vector<int32_t> hist(129, 0);
                for (size_t a = 0; a < recs.size(); ++a)
                    for (size_t b = a + 1; b < recs.size(); ++b) {
                        const int32_t dl = recs[b].line - recs[a].line;
                        if (dl == 0) continue;
                        const int32_t v = RoundDiv(refX(recs[b]) - refX(recs[a]), dl) + 64;
                        if (v >= 0 && v <= 128) ++hist[v];
                    }
                int32_t peak;
                if (PeakOfHistogram(hist, 5, &peak) != 0) return -1;
                s = peak - 64;
            }
            int64_t sumU = 0;
            for (const Record& rec : recs) sumU += refX(rec) - int64_t(rec.line) * s;
            const int64_t u = sumU / int64_t(recs.size());
            // Codeword start = reference in the left reading, reference - 17
            // modules in the right reading.
            for (int32_t slot = 0; slot < 2; ++slot) {
                if (col != (slot == 0 ? 1 : c)) continue;
                cornerS[slot] = s;
                cornerU[slot] = leftward ? u - 17 * int64_t(m) : u;
                cornerM[slot] = m;
            }
            std::vector<Record> added;
            for (int32_t i = 0; i < r; ++i) {
                const int32_t centre = RoundDiv(O + int64_t(i) * P, 64);
                const int32_t xi = RoundDiv(int64_t(centre) * s + u, 256);
                const int32_t expected = 3 * (i % 3);
                std::vector<Vote> votes;
                std::vector<Record> rowRecords;
                int32_t tries = 2 * (P / 64);
                if (tries < 1) tries = 1;
                bool done = false;
                for (int32_t t = 0; t < tries && !done; ++t) {
                    const int32_t y = centre + ((t & 1) ? (t + 1) / 2 : -(t / 2));
                    if (y < 0 || y >= h) continue;
                    int32_t from = leftward ? xi - (17 * m) / 256 - 10 : xi - 10;
                    from = std::max(from, 0);
                    if (n - from < 32) continue;
                    const int32_t len = std::max(std::min(n - from, (34 * m) / 256), 32);
                    if (from + len > n) continue;
                    if ((st = profile.ExtractEdges(work.Row(y) + from, len)) < 0) return st;
                    if (st != 0) continue;
                    const int32_t cnt = profile.edgeCount;
                    const int32_t* pos = profile.positions.data();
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
                    const int32_t width = e[8] - e[0];
                    if (width < 15 * m || width > 19 * m) continue;
                    int32_t k1 = -1, v1 = -1, k2 = -1, v2 = -1;
                    const bool okW = locator.DecodeByWidths(e, nullptr, &k1, &v1) == 0;
                    const int32_t c1 = okW ? locator.confidence : 0;
                    const bool okD = locator.DecodeByDistances(e, nullptr, &k2, &v2) == 0;
                    const int32_t c2 = okD ? locator.confidence : 0;
                    int32_t value = -1, conf = 0;
                    if (okW && !okD) {
                        if (k1 == expected) value = v1, conf = c1;
                    } else if (okD && !okW) {
                        if (k2 == expected) value = v2, conf = c2;
                    } else if (okW && okD) {
                        if (k1 == k2) {
                            if (k1 == expected) {
                                if (v1 == v2) value = v1, conf = std::max(c1, c2);
                                else if (c1 > 4 * c2) value = v1, conf = c1;
                                else if (c2 > 8 * c1) value = v2, conf = c2;
                            }
                        } else if (k1 == expected && c1 > 8) {
                            value = v1, conf = c1;
                        } else if (k2 == expected && c2 > 8) {
                            value = v2, conf = c2;
                        }
                    }
                    if (value < 0) continue;
                    bool found = false;
                    for (Vote& vt : votes)
                        if (vt.value == value) {
                            ++vt.votes;
                            vt.confidence += conf;
                            vt.width += width;
                            found = true;
                        }
                    if (!found) votes.push_back({value, 1, conf, width});
                    rowRecords.push_back({conf, y, i, e[0], e[8], 1024 * expected + value});
                    if (conf > 64) done = true;
                }
                // Cell decision.
                int32_t cellValue = BCR_PDF417_UNREAD, cellConf = 0;
                if (!votes.empty()) {
                    std::vector<Vote> ranked = votes;
                    std::stable_sort(ranked.begin(), ranked.end(), [](const Vote& a, const Vote& b) {
                        return a.votes != b.votes ? a.votes > b.votes : a.confidence > b.confidence;
                    });
                    const Vote& best = ranked[0];
                    const Vote* runner = nullptr;
                    for (size_t q = 1; q < ranked.size() && !runner; ++q)
                        if (!(ranked[q].votes == best.votes && ranked[q].confidence <= 9))
                            runner = &ranked[q];
                    if (!runner || runner->votes < best.votes ||
                        4 * runner->confidence < best.confidence) {
                        cellValue = best.value;
                        cellConf = best.confidence;
                    }
                }
                matrix.At(i, col) = cellValue;
                matrix.Confidence(i, col) = cellConf;
                if (cellValue != BCR_PDF417_UNREAD) {
                    ++accepted;
                    for (const Record& rec : rowRecords)
                        if (rec.code % 1024 == cellValue) added.push_back(rec);
                }
            }
            if (added.size() >= 2) {
                recs.swap(added);
            } else {
                // Too little read in this column: move the geometry on by one
                // codeword.
                const int32_t shift = leftward ? -17 * m : 17 * m;
                for (Record& rec : recs) {
                    rec.first += shift;
                    rec.last += shift;
                }
            }
        }
        // 9. The length descriptor follows from the parameters.
        if (matrix.At(0, 1) != r * c - E) {
            if (matrix.At(0, 1) == BCR_PDF417_UNREAD) ++accepted;
            matrix.At(0, 1) = r * c - E;
            matrix.Confidence(0, 1) = 128;
        }
        if (accepted + E < r * c) {
            if (reading == 0) continue;
            return 2;
        }
        // 10. Indicators, pitch and corners.
        FillIndicators(R, Q, c);
        const double top = (O + 0.0) / 64.0 - P / 128.0, bottom = (O + double(r - 1) * P) / 64.0 + P / 128.0;
        auto xAt = [&](int32_t slot, double line) {
            return (cornerS[slot] * line + double(cornerU[slot])) / 256.0;
        };
        // The start pattern and left indicator lie before column 1, the right
        // indicator and stop pattern after column c.
        const double before = 34.0 * cornerM[0] / 256.0, after = 52.0 * cornerM[1] / 256.0;
        const double corners[8] = {xAt(0, top) - before,    top,
                                   xAt(1, top) + after,     top,
                                   xAt(1, bottom) + after,  bottom,
                                   xAt(0, bottom) - before, bottom};
        std::memcpy(locator.corners, corners, sizeof corners);
        locator.rowPitch = r > 2 ? (bottom - top) / r : P / 64.0;
        locator.moduleWidth = cornerM[0];
        return 0;
    }
    return 2;
}
