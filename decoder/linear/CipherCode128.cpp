// Code 128: element widths and symbol values to text and back.
#include "decoder/linear/CipherCode128.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"

namespace {

// Element widths of the values 0..105, bar first (ISO/IEC 15417 Table 1).
const char kPatterns[] =
    "212222"
    "222122"
    "222221"
    "121223"
    "121322"
    "131222"
    "122213"
    "122312"
    "132212"
    "221213"
    "221312"
    "231212"
    "112232"
    "122132"
    "122231"
    "113222"
    "123122"
    "123221"
    "223211"
    "221132"
    "221231"
    "213212"
    "223112"
    "312131"
    "311222"
    "321122"
    "321221"
    "312212"
    "322112"
    "322211"
    "212123"
    "212321"
    "232121"
    "111323"
    "131123"
    "131321"
    "112313"
    "132113"
    "132311"
    "211313"
    "231113"
    "231311"
    "112133"
    "112331"
    "132131"
    "113123"
    "113321"
    "133121"
    "313121"
    "211331"
    "231131"
    "213113"
    "213311"
    "213131"
    "311123"
    "311321"
    "331121"
    "312113"
    "312311"
    "332111"
    "314111"
    "221411"
    "431111"
    "111224"
    "111422"
    "121124"
    "121421"
    "141122"
    "141221"
    "112214"
    "112412"
    "122114"
    "122411"
    "142112"
    "142211"
    "241211"
    "221114"
    "413111"
    "241112"
    "134111"
    "111242"
    "121142"
    "121241"
    "114212"
    "124112"
    "124211"
    "411212"
    "421112"
    "421211"
    "212141"
    "214121"
    "412121"
    "111143"
    "111341"
    "131141"
    "114113"
    "114311"
    "411113"
    "411311"
    "113141"
    "114131"
    "311141"
    "411131"
    "211412"
    "211214"
    "211232";
// The stop has seven elements, so Pattern hands it out separately from the six-element table.
const char kStopPattern[] = "2331112";

constexpr int32_t kShift = 98;
constexpr int32_t kCodeC = 99;
constexpr int32_t kFnc1 = 102;
// Marks empty slots of byMiddle. It lies above every symbol value 0..106, so it cannot be mistaken
// for one.
constexpr int32_t kNone = 255;

// Function characters as tokens of the text.
constexpr int32_t kTokenFnc = 256;  // kTokenFnc + n for FNCn

enum CodeSet { kSetA = 0, kSetB = 1, kSetC = 2 };

// Expands element widths into one bit per module, with 1 for the modules of bars (even j) and 0
// for spaces. Example: widths 3,1,1,2,2,2 give 111 0 1 00 11 00, an 11-bit number.
int32_t ModulesOf(const char* pattern, int32_t elements) {
    int32_t bits = 0;
    for (int32_t j = 0; j < elements; ++j) {
        const int32_t w = pattern[j] - '0';
        for (int32_t m = 0; m < w; ++m) bits = (bits << 1) | ((j & 1) == 0 ? 1 : 0);
    }
    return bits;
}

struct Tables {
    uint8_t byMiddle[512];
    Tables() {
        for (int32_t i = 0; i < 512; ++i) byMiddle[i] = kNone;
        for (int32_t v = 0; v <= 106; ++v) {
            const int32_t bits = ModulesOf(bcrCCipherCode128::Pattern(v), 6);
            // In six elements of 11 modules the first module is always a bar and the last always a
            // space. The shift drops the last module and the mask drops the first, leaving the
            // nine middle modules as the key. Value 106 is the stop, keyed by its first six
            // elements.
            byMiddle[(bits >> 1) & 511] = static_cast<uint8_t>(v);
        }
    }
};

const Tables& Lookup() {
    // The table is built on the first call only; C++ makes the initialization of a function-local
    // static thread-safe.
    static const Tables tables;
    return tables;
}

// Set A covers 0..95 (controls and upper case), set B covers 32..127, and 32..95 fit both sets.
bool FitsA(int32_t c) { return c >= 0 && c < 96; }
bool FitsB(int32_t c) { return c >= 32 && c < 128; }
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }

