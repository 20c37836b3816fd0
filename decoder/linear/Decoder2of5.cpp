// Industrial and Interleaved 2 of 5 decoders: edge lists to narrow and wide
// elements.
#include "decoder/linear/Decoder2of5.h"

#include <algorithm>
#include <cmath>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/linear/Cipher2of5.h"

namespace {

// 63 x smaller / larger, rounded to the nearest integer.
int32_t Ratio63(double a, double b) {
    // Gives 63 for equal widths and less as they differ. Worked: 10 and 12 give floor(52.5 + 0.5)
    // = 53. A larger value of zero or below gives 0.
    const double lo = std::min(a, b), hi = std::max(a, b);
    if (hi <= 0) return 0;
    return static_cast<int32_t>(std::floor(63.0 * lo / hi + 0.5));
}

// The n element widths between the edges e[0 .. n]; false when one is not
// positive.
template <class Width>
bool Widths(const int32_t* e, int32_t n, Width* w) {
    // Reads n + 1 edges. A zero or negative width means the edges are not strictly increasing, and
    // the caller then rejects the run.
    for (int32_t j = 0; j < n; ++j) {
        w[j] = static_cast<Width>(e[j + 1]) - static_cast<Width>(e[j]);
        if (w[j] <= 0) return false;
    }
    return true;
}

}  // namespace

// Both values must be positive, and the larger may be at most barSpaceBalance times the smaller.
bool bcrCDecoder2of5Family::Balanced(double a, double b) const {
    if (a <= 0 || b <= 0) return false;
    return std::max(a, b) <= barSpaceBalance * std::min(a, b);
}

// Looks at elements 0, step, ..., 4·step, so step 2 picks the bars of a ten-width run, and w + 1
// with step 2 picks its spaces. Returns a five-bit pattern with the first element as bit 4.
// Worked: 20,10,10,20,10 marks elements 0 and 3 as wide, giving 16 | 2 = 18.
int32_t bcrCDecoder2of5Family::ClassifyFive(const int32_t* w, int32_t step,
                                            double* narrowMean) const {
    // The two widest (ties to the earlier) are wide.
    int32_t first = -1, second = -1;
    for (int32_t j = 0; j < 5; ++j) {
        // The strict comparison keeps the earlier element on ties.
        if (first < 0 || w[j * step] > w[first * step]) first = j;
    }
    for (int32_t j = 0; j < 5; ++j) {
        if (j != first && (second < 0 || w[j * step] > w[second * step])) second = j;
    }
    const double wideA = w[first * step], wideB = w[second * step];
    // The two wide elements must agree within wideSpread.
    if (std::max(wideA, wideB) > wideSpread * std::min(wideA, wideB)) return -1;
    double narrowLo = 1e18, narrowHi = 0, narrowSum = 0;
    int32_t pattern = 0;
    for (int32_t j = 0; j < 5; ++j) {
        if (j == first || j == second) {
            pattern |= 16 >> j;
            continue;
        }
        const double v = w[j * step];
        if (v <= 0) return -1;
        narrowLo = std::min(narrowLo, v);
        narrowHi = std::max(narrowHi, v);
        narrowSum += v;
    }
    // The three narrow elements must agree within narrowSpread.
    if (narrowHi > narrowSpread * narrowLo) return -1;
    const double wideLo = std::min(wideA, wideB);
    // The smaller wide element must lie between wideMinimum and wideMaximum times the widest
    // narrow element.
    if (wideLo < wideMinimum * narrowHi || wideLo > wideMaximum * narrowHi) return -1;
    *narrowMean = narrowSum / 3;
    return pattern;
}

