// Code 39 cipher and decoder against symbols encoded by zint.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/linear/CipherCode39.h"
#include "decoder/linear/DecoderCode39.h"
#include "tests/decoder/linear/ZintWidths.h"

namespace {

// The symbology numbers passed to zint as its type; kCases reads a full ASCII symbol with full
// ASCII off, which yields raw pairs such as "+A/E" for "a%", so that encoder writes lower case and
// '%' as two characters each.
constexpr int kZintCode39 = 8;
constexpr int kZintCode39FullAscii = 9;

// Renders data with zint and turns its module row into signed run widths. The tests below build
// rows with bars positive and spaces negative, so the same convention is assumed here. An empty
// result is treated by the callers as a zint failure.
std::vector<int32_t> Zint39(const std::string& data, int type = kZintCode39,
                            const std::string& extra = "") {
    return lintest::RunWidths(lintest::ZintModules(type, data, 0, extra));
}

// Walks all 44 values, 0 to 43, of the key table. Each value has nine elements with bars at even
// positions, and a width of 2 marks a wide element. Values 39 to 42 need three wide spaces and no
// wide bar. Every other value needs two wide bars and one wide space. The set catches two values
// that share a pattern, and ValueOfWidths must invert WidthsOfValue.
TEST(CipherCode39, KeyTableFollowsTheStructuralRules) {
    std::set<std::vector<int32_t>> seen;
    for (int32_t v = 0; v <= 43; ++v) {
        int32_t w[9];
        ASSERT_TRUE(bcrCCipherCode39::WidthsOfValue(v, w)) << v;
        int wideBars = 0, wideSpaces = 0;
        for (int j = 0; j < 9; ++j) {
            if (w[j] == 2) ++(j % 2 == 0 ? wideBars : wideSpaces);
        }
        // Two wide bars and a wide space, or ($ / + %) three wide spaces.
        const bool shift = v >= 39 && v <= 42;
        EXPECT_EQ(wideBars, shift ? 0 : 2) << v;
        EXPECT_EQ(wideSpaces, shift ? 3 : 1) << v;
        // insert returns false in second for a pattern already seen, so a duplicate row in the
        // table fails here.
        EXPECT_TRUE(seen.insert(std::vector<int32_t>(w, w + 9)).second) << v;
        EXPECT_EQ(bcrCCipherCode39::ValueOfWidths(w), v);
    }
    // Value 43 is the start/stop character, used below to build a start inside the data.
    EXPECT_EQ(bcrCCipherCode39::CharacterOf(43), '*');
}

// fullAscii and check are the options under test, and text is the expected decoding. Only cases
// where text equals data are also encoded back.
struct TextCase {
    std::string data;
    int type;
    std::string extra;
    uint8_t fullAscii;
    uint8_t check;
    std::string text;
};

// With --vers=1 zint appends a check character. Decoding with the check option on strips it,
// giving "A1". With the option off, the same row reads as "A1B".
const TextCase kCases[] = {
    {"A1", kZintCode39, "", 1, 0, "A1"},
    {"A1", kZintCode39, "--vers=1", 1, 1, "A1"},
    {"A1", kZintCode39, "--vers=1", 1, 0, "A1B"},  // check character kept
    {"CODE 39-. $/+%", kZintCode39, "", 0, 0, "CODE 39-. $/+%"},
    {"a%", kZintCode39FullAscii, "", 1, 0, "a%"},
    {"a%", kZintCode39FullAscii, "", 0, 0, "+A/E"},
    {"Hello, World!", kZintCode39FullAscii, "", 1, 0, "Hello, World!"},
};

TEST(CipherCode39, DecodesAndEncodesLikeZint) {
    for (const TextCase& c : kCases) {
        const std::vector<int32_t> widths = Zint39(c.data, c.type, c.extra);
        ASSERT_FALSE(widths.empty()) << c.data;
        bcrCCipherCode39 cipher;
        cipher.fullAscii = c.fullAscii;
        cipher.checkCharacter = c.check;
        std::string text;
        ASSERT_EQ(cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text), 0)
            << c.data;
        EXPECT_EQ(text, c.text);
        // The kept check character and the raw pairs would not encode to zint's row, so only cases
        // whose text equals data are re-encoded. Matching widths show that Encode adds start,
        // stop, gaps and, when checkCharacter is set, the check character, just as zint does.
        if (c.text == c.data) {
            std::vector<int32_t> encoded;
            ASSERT_EQ(cipher.Encode(c.data.data(), static_cast<int32_t>(c.data.size()), encoded),
                      0);
            EXPECT_EQ(encoded, widths) << c.data;
        }
    }
}

