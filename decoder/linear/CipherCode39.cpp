// Code 39: element widths to text and back.
#include "decoder/linear/CipherCode39.h"

#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"

namespace {

// Character values are indexes into this string: digits 0..9, letters 10..35, seven symbols at
// 36..42, and '*' at 43, which only the symbol ends use.
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";
constexpr int32_t kStar = 43;

// Character keys in value order: narrow elements before the first wide
// element, between the first and second, and between the second and third,
// one hex digit each (ISO/IEC 16388 character patterns).
const uint16_t kKeys[44] = {0x301, 0x024, 0x204, 0x010, 0x303, 0x020, 0x200, 0x321, 0x022,
                            0x202, 0x042, 0x222, 0x012, 0x402, 0x030, 0x210, 0x501, 0x040,
                            0x220, 0x400, 0x060, 0x240, 0x014, 0x420, 0x032, 0x212, 0x600,
                            0x050, 0x230, 0x410, 0x006, 0x105, 0x000, 0x123, 0x002, 0x101,
                            0x141, 0x004, 0x103, 0x111, 0x113, 0x131, 0x311, 0x121};

// Offsets of the shift characters into the full-ASCII table.
int32_t ShiftOffset(int32_t value) {
    // Each shift character owns a block of 26 table entries, reached as offset plus a letter value
    // 10..35. So '$' covers entries 43..68, '/' 69..94, '+' 95..120 and '%' 121..146; any other
    // value gives -1.
    switch (kAlphabet[value]) {
        case '$':
            return 33;
        case '/':
            return 59;
        case '+':
            return 85;
        case '%':
            return 111;
        default:
            return -1;
    }
}

// Entries 0..42 hold the plain characters and entries 43..146 the four shift blocks; the
// constructor writes every one of the 147 slots.
struct FullAsciiTable {
    int16_t entry[147];
    FullAsciiTable() {
        for (int32_t i = 0; i < 43; ++i) entry[i] = static_cast<uint8_t>(kAlphabet[i]);
        for (int32_t k = 0; k < 26; ++k) {
            const int32_t letter = 10 + k;
            // Worked: k = 0 gives letter 10, so '$' then 'A' lands at entry 43 and reads as byte
            // 1, while '+' then 'A' lands at entry 95 and reads as 'a'.
            entry[33 + letter] = static_cast<int16_t>(1 + k);    // $A..$Z: 1..26
            entry[85 + letter] = static_cast<int16_t>('a' + k);  // +A..+Z: a..z
        }
        // /A../L: '!'..','; /O: '/'; /Z: ':'; the others byte 255.
        for (int32_t k = 0; k < 26; ++k) entry[59 + 10 + k] = 255;
        // The '/' block is first filled with 255, so its unlisted letters keep that value; then
        // its first twelve letters are overwritten.
        for (int32_t k = 0; k < 12; ++k) entry[59 + 10 + k] = static_cast<int16_t>('!' + k);
        entry[59 + 10 + ('O' - 'A')] = '/';
        entry[59 + 10 + ('Z' - 'A')] = ':';
        // %A..%Z.
        static const int16_t kPercent[26] = {27,  28,  29,   30,  31,  ';', '<', '=', '>',
                                             '?', '[', '\\', ']', '^', '_', '{', '|', '}',
                                             '~', 127, 0,    64,  96,  127, 127, 127};
        for (int32_t k = 0; k < 26; ++k) entry[111 + 10 + k] = kPercent[k];
    }
};

// Built once on the first call and then shared by every caller.
const FullAsciiTable& Table() {
    static const FullAsciiTable table;
    return table;
}

// Shift pair (shift value, character value) or a plain value for a byte;
// false when the byte has no encoding.
bool EncodeByte(int32_t byte, int32_t* shift, int32_t* value) {
    *shift = -1;
    // The four shift characters are kept out of the plain lookup and go to the pair search,
    // because Decode would take a plain shift value as the start of a pair.
    const bool shiftCharacter = byte == '$' || byte == '/' || byte == '+' || byte == '%';
    if (!shiftCharacter) {
        for (int32_t v = 0; v < 43; ++v) {
            if (kAlphabet[v] == byte) {
                *value = v;
                return true;
            }
        }
    }
    // Shift values are tried in alphabet order and letters from the lowest, so a byte reachable by
    // more than one pair gets the first pair found.
    for (int32_t s = 0; s < 43; ++s) {
        const int32_t offset = ShiftOffset(s);
        if (offset < 0) continue;
        for (int32_t v = 10; v < 36; ++v) {  // pairs are written with letters
            if (Table().entry[offset + v] == byte) {
                *shift = s;
                *value = v;
                return true;
            }
        }
    }
    // Reached when neither a plain character nor a pair yields the byte.
    return false;
}

}  // namespace

