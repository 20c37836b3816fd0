// Code 39 decoder: edge lists to narrow and wide elements.
#include "decoder/linear/DecoderCode39.h"

#include <algorithm>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/Histogram.h"
#include "decoder/linear/CipherCode39.h"

namespace {

// Indices of the three widest of nine widths, ties to the earlier, in
// ascending index order.
void ThreeWidest(const int32_t* w, int32_t* wide) {
    // Repeatedly picks the largest width not yet taken; the strict comparison keeps the earlier
    // index on a tie, so nine equal widths give 0, 1, 2. The final sort lets callers compare the
    // triple against fixed indices.
    bool taken[9] = {};
    for (int32_t k = 0; k < 3; ++k) {
        int32_t best = -1;
        for (int32_t j = 0; j < 9; ++j) {
            if (!taken[j] && (best < 0 || w[j] > w[best])) best = j;
        }
        taken[best] = true;
        wide[k] = best;
    }
    std::sort(wide, wide + 3);
}

// True only when both values are positive and the larger is at most ratio times the smaller: with
// ratio 1.5, 10 and 13 pass (13 ≤ 15) but 10 and 16 fail.
bool Within(double a, double b, double ratio) {
    if (a <= 0 || b <= 0) return false;
    return std::max(a, b) <= ratio * std::min(a, b);
}

}  // namespace

bcrCDecoderCode39::bcrCDecoderCode39() : bcrCDecoderBase1D(BCR_SYM_CODE39, "Code 39") {}

bool bcrCDecoderCode39::ClassifyCharacter(const int32_t* e) {
    int32_t w[9];
    for (int32_t j = 0; j < 9; ++j) {
        w[j] = e[j + 1] - e[j];
        if (w[j] <= 0) return false;
    }
    int32_t wide[3];
    ThreeWidest(w, wide);
    bool isWide[9] = {};
    // Exactly three distinct elements are marked wide, so the two narrow classes always hold six
    // elements between them. That keeps the division in moduleWidth away from zero.
    for (int32_t k = 0; k < 3; ++k) isWide[wide[k]] = true;
    // Extremes per class: [wide?][bar?].
    double lo[2][2] = {{1e18, 1e18}, {1e18, 1e18}}, hi[2][2] = {{0, 0}, {0, 0}},
           sum[2][2] = {{0, 0}, {0, 0}};
    int32_t n[2][2] = {{0, 0}, {0, 0}};
    for (int32_t j = 0; j < 9; ++j) {
        const int32_t c = isWide[j] ? 1 : 0, b = (j & 1) == 0 ? 1 : 0;
        lo[c][b] = std::min(lo[c][b], static_cast<double>(w[j]));
        hi[c][b] = std::max(hi[c][b], static_cast<double>(w[j]));
        sum[c][b] += w[j];
        ++n[c][b];
    }
    for (int32_t b = 0; b < 2; ++b) {
        // Within each kind, a class's widest element may be at most wideSpread or narrowSpread
        // times its narrowest. When both classes exist, the narrowest wide element must lie
        // between wideMinimum and wideMaximum times the widest narrow one.
        if (n[1][b] > 0 && hi[1][b] > wideSpread * lo[1][b]) return false;
        if (n[0][b] > 0 && hi[0][b] > narrowSpread * lo[0][b]) return false;
        if (n[1][b] > 0 && n[0][b] > 0) {
            if (lo[1][b] < wideMinimum * hi[0][b] || lo[1][b] > wideMaximum * hi[0][b])
                return false;
        }
    }
    // Mean wide bar and mean wide space are compared only when the character has both; a character
    // whose three wide elements are all of one kind skips this test.
    if (n[1][0] > 0 && n[1][1] > 0 &&
        !Within(sum[1][1] / n[1][1], sum[1][0] / n[1][0], barSpaceBalance)) {
        return false;
    }
    // Mean narrow bar and space, each the mean of its largest and smallest.
    if (!Within((lo[0][1] + hi[0][1]) / 2, (lo[0][0] + hi[0][0]) / 2, barSpaceBalance))
        return false;
    for (int32_t j = 0; j < 9; ++j) elementWidths[j] = isWide[j] ? 2 : 1;
    moduleWidth = (sum[0][0] + sum[0][1]) / (n[0][0] + n[0][1]) / 256.0;
    return true;
}