int32_t ValueInSet(int32_t c, int32_t set) {
    // In set A, controls 0..31 map to 64..95 and the other characters map to c-32. Example: tab
    // (9) gives 73, and 'A' (65) gives 33.
    if (set == kSetA) return c < 32 ? c + 64 : c - 32;
    return c - 32;
}

// The text as tokens: bytes 0..127, and kTokenFnc + n for FNCn written as
// "&n" when function bytes are on ("&&" for '&'). 0, or kNotEncodable.
int32_t Tokenize(const char* text, int32_t length, bool functionBytes,
                 std::vector<int32_t>& tokens) {
    for (int32_t i = 0; i < length; ++i) {
        const int32_t c = static_cast<uint8_t>(text[i]);
        if (c > 127) return bcr::kNotEncodable;
        if (functionBytes && c == '&') {
            // A '&' at the very end has no function digit after it, so the text is refused.
            if (i + 1 >= length) return bcr::kNotEncodable;
            const int32_t next = static_cast<uint8_t>(text[++i]);
            if (next == '&')
                tokens.push_back('&');
            else if (next >= '1' && next <= '4')
                tokens.push_back(kTokenFnc + (next - '0'));
            else
                return bcr::kNotEncodable;
            continue;
        }
        tokens.push_back(c);
    }
    return 0;
}

// Writes the symbol values of a token list, start character first: runs of
// digits go to code set C where that saves characters, a single character of
// the other set between two of this one is shifted, and every other change
// of set is a code-set character.
struct ValueWriter {
    const std::vector<int32_t>& tokens;
    std::vector<int32_t>& values;
    // While set is -1, SwitchTo writes a start character instead of a code-set change.
    int32_t set = -1;  // the current code set; -1 before the start character

    size_t DigitRun(size_t i) const {
        size_t d = 0;
        while (i + d < tokens.size() && IsDigit(tokens[i + d])) ++d;
        return d;
    }

    // Set for a non-digit stretch starting at i: A when a control character
    // comes before any lower-case letter, else B.
    int32_t PreferredSet(size_t i) const {
        // Function tokens fit every set and are skipped. Characters that fit both A and B do not
        // decide, so the search goes on.
        for (size_t k = i; k < tokens.size(); ++k) {
            const int32_t t = tokens[k];
            if (t >= kTokenFnc) continue;
            if (!FitsB(t)) return static_cast<int32_t>(kSetA);
            if (!FitsA(t)) return static_cast<int32_t>(kSetB);
        }
        return static_cast<int32_t>(kSetB);
    }

    void SwitchTo(int32_t target) {
        if (set < 0) {
            // The start values are consecutive from kStartA in the order A, B, C, so kStartA +
            // target selects the right start character.
            values.push_back(bcrCCipherCode128::kStartA + target);
        } else if (set != target) {
            // The value 100 changes to B and 101 changes to A. Because set != target, SwitchTo
            // never writes 101 while in A, nor 100 while in B; in those sets these values mean
            // FNC4.
            if (target == kSetC)
                values.push_back(kCodeC);
            else if (target == kSetB)
                values.push_back(100);
            else
                values.push_back(101);
        }
        set = target;
    }

    // A run of `digits` digits at i in set C (an odd run entered from A or B
    // keeps its first digit there); the index after the digits written.
    size_t WriteDigits(size_t i, size_t digits) {
        const size_t pairs = digits / 2;
        // Example: a run "12345" reached in set B writes '1' in B, then changes to C for 23 and
        // 45. At the start (set -1) nothing is written first: the pairs 12 and 34 go to C and '5'
        // is left for the next loop step.
        if ((digits & 1) && set != kSetC && set >= 0) {
            values.push_back(ValueInSet(tokens[i], set));
            ++i;
        }
        SwitchTo(kSetC);
        for (size_t p = 0; p < pairs; ++p, i += 2) {
            values.push_back((tokens[i] - '0') * 10 + (tokens[i + 1] - '0'));
        }
        return i;
    }

