// Codabar: element widths to text and back.
#include "decoder/linear/CipherCodabar.h"

#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/linear/CheckDigit.h"

namespace {

// A character's index is its value: 0..15 are data characters and 16..19 are the start/stop
// characters in lower case. This is why decoded texts carry the start and stop characters in lower
// case.
const char kAlphabet[] = "0123456789-$:/.+abcd";
constexpr int32_t kFirstStartStop = 16;
// Internal mode value 10, reached by option 1 or option 10, makes CheckValue use the modulo 16 sum
// instead of CheckDigit.
constexpr int32_t kModulo16 = 10;

// Patterns of the values 0..19 (seven elements, first = 64, 1 = wide).
const uint8_t kPatterns[20] = {3,  6,  9,  96, 18, 66, 33, 36, 48, 72,
                               12, 24, 69, 81, 84, 21, 26, 41, 11, 14};

// Digit standing for a data character in the digit check algorithms.
char DigitFor(int32_t value) {
    // Digits stand for themselves. Of the other data characters, '$' counts as 4 and all the rest
    // count as 0.
    if (value < 10) return static_cast<char>('0' + value);
    return kAlphabet[value] == '$' ? '4' : '0';
}

}  // namespace

int32_t bcrCCipherCodabar::ValueOfPattern(int32_t pattern) {
    for (int32_t v = 0; v < 20; ++v) {
        if (kPatterns[v] == pattern) return v;
    }
    return -1;
}

int32_t bcrCCipherCodabar::PatternOfValue(int32_t value) {
    return value >= 0 && value < 20 ? kPatterns[value] : -1;
}

int32_t bcrCCipherCodabar::ValueOf(char c) {
    // Only the start/stop letters are folded to lower case; every other character must match the
    // alphabet exactly.
    if (c >= 'A' && c <= 'D') c = static_cast<char>(c - 'A' + 'a');
    for (int32_t v = 0; v < 20; ++v) {
        if (kAlphabet[v] == c) return v;
    }
    return -1;
}

int32_t bcrCCipherCodabar::SetCheckMode(int32_t value) {
    if (value == 0)
        checkMode = 0;
    else if (value == 1)
        checkMode = kModulo16;
    else if (value >= 2 && value <= 10)
        checkMode = value;
    else
        return BCR_ERR_INVALID_ARG;
    return 0;
}

