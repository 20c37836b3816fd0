// Industrial and Interleaved 2 of 5 ciphers and decoders against symbols
// encoded by zint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/linear/Cipher2of5.h"
#include "decoder/linear/Decoder2of5.h"
#include "tests/decoder/linear/ZintWidths.h"

namespace {

// Symbology numbers handed to zint's -b option; DecodeWith and the tests also use them to pick the
// interleaved or the industrial cipher.
constexpr int kZintInterleaved = 3;
constexpr int kZintIndustrial = 7;

// zint draws wide elements three modules wide; the ciphers use 2 for wide.
std::vector<int32_t> Zint25(int type, const std::string& data, const std::string& extra = "") {
    // ZintModules gets 0 as the width, so only trailing paper is cut. RunWidths then starts the
    // list with a bar, which makes even indices bars and odd indices spaces. A run longer than one
    // module becomes ±2: zint's wide bar 3 turns into 2 and its wide space -3 into -2, while
    // narrow ±1 stay.
    std::vector<int32_t> widths = lintest::RunWidths(lintest::ZintModules(type, data, 0, extra));
    for (int32_t& w : widths) {
        if (w > 1) w = 2;
        if (w < -1) w = -2;
    }
    return widths;
}

// One zint symbol and what the cipher must make of it. option is the check mode given to
// SetCheckMode, status is the expected Decode result, and text is the expected output, empty when
// decoding fails.
struct Case {
    const char* what;
    int type;
    std::string data, extra;
    int32_t option;
    int32_t status;
    std::string text;
    bool encodeMatches;  // our Encode of `data` with the option gives zint's widths
};

// The decoder test picks rows by index (0, 1, 3, 6, 7, 8), so inserting or reordering rows changes
// what it reads. With option 0, a check digit zint added stays in the text, as in "012348". Option
// 2 is accepted by SetCheckMode, yet the Industrial decode then fails.
const Case kCases[] = {
    {"ITF odd count padded", kZintInterleaved, "123", "", 0, 0, "0123", true},
    {"ITF pairs", kZintInterleaved, "1234567890", "", 0, 0, "1234567890", true},
    // Check digits: 123 -> 6; 01234 -> 8 (weights 3, 1 from the right).
    {"ITF check verified", kZintInterleaved, "123", "--vers=1", 1, 0, "123", true},
    {"ITF check padded", kZintInterleaved, "1234", "--vers=1", 1, 0, "01234", true},
    {"ITF check kept", kZintInterleaved, "1234", "--vers=1", 0, 0, "012348", false},
    {"ITF check missing", kZintInterleaved, "1234", "", 1, 2, "", false},
    {"Industrial one digit", kZintIndustrial, "5", "", 0, 0, "5", true},
    {"Industrial digits", kZintIndustrial, "1234567890", "", 0, 0, "1234567890", true},
    {"Industrial check", kZintIndustrial, "12", "--vers=1", 1, 0, "12", true},
    {"Industrial check as mode 7", kZintIndustrial, "12", "--vers=1", 7, 0, "12", true},
    {"Industrial wrong mode", kZintIndustrial, "12", "--vers=1", 2, 2, "", false},
};

// Type 3 selects the interleaved cipher and any other type the industrial one. The check mode must
// be accepted, and the Decode status is returned as it comes.
int32_t DecodeWith(int type, int32_t option, const std::vector<int32_t>& widths,
                   std::string& text) {
    if (type == kZintInterleaved) {
        bcrCCipherInterleaved2of5 cipher;
        EXPECT_EQ(cipher.SetCheckMode(option), 0);
        return cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text);
    }
    bcrCCipher2of5 cipher;
    EXPECT_EQ(cipher.SetCheckMode(option), 0);
    return cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text);
}

TEST(Cipher2of5, DecodesAndEncodesLikeZint) {
    for (const Case& c : kCases) {
        const std::vector<int32_t> widths = Zint25(c.type, c.data, c.extra);
        ASSERT_FALSE(widths.empty()) << c.what;
        std::string text;
        EXPECT_EQ(DecodeWith(c.type, c.option, widths, text), c.status) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        // Skipped where Encode of data under the option would differ from zint's symbol, such as a
        // check digit zint added that option 0 would not.
        if (!c.encodeMatches) continue;
        std::vector<int32_t> encoded;
        if (c.type == kZintInterleaved) {
            bcrCCipherInterleaved2of5 cipher;
            cipher.SetCheckMode(c.option);
            ASSERT_EQ(cipher.Encode(c.data.data(), static_cast<int32_t>(c.data.size()), encoded),
                      0);
        } else {
            bcrCCipher2of5 cipher;
            cipher.SetCheckMode(c.option);
            ASSERT_EQ(cipher.Encode(c.data.data(), static_cast<int32_t>(c.data.size()), encoded),
                      0);
        }
        // Encode must pad and add check digits as zint does, so "123" alone must give the widths
        // of zint's padded "0123".
        EXPECT_EQ(encoded, widths) << c.what;
    }
}

