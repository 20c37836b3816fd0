// Code 128 cipher and decoder against symbols encoded by zint.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/linear/CipherCode128.h"
#include "decoder/linear/DecoderCode128.h"
#include "tests/decoder/linear/ZintWidths.h"

namespace {

// Symbology numbers handed to lintest::ZintModules for plain Code 128 and for GS1-128.
constexpr int kZintCode128 = 20;
constexpr int kZintGs1_128 = 16;

std::vector<int32_t> Zint128(const std::string& data, int type = kZintCode128,
                             const std::string& extra = "") {
    return lintest::RunWidths(lintest::ZintModules(type, data, 0, extra));
}

// When escaped is set, "--esc" is passed so zint turns backslash sequences into bytes. Text is
// what decoding must produce.
struct TextCase {
    const char* what;
    std::string zintData;  // with zint's escapes when `escaped`
    bool escaped;
    std::string text;
};

const TextCase kTexts[] = {
    {"set B", "ABC", false, "ABC"},
    {"set C", "123456", false, "123456"},
    {"odd digit count", "12345", false, "12345"},
    {"mixed B and C", "AB1234567890cd", false, "AB1234567890cd"},
    {"lower case and punctuation", "Hello World!", false, "Hello World!"},
    {"control characters in set A", "\\x01\\x02AB", true,
     std::string("\x01\x02"
                 "AB")},
    {"tab among letters", "ab\\tcd", true, "ab\tcd"},
};

// Each of values 0..105 must be six digits from 1 to 4. The digits must total 11 modules, the bar
// digits (even positions) must total an even count, and no two patterns may be equal. Value 106 is
// the seven-element stop, and anything outside 0..106 gives nullptr.
TEST(CipherCode128, PatternTableFollowsTheStructuralRules) {
    std::set<std::string> seen;
    for (int32_t v = 0; v < 106; ++v) {
        const std::string p(bcrCCipherCode128::Pattern(v), 6);
        int modules = 0, bars = 0;
        for (int j = 0; j < 6; ++j) {
            ASSERT_GE(p[j], '1');
            ASSERT_LE(p[j], '4');
            modules += p[j] - '0';
            if (j % 2 == 0) bars += p[j] - '0';
        }
        EXPECT_EQ(modules, 11) << v;
        EXPECT_EQ(bars % 2, 0) << v;
        EXPECT_TRUE(seen.insert(p).second) << v;
    }
    EXPECT_STREQ(bcrCCipherCode128::Pattern(106), "2331112");
    EXPECT_EQ(bcrCCipherCode128::Pattern(107), nullptr);
    EXPECT_EQ(bcrCCipherCode128::Pattern(-1), nullptr);
}

TEST(CipherCode128, DecodesZintSymbols) {
    for (const TextCase& c : kTexts) {
        const std::vector<int32_t> widths =
            Zint128(c.zintData, kZintCode128, c.escaped ? "--esc" : "");
        ASSERT_FALSE(widths.empty()) << c.what;
        bcrCCipherCode128 cipher;
        std::string text;
        ASSERT_EQ(cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text), 0)
            << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        // Plain symbols leave both the FNC1 position and the append flag at 0.
        EXPECT_EQ(cipher.fnc1Position, 0);
        EXPECT_EQ(cipher.appendFlag, 0);
    }
}

TEST(CipherCode128, EncodeRoundTripsAndMatchesZintWhereTheEncodationIsPlain) {
    for (const TextCase& c : kTexts) {
        bcrCCipherCode128 cipher;
        std::vector<int32_t> widths;
        ASSERT_EQ(cipher.Encode(c.text.data(), static_cast<int32_t>(c.text.size()), widths), 0)
            << c.what;
        std::string text;
        ASSERT_EQ(cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text), 0)
            << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
    // Only these five, which have no control characters, are compared width for width with zint.
    // The two control-character texts are checked only for round trip.
    for (const char* plain : {"ABC", "123456", "12345", "AB1234567890cd", "Hello World!"}) {
        bcrCCipherCode128 cipher;
        std::vector<int32_t> widths;
        ASSERT_EQ(cipher.Encode(plain, static_cast<int32_t>(std::string(plain).size()), widths), 0);
        EXPECT_EQ(widths, Zint128(plain)) << plain;
    }
}

TEST(CipherCode128, Gs1SymbolReportsFnc1FirstAndItsByteOnRequest) {
    const std::vector<int32_t> widths = Zint128("[01]09501101530003", kZintGs1_128);
    ASSERT_FALSE(widths.empty());
    // The FNC1 right after the start is reported as position 1 in both modes, but functionBytes
    // decides whether it also appears in the text as 0x1d.
    for (uint8_t bytes : {0, 1}) {
        bcrCCipherCode128 cipher;
        cipher.functionBytes = bytes;
        std::string text;
        ASSERT_EQ(cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text), 0);
        EXPECT_EQ(text, bytes ? std::string("\x1d"
                                            "0109501101530003")
                              : "0109501101530003");
        EXPECT_EQ(cipher.fnc1Position, 1);
    }
}

