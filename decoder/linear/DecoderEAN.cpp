// EAN-13 and EAN-8 decoders: edge lists to element widths and digits.
#include "decoder/linear/DecoderEAN.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/linear/CipherEAN.h"

namespace {

constexpr int32_t kUnit = 256;  // 1/256 module
// Guard score Orient sets when one direction decodes fully.
constexpr int32_t kGuardScoreDecodable = 64;

// Width in 1/256 module of `width` sub-pixel units with u sub-pixel units a
// module, rounded half up to whole modules and clamped to lo..hi. Multiplies
// the confidence (16.16) by (128 - |deviation|) / 128; a clamped value counts
// as deviating by 1/256 module.
int32_t ToModules(double width, double u, int32_t lo, int32_t hi, int32_t* confidence) {
    // r is the width in 1/256 module, and m rounds it to whole modules. Width 600 with u = 256
    // gives r = 600, m = 2, deviation 88, and confidence 65536 × 40 / 128 = 20480. A negative r
    // gives m = 0, which the clamp then raises to lo.
    const int32_t r = static_cast<int32_t>(width * kUnit / u);
    int32_t m = r >= 0 ? (r >> 8) + ((r & 255) >= 128 ? 1 : 0) : 0;
    int32_t deviation = std::abs(r - kUnit * m);
    if (m < lo || m > hi) {
        m = m < lo ? lo : hi;
        deviation = 1;
    }
    if (deviation > 128) deviation = 128;
    *confidence =
        static_cast<int32_t>((static_cast<int64_t>(*confidence) * (128 - deviation)) >> 7);
    return m;
}

bool Matches(const int32_t* m, const uint8_t* pattern) {
    for (int32_t j = 0; j < 4; ++j) {
        if (m[j] != pattern[j]) return false;
    }
    return true;
}

// Edge-to-similar-edge sums of a width pattern.
void SimilarEdgeSums(const uint8_t* w, int32_t* t) {
    // Each sum is the distance from one edge to the edge two places on, which is the next edge of
    // the same polarity.
    t[0] = w[0] + w[1];
    t[1] = w[1] + w[2];
    t[2] = w[2] + w[3];
}

bool Within(double a, double b, double ratio) {
    if (a <= 0 || b <= 0) return false;
    return std::max(a, b) <= ratio * std::min(a, b);
}

}  // namespace

bcrCDecoderEAN::bcrCDecoderEAN(int32_t symbology, const char* symbologyName, int32_t half)
    : bcrCDecoderBase1D(symbology, symbologyName), halfCharacters(half) {}

bcrCDecoderEan13::bcrCDecoderEan13() : bcrCDecoderEAN(BCR_SYM_EAN13, "EAN-13", 6) {}

bcrCDecoderEan8::bcrCDecoderEan8() : bcrCDecoderEAN(BCR_SYM_EAN8, "EAN-8", 4) {}

// Every test reads the same from either end: the centre guard starts 3 + 4h edges from the front
// and ends 3 + 4h edges from the back. So the edges can be tested before any direction is chosen.
bool bcrCDecoderEAN::GuardsPass(const int32_t* p) const {
    const int32_t n = EdgeCount();
    // Side guard of edges e0..e3: bar, space, bar.
    auto sideGuard = [&](const int32_t* e) {
        const double b1 = e[1] - e[0];
        const double s = e[2] - e[1];
        const double b2 = e[3] - e[2];
        if (!Within(b1, b2, narrowSpread)) return false;
        return Within(s, (b1 + b2) / 2, barSpaceBalance);
    };
    if (!sideGuard(p) || !sideGuard(p + n - 4)) return false;
    // Centre guard: space, bar, space, bar, space.
    const int32_t* c = p + 3 + 4 * halfCharacters;
    double spaces[3], bars[2];
    for (int32_t j = 0; j < 5; ++j) {
        const double w = c[j + 1] - c[j];
        if (j & 1)
            bars[j / 2] = w;
        else
            spaces[j / 2] = w;
    }
    const double sMin = std::min({spaces[0], spaces[1], spaces[2]});
    const double sMax = std::max({spaces[0], spaces[1], spaces[2]});
    if (!Within(sMin, sMax, narrowSpread) || !Within(bars[0], bars[1], narrowSpread)) return false;
    return Within((spaces[0] + spaces[1] + spaces[2]) / 3, (bars[0] + bars[1]) / 2,
                  barSpaceBalance);
}

