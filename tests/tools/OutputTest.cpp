// What bcrread prints for a record: names, text forms, JSON fields.
#include <gtest/gtest.h>

#include "tools/Report.h"
#include "tools/SymbolReader.h"

namespace {

// Builds a symbol whose record fields hold distinct values other than the defaults, so the JSON
// test can see each one; textLength follows text's size, and the corners include y = -5 to check
// signed printing.
bcrread::Symbol MakeSymbol(int32_t symbology, int32_t variant, const std::string& text) {
    bcrread::Symbol s;
    s.record.symbology = symbology;
    s.record.variant = variant;
    s.record.textLength = static_cast<int32_t>(text.size());
    const bcrPoint corners[4] = {{10, 20}, {110, 20}, {110, -5}, {10, -5}};
    for (int i = 0; i < 4; ++i) s.record.corner[i] = corners[i];
    // 90.5 prints as "90.50", with two decimals.
    s.record.angle = 90.5f;
    s.record.symbolInfo[3] = 7;
    s.record.appendFlag = 1;
    s.record.appendIndex = 2;
    s.record.appendCount = 3;
    s.record.appendFileId = 44;
    s.record.fnc1Mode = 1;
    s.text = text;
    return s;
}

TEST(BcrreadOutput, Utf8Validity) {
    // Each case pairs bytes with whether IsValidUtf8 must accept them; the string built with
    // length 3 keeps its NUL, which a plain literal would cut off, and the NUL counts as valid.
    const std::pair<std::string, bool> cases[] = {
        {"plain ASCII", true},
        {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", true},
        {"\xe9t\xe9", false},         // ISO-8859-1 bytes
        {"\xc0\xaf", false},          // overlong '/'
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xe6\x97", false},          // cut short
        {std::string("a\0b", 3), true},
    };
    // On failure the bytes are shown in hex, since they may not print as text.
    for (const auto& c : cases)
        EXPECT_EQ(bcrread::IsValidUtf8(c.first), c.second) << bcrread::Hex(c.first);
}

TEST(BcrreadOutput, TextLineEscapesWhatIsNotPrintable) {
    // With true the page number is printed as file:N; text that is valid UTF-8 is printed
    // unchanged.
    EXPECT_EQ(bcrread::TextLine("a.png", 2, true,
                                MakeSymbol(BCR_SYM_QR, 2,
                                           "Gr\xc3\xbc\xc3\x9f"
                                           "e")),
              "a.png:2: QR Gr\xc3\xbc\xc3\x9f"
              "e at (10,20) (110,20) (110,-5) (10,-5) angle 90.50");
    // With false the page number is left out, and variant 3 of QR is named MicroQR; a byte that is
    // not valid UTF-8, a backslash and a newline each become \xNN, which keeps each symbol on one
    // line.
    EXPECT_EQ(bcrread::TextLine("a.png", 1, false, MakeSymbol(BCR_SYM_QR, 3, "\xe9\\\n")),
              "a.png: MicroQR \\xe9\\x5c\\x0a at (10,20) (110,20) (110,-5) (10,-5) angle 90.50");
}

TEST(BcrreadOutput, JsonCarriesEveryField) {
    const std::string utf8 = bcrread::JsonLine("dir/\"q\".png", 3,
                                               MakeSymbol(BCR_SYM_CODE128, 0,
                                                          "A\x1d"
                                                          "B"));
    EXPECT_EQ(
        utf8,
        "{\"file\": \"dir/\\\"q\\\".png\", \"page\": 3, \"symbology\": \"Code 128\", \"code\": 4, "
        "\"variant\": 0, \"text\": \"A\\u001dB\", \"text_hex\": \"411d42\", \"length\": 3, "
        "\"corners\": [[10, 20], [110, 20], [110, -5], [10, -5]], \"angle\": 90.50, "
        "\"symbolInfo\": [0, 0, 0, 7], \"append\": {\"flag\": 1, \"index\": 2, \"count\": 3, "
        "\"fileId\": 44, \"parity\": 0}, \"fnc1\": 1, \"eci\": []}");
    // Bytes that are not UTF-8: no "text", the hex only.
    const std::string latin1 =
        bcrread::JsonLine("p.png", 1, MakeSymbol(BCR_SYM_DATAMATRIX, 200, "\xe9"));
    // With no "text" field, a reader of the JSON sees only the exact bytes in text_hex.
    EXPECT_EQ(latin1.find("\"text\""), std::string::npos);
    EXPECT_NE(latin1.find("\"text_hex\": \"e9\""), std::string::npos);
}

// ECI designators: listed in the JSON line, and with --encoding auto each
// span converted by its own character set (what precedes the first
// designator, and the span of a number without a character set, as read).
TEST(BcrreadOutput, EciDesignatorsListedAndConverted) {
    bcrread::Symbol s = MakeSymbol(BCR_SYM_PDF417, 0,
                                   "ab\xfc"
                                   "\xe2\x82\xac"
                                   "\xff\xfe"
                                   "\x82\xa0");
    // Each pair is an ECI number and the byte offset in the text where its span starts; the
    // offsets rise, so the spans follow one another.
    s.eci = {{3, 2}, {26, 3}, {899, 6}, {20, 8}};
    const std::string json = bcrread::JsonLine("p.png", 1, s);
    EXPECT_NE(json.find(", \"fnc1\": 1, \"eci\": [{\"eci\": 3, \"offset\": 2}, {\"eci\": 26, "
                        "\"offset\": 3}, {\"eci\": 899, \"offset\": 6}, {\"eci\": 20, \"offset\": "
                        "8}]}"),
              std::string::npos)
        << json;

    bcrread::Symbol kanji = MakeSymbol(BCR_SYM_QR, 2, "\x8a\xbf");
    kanji.textFlags = BCR_TEXT_QR_KANJI;
    bcrread::Symbol plain = MakeSymbol(BCR_SYM_QR, 2, "\xe9t\xe9");
    std::vector<bcrread::Symbol> symbols = {s, kanji, plain};
    // kAutoEncoding converts only symbols that name a character set: s by its ECIs and kanji by
    // its flag; plain has neither, so its converted stays empty.
    bcrread::ConvertTexts(symbols, bcrread::kAutoEncoding);
    ASSERT_TRUE(symbols[0].converted.has_value());
    EXPECT_EQ(bcrread::Hex(*symbols[0].converted), bcrread::Hex("ab\xc3\xbc"
                                                                "\xe2\x82\xac"
                                                                "\xff\xfe"
                                                                "\xe3\x81\x82"));
    ASSERT_TRUE(symbols[1].converted.has_value());
    EXPECT_EQ(*symbols[1].converted, "\xe6\xbc\xa2");
    EXPECT_FALSE(symbols[2].converted.has_value());
    // JSON "text" shows the converted text, "text_hex" the bytes as read.
    const std::string converted = bcrread::JsonLine("p.png", 1, symbols[1]);
    // The converted text appears as is, while text_hex keeps the bytes as read, so the original
    // stays recoverable.
    EXPECT_NE(converted.find("\"text\": \"\xe6\xbc\xa2\", \"text_hex\": \"8abf\""),
              std::string::npos)
        << converted;
}

TEST(BcrreadOutput, SymbologyNamesBothWays) {
    // Names match in lower case or as displayed, with or without separators, and as decimal
    // numbers; an unknown name, an empty one, or a number outside 1 to 10 gives 0.
    const std::pair<const char*, int32_t> names[] = {
        {"ean13", 5},   {"EAN-13", 5},     {"ean_8", 6},
        {"Code 39", 3}, {"code128", 4},    {"codabar", 7},
        {"itf", 8},     {"ind2of5", 9},    {"industrial2of5", 9},
        {"pdf417", 1},  {"DataMatrix", 2}, {"qr", 10},
        {"7", 7},       {"10", 10},        {"11", 0},
        {"0", 0},       {"morse", 0},      {"", 0}};
    for (const auto& n : names) EXPECT_EQ(bcrread::SymbologyCode(n.first), n.second) << n.first;
    // Every code from 1 to 10 survives a round trip from name back to code.
    for (int32_t code = 1; code <= 10; ++code) {
        EXPECT_EQ(bcrread::SymbologyCode(bcrread::SymbologyName(code, 0)), code) << code;
    }
    EXPECT_STREQ(bcrread::SymbologyName(BCR_SYM_QR, 3), "MicroQR");
    // A code with no name gives "?".
    EXPECT_STREQ(bcrread::SymbologyName(11, 0), "?");
}

}  // namespace