// Values with the check character computed here from the definition.
std::vector<int32_t> WithCheck(std::vector<int32_t> values) {
    // The start value is weighted 1 and each later value by its position, then reduced modulo 103
    // and followed by stop 106. For example, {104, 33, 34} gives 104 + 33 + 68 = 205, and 205 %
    // 103 = 102.
    int32_t sum = values[0];
    for (size_t i = 1; i < values.size(); ++i) sum += values[i] * static_cast<int32_t>(i);
    values.push_back(sum % 103);
    values.push_back(106);
    return values;
}

TEST(CipherCode128, SymbolValuesToText) {
    const uint8_t kOff = 0, kOn = 1;
    struct Case {
        const char* what;
        std::vector<int32_t> values;
        uint8_t functionBytes;
        int32_t status;
        std::string text;
        int32_t fnc1;
        uint8_t append;
    } cases[] = {
        {"shift for one character", WithCheck({103, 33, 98, 65, 33}), kOff, 0, "AaA", 0, 0},
        {"set B shift to A", WithCheck({104, 65, 98, 73, 65}), kOff, 0, "a\ta", 0, 0},
        {"FNC1 second", WithCheck({105, 12, 102, 34}), kOff, 0, "1234", 2, 0},
        {"FNC1 late is no position", WithCheck({105, 12, 34, 102}), kOn, 0, "1234\x1d", 0, 0},
        {"FNC2 last sets append", WithCheck({104, 33, 97}), kOff, 0, "A", 0, 1},
        {"FNC2 not last", WithCheck({104, 97, 33}), kOff, 0, "A", 0, 0},
        {"FNC3 and FNC4 bytes", WithCheck({104, 96, 100, 33, 103 - 103 + 101, 34}), kOn, 0,
         "\x82\x83"
         "A"
         "B",
         0, 0},
        {"C to A", WithCheck({105, 7, 101, 65}), kOff, 0, "07\x01", 0, 0},
        {"value 103 in data", WithCheck({104, 103, 33}), kOff, 2, "", 0, 0},
        {"value 105 in set C", WithCheck({105, 105}), kOff, 2, "", 0, 0},
        {"no start", WithCheck({33, 33}), kOff, 2, "", 0, 0},
        {"too short", {104, 106}, kOff, 2, "", 0, 0},
    };
    for (const Case& c : cases) {
        bcrCCipherCode128 cipher;
        cipher.functionBytes = c.functionBytes;
        std::string text;
        EXPECT_EQ(cipher.DecodeValues(c.values.data(), static_cast<int32_t>(c.values.size()), text),
                  c.status)
            << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(cipher.fnc1Position, c.fnc1) << c.what;
        EXPECT_EQ(cipher.appendFlag, c.append) << c.what;
    }
    // A wrong check character, whatever the options.
    std::vector<int32_t> wrong = WithCheck({104, 33, 34});
    // Using {104, 33, 34}, the check 102 becomes (102 + 1) % 103 = 0, so verification fails with
    // either functionBytes setting.
    wrong[3] = (wrong[3] + 1) % 103;
    for (uint8_t bytes : {0, 1}) {
        bcrCCipherCode128 cipher;
        cipher.functionBytes = bytes;
        std::string text;
        EXPECT_EQ(cipher.DecodeValues(wrong.data(), 5, text), 2);
    }
}

TEST(CipherCode128, EncodeOptionsAndErrors) {
    bcrCCipherCode128 cipher;
    cipher.functionBytes = 1;
    cipher.fnc1Position = 1;
    cipher.appendFlag = 1;
    std::vector<int32_t> widths;
    // In Encode input, "&&" is a literal '&' and "&3" an FNC3, read back as 0x82. fnc1Position 1
    // puts the leading 0x1d first, and appendFlag 1 comes back with a trailing 0x81 and the flag
    // set.
    ASSERT_EQ(cipher.Encode("A&&B&3", 6, widths), 0);
    bcrCCipherCode128 reader;
    reader.functionBytes = 1;
    std::string text;
    ASSERT_EQ(reader.Decode(widths.data(), static_cast<int32_t>(widths.size()), text), 0);
    EXPECT_EQ(text, std::string("\x1d"
                                "A&B\x82\x81"));
    EXPECT_EQ(reader.fnc1Position, 1);
    EXPECT_EQ(reader.appendFlag, 1);

    // An unknown escape, a lone trailing '&' and the byte 0xE9 all return -5, while empty input
    // returns -4.
    EXPECT_EQ(cipher.Encode("A&5", 3, widths), -5);
    EXPECT_EQ(cipher.Encode("A&", 2, widths), -5);
    EXPECT_EQ(cipher.Encode("\xe9", 1, widths), -5);
    EXPECT_EQ(cipher.Encode("", 0, widths), -4);
}