int32_t bcrCDecoderEAN::MeasureCharacter(const int32_t* e, bool rightHalf, int32_t index) {
    // Every character spans seven modules, so u is one module in the edges' units. Set B is tried
    // only on the left half of EAN-13.
    const double u = (static_cast<double>(e[4]) - e[0]) / 7.0;
    if (!(u > 0)) return bcr::kNotThisKind;
    const bool tryB = !rightHalf && halfCharacters == 6;
    int32_t* widths = characterWidths[index];

    // Direct measurement of the four elements.
    int32_t confidence = 65536;
    int32_t m[4];
    int32_t sum = 0;
    for (int32_t j = 0; j < 4; ++j) {
        m[j] = ToModules(static_cast<double>(e[j + 1]) - e[j], u, 1, 4, &confidence);
        sum += m[j];
    }
    const uint8_t* match = nullptr;
    // A direct match counts only when the rounded widths total seven; for each digit, set A is
    // tried before set B.
    if (sum == 7) {
        for (int32_t d = 0; d < 10 && match == nullptr; ++d) {
            if (Matches(m, bcrCCipherEAN::kWidthsA[d]))
                match = bcrCCipherEAN::kWidthsA[d];
            else if (tryB && Matches(m, bcrCCipherEAN::kWidthsB[d]))
                match = bcrCCipherEAN::kWidthsB[d];
        }
    }

    // Edge-to-similar-edge measurement: distances from each edge to the next
    // edge of the same kind are immune to ink spread.
    if (match == nullptr) {
        // The confidence restarts for the fallback, whose three distances are rounded to 2..5
        // modules. Digits whose pattern sums match all three become candidates; any beyond the
        // second are ignored.
        confidence = 65536;
        int32_t t[3];
        for (int32_t j = 0; j < 3; ++j) {
            t[j] = ToModules(static_cast<double>(e[j + 2]) - e[j], u, 2, 5, &confidence);
        }
        const uint8_t* candidates[2] = {nullptr, nullptr};
        int32_t found = 0;
        for (int32_t set = 0; set < (tryB ? 2 : 1); ++set) {
            for (int32_t d = 0; d < 10; ++d) {
                const uint8_t* w =
                    set == 0 ? bcrCCipherEAN::kWidthsA[d] : bcrCCipherEAN::kWidthsB[d];
                int32_t sums[3];
                SimilarEdgeSums(w, sums);
                if (sums[0] == t[0] && sums[1] == t[1] && sums[2] == t[2] && found < 2) {
                    candidates[found++] = w;
                }
            }
        }
        if (found == 1) {
            match = candidates[0];
        } else if (found == 2) {
            // The pairs 1/7 and 2/8 share their sums; the bars tell them
            // apart. Their two bars add up to 3 and 5 modules (set A) or 4 and
            // 2 (sets B and C): the candidate whose bar sum lies nearer the
            // measured one wins.
            const int32_t firstBar = rightHalf ? 0 : 1;
            const double measured = (static_cast<double>(e[firstBar + 1]) - e[firstBar] +
                                     e[firstBar + 3] - e[firstBar + 2]) /
                                    u;
            const double bars0 = candidates[0][firstBar] + candidates[0][firstBar + 2];
            const double bars1 = candidates[1][firstBar] + candidates[1][firstBar + 2];
            match = std::fabs(measured - bars0) <= std::fabs(measured - bars1) ? candidates[0]
                                                                               : candidates[1];
        }
    }
    if (match == nullptr) return bcr::kNotThisKind;

    // Widths, confidence and key are stored before the key lookup, so a rejected character still
    // leaves them written. characterScore and elementWidths hold the last character measured.
    for (int32_t j = 0; j < 4; ++j) widths[j] = match[j];
    characterConfidence[index] = confidence;
    characterScore = confidence;
    for (int32_t j = 0; j < 4; ++j) elementWidths[j] = widths[j];
    characterKeys[index] = bcrCCipherEAN::KeyOfWidths(widths, rightHalf);
    const int32_t entry = rightHalf ? bcrCCipherEAN::RightKeyEntry(characterKeys[index])
                                    : bcrCCipherEAN::LeftKeyEntry(characterKeys[index]);
    if (entry < 0) return bcr::kNotThisKind;
    TrackModuleWidth(u / kUnit);
    return 0;
}

