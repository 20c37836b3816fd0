// Code 128 decoder: edge lists to symbol values.
#include "decoder/linear/DecoderCode128.h"

#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/linear/CipherCode128.h"

namespace {

// Confidence is a fixed-point factor in which 65536 means no deviation.
constexpr int32_t kFullConfidence = 65536;

// Rounds width / x (both sub-pixel units) half up to whole modules, clamped
// to lo..hi, and multiplies the confidence by (128 - |deviation|) / 128 with
// the deviation in 1/256 module. A clamped value counts as deviating by
// `clampedDeviation`.
int32_t Modules(int64_t width, int64_t x, int32_t lo, int32_t hi, int32_t clampedDeviation,
                int32_t* confidence) {
    // r is the width in 1/256 module. For example, width 700 with x = 256 gives r = 700, which
    // rounds to m = 3 with a deviation of 68, so the confidence is scaled by 60/128.
    const int64_t r = (width << 8) / x;
    // A negative width gives m = 0, which the clamp below lifts to lo.
    int64_t m = r >= 0 ? (r >> 8) + ((r & 255) >= 128 ? 1 : 0) : 0;
    int64_t deviation = std::llabs(r - 256 * m);
    if (m < lo || m > hi) {
        m = m < lo ? lo : hi;
        deviation = clampedDeviation;
    }
    // Capping at 128 keeps the factor from going negative; a deviation of 128 zeroes the
    // confidence.
    if (deviation > 128) deviation = 128;
    *confidence =
        static_cast<int32_t>((static_cast<int64_t>(*confidence) * (128 - deviation)) >> 7);
    return static_cast<int32_t>(m);
}

}  // namespace

bcrCDecoderCode128::bcrCDecoderCode128() : bcrCDecoderBase1D(BCR_SYM_CODE128, "Code 128") {}

int32_t bcrCDecoderCode128::MeasureCharacter(const int32_t* e, bool stop, int32_t* value,
                                             int32_t* confidence) {
    *value = -1;
    *confidence = 0;
    // A character's six elements span 11 modules from e[0] to e[6], which gives the module width x
    // in sub-pixel units.
    const int64_t x = (static_cast<int64_t>(e[6]) - e[0]) / 11;
    if (x <= 0) return bcr::kNotThisKind;

    // Direct measurement of the six elements.
    int32_t c = kFullConfidence;
    int32_t m[7];
    int32_t sum = 0;
    for (int32_t j = 0; j < 6; ++j) {
        // A width rounded outside 1..4 modules is clamped and costs a deviation of 1.
        m[j] = Modules(static_cast<int64_t>(e[j + 1]) - e[j], x, 1, 4, 1, &c);
        sum += m[j];
    }
    int32_t found = -1;
    // Patterns are searched only when the six widths add up to 11 modules, by a linear scan over
    // the 107 values.
    if (sum == 11) {
        for (int32_t v = 0; v < 107 && found < 0; ++v) {
            const char* p = bcrCCipherCode128::Pattern(v);
            bool same = true;
            for (int32_t j = 0; j < 6 && same; ++j) same = m[j] == p[j] - '0';
            if (same) found = v;
        }
        // A stop match is kept only where a stop is expected and its seventh element (e[6] to
        // e[7]) measures 2 modules.
        if (found == bcrCCipherCode128::kStop) {
            found = -1;
            if (stop) {
                m[6] = Modules(static_cast<int64_t>(e[7]) - e[6], x, 1, 4, 1, &c);
                if (m[6] == 2) found = bcrCCipherCode128::kStop;
            }
        }
    }

    // Edge-to-similar-edge measurement.
    if (found < 0) {
        // The fallback restarts the confidence and measures sums of neighbouring element pairs
        // (e[j] to e[j+2]) in 2..7 modules. Clamping costs nothing here.
        c = kFullConfidence;
        int32_t t[5];
        for (int32_t j = 0; j < 5; ++j) {
            t[j] = Modules(static_cast<int64_t>(e[j + 2]) - e[j], x, 2, 7, 0, &c);
        }
        found = bcrCCipherCode128::ValueOfSimilarEdges(t);
        if (found == bcrCCipherCode128::kStop) {
            found = -1;
            // The stop also needs its last pair, e[5] to e[7], to span 3 modules.
            if (stop && Modules(static_cast<int64_t>(e[7]) - e[5], x, 2, 7, 0, &c) == 3) {
                found = bcrCCipherCode128::kStop;
            }
        }
        if (found >= 0) {
            const char* p = bcrCCipherCode128::Pattern(found);
            // In the fallback the element widths come from the matched pattern, not from the
            // measurement.
            for (int32_t j = 0; j < (found == bcrCCipherCode128::kStop ? 7 : 6); ++j)
                m[j] = p[j] - '0';
        }
    }
    // A stop must appear exactly at the expected place: a stop earlier in the list, or a non-stop
    // at the end, fails.
    if (found < 0 || (stop != (found == bcrCCipherCode128::kStop))) return bcr::kNotThisKind;
    for (int32_t j = 0; j < (stop ? 7 : 6); ++j) elementWidths[j] = m[j];
    characterScore = c;
    moduleWidth = static_cast<double>(x) / 256.0;
    *value = found;
    *confidence = c;
    return 0;
}

