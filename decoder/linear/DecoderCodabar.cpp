// Codabar decoder: edge lists to narrow and wide elements.
#include "decoder/linear/DecoderCodabar.h"

#include <algorithm>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/linear/CipherCodabar.h"

namespace {

// The k widest of seven widths (ties to the earlier) as a 7-bit mask, first
// element = 64.
int32_t WidestMask(const int32_t* w, int32_t k) {
    // Element j owns bit 64 >> j. Each pass takes the widest element not yet chosen, and the
    // strict comparison keeps the earlier one on a tie; for example w = {5,1,5,1,1,1,5} with k = 3
    // gives 64|16|1 = 81.
    int32_t mask = 0;
    for (int32_t n = 0; n < k; ++n) {
        int32_t best = -1;
        for (int32_t j = 0; j < 7; ++j) {
            if (!(mask & (64 >> j)) && (best < 0 || w[j] > w[best])) best = j;
        }
        mask |= 64 >> best;
    }
    return mask;
}

bool Within(double a, double b, double ratio) {
    // A zero or negative value fails, so the zero mean of an empty class never passes.
    if (a <= 0 || b <= 0) return false;
    return std::max(a, b) <= ratio * std::min(a, b);
}

struct Classes {
    // [wide][bar]
    double lo[2][2] = {{1e18, 1e18}, {1e18, 1e18}};
    double hi[2][2] = {{0, 0}, {0, 0}};
    double sum[2][2] = {{0, 0}, {0, 0}};
    int32_t n[2][2] = {{0, 0}, {0, 0}};
    Classes(const int32_t* w, int32_t mask) {
        for (int32_t j = 0; j < 7; ++j) {
            // Elements alternate starting with a bar, so even indices are bars (b = 1).
            const int32_t c = (mask & (64 >> j)) ? 1 : 0, b = (j & 1) == 0 ? 1 : 0;
            lo[c][b] = std::min(lo[c][b], static_cast<double>(w[j]));
            hi[c][b] = std::max(hi[c][b], static_cast<double>(w[j]));
            sum[c][b] += w[j];
            ++n[c][b];
        }
    }
    double Mean(int32_t c, int32_t b) const { return n[c][b] ? sum[c][b] / n[c][b] : 0; }
    // Always at least four narrow elements here, since at most three of the seven are wide, so the
    // divisor is never zero.
    double NarrowMean() const { return (sum[0][0] + sum[0][1]) / (n[0][0] + n[0][1]); }
};

bool Widths(const int32_t* e, int32_t* w) {
    for (int32_t j = 0; j < 7; ++j) {
        // Rejects edges that do not strictly increase.
        w[j] = e[j + 1] - e[j];
        if (w[j] <= 0) return false;
    }
    return true;
}

}  // namespace

bcrCDecoderCodabar::bcrCDecoderCodabar() : bcrCDecoderBase1D(BCR_SYM_CODABAR, "Codabar") {}

int32_t bcrCDecoderCodabar::StartStopScore(const int32_t* e) {
    int32_t w[7];
    if (!Widths(e, w)) return 0;
    const int32_t mask = WidestMask(w, 3);
    // Only patterns that the cipher maps to 16 or more count as start/stop characters.
    if (bcrCCipherCodabar::ValueOfPattern(mask) < 16) return 0;
    const Classes k(w, mask);
    const double wideLo = std::min(k.lo[1][0], k.lo[1][1]);
    const double wideHi = std::max(k.hi[1][0], k.hi[1][1]);
    if (wideHi > wideSpread * wideLo) return 0;
    // v is the mean of the three wide elements, and u is the mean of the four narrow ones.
    const double v = (k.sum[1][0] + k.sum[1][1]) / 3;
    const double u = k.NarrowMean();
    // The wide mean must exceed the narrow mean by at least 2 sub-pixel units, which keeps half
    // from being near zero.
    if (v < u || v - u < 2) return 0;
    // Each element beyond its class mean adds the full half. Otherwise it adds its distance past
    // the midpoint, which is negative on the wrong side. Seven fully separated elements give 7 *
    // half and score 128; with u = 256 and v = 768, a wide element at 640 adds 128 of a possible
    // 256.
    const double half = (v - u) / 2, middle = (v + u) / 2;
    double total = 0;
    for (int32_t j = 0; j < 7; ++j) {
        const bool wide = mask & (64 >> j);
        if (wide ? w[j] > v : w[j] < u)
            total += half;
        else
            total += wide ? w[j] - middle : middle - w[j];
    }
    int32_t score = static_cast<int32_t>(total * 128 / half / 7);
    if (score < 0) score = 0;
    // Tolerances.
    for (int32_t b = 0; b < 2; ++b) {
        // The narrow spread is only tested when the class has two or more members.
        if (k.n[0][b] > 1 && k.hi[0][b] > narrowSpread * k.lo[0][b]) return 0;
    }
    // Wide against narrow elements of the same kind (bars, spaces), which ink
    // spread moves alike.
    for (int32_t b = 0; b < 2; ++b) {
        if (k.n[1][b] == 0 || k.n[0][b] == 0) continue;
        // Compares the narrowest wide element of a kind with the widest narrow element of that
        // kind.
        if (k.lo[1][b] < wideMinimum * k.hi[0][b] || k.lo[1][b] > wideMaximum * k.hi[0][b])
            return 0;
    }
    if (!Within(k.Mean(0, 1), k.Mean(0, 0), barSpaceBalance)) return 0;
    for (int32_t j = 0; j < 7; ++j) elementWidths[j] = (mask & (64 >> j)) ? 2 : 1;
    // Converts the narrow mean from 1/256 pixel to pixels.
    moduleWidth = u / 256.0;
    return score;
}