TEST(Cipher2of5, CheckModesAndBadInput) {
    bcrCCipherInterleaved2of5 cipher;
    // Modes 10, 11 and -1 are rejected with -4. Mode 1 is stored as 7, which is why "Industrial
    // check as mode 7" reads the same as mode 1.
    for (int32_t bad : {10, 11, -1}) EXPECT_EQ(cipher.SetCheckMode(bad), -4);
    EXPECT_EQ(cipher.SetCheckMode(1), 0);
    EXPECT_EQ(cipher.checkMode, 7);
    std::vector<int32_t> widths;
    EXPECT_EQ(cipher.Encode("12a", 3, widths), -5);
    EXPECT_EQ(cipher.Encode("", 0, widths), -4);
    bcrCCipher2of5 industrial;
    EXPECT_EQ(industrial.Encode("1-2", 3, widths), -5);
    // A digit pattern with three wide bars is no digit.
    std::vector<int32_t> bad = Zint25(kZintIndustrial, "5");
    // Even indices are bars, so elements 6, 8 and 10 become three wide bars in one digit.
    bad[6] = bad[8] = bad[10] = 2;
    std::string text;
    EXPECT_EQ(industrial.Decode(bad.data(), static_cast<int32_t>(bad.size()), text), 2);
    std::vector<int32_t> wideSpace = Zint25(kZintIndustrial, "5");
    // An odd index is a space; widening it must also make Decode return 2.
    wideSpace[7] = -2;
    EXPECT_EQ(industrial.Decode(wideSpace.data(), static_cast<int32_t>(wideSpace.size()), text), 2);
}

template <class Decoder>
void ExpectReads(const Case& c, const lintest::Rendering& r, int32_t count) {
    // checkOption is set on the decoder directly, without SetCheckMode, and the symbol starts 12
    // pixels in.
    const std::vector<int32_t> widths = Zint25(c.type, c.data, c.extra);
    Decoder decoder;
    decoder.checkOption = c.option;
    lintest::ExpectReadsBothWays(decoder, widths, r.module, 12.0, r.spread, c.text, count,
                                 std::string(c.what) + " " + r.what);
}

TEST(Decoder2of5, ReadsZintSymbolsBothWays) {
    for (const lintest::Rendering& r : lintest::kTwoWidthRenderings) {
        // Counts are characters as Decode counts them. ITF counts one per digit pair: "0123" gives
        // 2, ten digits give 5, and "01234" plus check 8 gives 3. Industrial counts one per digit,
        // so "12" plus its check gives 3.
        ExpectReads<bcrCDecoderInterleaved2of5>(kCases[0], r, 2);
        ExpectReads<bcrCDecoderInterleaved2of5>(kCases[1], r, 5);
        ExpectReads<bcrCDecoderInterleaved2of5>(kCases[3], r, 3);
        ExpectReads<bcrCDecoder2of5>(kCases[6], r, 1);
        ExpectReads<bcrCDecoder2of5>(kCases[7], r, 10);
        ExpectReads<bcrCDecoder2of5>(kCases[8], r, 3);
    }
}

TEST(Decoder2of5, GuardsIdentityAndOptions) {
    bcrCDecoderInterleaved2of5 itf;
    bcrCDecoder2of5 industrial;
    EXPECT_EQ(itf.code, BCR_SYM_ITF);
    EXPECT_STREQ(itf.name, "Interleaved 2 of 5");
    EXPECT_EQ(industrial.code, BCR_SYM_IND2OF5);
    EXPECT_STREQ(industrial.name, "Industrial 2 of 5");

    // Both lists are drawn at 3 pixels a module from 20 pixels on. Cut to their first 17 and 21
    // edges, they no longer hold a whole symbol, and Orient returns 2.
    const std::vector<int32_t> itfEdges = lintest::EdgesOf(Zint25(kZintInterleaved, "1234"), 3.0);
    const std::vector<int32_t> indEdges = lintest::EdgesOf(Zint25(kZintIndustrial, "12"), 3.0);
    ASSERT_EQ(itf.Orient(itfEdges.data(), static_cast<int32_t>(itfEdges.size())), 0);
    EXPECT_EQ(itf.guardScore, 63);
    ASSERT_EQ(industrial.Orient(indEdges.data(), static_cast<int32_t>(indEdges.size())), 0);
    EXPECT_EQ(industrial.guardScore, 63);
    EXPECT_EQ(itf.Orient(itfEdges.data(), 17), 2);
    EXPECT_EQ(industrial.Orient(indEdges.data(), 21), 2);

    std::vector<int32_t> out;
    std::string text;
    // Out-of-range check options set directly on the decoders make Decode return -4, the same code
    // SetCheckMode gives them.
    itf.checkOption = 10;
    EXPECT_EQ(itf.Decode(itfEdges.data(), static_cast<int32_t>(itfEdges.size()), nullptr, nullptr,
                         out, text),
              -4);
    industrial.checkOption = -1;
    EXPECT_EQ(industrial.Decode(indEdges.data(), static_cast<int32_t>(indEdges.size()), nullptr,
                                nullptr, out, text),
              -4);
}

}  // namespace