    void WriteFunction(size_t i) {
        const size_t n = tokens.size();
        const int32_t function = tokens[i] - kTokenFnc;
        if (function == 1) {
            // FNC1 exists in all three sets; at the start the set is chosen
            // for what follows.
            if (set < 0) {
                const size_t digits = DigitRun(i + 1);
                // At the start, FNC1 is followed by set C when at least four digits follow it, or
                // at least two digits that run to the end of the text.
                const bool c = digits >= 4 || (digits >= 2 && i + 1 + digits == n);
                SwitchTo(c ? static_cast<int32_t>(kSetC) : PreferredSet(i + 1));
            }
            values.push_back(kFnc1);
            return;
        }
        // FNC2..FNC4 have no value in set C, so the writer first leaves C, or picks a start set,
        // for the text that follows.
        if (set < 0 || set == kSetC) SwitchTo(i + 1 < n ? PreferredSet(i + 1) : kSetB);
        // FNC2 is 97 and FNC3 is 96. FNC4 is 101 in set A and 100 in set B.
        if (function == 2)
            values.push_back(97);
        else if (function == 3)
            values.push_back(96);
        else
            values.push_back(set == kSetA ? 101 : 100);
    }

    void WriteCharacter(size_t i) {
        const int32_t t = tokens[i];
        if (set == kSetA && FitsA(t)) {
            values.push_back(ValueInSet(t, kSetA));
            return;
        }
        if (set == kSetB && FitsB(t)) {
            values.push_back(ValueInSet(t, kSetB));
            return;
        }
        // A character that fits only one set picks that set. A character that fits both, met while
        // in C or at the start, takes PreferredSet.
        const int32_t other = FitsA(t) && !FitsB(t)   ? kSetA
                              : FitsB(t) && !FitsA(t) ? kSetB
                                                      : PreferredSet(i);
        // One character of the other set between two of this set: shift.
        const bool nextFits = i + 1 < tokens.size() && tokens[i + 1] < kTokenFnc &&
                              (set == kSetA ? FitsA(tokens[i + 1]) : FitsB(tokens[i + 1])) &&
                              !IsDigit(tokens[i + 1]);
        // A shift is used only from A or B, and only when the next token fits the current set and
        // is not a digit that could open a C run. Example: in B, "a", tab, "b" writes the shift,
        // then tab as 73.
        if ((set == kSetA || set == kSetB) && other != set && nextFits) {
            values.push_back(kShift);
            values.push_back(ValueInSet(t, other));
        } else {
            SwitchTo(other);
            values.push_back(ValueInSet(t, other));
        }
    }

    void WriteAll() {
        const size_t n = tokens.size();
        size_t i = 0;
        while (i < n) {
            const size_t d = DigitRun(i);
            const bool atStart = set < 0;
            const bool toEnd = i + d == n;
            // Set C is used for two or more digits when already in C, for four or more at the
            // start, and otherwise for six or more, or four or more that run to the end. Example:
            // "AB1234" ends in C, while in "AB1234CD" the digits stay in B.
            const bool useC = d >= 2 && (set == kSetC || (atStart && (d >= 4 || toEnd)) ||
                                         (d >= 6 || (d >= 4 && toEnd)));
            if (useC) {
                i = WriteDigits(i, d);
            } else if (tokens[i] >= kTokenFnc) {
                WriteFunction(i++);
            } else {
                WriteCharacter(i++);
            }
        }
    }
};

}  // namespace

const char* bcrCCipherCode128::Pattern(int32_t value) {
    // Each value has six width digits at 6 * value. Value 106 (kStop) returns the seven-element
    // stop, and any other value returns null.
    if (value >= 0 && value < 106) return kPatterns + 6 * value;
    if (value == kStop) return kStopPattern;
    return nullptr;
}

int32_t bcrCCipherCode128::ValueOfMiddleModules(int32_t bits9) {
    return bits9 >= 0 && bits9 < 512 ? Lookup().byMiddle[bits9] : kNone;
}