// Requires the wide elements at indices 1, 4 and 6. Let a be half the gap between the wide and
// narrow means and b their midpoint. An element beyond its class mean adds a; otherwise it adds
// its distance from b on its own side. Narrow 256 and wide 768 give a = 256 and b = 512, so total
// = 9 × 256 and the score is 9 × 256 × 128 / 256 / 9 = 128.
int32_t bcrCDecoderCode39::StartStopScore(const int32_t* e) {
    int32_t w[9];
    for (int32_t j = 0; j < 9; ++j) {
        w[j] = e[j + 1] - e[j];
        if (w[j] <= 0) return 0;
    }
    int32_t wide[3];
    ThreeWidest(w, wide);
    if (wide[0] != 1 || wide[1] != 4 || wide[2] != 6) return 0;
    const int32_t wMin = std::min({w[1], w[4], w[6]});
    const int32_t wMax = std::max({w[1], w[4], w[6]});
    if (wMax > wideSpread * wMin) return 0;
    int32_t narrowSum = 0, wideSum = 0;
    for (int32_t j = 0; j < 9; ++j) {
        if (j == 1 || j == 4 || j == 6)
            wideSum += w[j];
        else
            narrowSum += w[j];
    }
    const int32_t wideMean = wideSum / 3, narrowMean = narrowSum / 6;
    const int32_t a = (wideMean - narrowMean) >> 1;
    const int32_t b = (wideMean + narrowMean) >> 1;
    if (a <= 0) return 0;
    int64_t total = 0;
    for (int32_t j = 0; j < 9; ++j) {
        if (j == 1 || j == 4 || j == 6)
            total += w[j] > wideMean ? a : w[j] - b;
        else
            total += w[j] < narrowMean ? a : b - w[j];
    }
    int64_t score = (total << 7) / a / 9;
    if (score < 0) score = 0;
    // The character must also pass ClassifyCharacter, which leaves elementWidths and moduleWidth
    // set for it.
    if (!ClassifyCharacter(e)) return 0;
    return static_cast<int32_t>(score);
}

int32_t bcrCDecoderCode39::Orient(const int32_t* positions, int32_t count) {
    // Both are reset first, so an edge list rejected here leaves them at 0.
    reversed = 0;
    guardScore = 0;
    if (positions == nullptr || count < 30 || count % 10 != 0) return bcr::kNotThisKind;
    return OrientByGuards(
        positions, count, 10, [this](const int32_t* q) { return StartStopScore(q); },
        [this](const int32_t* q) { return StartStopScore(q); });
}