int32_t bcrCDecoder2of5Family::BeginDecode(bcrCCipher2of5Base& cipher, const int32_t* positions,
                                           int32_t count, int32_t minCount, int32_t remainder,
                                           const int32_t** directed, std::vector<int32_t>& widths,
                                           std::string& text) {
    // Outputs and characterCount are reset first so that every early return leaves them empty.
    text.clear();
    widths.clear();
    characterCount = 0;
    // The cipher's check mode follows checkOption; a refused mode counts as an argument error.
    if (cipher.SetCheckMode(checkOption) != 0) return BCR_ERR_INVALID_ARG;
    // The edge count must exceed minCount and leave the given remainder modulo 10; each caller
    // derives both from its symbol layout.
    if (positions == nullptr || count <= minCount || count % 10 != remainder)
        return bcr::kNotThisKind;
    *directed = Directed(positions, count, reversed);
    // A null result from Directed is reported as out of memory.
    if (*directed == nullptr) return BCR_ERR_NO_MEMORY;
    // The module range restarts so that only this decode's width estimates are compared.
    ResetModuleRange();
    return 0;
}

int32_t bcrCDecoder2of5Family::FinishDecode(bcrCCipher2of5Base& cipher, int32_t stopScore,
                                            std::initializer_list<int32_t> stopWidths,
                                            int32_t characters, std::vector<int32_t>& widths,
                                            std::string& text) {
    // A failed stop guard discards the widths built so far.
    if (stopScore <= 0) {
        widths.clear();
        return bcr::kNotThisKind;
    }
    // The caller evaluates StopScore as an argument, so moduleWidth here holds the stop guard's
    // estimate.
    TrackModuleWidth(moduleWidth);
    widths.insert(widths.end(), stopWidths);
    // Rejects a symbol whose tracked module widths spread too far between start and stop.
    if (ModuleSpreadExceeded()) {
        widths.clear();
        return bcr::kNotThisKind;
    }
    // Set before the cipher runs and reset if it fails, so it is nonzero only alongside a decoded
    // text.
    characterCount = characters;
    const int32_t status = cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text);
    if (status != 0) {
        text.clear();
        characterCount = 0;
        return status;
    }
    return 0;
}

// Industrial 2 of 5.

bcrCDecoder2of5::bcrCDecoder2of5() : bcrCDecoder2of5Family(BCR_SYM_IND2OF5, "Industrial 2 of 5") {}

// Scores a guard of two wide bars, one narrow bar and two narrow spaces. The score is the mean of
// the space ratio and the wide-bar ratio, at most 63, and 0 if any test fails.
int32_t bcrCDecoder2of5::WideGuardScore(double wide1, double wide2, double narrow, double s1,
                                        double s2) {
    if (std::min(wide1, wide2) * wideSpread < std::max(wide1, wide2)) return 0;
    if (std::min(s1, s2) * narrowSpread < std::max(s1, s2)) return 0;
    const double wideLo = std::min(wide1, wide2);
    // The smaller wide bar must lie between wideMinimum and wideMaximum times the narrow bar.
    if (narrow * wideMinimum > wideLo || narrow * wideMaximum < wideLo) return 0;
    if (!Balanced((s1 + s2) / 2, narrow)) return 0;
    // Module width is taken from the three narrow elements, scaled by 1/256; callers read it
    // through TrackModuleWidth.
    moduleWidth = (narrow + s1 + s2) / 3 / 256.0;
    return (Ratio63(s1, s2) + Ratio63(wide1, wide2)) / 2;
}

int32_t bcrCDecoder2of5::StartScore(const int32_t* e) {
    double w[5];
    if (!Widths(e, 5, w)) return 0;
    // Start guard: bars 0 and 2 are wide, bar 4 is narrow.
    return WideGuardScore(w[0], w[2], w[4], w[1], w[3]);
}

int32_t bcrCDecoder2of5::StopScore(const int32_t* e) {
    double w[5];
    if (!Widths(e, 5, w)) return 0;
    // Stop guard: bars 0 and 4 are wide, bar 2 is narrow.
    return WideGuardScore(w[0], w[4], w[2], w[1], w[3]);
}

