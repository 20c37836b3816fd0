// Industrial and Interleaved 2 of 5: element widths to digits and back.
#include "decoder/linear/Cipher2of5.h"

#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/linear/CheckDigit.h"

namespace {

// Indexed by digit, each entry holds five bits with the most significant bit for the first element
// and a set bit for a wide element. TwoOfFiveDigit searches this table and the encoders shift
// through it, so decoding and encoding share one table.
const uint8_t kPatterns[10] = {6, 17, 9, 24, 5, 20, 12, 3, 18, 10};

// The 5-bit pattern of five widths (1 or 2) at w[0], w[step], ...; -1 when a
// width is neither.
int32_t PatternOf(const int32_t* w, int32_t step) {
    int32_t pattern = 0;
    for (int32_t j = 0; j < 5; ++j) {
        // The absolute value lets the same routine read spaces, which are negative. With step 2 it
        // reads every other element: the bars of an Industrial digit, or the bars or the spaces of
        // an interleaved pair. Example: widths 2, 1, 1, 2, 1 at w[0], w[2], ... give bits
        // 1,0,0,1,0, which is 18.
        const int32_t width = std::abs(w[j * step]);
        if (width != 1 && width != 2) return -1;
        pattern = (pattern << 1) | (width == 2 ? 1 : 0);
    }
    return pattern;
}

bool Matches(const int32_t* widths, const int32_t* expected, int32_t n) {
    for (int32_t j = 0; j < n; ++j) {
        if (widths[j] != expected[j]) return false;
    }
    return true;
}

void PushSigned(std::vector<int32_t>& widths, int32_t w) {
    // The sign comes from the element's position in the vector, so every push alternates bar and
    // space. The caller must start from an empty vector and push every element in reading order,
    // narrow spaces included.
    widths.push_back(widths.size() % 2 == 0 ? w : -w);
}

// Validates a text of digits into `digits`; -4 empty, -5 other bytes.
int32_t Digits(const char* text, int32_t length, std::string& digits) {
    if (text == nullptr || length <= 0) return BCR_ERR_INVALID_ARG;
    // The digits are copied so that the encoders can add a check digit or a leading zero without
    // touching the caller's text.
    digits.assign(text, static_cast<size_t>(length));
    for (char c : digits) {
        if (c < '0' || c > '9') return bcr::kNotEncodable;
    }
    return 0;
}

}  // namespace

int32_t TwoOfFiveDigit(int32_t pattern) {
    for (int32_t d = 0; d < 10; ++d) {
        if (kPatterns[d] == pattern) return d;
    }
    return -1;
}

int32_t TwoOfFivePattern(int32_t digit) { return digit >= 0 && digit < 10 ? kPatterns[digit] : -1; }

int32_t bcrCCipher2of5Base::SetCheckMode(int32_t value) {
    // Option 1 becomes algorithm 7, the weights 3/1 check. Values 2..9 go straight to CheckDigit.
    if (value == 0)
        checkMode = 0;
    else if (value == 1)
        checkMode = 7;
    else if (value >= 2 && value <= 9)
        checkMode = value;
    else
        return BCR_ERR_INVALID_ARG;
    return 0;
}

int32_t bcrCCipher2of5Base::AppendCheckDigit(std::string& digits) const {
    // With no check mode the digits pass through unchanged.
    if (checkMode == 0) return 0;
    char check = 0;
    const int32_t status =
        CheckDigit(checkMode, digits.data(), static_cast<int32_t>(digits.size()), &check);
    if (status != 0) return status;
    digits.push_back(check);
    return 0;
}

int32_t bcrCCipher2of5Base::Deliver(std::string& digits, std::string& text) {
    const int32_t status = VerifyCheck(digits);
    if (status != 0) return status;
    // Both text and lastText receive the digits after VerifyCheck has removed the check digit.
    text = digits;
    lastText = digits;
    return 0;
}

int32_t bcrCCipher2of5Base::VerifyCheck(std::string& digits) const {
    if (checkMode == 0) return 0;
    // One data digit is needed besides the check digit. The check is computed over all but the
    // last digit, and the last digit is removed only when it matches.
    if (digits.size() < 2) return bcr::kNotThisKind;
    char check = 0;
    const int32_t status =
        CheckDigit(checkMode, digits.data(), static_cast<int32_t>(digits.size() - 1), &check);
    if (status != 0) return status;
    if (check != digits.back()) return bcr::kNotThisKind;
    digits.pop_back();
    return 0;
}

// Industrial 2 of 5.