TEST(CipherCode39, FullAsciiPairs) {
    // Written as plain characters, read with full ASCII on.
    bcrCCipherCode39 writer;
    writer.fullAscii = 0;
    const std::string plain = "+A%U$0/Z%V+Z$";
    std::vector<int32_t> widths;
    ASSERT_EQ(writer.Encode(plain.data(), static_cast<int32_t>(plain.size()), widths), 0);
    bcrCCipherCode39 reader;
    std::string text;
    ASSERT_EQ(reader.Decode(widths.data(), static_cast<int32_t>(widths.size()), text), 0);
    // A lone '$' at the end gives nothing.
    EXPECT_EQ(text, std::string("a\0X:@z", 6));
    // Every byte below 128 survives a round trip.
    std::string all;
    // All 128 values, NUL included, go through a cipher left at its defaults. The equal text shows
    // the defaults encode and decode every one of them.
    for (int b = 0; b < 128; ++b) all.push_back(static_cast<char>(b));
    bcrCCipherCode39 cipher;
    ASSERT_EQ(cipher.Encode(all.data(), 128, widths), 0);
    ASSERT_EQ(cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text), 0);
    EXPECT_EQ(text, all);
}

// Character k occupies elements 10k to 10k+8, followed by one gap element. "AB" therefore has 39
// elements: start 0-8, gap 9, 'A' 10-18, gap 19, 'B' 20-28, gap 29, stop 30-38. Each corrupted
// copy below must make Decode return 2.
TEST(CipherCode39, RefusesBadSymbolsAndText) {
    const std::vector<int32_t> good = Zint39("AB");
    std::vector<int32_t> noStar = good;
    int32_t w[9];
    bcrCCipherCode39::WidthsOfValue(0, w);
    // Replaces the start with value 0's pattern, keeping bars positive and spaces negative.
    for (int j = 0; j < 9; ++j) noStar[j] = j % 2 == 0 ? w[j] : -w[j];
    std::vector<int32_t> starInside = good;
    bcrCCipherCode39::WidthsOfValue(43, w);
    for (int j = 0; j < 9; ++j) starInside[10 + j] = j % 2 == 0 ? w[j] : -w[j];
    // Widening the narrow bar at element 12 gives 'A' three wide bars plus its wide space, which
    // is four wide elements.
    std::vector<int32_t> fourWide = good;
    fourWide[12] = 2;  // 'A' is 2 -1 1 -1 1 -2 1 -1 2
    std::vector<int32_t> wideGap = good;
    wideGap[9] = -2;
    // Dropping the last 10 elements removes the stop and the gap before it, leaving 29 elements
    // that end with 'B'.
    std::vector<int32_t> shortRow(good.begin(), good.end() - 10);
    bcrCCipherCode39 cipher;
    for (const std::vector<int32_t>* widths :
         {&noStar, &starInside, &fourWide, &wideGap, &shortRow}) {
        std::string text;
        EXPECT_EQ(cipher.Decode(widths->data(), static_cast<int32_t>(widths->size()), text), 2);
    }
    // The check character is required when asked for.
    cipher.checkCharacter = 1;
    std::string text;
    EXPECT_EQ(cipher.Decode(good.data(), static_cast<int32_t>(good.size()), text), 2);

    std::vector<int32_t> widths;
    bcrCCipherCode39 plain;
    plain.fullAscii = 0;
    // With full ASCII off, lower case is refused. With defaults, a byte above 127 is refused.
    // Empty text gives -4 rather than -5.
    EXPECT_EQ(plain.Encode("ab", 2, widths), -5);
    EXPECT_EQ(plain.Encode("A*", 2, widths), -5);
    EXPECT_EQ(cipher.Encode("\x80", 1, widths), -5);
    EXPECT_EQ(cipher.Encode("", 0, widths), -4);
}

// Each rendering gives a label, pixels per module and the share by which bars grow; a negative
// share thins them.
const lintest::Rendering kRenderings[] = {
    {"clean 2 px", 2.0, 0.0},         {"1.3 px", 1.3, 0.0},
    {"bars 15% wider", 3.0, 0.15},    {"bars 35% wider", 3.0, 0.35},
    {"bars 25% thinner", 3.0, -0.25},
};

