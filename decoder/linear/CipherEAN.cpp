// EAN-13 and EAN-8: element widths to digits and back.
#include "decoder/linear/CipherEAN.h"

#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/linear/CheckDigit.h"

// Character sets of ISO/IEC 15420, widths in modules, first element first.
// Set A (odd parity) starts with a space; set C (right half) has the same
// widths starting with a bar; set B (even parity) is set C read backwards.
const uint8_t bcrCCipherEAN::kWidthsA[10][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2}};
// Each row of kWidthsB is the same row of kWidthsA reversed; for example, digit 0 is 3,2,1,1 in A
// and 1,1,2,3 in B.
const uint8_t bcrCCipherEAN::kWidthsB[10][4] = {
    {1, 1, 2, 3}, {1, 2, 2, 2}, {2, 2, 1, 2}, {1, 1, 4, 1}, {2, 3, 1, 1},
    {1, 3, 2, 1}, {4, 1, 1, 1}, {2, 1, 3, 1}, {3, 1, 2, 1}, {2, 1, 1, 3}};

namespace {

constexpr int32_t kNoEntry = -1;

// First-digit parity patterns of EAN-13 (bit 5 = first left character, 1 = set
// B), by first digit.
constexpr int32_t kParityOfFirstDigit[10] = {0, 11, 13, 14, 19, 25, 28, 21, 22, 26};

int32_t KeyOfTable(const uint8_t* widths, bool startsWithBar) {
    int32_t w[4];
    for (int32_t j = 0; j < 4; ++j) w[j] = widths[j];
    return bcrCCipherEAN::KeyOfWidths(w, startsWithBar);
}

// Lookup tables indexed by the 5-bit key from KeyOfWidths. In the right table, set A rows read as
// starting with a bar and set B rows read the same way both map to the plain digit. A later row
// overwrites an earlier one with an equal key.
struct KeyTables {
    int8_t left[32];
    int8_t right[32];
    KeyTables() {
        for (int32_t k = 0; k < 32; ++k) left[k] = right[k] = kNoEntry;
        auto set = [](int8_t* table, int32_t key, int32_t entry) {
            // A -1 key from KeyOfWidths is skipped rather than written.
            if (key >= 0 && key < 32) table[key] = static_cast<int8_t>(entry);
        };
        for (int32_t d = 0; d < 10; ++d) {
            set(left, KeyOfTable(bcrCCipherEAN::kWidthsA[d], false), d);
            set(left, KeyOfTable(bcrCCipherEAN::kWidthsB[d], false), 10 + d);
            set(right, KeyOfTable(bcrCCipherEAN::kWidthsA[d], true), d);
            // The complement of a set B character: set B widths starting with a bar.
            set(right, KeyOfTable(bcrCCipherEAN::kWidthsB[d], true), d);
        }
    }
};

// Built once on first use and shared by encoding and decoding.
const KeyTables& Keys() {
    static const KeyTables tables;
    return tables;
}

// Elements alternate from the first one, which is a bar only when startsWithBar is set.
void AppendSigned(std::vector<int32_t>& widths, const uint8_t* w4, bool startsWithBar) {
    for (int32_t j = 0; j < 4; ++j) {
        const bool bar = ((j & 1) == 0) == startsWithBar;
        widths.push_back(bar ? w4[j] : -w4[j]);
    }
}

// Guards are compared exactly against normalized module widths, so a guard element of width 2
// fails.
bool IsGuard(const int32_t* w, const int32_t* expected, int32_t n) {
    for (int32_t j = 0; j < n; ++j) {
        if (w[j] != expected[j]) return false;
    }
    return true;
}

}  // namespace

bcrCCipherEAN::bcrCCipherEAN(int32_t half) : halfCharacters(half) {}