// t holds five sums of adjacent widths, t[j] = e[j] + e[j+1]. Every pattern, the stop included, is
// compared, and the first match wins.
int32_t bcrCCipherCode128::ValueOfSimilarEdges(const int32_t* t) {
    for (int32_t v = 0; v <= 106; ++v) {
        const char* p = Pattern(v);
        bool same = true;
        for (int32_t j = 0; j < 5 && same; ++j) same = (p[j] - '0') + (p[j + 1] - '0') == t[j];
        if (same) return v;
    }
    return -1;
}

int32_t bcrCCipherCode128::DecodeValues(const int32_t* values, int32_t count, std::string& text) {
    text.clear();
    appendFlag = 0;
    // Both flags are cleared before any check, so they read 0 after any failure.
    fnc1Position = 0;
    if (values == nullptr || count < 3) return bcr::kNotThisKind;
    const int32_t start = values[0];
    if (start < kStartA || start > kStartC || values[count - 1] != kStop) return bcr::kNotThisKind;
    int32_t checksum = start;
    // Values count as start, data, check and stop, so count must be at least 3.
    const int32_t dataEnd = count - 2;  // index of the check character
    for (int32_t i = 1; i < dataEnd; ++i) {
        // Values above 102 (start and stop) are refused inside the data.
        if (values[i] < 0 || values[i] > 102) return bcr::kNotThisKind;
        // The checksum is the start value plus each data value times its 1-based position, modulo
        // 103. Example: start 104, then 33 at position 1 and 34 at position 2, gives 205 % 103 =
        // 102.
        checksum = (checksum + values[i] * i) % 103;
    }
    if (values[dataEnd] != checksum) return bcr::kNotThisKind;

    std::string out;
    uint8_t append = 0;
    int32_t fnc1 = 0;
    try {
        int32_t set = start - kStartA;
        int32_t shifted = -1;  // code set of the next character only
        for (int32_t i = 1; i < dataEnd; ++i) {
            const int32_t v = values[i];
            // A shift applies to exactly one character; after that, the current set is used again.
            const int32_t current = shifted >= 0 ? shifted : set;
            shifted = -1;
            const int32_t position = i;  // 1-based data position
            int32_t function = 0;
            if (current == kSetC) {
                if (v < 100) {
                    out.push_back(static_cast<char>('0' + v / 10));
                    out.push_back(static_cast<char>('0' + v % 10));
                } else if (v == 100) {
                    set = kSetB;
                } else if (v == 101) {
                    set = kSetA;
                } else {
                    function = 1;  // 102
                }
            } else {
                if (v < 96) {
                    // In set A, the values 64..95 map back to the controls 0..31; every other
                    // value maps to v+32.
                    out.push_back(static_cast<char>(current == kSetA && v >= 64 ? v - 64 : v + 32));
                } else if (v == 96) {
                    function = 3;
                } else if (v == 97) {
                    function = 2;
                } else if (v == kShift) {
                    shifted = current == kSetA ? kSetB : kSetA;
                } else if (v == kCodeC) {
                    set = kSetC;
                } else if (v == 102) {
                    function = 1;
                } else if ((v == 101) == (current == kSetA)) {
                    function = 4;  // 101 in set A, 100 in set B
                } else {
                    set = current == kSetA ? kSetB : kSetA;
                }
            }
            // Only the first FNC1, and only at data position 1 or 2, is recorded.
            if (function == 1 && position <= 2 && fnc1 == 0) fnc1 = position;
            // The append flag is set only when FNC2 is the last data value before the check
            // character.
            if (function == 2 && i == dataEnd - 1) append = 1;
            if (function != 0 && functionBytes) {
                static const uint8_t kBytes[5] = {0, 29, 129, 130, 131};
                out.push_back(static_cast<char>(kBytes[function]));
            }
        }
        text = out;
        lastText = out;
    } catch (const std::bad_alloc&) {
        text.clear();
        return BCR_ERR_NO_MEMORY;
    }
    // The flags are published only after the whole text has been built.
    appendFlag = append;
    fnc1Position = fnc1;
    return 0;
}