int32_t bcrCCipherCodabar::CheckValue(const std::vector<int32_t>& data, int32_t first, int32_t end,
                                      int32_t startValue, int32_t stopValue, int32_t* value) const {
    if (checkMode == kModulo16) {
        // The start, data and stop values are summed, and the check value brings the total up to a
        // multiple of 16. Example: start a (16), data 1 and 2, stop b (17) sum to 36; 36 % 16 = 4,
        // so the check is 12, which is ':'.
        int32_t sum = startValue + stopValue;
        for (int32_t i = first; i < end; ++i) sum += data[static_cast<size_t>(i)];
        *value = (16 - sum % 16) % 16;
        return 0;
    }
    std::string digits;
    try {
        for (int32_t i = first; i < end; ++i)
            digits.push_back(DigitFor(data[static_cast<size_t>(i)]));
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    char check = 0;
    const int32_t status =
        CheckDigit(checkMode, digits.data(), static_cast<int32_t>(digits.size()), &check);
    if (status != 0) return status;
    *value = check - '0';
    return 0;
}

int32_t bcrCCipherCodabar::Decode(const int32_t* widths, int32_t count, std::string& text) {
    text.clear();
    // Each character takes 8 elements (7 plus a gap), but the last has no gap, which gives 8n-1.
    // Start, one data character and stop give 23.
    if (widths == nullptr || count <= 22 || count % 8 != 7) return bcr::kNotThisKind;
    if (!SignsAlternate(widths, count)) return bcr::kNotThisKind;
    const int32_t characters = (count + 1) / 8;
    std::vector<int32_t> values;
    try {
        values.reserve(static_cast<size_t>(characters));
        for (int32_t c = 0; c < characters; ++c) {
            // Element 8c-1 is the gap in front of character c.
            if (c > 0 && widths[8 * c - 1] != -1) return bcr::kNotThisKind;  // the gap is narrow
            int32_t pattern = 0;
            for (int32_t j = 0; j < 7; ++j) {
                const int32_t w = std::abs(widths[8 * c + j]);
                if (w != 1 && w != 2) return bcr::kNotThisKind;
                pattern = (pattern << 1) | (w == 2 ? 1 : 0);
            }
            const int32_t v = ValueOfPattern(pattern);
            if (v < 0) return bcr::kNotThisKind;
            const bool edge = c == 0 || c == characters - 1;
            // Start/stop values must stand at both ends and may appear nowhere else.
            if ((v >= kFirstStartStop) != edge) return bcr::kNotThisKind;
            values.push_back(v);
        }
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    int32_t end = characters - 1;  // data values are [1, end)
    if (checkMode != 0) {
        // The check character is values[end-1], and CheckValue covers the data in [1, end-1). At
        // least four characters are needed in total.
        if (end - 1 < 2) return bcr::kNotThisKind;  // a data character besides the check character
        int32_t expected = -1;
        const int32_t status = CheckValue(values, 1, end - 1, values[0],
                                          values[static_cast<size_t>(characters - 1)], &expected);
        if (status != 0) return status;
        if (values[static_cast<size_t>(end - 1)] != expected) return bcr::kNotThisKind;
        --end;
    }
    return ClearOnNoMemory(text, [&]() -> int32_t {
        std::string out;
        // The text keeps the start and stop characters and drops any check character.
        out.push_back(kAlphabet[values[0]]);
        for (int32_t i = 1; i < end; ++i) out.push_back(kAlphabet[values[static_cast<size_t>(i)]]);
        out.push_back(kAlphabet[values[static_cast<size_t>(characters - 1)]]);
        text = out;
        lastText = out;
        return 0;
    });
}

int32_t bcrCCipherCodabar::Encode(const char* text, int32_t length, std::vector<int32_t>& widths) {
    widths.clear();
    if (text == nullptr || length <= 0) return BCR_ERR_INVALID_ARG;
    const int32_t startValue = ValueOf(startCharacter);
    const int32_t stopValue = ValueOf(stopCharacter);
    // The start and stop options must each be one of a..d, in either case.
    if (startValue < kFirstStartStop || stopValue < kFirstStartStop) return bcr::kNotEncodable;
    std::vector<int32_t> values;
    return ClearOnNoMemory(widths, [&]() -> int32_t {
        values.push_back(startValue);
        for (int32_t i = 0; i < length; ++i) {
            const int32_t v = ValueOf(text[i]);
            if (v < 0 || v >= kFirstStartStop) return bcr::kNotEncodable;
            values.push_back(v);
        }
        if (checkMode != 0) {
            int32_t check = 0;
            // values[0] holds the start character, so the data occupy [1, size).
            const int32_t status = CheckValue(values, 1, static_cast<int32_t>(values.size()),
                                              startValue, stopValue, &check);
            if (status != 0) return status;
            values.push_back(check);
        }
        values.push_back(stopValue);
        for (size_t c = 0; c < values.size(); ++c) {
            // A narrow gap space separates the characters. Within a character, bit 6-j gives
            // element j, and even j is a bar.
            if (c > 0) widths.push_back(-1);
            const int32_t pattern = kPatterns[values[c]];
            for (int32_t j = 0; j < 7; ++j) {
                const int32_t w = (pattern >> (6 - j)) & 1 ? 2 : 1;
                widths.push_back((j & 1) == 0 ? w : -w);
            }
        }
        // lastText is the caller's data text alone, without start, stop or check character.
        lastText.assign(text, static_cast<size_t>(length));
        return 0;
    });
}