// The four widths are expanded into a 7-module bit string with the first module highest; the two
// outer modules are then dropped, which keeps five bits.
int32_t bcrCCipherEAN::KeyOfWidths(const int32_t* widths4, bool startsWithBar) {
    int32_t modules = 0;  // seven bits, first module highest
    int32_t total = 0;
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t w = std::abs(widths4[j]);
        if (w < 1 || w > 4) return -1;
        total += w;
        // Stops as soon as the running sum passes seven modules.
        if (total > 7) return -1;
        const bool bar = ((j & 1) == 0) == startsWithBar;
        for (int32_t m = 0; m < w; ++m) modules = (modules << 1) | (bar ? 1 : 0);
    }
    if (total != 7) return -1;
    // The right shift drops the last module and the mask drops the first. Worked: set A digit 0,
    // widths 3,2,1,1 starting with a space, gives modules 0001101 (13), then 6, so the key is 6.
    return (modules >> 1) & 31;
}

int32_t bcrCCipherEAN::LeftKeyEntry(int32_t key) {
    return key >= 0 && key < 32 ? Keys().left[key] : kNoEntry;
}

int32_t bcrCCipherEAN::RightKeyEntry(int32_t key) {
    return key >= 0 && key < 32 ? Keys().right[key] : kNoEntry;
}

// Linear search over the ten patterns; a pattern not in the table gives -1.
int32_t bcrCCipherEAN::FirstDigitOfParity(int32_t parity) {
    for (int32_t d = 0; d < 10; ++d) {
        if (kParityOfFirstDigit[d] == parity) return d;
    }
    return kNoEntry;
}

int32_t bcrCCipherEAN::ParityOfFirstDigit(int32_t digit) {
    return digit >= 0 && digit < 10 ? kParityOfFirstDigit[digit] : kNoEntry;
}

