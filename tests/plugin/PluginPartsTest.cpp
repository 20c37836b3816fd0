// The plug-in's parts without a JVM: result strings, the error mapping, the
// path conversion, text conversion by encoding name, and iteration and
// corner matching over a state filled with records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bcr_types.h"
#include "plugin/Platform.h"
#include "plugin/PluginState.h"
#include "plugin/TextConversion.h"

namespace {

using bcr::plugin::Plugin;
using bcr::plugin::PluginState;
using bcr::plugin::ResultStrings;

// A record as a read leaves it in the state.
bcr::DecodedRecord Record(int32_t symbology, const int32_t (&corners)[8], const std::string& text) {
    bcr::DecodedRecord record;
    record.symbology = symbology;
    // Corners arrive as flat x,y pairs: corners[2i] and corners[2i+1] become corner i.
    for (int i = 0; i < 4; ++i) record.corner[i] = {corners[2 * i], corners[2 * i + 1]};
    record.text = text;
    return record;
}

TEST(ResultStrings, SymbologyCornersAndText) {
    // The text holds a NUL at byte 2.
    const bcr::DecodedRecord record =
        Record(BCR_SYM_QR, {12, 345, -5, 0, 7, 65535, -123, 1000}, std::string("AB\0CD", 5));
    const ResultStrings strings = bcr::plugin::MakeResultStrings(record);
    // The symbology prints as its number. Each corner coordinate gets at least three digits after
    // any sign (-5 gives -005, 0 gives 000), longer values such as 65535 stay whole, and the text
    // stops at the NUL, leaving "AB".
    const ResultStrings expected = {"10",  "012",   "345",  "-005", "000",
                                    "007", "65535", "-123", "1000", "AB"};
    EXPECT_EQ(expected, strings);
}

TEST(ConvertErrorCodeBarcode, Table) {
    const struct {
        int32_t status, mapped;
    } cases[] = {{1, -8},  {2, -9},  {-4, -4}, {-3, -3},  {-2, -2}, {0, -1},
                 {-1, -1}, {-5, -1}, {-6, -1}, {-14, -1}, {3, -1},  {-8, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.mapped, bcr::plugin::ConvertErrorCodeBarcode(c.status)) << c.status;
    }
}

TEST(PathConversion, ExactOrRefused) {
    const struct {
        std::u16string path;
        const char* charset;
        bool converted;
        std::string bytes;
    } cases[] = {
        {u"/tmp/page.png", "UTF-8", true, "/tmp/page.png"},
        {u"/tmp/p\u00e4ge-\u65e5.png", "UTF-8", true, "/tmp/p\xc3\xa4ge-\xe6\x97\xa5.png"},
        {u"/tmp/p\u00e4ge", "ISO-8859-1", true, "/tmp/p\xe4ge"},
        {u"/tmp/\u65e5\u672c", "Shift_JIS", true, "/tmp/\x93\xfa\x96\x7b"},
        {u"", "UTF-8", true, ""},
        // No form in the charset: refused, never approximated.
        {u"/tmp/\u65e5\u672c", "ISO-8859-1", false, ""},
        {u"/tmp/p\u00e4ge", "ANSI_X3.4-1968", false, ""},
        {u"/tmp/\uff21.png", "windows-1252", false, ""},  // fullwidth A, no best fit to 'A'
        {u"/tmp/\u00e9", "Shift_JIS", false, ""},
        // Ill-formed UTF-16, a NUL that would end the path early, no such charset.
        {std::u16string(u"/tmp/p") + char16_t(0xd800) + u"ge", "UTF-8", false, ""},
        {std::u16string(u"/tmp/a\0b", 8), "UTF-8", false, ""},
        {u"/tmp/page.png", "no-such-charset", false, ""},
    };
    // Each case starts with "untouched", so a refused conversion can be seen to empty the output.
    for (const auto& c : cases) {
        std::string bytes = "untouched";
        // The length is passed separately, so a NUL inside the UTF-16 data reaches the converter
        // and is refused rather than ending the path.
        EXPECT_EQ(c.converted, bcr::plugin::ConvertUtf16ToCharset(c.path.data(), c.path.size(),
                                                                  c.charset, &bytes))
            << c.charset << " " << c.bytes;
        EXPECT_EQ(c.bytes, bytes) << c.charset;
    }
}

TEST(TextConversion, ByEncodingName) {
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
    const std::string jis = "\x1b$BF|K\\8l\x1b(B";        // 日本語
    const std::string utf8Kanji = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
    const struct {
        std::string text;
        const char* encoding;
        std::string utf8;
    } cases[] = {
        {"plain", "utf-8", "plain"},
        {sjis, "utf-8", sjis},  // passed through as it is
        {sjis, "ascii", sjis},
        {"Gr\xfc\xdf"
         "e",
         "iso-8859-1",
         "Gr\xc3\xbc\xc3\x9f"
         "e"},
        {sjis, "shift_jis", utf8Kanji},
        {"ABC" + sjis, "shift_jis", "ABC" + utf8Kanji},
        {jis, "iso-2022-jp", utf8Kanji},
        {"", "utf-8", ""},
        {"", "ascii", ""},
        {"", "iso-8859-1", ""},
        {"", "shift_jis", ""},
        {"", "iso-2022-jp", ""},
    };
    // Only exact lower-case names are known. utf-8 and ascii return the bytes unchanged even when
    // they are not valid in that encoding, and empty input gives empty output for every name.
    for (const auto& c : cases) {
        std::string utf8 = "untouched";
        EXPECT_EQ(0, bcr::ConvertTextForEncoding(c.text, c.encoding, &utf8)) << c.encoding;
        EXPECT_EQ(c.utf8, utf8) << c.encoding;
    }
}

TEST(TextConversion, UnknownNamesPrintTheMessage) {
    // Case, spacing and aliases all matter, so "UTF-8", "utf8", "latin1" and "utf-8 " with a
    // trailing blank are all unknown.
    for (const char* name : {"UTF-8", "Shift_JIS", "utf8", "latin1", "", "utf-8 "}) {
        std::string utf8 = "untouched";
        testing::internal::CaptureStdout();
        const int32_t status = bcr::ConvertTextForEncoding("abc", name, &utf8);
        // The message goes to stdout, which is why stdout is captured around the call.
        EXPECT_EQ("encoding change - error end!\n", testing::internal::GetCapturedStdout()) << name;
        EXPECT_EQ(bcr::kUnknownEncoding, status) << name;
        // An unknown name empties the output rather than leaving it as it was.
        EXPECT_EQ("", utf8) << name;
        EXPECT_FALSE(bcr::IsKnownEncoding(name)) << name;
    }
}

class PluginResults : public testing::Test {
protected:
    // Three records as a read would leave them: the first two with the same
    // corners, the third with small and negative corners.
    void SetUp() override {
        // The state is built by hand and handed over with AdoptState. SetDecodedResult then turns
        // its records into result strings.
        auto state = std::make_unique<PluginState>();
        state->results.push_back(
            Record(BCR_SYM_QR, {100, 200, 300, 200, 300, 400, 100, 400}, "first"));
        state->results.push_back(
            Record(BCR_SYM_DATAMATRIX, {100, 200, 300, 200, 300, 400, 100, 400}, "second"));
        state->results.push_back(Record(BCR_SYM_CODE128, {12, 345, -5, 0, 7, 8, 9, 10}, "third"));
        plugin.AdoptState(std::move(state));
        ASSERT_EQ(0, plugin.SetDecodedResult());
    }