int32_t bcrCDecoderCode128::Orient(const int32_t* positions, int32_t count) {
    reversed = 0;
    guardScore = 0;
    // Each character takes 6 edges and the stop takes 8, so counts are 2 modulo 6; the minimum of
    // 20 means two characters before the stop.
    if (positions == nullptr || count < 20 || count % 6 != 2) return bcr::kNotThisKind;
    double scores[2] = {0, 0};
    for (int32_t direction = 0; direction < 2; ++direction) {
        const int32_t* q = direction == 0 ? positions : Mirrored(positions, count);
        if (q == nullptr) return BCR_ERR_NO_MEMORY;
        int32_t startValue = 0, startConfidence = 0, stopValue = 0, stopConfidence = 0;
        if (MeasureCharacter(q, false, &startValue, &startConfidence) != 0) continue;
        // The first character must be one of the start values, from kStartA up.
        if (startValue < bcrCCipherCode128::kStartA) continue;
        if (MeasureCharacter(q + count - 8, true, &stopValue, &stopConfidence) != 0) continue;
        // guardScore therefore takes the confidence scale, up to 65536.
        scores[direction] = (static_cast<double>(startConfidence) + stopConfidence) / 2;
    }
    // The status of ChooseDirection is discarded, so a failed orientation shows only as a
    // guardScore of 0.
    ChooseDirection(scores[0], scores[1]);
    return 0;
}

int32_t bcrCDecoderCode128::Decode(const int32_t* positions, int32_t count,
                                   const int32_t* /*strengths*/, const uint8_t* /*polarities*/,
                                   std::vector<int32_t>& widths, std::string& text) {
    text.clear();
    widths.clear();
    characterCount = 0;
    appendFlag = 0;
    fnc1Position = 0;
    if (positions == nullptr || count <= 19 || count % 6 != 2) return bcr::kNotThisKind;
    const int32_t* q = Directed(positions, count, reversed);
    if (q == nullptr) return BCR_ERR_NO_MEMORY;
    ResetModuleRange();
    // For example, 32 edges give 4 characters before the stop, and the loop measures 5 values
    // including the stop.
    const int32_t characters = (count - 8) / 6;
    try {
        values_.resize(static_cast<size_t>(characters + 1));
        widths.reserve(static_cast<size_t>(count - 1));
        for (int32_t k = 0; k <= characters; ++k) {
            const bool stop = k == characters;
            int32_t value = 0, confidence = 0;
            const int32_t status = MeasureCharacter(q + 6 * k, stop, &value, &confidence);
            if (status != 0) {
                widths.clear();
                return status;
            }
            TrackModuleWidth(moduleWidth);
            values_[static_cast<size_t>(k)] = value;
            // characterCount includes the start, every data character and the stop.
            ++characterCount;
            // Six widths per character plus seven for the stop give count - 1 entries, matching
            // the reserve.
            for (int32_t j = 0; j < (stop ? 7 : 6); ++j) {
                widths.push_back((j & 1) == 0 ? elementWidths[j] : -elementWidths[j]);
            }
        }
    } catch (const std::bad_alloc&) {
        widths.clear();
        return BCR_ERR_NO_MEMORY;
    }
    if (ModuleSpreadExceeded()) return bcr::kNotThisKind;

    bcrCCipherCode128 cipher;
    cipher.functionBytes = functionBytes;
    const int32_t status = cipher.DecodeValues(values_.data(), characters + 1, text);
    if (status != 0) {
        text.clear();
        return status;
    }
    // The append flag and FNC1 position are copied only after the cipher succeeds, so they stay 0
    // on failure.
    appendFlag = cipher.appendFlag;
    fnc1Position = cipher.fnc1Position;
    return 0;
}