TEST(DecoderCode39, ReadsZintSymbolsBothWays) {
    for (const TextCase& c : kCases) {
        const std::vector<int32_t> widths = Zint39(c.data, c.type, c.extra);
        for (const lintest::Rendering& r : kRenderings) {
            bcrCDecoderCode39 decoder;
            decoder.fullAscii = c.fullAscii;
            decoder.checkOption = c.check;
            // Nine elements and a gap per character: as many edges as 10 x characters.
            lintest::ExpectReadsBothWays(decoder, widths, r.module, 12.0, r.spread, c.text,
                                         static_cast<int32_t>(widths.size() + 1) / 10,
                                         std::string(c.data) + " " + r.what);
        }
    }
}

// The 39 widths of "A1" give 40 edges. Orient accepts all 40 with the top guard score, and refuses
// 39 or 20 edges with 2.
TEST(DecoderCode39, PerfectStartAndStopScore128) {
    const std::vector<int32_t> edges = lintest::EdgesOf(Zint39("A1"), 3.0);
    bcrCDecoderCode39 decoder;
    ASSERT_EQ(decoder.Orient(edges.data(), 40), 0);
    EXPECT_EQ(decoder.guardScore, 128);
    EXPECT_EQ(decoder.Orient(edges.data(), 39), 2);
    EXPECT_EQ(decoder.Orient(edges.data(), 20), 2);
}

TEST(DecoderCode39, GlobalClassificationRescuesAFailingCharacter) {
    // In the second character one narrow bar is drawn 1.4 modules wide: too
    // close to the wide bars for the per-character test, still narrow for the
    // histogram of the whole symbol.
    const std::vector<int32_t> widths = Zint39("A1B");
    // Element 12 is a narrow bar of 'A' (2 -1 1 -1 1 -2 1 -1 2).
    const std::vector<int32_t> edges = lintest::EdgesDrawn(
        widths, 10, [&](size_t i) { return (i == 12 ? 1.4 : std::abs(widths[i])) * 3.0; });
    bcrCDecoderCode39 decoder;
    // Edge 10 starts the first data character. The local test fails there, while Decode below
    // succeeds. Decode reports element 12 back as narrow, because out equals zint's widths.
    ASSERT_FALSE(decoder.ClassifyCharacter(edges.data() + 10));
    // Orient is not called, so the direction is set by hand before Decode.
    decoder.reversed = 0;
    std::vector<int32_t> out;
    std::string text;
    ASSERT_EQ(decoder.Decode(edges.data(), static_cast<int32_t>(edges.size()), nullptr, nullptr,
                             out, text),
              0);
    EXPECT_EQ(text, "A1B");
    EXPECT_EQ(out, widths);
}

TEST(DecoderCode39, RefusesModuleSpreadAndMissingCheck) {
    const std::vector<int32_t> widths = Zint39("ABCD");
    // "ABCD" has 59 elements. Elements 0 to 29 (start, 'A', 'B' and one gap) are drawn at 1.5 px
    // per module and the rest at 3.5 px, a ratio of about 2.3.
    const std::vector<int32_t> edges = lintest::EdgesDrawn(
        widths, 10, [&](size_t i) { return std::abs(widths[i]) * (i < 30 ? 1.5 : 3.5); });
    bcrCDecoderCode39 decoder;
    std::vector<int32_t> out;
    std::string text;
    decoder.reversed = 0;
    EXPECT_EQ(decoder.Decode(edges.data(), static_cast<int32_t>(edges.size()), nullptr, nullptr,
                             out, text),
              2);

    const std::vector<int32_t> plain = lintest::EdgesOf(widths, 2.0);
    // Orient still succeeds with the check option on. Decode fails because zint wrote no check
    // character.
    decoder.checkOption = 1;
    ASSERT_EQ(decoder.Orient(plain.data(), static_cast<int32_t>(plain.size())), 0);
    EXPECT_EQ(decoder.Decode(plain.data(), static_cast<int32_t>(plain.size()), nullptr, nullptr,
                             out, text),
              2);
    EXPECT_EQ(decoder.code, BCR_SYM_CODE39);
    EXPECT_STREQ(decoder.name, "Code 39");
}

}  // namespace