    std::string Contents(const char* encoding, const char* const (&corners)[8], int32_t* status) {
        std::string text;
        *status = plugin.GetContents(encoding, corners, &text);
        return text;
    }

    Plugin plugin;
};

TEST_F(PluginResults, IterationInOrder) {
    // Entry [0] is the symbology number and [1] the first corner x, padded: 12 becomes 012.
    const char* expected[][2] = {{"10", "100"}, {"2", "100"}, {"4", "012"}};
    for (const auto& e : expected) {
        ASSERT_TRUE(plugin.HasNext());
        const ResultStrings* entry = plugin.Next();
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(e[0], (*entry)[0]);
        EXPECT_EQ(e[1], (*entry)[1]);
    }
    EXPECT_FALSE(plugin.HasNext());
    // Past the last entry, Next returns null.
    EXPECT_EQ(nullptr, plugin.Next());
    // The records' texts have gone into the strings.
    EXPECT_TRUE(plugin.State()->results.empty());
}

TEST_F(PluginResults, ContentsByExactCornerStrings) {
    const struct {
        const char* name;
        const char* corners[8];
        int32_t status;
        const char* text;
    } cases[] = {
        {"identical corners: the first",
         {"100", "200", "300", "200", "300", "400", "100", "400"},
         0,
         "first"},
        {"padded", {"012", "345", "-005", "000", "007", "008", "009", "010"}, 0, "third"},
        {"12 for 012", {"12", "345", "-005", "000", "007", "008", "009", "010"}, -7, ""},
        {"-5 for -005", {"012", "345", "-5", "000", "007", "008", "009", "010"}, -7, ""},
        {"a prefix", {"01", "345", "-005", "000", "007", "008", "009", "010"}, -7, ""},
        {"corners in another order",
         {"300", "200", "100", "200", "300", "400", "100", "400"},
         -7,
         ""},
        {"a null corner", {"100", "200", "300", "200", "300", "400", "100", nullptr}, -7, ""},
    };
    // Each lookup compares the eight strings exactly with the padded forms built by
    // SetDecodedResult. Where two records share their corners, the earlier one is returned.
    for (const auto& c : cases) {
        int32_t status = 99;
        EXPECT_EQ(c.text, Contents("utf-8", c.corners, &status)) << c.name;
        EXPECT_EQ(c.status, status) << c.name;
    }
    // Searching does not move the cursor.
    EXPECT_EQ("10", (*plugin.Next())[0]);
}

TEST_F(PluginResults, UnknownEncodingAndRelease) {
    const char* const corners[8] = {"100", "200", "300", "200", "300", "400", "100", "400"};
    int32_t status = 99;
    testing::internal::CaptureStdout();
    // An unknown name fails with -4 and gives empty text, even though the corners match.
    EXPECT_EQ("", Contents("UTF-8", corners, &status));
    EXPECT_EQ("encoding change - error end!\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(-4, status);

    // Release drops the state; afterwards lookups give -7 and SetDecodedResult returns 1.
    plugin.Release();
    EXPECT_FALSE(plugin.HasNext());
    EXPECT_EQ(nullptr, plugin.State());
    EXPECT_EQ("", Contents("utf-8", corners, &status));
    EXPECT_EQ(-7, status);
    EXPECT_EQ(1, plugin.SetDecodedResult());  // no read to convert
}

TEST(PluginTexts, LongTextsAreWhole) {
    // Longer than the native 7168-byte buffer: the plug-in keeps every byte.
    std::string text(10000, 'x');
    // Every 100th byte is a digit cycling with the position; for example, position 1300 holds '3',
    // so a shifted or cut text would not match.
    for (size_t i = 0; i < text.size(); i += 100) text[i] = static_cast<char>('0' + i / 100 % 10);
    auto state = std::make_unique<PluginState>();
    state->results.push_back(Record(BCR_SYM_PDF417, {1, 2, 3, 4, 5, 6, 7, 8}, text));
    Plugin plugin;
    plugin.AdoptState(std::move(state));
    ASSERT_EQ(0, plugin.SetDecodedResult());
    const char* const corners[8] = {"001", "002", "003", "004", "005", "006", "007", "008"};
    std::string utf8;
    // The padded corners "001" to "008" match the record's corners 1 to 8. iso-8859-1 keeps 'x'
    // and the digits as the same single bytes, so the converted text equals the input.
    EXPECT_EQ(0, plugin.GetContents("iso-8859-1", corners, &utf8));
    EXPECT_EQ(text, utf8);
}

}  // namespace