int32_t bcrCCipher2of5::Decode(const int32_t* widths, int32_t count, std::string& text) {
    text.clear();
    // An Industrial symbol has 6 start elements, 10 elements per digit and 5 stop elements, which
    // is 10n+11. One digit gives 21 and three digits give 41. The sign check also rejects widths
    // that begin with a space.
    if (widths == nullptr || count <= 20 || count % 10 != 1 || !SignsAlternate(widths, count))
        return bcr::kNotThisKind;
    static const int32_t kStart[6] = {2, -1, 2, -1, 1, -1};
    static const int32_t kStop[5] = {2, -1, 1, -1, 2};
    if (!Matches(widths, kStart, 6) || !Matches(widths + count - 5, kStop, 5))
        return bcr::kNotThisKind;
    std::string digits;
    return ClearOnNoMemory(text, [&]() -> int32_t {
        // Each digit takes 10 elements starting at index 6: the bars at even offsets carry the
        // pattern and the spaces at odd offsets must all be -1. The loop stops when only the 5
        // stop elements remain.
        for (int32_t i = 6; i + 5 < count; i += 10) {
            for (int32_t j = 1; j < 10; j += 2) {
                if (widths[i + j] != -1) return bcr::kNotThisKind;  // every space narrow
            }
            const int32_t digit = TwoOfFiveDigit(PatternOf(widths + i, 2));
            if (digit < 0) return bcr::kNotThisKind;
            digits.push_back(static_cast<char>('0' + digit));
        }
        return Deliver(digits, text);
    });
}

int32_t bcrCCipher2of5::Encode(const char* text, int32_t length, std::vector<int32_t>& widths) {
    widths.clear();
    std::string digits;
    return ClearOnNoMemory(widths, [&]() -> int32_t {
        int32_t status = Digits(text, length, digits);
        if (status != 0) return status;
        status = AppendCheckDigit(digits);
        if (status != 0) return status;
        // The start ends with a space, and each digit ends with a narrow space, so the stop begins
        // with a bar.
        for (int32_t w : {2, 1, 2, 1, 1, 1}) PushSigned(widths, w);
        for (char c : digits) {
            const int32_t pattern = kPatterns[c - '0'];
            for (int32_t j = 0; j < 5; ++j) {
                // Bit 4-j is element j, most significant bit first, which mirrors how PatternOf
                // builds the pattern.
                PushSigned(widths, (pattern >> (4 - j)) & 1 ? 2 : 1);
                PushSigned(widths, 1);
            }
        }
        for (int32_t w : {2, 1, 1, 1, 2}) PushSigned(widths, w);
        lastText = digits;
        return 0;
    });
}

// Interleaved 2 of 5.

int32_t bcrCCipherInterleaved2of5::Decode(const int32_t* widths, int32_t count, std::string& text) {
    text.clear();
    // An interleaved symbol has 4 start elements, 10 elements per digit pair and 3 stop elements,
    // which is 10p+7. One pair gives 17.
    if (widths == nullptr || count <= 16 || count % 10 != 7 || !SignsAlternate(widths, count))
        return bcr::kNotThisKind;
    static const int32_t kStart[4] = {1, -1, 1, -1};
    static const int32_t kStop[3] = {2, -1, 1};
    if (!Matches(widths, kStart, 4) || !Matches(widths + count - 3, kStop, 3))
        return bcr::kNotThisKind;
    std::string digits;
    return ClearOnNoMemory(text, [&]() -> int32_t {
        for (int32_t i = 4; i + 3 < count; i += 10) {
            // The first digit of a pair comes from the bars (offset 0, step 2) and the second from
            // the spaces (offset 1, step 2).
            const int32_t first = TwoOfFiveDigit(PatternOf(widths + i, 2));
            const int32_t second = TwoOfFiveDigit(PatternOf(widths + i + 1, 2));
            if (first < 0 || second < 0) return bcr::kNotThisKind;
            digits.push_back(static_cast<char>('0' + first));
            digits.push_back(static_cast<char>('0' + second));
        }
        return Deliver(digits, text);
    });
}

int32_t bcrCCipherInterleaved2of5::Encode(const char* text, int32_t length,
                                          std::vector<int32_t>& widths) {
    widths.clear();
    std::string digits;
    return ClearOnNoMemory(widths, [&]() -> int32_t {
        int32_t status = Digits(text, length, digits);
        if (status != 0) return status;
        const size_t total = digits.size() + (checkMode != 0 ? 1 : 0);
        // The padding is added before AppendCheckDigit, so the check digit also covers the leading
        // zero. Example: "123" with a check mode gives a total of 4 and stays unpadded; without a
        // check mode it becomes "0123".
        if (total % 2 != 0) digits.insert(digits.begin(), '0');
        status = AppendCheckDigit(digits);
        if (status != 0) return status;
        for (int32_t w : {1, 1, 1, 1}) PushSigned(widths, w);
        // For each pair the widths alternate: one bar of the first digit, then one space of the
        // second digit, five times.
        for (size_t k = 0; k + 1 < digits.size(); k += 2) {
            const int32_t bars = kPatterns[digits[k] - '0'];
            const int32_t spaces = kPatterns[digits[k + 1] - '0'];
            for (int32_t j = 0; j < 5; ++j) {
                PushSigned(widths, (bars >> (4 - j)) & 1 ? 2 : 1);
                PushSigned(widths, (spaces >> (4 - j)) & 1 ? 2 : 1);
            }
        }
        for (int32_t w : {2, 1, 1}) PushSigned(widths, w);
        // lastText includes any leading zero and the check digit.
        lastText = digits;
        return 0;
    });
}