int32_t bcrCDecoder2of5::Orient(const int32_t* positions, int32_t count) {
    reversed = 0;
    guardScore = 0;
    // A symbol of d digits has a 5-width start, a gap, 10 widths per digit and a 5-width stop: 10d
    // + 11 widths and 10d + 12 edges, so one digit needs 22 edges.
    if (positions == nullptr || count < 22 || count % 10 != 2) return bcr::kNotThisKind;
    return OrientByGuards(
        positions, count, 6, [this](const int32_t* q) { return StartScore(q); },
        [this](const int32_t* q) { return StopScore(q); });
}

int32_t bcrCDecoder2of5::Decode(const int32_t* positions, int32_t count,
                                const int32_t* /*strengths*/, const uint8_t* /*polarities*/,
                                std::vector<int32_t>& widths, std::string& text) {
    bcrCCipher2of5 cipher;
    const int32_t* q = nullptr;
    const int32_t status = BeginDecode(cipher, positions, count, 21, 2, &q, widths, text);
    if (status != 0) return status;
    // Rejects before any width is written; a passing score also sets moduleWidth for the next
    // line.
    if (StartScore(q) <= 0) return bcr::kNotThisKind;
    TrackModuleWidth(moduleWidth);
    return ClearOnNoMemory(widths, [&]() -> int32_t {
        // The normalized start guard plus the narrow space after it.
        widths.insert(widths.end(), {2, -1, 2, -1, 1, -1});
        int32_t digits = 0;
        // Each digit takes ten widths from edge i. The loop stops once six edges or fewer remain,
        // and those are left for the stop guard.
        for (int32_t i = 6; i + 6 < count; i += 10) {
            int32_t w[10];
            if (!Widths(q + i, 10, w)) return bcr::kNotThisKind;
            double narrowBar = 0;
            const int32_t pattern = ClassifyFive(w, 2, &narrowBar);
            // Only the bars carry the digit here, and TwoOfFiveDigit must map their pattern to a
            // digit.
            if (pattern < 0 || TwoOfFiveDigit(pattern) < 0) return bcr::kNotThisKind;
            double spaceLo = 1e18, spaceHi = 0, spaceSum = 0;
            for (int32_t j = 1; j < 10; j += 2) {
                spaceLo = std::min(spaceLo, static_cast<double>(w[j]));
                spaceHi = std::max(spaceHi, static_cast<double>(w[j]));
                spaceSum += w[j];
            }
            // All five spaces are narrow, so they must agree within narrowSpread.
            if (spaceHi > narrowSpread * spaceLo) return bcr::kNotThisKind;
            if (!Balanced(narrowBar, spaceSum / 5)) return bcr::kNotThisKind;
            // Three narrow bars plus five narrow spaces make eight one-module elements. narrowBar
            // is the mean of the narrow bars, so times three gives their sum.
            moduleWidth = (narrowBar * 3 + spaceSum) / 8 / 256.0;
            TrackModuleWidth(moduleWidth);
            for (int32_t j = 0; j < 5; ++j) {
                // Each bar becomes 2 or 1 from its pattern bit and is followed by a narrow space.
                widths.push_back((pattern >> (4 - j)) & 1 ? 2 : 1);
                widths.push_back(-1);
            }
            ++digits;
        }
        // The stop guard is the last five widths, starting at edge count - 6.
        return FinishDecode(cipher, StopScore(q + count - 6), {2, -1, 1, -1, 2}, digits, widths,
                            text);
    });
}

// Interleaved 2 of 5.

bcrCDecoderInterleaved2of5::bcrCDecoderInterleaved2of5()
    : bcrCDecoder2of5Family(BCR_SYM_ITF, "Interleaved 2 of 5") {}