// Fallback when a character fails its own tolerances. Widths are binned in steps of 16, smoothed
// with the 1-2-4-2-1 kernel only when there are at least five bins, and split at the Otsu
// threshold. Any element wider than threshold × 16 counts as wide.
int32_t bcrCDecoderCode39::ClassifyGlobally(const int32_t* q, int32_t count,
                                            std::vector<int32_t>& widths) {
    widths.clear();
    const int32_t elements = count - 1;
    int32_t largest = 0;
    for (int32_t i = 0; i < elements; ++i) {
        const int32_t w = q[i + 1] - q[i];
        if (w <= 0) return bcr::kNotThisKind;
        largest = std::max(largest, w);
    }
    bcrCHistogram histogram(largest / 16 + 1);
    if (!histogram.IsValid()) return BCR_ERR_NO_MEMORY;
    for (int32_t i = 0; i < elements; ++i) histogram.Increment((q[i + 1] - q[i]) / 16);
    static const int32_t kSmooth[5] = {1, 2, 4, 2, 1};
    if (histogram.LastBin() + 1 >= 5) {
        const int32_t status = histogram.Convolve(kSmooth, 5);
        if (status != 0) return status;
    }
    const int32_t threshold = histogram.OtsuThreshold(nullptr, nullptr);
    if (threshold < 0) return bcr::kNotThisKind;
    const int32_t cut = threshold * 16;

    return ClearOnNoMemory(widths, [&]() -> int32_t {
        work_.clear();
        int32_t wideCount = 0;
        double wideMin = 0, wideMax = 0;
        int64_t narrowTotal = 0;
        int64_t stretch = 0;
        // Narrow stretches (sub-pixel width) before each wide element and
        // after the last: (stretch, wide width) pairs in work_.
        for (int32_t i = 0; i < elements; ++i) {
            const int32_t w = q[i + 1] - q[i];
            if (w > cut) {
                work_.push_back(static_cast<int32_t>(stretch));
                work_.push_back(w);
                narrowTotal += stretch;
                stretch = 0;
                wideMin = wideCount == 0 ? w : std::min(wideMin, static_cast<double>(w));
                wideMax = std::max(wideMax, static_cast<double>(w));
                ++wideCount;
            } else {
                stretch += w;
            }
        }
        narrowTotal += stretch;
        // Each character has three wide elements. c characters then have 10c − 1 elements and 7c −
        // 1 narrow ones (six each, plus c − 1 gaps), and unit is the mean narrow width. For
        // example, three characters give 29 elements, 20 of them narrow.
        if (wideCount == 0 || wideCount % 3 != 0) return bcr::kNotThisKind;
        const int32_t characters = wideCount / 3;
        const int32_t total = 10 * characters - 1;
        const int64_t unit = narrowTotal / (7 * characters - 1);
        if (unit <= 0) return bcr::kNotThisKind;
        widths.reserve(static_cast<size_t>(total));
        for (size_t k = 0; k < work_.size(); k += 2) {
            // Each stretch becomes a run of narrow elements, (stretch + 128) / unit of them,
            // followed by the wide element. Exceeding the expected element count rejects the
            // symbol.
            const int64_t narrow = (work_[k] + 128) / unit;
            for (int64_t j = 0; j < narrow; ++j) widths.push_back(1);
            widths.push_back(2);
            if (static_cast<int32_t>(widths.size()) > total) return bcr::kNotThisKind;
        }
        const int64_t trailing = (stretch + 128) / unit;
        for (int64_t j = 0; j < trailing && static_cast<int32_t>(widths.size()) < total; ++j)
            widths.push_back(1);
        if (static_cast<int32_t>(widths.size()) > total) return bcr::kNotThisKind;
        while (static_cast<int32_t>(widths.size()) < total) widths.push_back(1);
        for (size_t i = 1; i < widths.size(); i += 2) widths[i] = -widths[i];
        // Wide elements across the whole symbol must stay within moduleSpread of each other.
        // characterCount is set only when this succeeds.
        if (wideMax > moduleSpread * wideMin) return bcr::kNotThisKind;
        characterCount = characters;
        return 0;
    });
}

int32_t bcrCDecoderCode39::Decode(const int32_t* positions, int32_t count,
                                  const int32_t* /*strengths*/, const uint8_t* /*polarities*/,
                                  std::vector<int32_t>& widths, std::string& text) {
    text.clear();
    widths.clear();
    characterCount = 0;
    if (positions == nullptr || count <= 29 || count % 10 != 0) return bcr::kNotThisKind;
    const int32_t* q = Directed(positions, count, reversed);
    if (q == nullptr) return BCR_ERR_NO_MEMORY;
    ResetModuleRange();
    const int32_t characters = count / 10;
    bool classified = true;
    try {
        widths.reserve(static_cast<size_t>(count - 1));
        for (int32_t c = 0; c < characters && classified; ++c) {
            if (!ClassifyCharacter(q + 10 * c)) {
                classified = false;
                break;
            }
            TrackModuleWidth(moduleWidth);
            // The gap between characters is recorded as a narrow space, -1, so each character
            // after the first adds ten widths.
            if (c > 0) widths.push_back(-1);
            for (int32_t j = 0; j < 9; ++j)
                widths.push_back((j & 1) == 0 ? elementWidths[j] : -elementWidths[j]);
            ++characterCount;
        }
    } catch (const std::bad_alloc&) {
        widths.clear();
        return BCR_ERR_NO_MEMORY;
    }
    if (classified) {
        // The module spread across characters is tested only on this path; the global path has its
        // own test on the wide elements.
        if (ModuleSpreadExceeded()) return bcr::kNotThisKind;
    } else {
        // characterCount restarts because ClassifyGlobally sets it for the whole symbol;
        // ClassifyGlobally also clears widths itself.
        characterCount = 0;
        const int32_t status = ClassifyGlobally(q, count, widths);
        if (status != 0) {
            widths.clear();
            return status;
        }
    }
    bcrCCipherCode39 cipher;
    cipher.fullAscii = fullAscii;
    // Any non-zero checkOption requires the check character. On a cipher failure text is cleared,
    // but widths keep the classified elements.
    cipher.checkCharacter = checkOption != 0 ? 1 : 0;
    const int32_t status = cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text);
    if (status != 0) {
        text.clear();
        return status;
    }
    return 0;
}