// Module is the pixel size of one module, and spread is the fraction by which bars are widened
// (positive) or thinned (negative).
const lintest::Rendering kRenderings[] = {
    {"clean 2 px", 2.0, 0.0},        {"1.7 px", 1.7, 0.0},
    {"bars 15% wider", 3.0, 0.15},   {"bars 30% wider", 3.0, 0.30},
    {"bars 30% thinner", 2.5, -0.3},
};

TEST(DecoderCode128, ReadsZintSymbolsBothWaysUnderDistortion) {
    for (const TextCase& c : kTexts) {
        const std::vector<int32_t> widths =
            Zint128(c.zintData, kZintCode128, c.escaped ? "--esc" : "");
        for (const lintest::Rendering& r : kRenderings) {
            bcrCDecoderCode128 decoder;
            lintest::ExpectReadsBothWays(decoder, widths, r.module, 15.0, r.spread, c.text,
                                         static_cast<int32_t>(widths.size() - 1) / 6,
                                         std::string(c.what) + " " + r.what);
        }
    }
}

TEST(DecoderCode128, PerfectSymbolScoresFullConfidence) {
    const std::vector<int32_t> edges = lintest::EdgesOf(Zint128("ABC"), 4.0);
    bcrCDecoderCode128 decoder;
    ASSERT_EQ(decoder.Orient(edges.data(), static_cast<int32_t>(edges.size())), 0);
    // A clean symbol read forward scores 65536, compared with 128 for Codabar.
    EXPECT_EQ(decoder.guardScore, 65536);
    EXPECT_EQ(decoder.reversed, 0);
}

TEST(DecoderCode128, Gs1FlagsAndFunctionBytes) {
    const std::vector<int32_t> edges =
        lintest::EdgesOf(Zint128("[01]09501101530003", kZintGs1_128), 2.0);
    const int32_t n = static_cast<int32_t>(edges.size());
    bcrCDecoderCode128 decoder;
    // The decoder's functionBytes has the same effect as the cipher's, putting 0x1d in front of
    // the GS1 data.
    decoder.functionBytes = 1;
    ASSERT_EQ(decoder.Orient(edges.data(), n), 0);
    std::vector<int32_t> out;
    std::string text;
    ASSERT_EQ(decoder.Decode(edges.data(), n, nullptr, nullptr, out, text), 0);
    EXPECT_EQ(text, std::string("\x1d"
                                "0109501101530003"));
    EXPECT_EQ(decoder.fnc1Position, 1);
    EXPECT_EQ(decoder.appendFlag, 0);
}

TEST(DecoderCode128, NoStartOrStopGivesGuardScoreZeroBackward) {
    // Equal (zero) scores both ways choose the backward direction.
    std::vector<int32_t> edges;
    // Edges 3 * 256 apart give every element the same width, so neither guard pattern can match.
    for (int32_t i = 0; i < 26; ++i) edges.push_back(i * 3 * 256);
    bcrCDecoderCode128 decoder;
    EXPECT_EQ(decoder.Orient(edges.data(), 26), 0);
    EXPECT_EQ(decoder.guardScore, 0);
    EXPECT_EQ(decoder.reversed, 1);
    // Orient accepts 26 edges but rejects 25 and 14 with 2.
    EXPECT_EQ(decoder.Orient(edges.data(), 25), 2);
    EXPECT_EQ(decoder.Orient(edges.data(), 14), 2);
}

TEST(DecoderCode128, RefusesWrongCheckAndSpreadModules) {
    std::vector<int32_t> widths = Zint128("ABCDEF");
    // Replace the check character (before the 7-element stop) by value 0.
    const size_t check = widths.size() - 7 - 6;
    const char* p = bcrCCipherCode128::Pattern(0);
    for (int j = 0; j < 6; ++j) widths[check + j] = (j % 2 == 0 ? 1 : -1) * (p[j] - '0');
    std::vector<int32_t> edges = lintest::EdgesOf(widths, 2.0);
    bcrCDecoderCode128 decoder;
    const int32_t n = static_cast<int32_t>(edges.size());
    ASSERT_EQ(decoder.Orient(edges.data(), n), 0);
    EXPECT_EQ(decoder.reversed, 0);
    std::vector<int32_t> out;
    std::string text;
    EXPECT_EQ(decoder.Decode(edges.data(), n, nullptr, nullptr, out, text), 2);
    EXPECT_TRUE(text.empty());

    // Characters drawn at 1.5 px and, from the fourth on, 3.5 px a module.
    const std::vector<int32_t> good = Zint128("ABCDEF");
    // The first 18 widths (start, 'A' and 'B') are drawn at 1.5 px a module and the rest at 3.5
    // px. n still matches because the symbol is the same length.
    edges = lintest::EdgesDrawn(good, 10,
                                [&](size_t i) { return std::abs(good[i]) * (i < 18 ? 1.5 : 3.5); });
    // The direction is set by hand because Orient is not run again on the new edges.
    decoder.reversed = 0;
    EXPECT_EQ(decoder.Decode(edges.data(), n, nullptr, nullptr, out, text), 2);
}

}  // namespace