char bcrCCipherCode39::CharacterOf(int32_t value) {
    return value >= 0 && value <= kStar ? kAlphabet[value] : '\0';
}

int32_t bcrCCipherCode39::ValueOf(char c) {
    for (int32_t v = 0; v <= kStar; ++v) {
        if (kAlphabet[v] == c) return v;
    }
    return -1;
}

int32_t bcrCCipherCode39::FullAsciiEntry(int32_t entry) {
    return entry >= 0 && entry < 147 ? Table().entry[entry] : -1;
}

// Each key nibble counts the narrow elements before the next wide one, so the position moves by
// count + 1. Worked: value 0 has key 0x301, which gives positions 3, 4 and 6 and widths
// 1,1,1,2,2,1,2,1,1.
bool bcrCCipherCode39::WidthsOfValue(int32_t value, int32_t* w) {
    if (value < 0 || value > kStar) return false;
    const int32_t key = kKeys[value];
    for (int32_t j = 0; j < 9; ++j) w[j] = 1;
    int32_t position = -1;
    for (int32_t k = 0; k < 3; ++k) {
        position += ((key >> (8 - 4 * k)) & 15) + 1;
        // Rejects a key whose wide elements would fall past the ninth element.
        if (position > 8) return false;
        w[position] = 2;
    }
    return true;
}

// The inverse of WidthsOfValue: the narrow runs before each wide element become the key nibbles,
// so 1,1,1,2,2,1,2,1,1 yields counts 3, 0, 1, key 0x301 and value 0. Narrows after the third wide
// element are counted but not stored.
int32_t bcrCCipherCode39::ValueOfWidths(const int32_t* w) {
    int32_t counts[3] = {0, 0, 0};
    int32_t wide = 0, run = 0;
    for (int32_t j = 0; j < 9; ++j) {
        const int32_t width = std::abs(w[j]);
        if (width == 2) {
            if (wide == 3) return -1;
            counts[wide++] = run;
            run = 0;
        } else if (width == 1) {
            // Nine elements with three wide ones leave room for at most six narrow ones.
            if (++run > 6) return -1;
        } else {
            return -1;
        }
    }
    if (wide != 3) return -1;
    const int32_t key = (counts[0] << 8) | (counts[1] << 4) | counts[2];
    for (int32_t v = 0; v <= kStar; ++v) {
        if (kKeys[v] == key) return v;
    }
    return -1;
}

