// Codabar cipher and decoder against symbols encoded by zint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/linear/CipherCodabar.h"
#include "decoder/linear/DecoderCodabar.h"
#include "tests/decoder/linear/ZintWidths.h"

namespace {

// Symbology number handed to lintest::ZintModules to select Codabar.
constexpr int kZintCodabar = 18;

// Extra carries zint command-line flags such as "--vers=1". The result is the run widths that
// lintest::RunWidths derives from zint's modules; the tests below treat these as positive for bars
// and negative for spaces.
std::vector<int32_t> ZintCodabar(const std::string& data, const std::string& extra = "") {
    return lintest::RunWidths(lintest::ZintModules(kZintCodabar, data, 0, extra));
}

// Widths written by our own encoder without a check character.
std::vector<int32_t> Plain(const std::string& data, char start = 'a', char stop = 'b') {
    // A fresh cipher adds no check character, which is why EncodeMatchesZintAndCheckModes finds
    // these widths equal to zint's output without "--vers". The start and stop characters come
    // from these fields and are not part of data.
    bcrCCipherCodabar cipher;
    cipher.startCharacter = start;
    cipher.stopCharacter = stop;
    std::vector<int32_t> widths;
    EXPECT_EQ(cipher.Encode(data.data(), static_cast<int32_t>(data.size()), widths), 0);
    return widths;
}

// Option is handed to SetCheckMode, status is the expected return of Decode, and text is the
// expected output, which stays empty when decoding fails.
struct Case {
    const char* what;
    std::vector<int32_t> widths;
    int32_t option;
    int32_t status;
    std::string text;
};

TEST(CipherCodabar, DecodesZintSymbolsAndCheckModes) {
    // Decoded text always carries the start and stop characters in lower case. With check mode 0,
    // zint's appended modulo 16 character '9' stays in the text. In the Plain cases the check
    // character is the last data character, and it is removed once it verifies.
    const Case cases[] = {
        {"start a, 123, stop b", ZintCodabar("A123B"), 0, 0, "a123b"},
        {"every character", ZintCodabar("C0123456789-$:/.+D"), 0, 0, "c0123456789-$:/.+d"},
        // zint's modulo 16 check character: 16 - (16 + 1 + 2 + 3 + 17) % 16 = 9.
        {"modulo 16 verified", ZintCodabar("A123B", "--vers=1"), 1, 0, "a123b"},
        {"modulo 16 as mode 10", ZintCodabar("A123B", "--vers=1"), 10, 0, "a123b"},
        {"modulo 16 kept without check", ZintCodabar("A123B", "--vers=1"), 0, 0, "a1239b"},
        {"modulo 16 missing", ZintCodabar("A123B"), 1, 2, ""},
        // Mode 7 over the digits 1, 2, 3 and '$' read as 4: 1234 -> 8.
        {"mode 7 with $ as 4", Plain("123$8"), 7, 0, "a123$b"},
        {"mode 7 wrong", Plain("123$7"), 7, 2, ""},
        {"only the check character", Plain("0"), 7, 2, ""},
    };
    // Each case gets a new cipher, so one case's check mode cannot leak into the next.
    for (const Case& c : cases) {
        ASSERT_FALSE(c.widths.empty()) << c.what;
        bcrCCipherCodabar cipher;
        ASSERT_EQ(cipher.SetCheckMode(c.option), 0);
        std::string text;
        EXPECT_EQ(cipher.Decode(c.widths.data(), static_cast<int32_t>(c.widths.size()), text),
                  c.status)
            << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(CipherCodabar, EncodeMatchesZintAndCheckModes) {
    EXPECT_EQ(Plain("123"), ZintCodabar("A123B"));
    EXPECT_EQ(Plain("0123456789-$:/.+", 'c', 'd'), ZintCodabar("C0123456789-$:/.+D"));
    bcrCCipherCodabar cipher;
    // With check mode 1, Encode appends the same modulo 16 character as zint's "--vers=1". It
    // still returns -5 for a lower-case start/stop letter or any other character outside the set
    // inside the data, and -4 for empty data.
    ASSERT_EQ(cipher.SetCheckMode(1), 0);
    std::vector<int32_t> widths;
    ASSERT_EQ(cipher.Encode("123", 3, widths), 0);
    EXPECT_EQ(widths, ZintCodabar("A123B", "--vers=1"));
    EXPECT_EQ(cipher.Encode("12a", 3, widths), -5);
    EXPECT_EQ(cipher.Encode("1x", 2, widths), -5);
    EXPECT_EQ(cipher.Encode("", 0, widths), -4);
    // Modes 10 and 0, 2, 9 are accepted and stored unchanged, while 11 and 12 are refused with -4.
    // The same value 12 makes the decoder's Decode return -4 below.
    for (int32_t bad : {11, 12, 15, -1, 16}) EXPECT_EQ(cipher.SetCheckMode(bad), -4) << bad;
    for (int32_t good : {0, 2, 9, 10}) {
        EXPECT_EQ(cipher.SetCheckMode(good), 0);
        EXPECT_EQ(cipher.checkMode, good);
    }
}

TEST(CipherCodabar, RefusesMisplacedStartStopAndBadPatterns) {
    const std::vector<int32_t> good = ZintCodabar("A123B");
    // good[0..6] is the start character and good[8..14] the first data character '1'. Bit 6 - j of
    // the pattern marks element j as wide (2), and even j are bars, so this writes 'c' where '1'
    // was.
    std::vector<int32_t> startInside = good;
    const int32_t pattern = bcrCCipherCodabar::PatternOfValue(bcrCCipherCodabar::ValueOf('c'));
    for (int j = 0; j < 7; ++j) {
        const int32_t w = (pattern >> (6 - j)) & 1 ? 2 : 1;
        startInside[8 + j] = j % 2 == 0 ? w : -w;
    }
    std::vector<int32_t> noStart = good;
    // Copying '1' over the start character makes the symbol open with a data character. The one
    // shared cipher must answer 2 for all three variants.
    for (int j = 0; j < 7; ++j) noStart[j] = good[8 + j];
    std::vector<int32_t> noPattern = good;
    noPattern[8] = 2;  // '1' is 0000110: its first bar made wide too
    noPattern[9] = -2;
    bcrCCipherCodabar cipher;
    for (const std::vector<int32_t>* w : {&startInside, &noStart, &noPattern}) {
        std::string text;
        EXPECT_EQ(cipher.Decode(w->data(), static_cast<int32_t>(w->size()), text), 2);
    }
}

TEST(DecoderCodabar, ReadsZintSymbolsBothWays) {
    struct Symbol {
        std::string data, extra;
        int32_t option;
        std::string text;
        int32_t count;
    } symbols[] = {
        {"A123B", "", 0, "a123b", 3},
        {"C0123456789-$:/.+D", "", 0, "c0123456789-$:/.+d", 16},
        {"B31117013206375D", "--vers=1", 1, "b31117013206375d", 14},
    };
    for (const Symbol& s : symbols) {
        const std::vector<int32_t> widths = ZintCodabar(s.data, s.extra);
        // The expected count leaves out start and stop and adds one for the check character when a
        // check mode is set. For example, "A123B" gives 3, and the last symbol gives 14 + 1.
        for (const lintest::Rendering& r : lintest::kTwoWidthRenderings) {
            bcrCDecoderCodabar decoder;
            decoder.checkOption = s.option;
            lintest::ExpectReadsBothWays(decoder, widths, r.module, 12.0, r.spread, s.text,
                                         s.count + (s.option ? 1 : 0),
                                         std::string(s.data) + " " + r.what);
        }
    }
}

TEST(DecoderCodabar, PerfectGuardsInvalidModeAndEdgeCounts) {
    // Converts the zint widths into edge positions at 3.0 per module.
    const std::vector<int32_t> edges = lintest::EdgesOf(ZintCodabar("A123B"), 3.0);
    const int32_t n = static_cast<int32_t>(edges.size());
    bcrCDecoderCodabar decoder;
    EXPECT_EQ(decoder.code, BCR_SYM_CODABAR);
    EXPECT_STREQ(decoder.name, "Codabar");
    ASSERT_EQ(decoder.Orient(edges.data(), n), 0);
    // A clean rendering scores 128 here, not the 65536 the Code 128 decoder reports.
    EXPECT_EQ(decoder.guardScore, 128);
    // Dropping one edge, or cutting the list down to 16, makes Orient fail with 2.
    EXPECT_EQ(decoder.Orient(edges.data(), n - 1), 2);
    EXPECT_EQ(decoder.Orient(edges.data(), 16), 2);
    std::vector<int32_t> out;
    std::string text;
    decoder.checkOption = 12;
    EXPECT_EQ(decoder.Decode(edges.data(), n, nullptr, nullptr, out, text), -4);
}

}  // namespace