int32_t bcrCCipherEAN::DecodeKeys(const int32_t* keys, int32_t count, std::string& text) {
    text.clear();
    const int32_t h = halfCharacters;
    // The keys must cover exactly both halves: six plus six, or four plus four.
    if (keys == nullptr || count != 2 * h) return bcr::kNotThisKind;
    char digits[13];
    int32_t length = 0;
    int32_t parity = 0;
    char left[6];
    // The first left character ends up as the highest bit, bit h - 1.
    for (int32_t i = 0; i < h; ++i) {
        const int32_t entry = LeftKeyEntry(keys[i]);
        if (entry < 0) return bcr::kNotThisKind;
        parity = (parity << 1) | (entry >= 10 ? 1 : 0);
        // entry % 10 gives the digit for both set A (0..9) and set B (10..19).
        left[i] = static_cast<char>('0' + entry % 10);
    }
    // For EAN-13 the parity pattern becomes the leading digit, giving 13 digits; that digit has no
    // character of its own.
    if (h == 6) {
        const int32_t first = FirstDigitOfParity(parity);
        if (first < 0) return bcr::kNotThisKind;
        digits[length++] = static_cast<char>('0' + first);
    } else if (parity != 0) {
        return bcr::kNotThisKind;  // EAN-8 has set A characters only on its left half
    }
    // Digit order: leading digit (EAN-13 only), then the left half, then the right half.
    for (int32_t i = 0; i < h; ++i) digits[length++] = left[i];
    for (int32_t i = 0; i < h; ++i) {
        const int32_t entry = RightKeyEntry(keys[h + i]);
        if (entry < 0) return bcr::kNotThisKind;
        digits[length++] = static_cast<char>('0' + entry);
    }
    char check = 0;
    // CheckDigit over all digits but the last must reproduce the last digit; a failing call also
    // rejects.
    if (CheckDigit(7, digits, length - 1, &check) != 0 || check != digits[length - 1])
        return bcr::kNotThisKind;
    try {
        text.assign(digits, static_cast<size_t>(length));
        lastText = text;
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}

int32_t bcrCCipherEAN::Decode(const int32_t* widths, int32_t count, std::string& text) {
    text.clear();
    const int32_t h = halfCharacters;
    // The widths are 3 + 4h + 5 + 4h + 3 = 8h + 11: 59 for h = 6 and 43 for h = 4.
    if (widths == nullptr || count != 8 * h + 11) return bcr::kNotThisKind;
    static const int32_t kSideGuard[3] = {1, -1, 1};
    static const int32_t kCentreGuard[5] = {-1, 1, -1, 1, -1};
    // The centre guard starts at 3 + 4h, which is index 27 for EAN-13 and 19 for EAN-8.
    const int32_t centre = 3 + 4 * h;
    if (!IsGuard(widths, kSideGuard, 3) || !IsGuard(widths + centre, kCentreGuard, 5) ||
        !IsGuard(widths + count - 3, kSideGuard, 3)) {
        return bcr::kNotThisKind;
    }
    int32_t keys[12];
    for (int32_t i = 0; i < 2 * h; ++i) {
        const bool right = i >= h;
        // Left character i starts at 3 + 4i; right character i - h starts after the five
        // centre-guard elements.
        const int32_t* w = widths + (right ? centre + 5 + 4 * (i - h) : 3 + 4 * i);
        for (int32_t j = 0; j < 4; ++j) {
            // Left characters start with a space and right ones with a bar, so each element's sign
            // must follow that alternation before the key is taken.
            const bool bar = ((j & 1) == 0) == right;
            if (bar ? w[j] <= 0 : w[j] >= 0) return bcr::kNotThisKind;
        }
        keys[i] = KeyOfWidths(w, right);
        if (keys[i] < 0) return bcr::kNotThisKind;
    }
    return DecodeKeys(keys, 2 * h, text);
}

int32_t bcrCCipherEAN::Encode(const char* text, int32_t length, std::vector<int32_t>& widths) {
    widths.clear();
    if (text == nullptr || length <= 0) return BCR_ERR_INVALID_ARG;
    const int32_t h = halfCharacters;
    // EAN-13 takes 12 digits and EAN-8 takes 7; the check digit brings them to 13 or 8.
    const int32_t dataDigits = h == 6 ? 12 : 7;
    if (length != dataDigits) return bcr::kNotEncodable;
    char digits[13];
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return bcr::kNotEncodable;
        digits[i] = text[i];
    }
    // The computed check digit is written into digits[length]. A nonzero status is returned
    // unchanged, with widths still empty.
    const int32_t status = CheckDigit(7, digits, length, &digits[length]);
    if (status != 0) return status;
    const int32_t total = length + 1;
    const int32_t* data = nullptr;
    int32_t values[13];
    for (int32_t i = 0; i < total; ++i) values[i] = digits[i] - '0';
    int32_t parity = 0;
    if (h == 6) {
        // For EAN-13 the leading digit only selects the parity pattern; the encoded characters
        // start at the second digit.
        parity = ParityOfFirstDigit(values[0]);
        data = values + 1;
    } else {
        data = values;
    }
    return ClearOnNoMemory(widths, [&]() -> int32_t {
        widths.reserve(static_cast<size_t>(8 * h + 11));
        static const uint8_t kGuard[3] = {1, 1, 1};
        for (int32_t j = 0; j < 3; ++j) widths.push_back(j & 1 ? -1 : 1);
        for (int32_t i = 0; i < h; ++i) {
            // Bit h - 1 - i puts the first left character on the highest bit, as DecodeKeys reads
            // it. Worked: leading digit 1 gives pattern 11 (001011), so characters 2, 4 and 5
            // (counting from 0) use set B. For EAN-8 the parity stays 0, so every character uses
            // set A.
            const bool setB = (parity >> (h - 1 - i)) & 1;
            AppendSigned(widths, setB ? kWidthsB[data[i]] : kWidthsA[data[i]], false);
        }
        // Centre guard: space, bar, space, bar, space, each one module wide.
        for (int32_t j = 0; j < 5; ++j) widths.push_back(j & 1 ? 1 : -1);
        // The right half uses the set A widths starting with a bar.
        for (int32_t i = 0; i < h; ++i) AppendSigned(widths, kWidthsA[data[h + i]], true);
        for (int32_t j = 0; j < 3; ++j) widths.push_back(kGuard[j] * (j & 1 ? -1 : 1));
        // lastText holds all the digits, check digit included.
        lastText.assign(digits, static_cast<size_t>(total));
        return 0;
    });
}