int32_t bcrCCipherCode39::Decode(const int32_t* widths, int32_t count, std::string& text) {
    text.clear();
    // A symbol of n characters has 9n widths plus n - 1 gaps, so count is 10n - 1. A count above
    // 28 means at least three characters: start, one data value and stop.
    if (widths == nullptr || count <= 28 || count % 10 != 9) return bcr::kNotThisKind;
    if (!SignsAlternate(widths, count)) return bcr::kNotThisKind;
    // Worked: 29 widths give (29 + 1) / 10 = 3 characters.
    const int32_t characters = (count + 1) / 10;
    std::vector<int32_t> values;
    try {
        values.reserve(static_cast<size_t>(characters));
        for (int32_t c = 0; c < characters; ++c) {
            // The gap before character c sits at index 10c - 1 and must be exactly one narrow
            // space.
            if (c > 0 && widths[10 * c - 1] != -1) return bcr::kNotThisKind;  // the gap is narrow
            const int32_t v = ValueOfWidths(widths + 10 * c);
            if (v < 0) return bcr::kNotThisKind;
            const bool edge = c == 0 || c == characters - 1;
            // '*' must appear at both ends and nowhere inside.
            if ((v == kStar) != edge) return bcr::kNotThisKind;
            values.push_back(v);
        }
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    int32_t first = 1, last = characters - 1;  // data values [first, last)
    if (checkCharacter) {
        // With a check character there must be at least one value between the stars. When that
        // value is the check alone, the sum is 0 and the check must be 0.
        if (last - first < 1) return bcr::kNotThisKind;
        int32_t sum = 0;
        // The sum runs over the raw data values, shift values included, and leaves out the check
        // value at last - 1, the same way Encode computes it.
        for (int32_t i = first; i < last - 1; ++i) sum += values[static_cast<size_t>(i)];
        if (sum % 43 != values[static_cast<size_t>(last - 1)]) return bcr::kNotThisKind;
        --last;
    }
    std::string out;
    return ClearOnNoMemory(text, [&]() -> int32_t {
        int32_t held = -1;  // shift character waiting for its partner
        for (int32_t i = first; i < last; ++i) {
            const int32_t v = values[static_cast<size_t>(i)];
            if (!fullAscii) {
                out.push_back(kAlphabet[v]);
                continue;
            }
            // In full ASCII each shift value is held and combined with the next value. A shift
            // followed by another shift drops the first one, and a trailing shift is dropped.
            if (ShiftOffset(v) >= 0) {
                held = v;
                continue;
            }
            if (held >= 0) {
                const int32_t byte = FullAsciiEntry(ShiftOffset(held) + v);
                // A pair whose index falls past 146, such as '%' followed by a value above 35,
                // gives -1 and writes nothing.
                if (byte >= 0) out.push_back(static_cast<char>(byte));
                held = -1;
            } else {
                out.push_back(kAlphabet[v]);
            }
        }
        // Text and lastText are replaced only after the whole loop has finished.
        text = out;
        lastText = out;
        return 0;
    });
}

int32_t bcrCCipherCode39::Encode(const char* text, int32_t length, std::vector<int32_t>& widths) {
    widths.clear();
    if (text == nullptr || length <= 0) return BCR_ERR_INVALID_ARG;
    std::vector<int32_t> values;
    return ClearOnNoMemory(widths, [&]() -> int32_t {
        values.push_back(kStar);
        for (int32_t i = 0; i < length; ++i) {
            const int32_t byte = static_cast<uint8_t>(text[i]);
            if (fullAscii) {
                int32_t shift = -1, value = -1;
                // Bytes above 127 are rejected before the table search, where the 255 entries of
                // the '/' block could otherwise match byte 255.
                if (byte > 127 || !EncodeByte(byte, &shift, &value)) return bcr::kNotEncodable;
                if (shift >= 0) values.push_back(shift);
                values.push_back(value);
            } else {
                const int32_t value = ValueOf(static_cast<char>(byte));
                // '*' is kept for the ends and cannot be data.
                if (value < 0 || value == kStar) return bcr::kNotEncodable;
                values.push_back(value);
            }
        }
        if (checkCharacter) {
            int32_t sum = 0;
            // Starting at 1 skips the start '*', and shift values are counted too. Worked without
            // full ASCII: "AB" gives 10 + 11 = 21, so the check value is 21.
            for (size_t i = 1; i < values.size(); ++i) sum += values[i];
            values.push_back(sum % 43);
        }
        values.push_back(kStar);
        for (size_t c = 0; c < values.size(); ++c) {
            // This is the narrow gap between characters that Decode expects at index 10c - 1.
            if (c > 0) widths.push_back(-1);
            int32_t w[9] = {};
            if (!WidthsOfValue(values[c], w)) return bcr::kNotEncodable;
            // Even positions are bars and stay positive; odd positions are spaces and become
            // negative.
            for (int32_t j = 0; j < 9; ++j) widths.push_back((j & 1) == 0 ? w[j] : -w[j]);
        }
        lastText.assign(text, static_cast<size_t>(length));
        return 0;
    });
}