int32_t bcrCCipherCode128::Decode(const int32_t* widths, int32_t count, std::string& text) {
    text.clear();
    // Symbols have 6 elements each and the stop has one extra bar, which gives 6n+1. The loop
    // reads the stop by its first six elements and leaves its final bar unread.
    if (widths == nullptr || count <= 6 || count % 6 != 1) return bcr::kNotThisKind;
    if (!SignsAlternate(widths, count)) return bcr::kNotThisKind;
    std::vector<int32_t> values;
    try {
        values.reserve(static_cast<size_t>(count / 6));
        for (int32_t c = 0; c + 6 < count; c += 6) {
            int32_t bits = 0, modules = 0;
            for (int32_t j = 0; j < 6; ++j) {
                const int32_t w = std::abs(widths[c + j]);
                // A width of 0 cannot pass SignsAlternate, so each width is 1..4 and six widths
                // must total 11 modules.
                if (w > 4) return bcr::kNotThisKind;
                modules += w;
                if (modules > 11) return bcr::kNotThisKind;
                for (int32_t m = 0; m < w; ++m) bits = (bits << 1) | ((j & 1) == 0 ? 1 : 0);
            }
            if (modules != 11) return bcr::kNotThisKind;
            const int32_t value = ValueOfMiddleModules((bits >> 1) & 511);
            if (value == kNone) return bcr::kNotThisKind;
            values.push_back(value);
        }
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    return DecodeValues(values.data(), static_cast<int32_t>(values.size()), text);
}

int32_t bcrCCipherCode128::EncodeValues(const char* text, int32_t length,
                                        std::vector<int32_t>& values) {
    values.clear();
    if (text == nullptr || length <= 0) return BCR_ERR_INVALID_ARG;
    std::vector<int32_t> tokens;
    const int32_t status = Tokenize(text, length, functionBytes != 0, tokens);
    if (status != 0) return status;
    if (fnc1Position == 1 || fnc1Position == 2) {
        // fnc1Position 1 puts FNC1 before every token. Position 2 puts it after the first token,
        // clamped to the token count.
        const size_t at = std::min(static_cast<size_t>(fnc1Position - 1), tokens.size());
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), kTokenFnc + 1);
    }
    // A trailing FNC2 is what DecodeValues reads back as appendFlag.
    if (appendFlag) tokens.push_back(kTokenFnc + 2);
    ValueWriter writer{tokens, values};
    writer.WriteAll();
    if (values.empty()) return BCR_ERR_INVALID_ARG;
    int32_t checksum = values[0];
    for (size_t k = 1; k < values.size(); ++k) {
        // The checksum is the same weighted sum as in DecodeValues, with the start at index 0
        // weighted 1. The 64-bit product guards against overflow in the multiplication.
        checksum = static_cast<int32_t>((checksum + values[k] * static_cast<int64_t>(k)) % 103);
    }
    values.push_back(checksum);
    values.push_back(kStop);
    return 0;
}

int32_t bcrCCipherCode128::Encode(const char* text, int32_t length, std::vector<int32_t>& widths) {
    widths.clear();
    return ClearOnNoMemory(widths, [&]() -> int32_t {
        std::vector<int32_t> values;
        const int32_t status = EncodeValues(text, length, values);
        if (status != 0) return status;
        for (int32_t v : values) {
            const char* p = Pattern(v);
            // Every symbol has an even number of elements except the final stop, so alternating
            // the sign per element keeps each symbol starting with a bar.
            const int32_t elements = v == kStop ? 7 : 6;
            for (int32_t j = 0; j < elements; ++j) {
                const int32_t w = p[j] - '0';
                widths.push_back((j & 1) == 0 ? w : -w);
            }
        }
        // lastText is the raw input, with any "&n" escapes still in it.
        lastText.assign(text, static_cast<size_t>(length));
        return 0;
    });
}
