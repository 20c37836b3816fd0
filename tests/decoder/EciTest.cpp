// ECI designators end to end: zint symbols (QR, Data Matrix, PDF417) read
// through the detector library, their bytes as the symbol holds them, the
// designators from the record's text marks, and the text bcrread converts
// with --encoding auto. Every case at every quarter turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fennick.h"
#include "parvel.h"
#include "tests/support/TestPages.h"
#include "tools/Report.h"
#include "tools/SymbolReader.h"

namespace {

// One symbol to generate, together with everything the read is expected to report about it.
struct EciCase {
    int zintType;                   // 58 QR, 71 Data Matrix, 55 PDF417
    std::vector<std::string> args;  // with the segments after the first
    std::string input;              // what zint is given (UTF-8)
    std::string converted;          // the text --encoding auto gives
    std::string bytes;              // what the symbol holds
    std::vector<bcrEciMark> marks;  // designators and their text offsets
    uint32_t flags;                 // BCR_TEXT_*
};

const char kGruesse[] =
    "Gr\xc3\xbc\xc3\x9f"
    "e \xe2\x82\xac 5";  // "Grüße € 5"
const char kLatin[] =
    "Gr\xc3\xbc\xc3\x9f"
    "e";  // "Grüße"
// What the symbol holds for kLatin under --eci=3, as the case below expects.
const char kLatinBytes[] =
    "Gr\xfc\xdf"
    "e";
const char kKanji[] = "\xe6\xbc\xa2\xe5\xad\x97";  // two Kanji
// What a QR Kanji segment holds for kKanji, per the last case.
const char kKanjiSjis[] = "\x8a\xbf\x8e\x9a";

// Three cases for each of the three symbol types, plus one QR-only case: ten in all.
std::vector<EciCase> Cases() {
    std::vector<EciCase> cases;
    for (int type : {58, 71, 55}) {
        // Under --eci=26 the held bytes equal the input, with one mark at offset 0.
        cases.push_back({type, {"--eci=26"}, kGruesse, kGruesse, kGruesse, {{26, 0}}, 0});
        cases.push_back({type, {"--eci=3"}, kLatin, kLatin, kLatinBytes, {{3, 0}}, 0});
        // Two segments: Latin-1 then UTF-8 from byte 5 on.
        cases.push_back({type,
                         {"--eci=3", "--seg1=26,\xe2\x82\xac 5"},
                         kLatin,
                         std::string(kLatin) + "\xe2\x82\xac 5",
                         std::string(kLatinBytes) + "\xe2\x82\xac 5",
                         {{3, 0}, {26, 5}},
                         0});
    }
    // No designator: a QR Kanji segment is Shift_JIS.
    cases.push_back({58, {}, kKanji, kKanji, kKanjiSjis, {}, BCR_TEXT_QR_KANJI});
    return cases;
}

struct Read {
    int32_t status = 0;
    std::vector<bcrread::Symbol> symbols;
};

// Reads the whole page, with the stride equal to the width, for one symbology code. It copies each
// record's text out before the library list is freed.
Read ReadPage(const bcrtest::Page& page, int32_t code) {
    Read r;
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    r.status = bcrReadSymbols(page.pixels.data(), page.width, page.height, page.width, &code, 1,
                              BCR_OPT_READ_ALL, 0, 0, 0, 0, &list, &count);
    for (int32_t i = 0; i < count; ++i) {
        bcrread::Symbol s;
        s.record = list[i];
        // The library's pointer would dangle once the list is deleted. The text is kept in s.text
        // instead.
        s.record.text = nullptr;
        s.text.assign(list[i].text, static_cast<size_t>(list[i].textLength));
        // The first call, with no buffer, returns the mark count and the flags. The second call
        // fills exactly that many marks.
        const int32_t marks = bcrGetSymbolTextMarks(&list[i], nullptr, 0, &s.textFlags);
        EXPECT_GE(marks, 0);
        // A negative count has already failed the EXPECT. It is treated as zero so the resize
        // stays valid.
        s.eci.resize(static_cast<size_t>(marks > 0 ? marks : 0));
        if (marks > 0) {
            EXPECT_EQ(bcrGetSymbolTextMarks(&list[i], s.eci.data(), marks, nullptr), marks);
        }
        r.symbols.push_back(s);
    }
    if (list != nullptr) bcrDeleteSymbolList(list, count);
    return r;
}

TEST(Eci, DesignatorsAreReportedAndTheBytesKept) {
    for (const EciCase& k : Cases()) {
        const bcrtest::ModuleMatrix modules = bcrtest::ZintModules(k.zintType, k.input, k.args);
        ASSERT_FALSE(modules.empty()) << k.zintType << " " << k.input;
        // PDF417 rows are drawn three modules tall. The matrix symbols use square modules.
        const bool stacked = k.zintType == 55;
        const int32_t code =
            stacked ? BCR_SYM_PDF417 : (k.zintType == 58 ? BCR_SYM_QR : BCR_SYM_DATAMATRIX);
        for (int angle : {0, 90, 180, 270}) {
            SCOPED_TRACE(::testing::Message()
                         << "zint " << k.zintType << " " << (k.args.empty() ? "" : k.args[0]) << " "
                         << bcrread::Hex(k.bytes) << " at " << angle);
            const double module = 4;
            // For example, a 21-module QR at 4 pixels per module gives 84 + 160 = 244 pixels per
            // side.
            const int side = static_cast<int>(modules[0].size() * module) + 160;
            bcrtest::Page page = bcrtest::BlankPage(side, side, 230);
            bcrtest::Placement where;
            where.cx = side / 2.0 + 0.6;
            where.cy = side / 2.0 - 1.2;
            where.moduleSize = module;
            where.moduleHeight = stacked ? 3 * module : 0;
            where.angleDeg = angle;
            where.quietZone = 2;
            bcrtest::DrawModules(page, modules, where);

            Read r = ReadPage(page, code);
            ASSERT_EQ(r.status, BCR_OK);
            ASSERT_EQ(r.symbols.size(), 1u);
            const bcrread::Symbol& s = r.symbols[0];
            // Comparing as hex shows the differing bytes when the test fails.
            EXPECT_EQ(bcrread::Hex(s.text), bcrread::Hex(k.bytes));
            ASSERT_EQ(s.eci.size(), k.marks.size());
            for (size_t i = 0; i < k.marks.size(); ++i) {
                EXPECT_EQ(s.eci[i].eci, k.marks[i].eci);
                EXPECT_EQ(s.eci[i].offset, k.marks[i].offset);
            }
            EXPECT_EQ(s.textFlags, k.flags);
            // Auto conversion must turn the held bytes back into the expected UTF-8, marks
            // included.
            bcrread::ConvertTexts(r.symbols, bcrread::kAutoEncoding);
            ASSERT_TRUE(r.symbols[0].converted.has_value());
            EXPECT_EQ(*r.symbols[0].converted, k.converted);
        }
    }
}

// The decoder library's own lists carry the marks as well; the accessors
// refuse what they cannot read.
TEST(Eci, DecoderListsAndAccessorArguments) {
    const bcrtest::ModuleMatrix modules = bcrtest::ZintModules(71, kLatin, {"--eci=3"});
    ASSERT_FALSE(modules.empty());
    bcrtest::Page page = bcrtest::BlankPage(200, 200, 230);
    bcrtest::Placement where;
    where.cx = where.cy = 100;
    where.moduleSize = 5;
    bcrtest::DrawModules(page, modules, where);
    const int32_t code = BCR_SYM_DATAMATRIX;
    const bcrDetectedInfo whole{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'M', 0};
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, &code, 1,
                               whole, 0, &list, &count, nullptr),
              BCR_OK);
    ASSERT_EQ(count, 1);
    // The -1 values show whether anything is written beyond the count returned.
    bcrEciMark marks[2] = {{-1, -1}, {-1, -1}};
    uint32_t flags = 99;
    EXPECT_EQ(bcrGetDecodedTextMarks(&list[0], marks, 2, &flags), 1);
    EXPECT_EQ(marks[0].eci, 3);
    EXPECT_EQ(marks[0].offset, 0);
    EXPECT_EQ(marks[1].eci, -1);  // nothing written past the count
    EXPECT_EQ(flags, 0u);
    // A null buffer with zero capacity only counts. A null buffer with capacity 1, or a negative
    // capacity, is refused.
    EXPECT_EQ(bcrGetDecodedTextMarks(&list[0], nullptr, 0, nullptr), 1);
    EXPECT_EQ(bcrGetDecodedTextMarks(&list[0], nullptr, 1, nullptr), BCR_ERR_INVALID_ARG);
    EXPECT_EQ(bcrGetDecodedTextMarks(&list[0], marks, -1, nullptr), BCR_ERR_INVALID_ARG);
    EXPECT_EQ(bcrGetDecodedTextMarks(nullptr, marks, 2, nullptr), BCR_ERR_INVALID_ARG);
    EXPECT_EQ(bcrGetSymbolTextMarks(nullptr, marks, 2, nullptr), BCR_ERR_INVALID_ARG);
    // A record without text is refused, even though its other fields are intact.
    bcrDecodedInfo textless = list[0];
    textless.text = nullptr;
    EXPECT_EQ(bcrGetDecodedTextMarks(&textless, marks, 2, nullptr), BCR_ERR_INVALID_ARG);
    // Lists from bcrDecodeSymbols are freed with their own delete function.
    bcrDeleteDecodedInfoList(list, count);
}

}  // namespace