int32_t bcrCDecoderEAN::Decode(const int32_t* positions, int32_t count,
                               const int32_t* /*strengths*/, const uint8_t* /*polarities*/,
                               std::vector<int32_t>& widths, std::string& text) {
    text.clear();
    widths.clear();
    characterCount = 0;
    // Only exactly EdgeCount edges are accepted: 60 for EAN-13, 44 for EAN-8. The guards are not
    // tested here; Orient tests them.
    if (positions == nullptr || count != EdgeCount()) return bcr::kNotThisKind;
    const int32_t* q = Directed(positions, count, reversed);
    if (q == nullptr) return BCR_ERR_NO_MEMORY;
    ResetModuleRange();

    const int32_t h = halfCharacters;
    // Right-half characters start after the centre guard's five elements: edge 32 for EAN-13, 24
    // for EAN-8.
    const int32_t rightStart = 3 + 4 * h + 5;
    for (int32_t i = 0; i < 2 * h; ++i) {
        const bool right = i >= h;
        const int32_t first = right ? rightStart + 4 * (i - h) : 3 + 4 * i;
        const int32_t status = MeasureCharacter(q + first, right, i);
        // The first failing character ends the decode with its status; characterCount then counts
        // only the characters before it.
        if (status != 0) return status;
        ++characterCount;
    }
    if (ModuleSpreadExceeded()) return bcr::kNotThisKind;
    if (characterCount != 2 * h) return bcr::kNotThisKind;

    bcrCCipherEAN cipher(h);
    try {
        widths.reserve(static_cast<size_t>(count - 1));
        // Guard elements are one module each, with bars positive and spaces negative. The start
        // guard is 1, -1, 1 and the centre guard -1, 1, -1, 1, -1.
        for (int32_t j = 0; j < 3; ++j) widths.push_back(j & 1 ? -1 : 1);
        for (int32_t i = 0; i < 2 * h; ++i) {
            const bool right = i >= h;
            if (i == h) {
                for (int32_t j = 0; j < 5; ++j) widths.push_back(j & 1 ? 1 : -1);
            }
            for (int32_t j = 0; j < 4; ++j) {
                const bool bar = ((j & 1) == 0) == right;
                widths.push_back(bar ? characterWidths[i][j] : -characterWidths[i][j]);
            }
        }
        for (int32_t j = 0; j < 3; ++j) widths.push_back(j & 1 ? -1 : 1);
    } catch (const std::bad_alloc&) {
        widths.clear();
        return BCR_ERR_NO_MEMORY;
    }
    // The digits come from the keys, not from widths; text is cleared on failure.
    const int32_t status = cipher.DecodeKeys(characterKeys, 2 * h, text);
    if (status != 0) {
        text.clear();
        return status;
    }
    return 0;
}

int32_t bcrCDecoderEAN::Orient(const int32_t* positions, int32_t count) {
    reversed = 0;
    guardScore = 0;
    if (positions == nullptr || count != EdgeCount()) return bcr::kNotThisKind;
    if (!GuardsPass(positions)) return bcr::kNotThisKind;
    // Forward is tried first, so edges that decode both ways keep reversed 0. Each trial runs a
    // full Decode into the scratch buffers, which also overwrites the per-character arrays.
    for (int32_t direction = 0; direction < 2; ++direction) {
        reversed = direction;
        const int32_t status =
            Decode(positions, count, nullptr, nullptr, scratchWidths_, scratchText_);
        if (status == 0) {
            guardScore = kGuardScoreDecodable;
            return 0;
        }
        // A negative status returns at once with reversed reset. Any other failure moves on to the
        // other direction, and failing both leaves reversed and guardScore at 0.
        if (status < 0) {
            reversed = 0;
            return status;
        }
    }
    reversed = 0;
    return bcr::kNotThisKind;
}