int32_t bcrCDecoderCodabar::DataScore(const int32_t* e) {
    int32_t w[7];
    if (!Widths(e, w)) return 0;
    // Most data characters have one wide bar and one wide space, so the two widest are tried
    // first.
    int32_t mask = WidestMask(w, 2);
    int32_t barsWide = 0;
    for (int32_t j = 0; j < 7; j += 2) barsWide += (mask & (64 >> j)) ? 1 : 0;
    if (barsWide != 1) {
        // The characters : / . + have three wide bars.
        mask = WidestMask(w, 3);
        // The three-wide retry accepts only masks whose wide elements all fall on bars.
        if (mask & (64 >> 1) || mask & (64 >> 3) || mask & (64 >> 5)) return 0;
    }
    const Classes k(w, mask);
    const double wideLo = std::min(k.lo[1][0], k.lo[1][1]);
    const double wideHi = std::max(k.hi[1][0], k.hi[1][1]);
    if (wideHi > wideSpread * wideLo) return 0;
    for (int32_t b = 0; b < 2; ++b) {
        if (k.n[0][b] > 1 && k.hi[0][b] > narrowSpread * k.lo[0][b]) return 0;
    }
    // The wide bar(s) against the narrow bars.
    if (k.lo[1][1] < wideMinimum * k.hi[0][1] || k.lo[1][1] > wideMaximum * k.hi[0][1]) return 0;
    // A wide space exists only in the one-wide-bar case.
    if (k.n[1][0] > 0) {
        if (k.lo[1][0] < wideMinimum * k.hi[0][0] || k.lo[1][0] > wideMaximum * k.hi[0][0])
            return 0;
        if (!Within(k.Mean(1, 0), k.Mean(1, 1), barSpaceBalance)) return 0;
    }
    if (!Within(k.Mean(0, 1), k.Mean(0, 0), barSpaceBalance)) return 0;
    if (bcrCCipherCodabar::ValueOfPattern(mask) < 0) return 0;
    for (int32_t j = 0; j < 7; ++j) elementWidths[j] = (mask & (64 >> j)) ? 2 : 1;
    moduleWidth = k.NarrowMean() / 256.0;
    return 64;
}

int32_t bcrCDecoderCodabar::Orient(const int32_t* positions, int32_t count) {
    reversed = 0;
    guardScore = 0;
    // At least three characters of eight edges each: a start, a data character and a stop.
    if (positions == nullptr || count < 24 || count % 8 != 0) return bcr::kNotThisKind;
    // Start and stop are both one of a..d, so one scorer serves both; the stop occupies the last
    // eight edges.
    return OrientByGuards(
        positions, count, 8, [this](const int32_t* q) { return StartStopScore(q); },
        [this](const int32_t* q) { return StartStopScore(q); });
}

int32_t bcrCDecoderCodabar::Decode(const int32_t* positions, int32_t count,
                                   const int32_t* /*strengths*/, const uint8_t* /*polarities*/,
                                   std::vector<int32_t>& widths, std::string& text) {
    text.clear();
    widths.clear();
    characterCount = 0;
    bcrCCipherCodabar cipher;
    // The check mode is tested before the edge count, so a bad option reports BCR_ERR_INVALID_ARG
    // even for a list that is not Codabar.
    if (cipher.SetCheckMode(checkOption) != 0) return BCR_ERR_INVALID_ARG;
    if (positions == nullptr || count <= 23 || count % 8 != 0) return bcr::kNotThisKind;
    const int32_t* q = Directed(positions, count, reversed);
    if (q == nullptr) return BCR_ERR_NO_MEMORY;
    ResetModuleRange();
    // For example, 32 edges give 4 characters; the last character's eighth edge is the final edge,
    // so no gap follows it.
    const int32_t characters = count / 8;
    try {
        widths.reserve(static_cast<size_t>(count - 1));
        for (int32_t c = 0; c < characters; ++c) {
            const bool edge = c == 0 || c == characters - 1;
            // Only the first and last characters are scored as start/stop; every character between
            // must pass the data test.
            const int32_t score = edge ? StartStopScore(q + 8 * c) : DataScore(q + 8 * c);
            if (score <= 0) {
                widths.clear();
                return bcr::kNotThisKind;
            }
            TrackModuleWidth(moduleWidth);
            // The gap between characters is emitted as a one-module space, so widths ends up with
            // count - 1 entries, as reserved.
            if (c > 0) widths.push_back(-1);
            for (int32_t j = 0; j < 7; ++j)
                widths.push_back((j & 1) == 0 ? elementWidths[j] : -elementWidths[j]);
        }
    } catch (const std::bad_alloc&) {
        widths.clear();
        return BCR_ERR_NO_MEMORY;
    }
    if (ModuleSpreadExceeded()) return bcr::kNotThisKind;
    const int32_t status = cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text);
    if (status != 0) {
        text.clear();
        return status;
    }
    // Counts the data characters only, leaving out start and stop.
    characterCount = characters - 2;
    return 0;
}