// Start guard of two narrow bars and two narrow spaces. The score comes from the bar and space
// ratios, and moduleWidth is the mean of all four widths.
int32_t bcrCDecoderInterleaved2of5::StartScore(const int32_t* e) {
    double w[4];
    if (!Widths(e, 4, w)) return 0;
    const double b1 = w[0], s1 = w[1], b2 = w[2], s2 = w[3];
    if (std::max(b1, b2) > narrowSpread * std::min(b1, b2)) return 0;
    if (std::max(s1, s2) > narrowSpread * std::min(s1, s2)) return 0;
    if (!Balanced((b1 + b2) / 2, (s1 + s2) / 2)) return 0;
    moduleWidth = (b1 + s1 + b2 + s2) / 4 / 256.0;
    return (Ratio63(s1, s2) + Ratio63(b1, b2)) / 2;
}

// Stop guard of a wide bar, a narrow space and a narrow bar. moduleWidth is the mean of the two
// narrow elements, and the score is their ratio.
int32_t bcrCDecoderInterleaved2of5::StopScore(const int32_t* e) {
    double w[3];
    if (!Widths(e, 3, w)) return 0;
    const double wide = w[0], s = w[1], n = w[2];
    if (n * wideMinimum > wide || wide > n * wideMaximum) return 0;
    if (!Balanced(s, n)) return 0;
    moduleWidth = (s + n) / 2 / 256.0;
    return Ratio63(s, n);
}

int32_t bcrCDecoderInterleaved2of5::Orient(const int32_t* positions, int32_t count) {
    reversed = 0;
    guardScore = 0;
    // p digit pairs give 4 start widths, 10 per pair and 3 stop widths: 10p + 7 widths and 10p + 8
    // edges, so one pair needs 18 edges.
    if (positions == nullptr || count < 18 || count % 10 != 8) return bcr::kNotThisKind;
    return OrientByGuards(
        positions, count, 4, [this](const int32_t* q) { return StartScore(q); },
        [this](const int32_t* q) { return StopScore(q); });
}

int32_t bcrCDecoderInterleaved2of5::Decode(const int32_t* positions, int32_t count,
                                           const int32_t* /*strengths*/,
                                           const uint8_t* /*polarities*/,
                                           std::vector<int32_t>& widths, std::string& text) {
    bcrCCipherInterleaved2of5 cipher;
    const int32_t* q = nullptr;
    const int32_t status = BeginDecode(cipher, positions, count, 17, 8, &q, widths, text);
    if (status != 0) return status;
    if (StartScore(q) <= 0) return bcr::kNotThisKind;
    TrackModuleWidth(moduleWidth);
    return ClearOnNoMemory(widths, [&]() -> int32_t {
        widths.insert(widths.end(), {1, -1, 1, -1});
        int32_t pairs = 0;
        // The loop leaves the last four edges, three widths, for the stop guard.
        for (int32_t i = 4; i + 4 < count; i += 10) {
            int32_t w[10];
            if (!Widths(q + i, 10, w)) return bcr::kNotThisKind;
            double narrowBar = 0, narrowSpace = 0;
            // The bars of a ten-width run carry the first digit of the pair, and the spaces
            // between them carry the second.
            const int32_t bars = ClassifyFive(w, 2, &narrowBar);
            const int32_t spaces = ClassifyFive(w + 1, 2, &narrowSpace);
            if (bars < 0 || spaces < 0 || TwoOfFiveDigit(bars) < 0 || TwoOfFiveDigit(spaces) < 0)
                return bcr::kNotThisKind;
            // The narrow bars and narrow spaces must be balanced against each other.
            if (!Balanced(narrowBar, narrowSpace)) return bcr::kNotThisKind;
            moduleWidth = (narrowBar + narrowSpace) / 2 / 256.0;
            TrackModuleWidth(moduleWidth);
            for (int32_t j = 0; j < 5; ++j) {
                widths.push_back((bars >> (4 - j)) & 1 ? 2 : 1);
                // Bar and space alternate so the widths stay in reading order; spaces are
                // negative.
                widths.push_back((spaces >> (4 - j)) & 1 ? -2 : -1);
            }
            ++pairs;
        }
        // Normalized stop guard: wide bar, narrow space, narrow bar.
        return FinishDecode(cipher, StopScore(q + count - 4), {2, -1, 1}, pairs, widths, text);
    });
}
