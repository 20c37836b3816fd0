// Choosing the menu language at start.
#include <gtest/gtest.h>

#include "FakeSystem.h"
#include "core/Languages.h"

namespace tessaro {
namespace {

using testing::FakePlatform;

// Builds an index the way a medium lists languages: [Languages] with count and one keyN=Lxxxx per
// id, then `extra`, then one [Lxxxx] section per id. For ids {0x0409} this gives key0=L0409 and a
// section [L0409] with LCID=0409 and FILE=menu\0409.ini. Keys in `extra` land in [Languages]
// unless `extra` opens its own section, as "[Hide_LngSel]" does.
LanguageIndex Index(const std::vector<uint16_t>& ids, const std::string& extra = "") {
    std::string text = "[Languages]\ncount=" + std::to_string(ids.size()) + "\n";
    std::string sections;
    for (size_t i = 0; i < ids.size(); ++i) {
        char id[8];
        // "%04x" writes at most four lowercase hex digits for a 16-bit id, so the eight-byte
        // buffer always holds them with the terminator.
        std::snprintf(id, sizeof id, "%04x", ids[i]);
        text += "key" + std::to_string(i) + "=L" + id + "\n";
        sections += std::string("[L") + id + "]\nLCID=" + id + "\nFILE=menu\\" + id + ".ini\n";
    }
    return ReadLanguageIndex(Profile(text + extra + sections));
}

TEST(Languages, ReadsTheIndex) {
    // ForceLangDlg and Default are keys of [Languages], while Hide_LngSel is a section of its own
    // with flag=1.
    const LanguageIndex index =
        Index({0x0409, 0x0411}, "ForceLangDlg=1\nDefault=L0411\n[Hide_LngSel]\nflag=1\n");
    ASSERT_EQ(index.languages.size(), 2u);
    EXPECT_EQ(index.languages[1].id, 0x0411);
    // The backslash written in FILE comes back as a slash.
    EXPECT_EQ(index.languages[1].menuFile, "menu/0411.ini");
    EXPECT_TRUE(index.forceDialog);
    EXPECT_TRUE(index.hideSelection);
    EXPECT_EQ(index.defaultSection, "L0411");
    // An empty id list gives count=0 and no languages.
    EXPECT_TRUE(Index({}).languages.empty());
}

TEST(Languages, CommandLineOption) {
    // Only "+L:" followed by four hex digits counts; other arguments such as "-x" are skipped
    // wherever they stand.
    EXPECT_EQ(LanguageOption({"-x", "+L:0411"}), 0x0411);
    EXPECT_EQ(LanguageOption({"+L:04"}), kNoLanguageOption);
    EXPECT_EQ(LanguageOption({"+L:zz11"}), kNoLanguageOption);
    EXPECT_EQ(LanguageOption({}), kNoLanguageOption);
}

// An option of -1 stands for no "+L:" argument, and `index` is the chosen language, or the
// preselected one when `ask` is true. Hide_LngSel matches system 0x0811 to 0x0411 by the low byte
// 0x11, but for the ids the rows name French only an exact id counts. "Default=l0407" finds
// section L0407, so that name is matched without regard to case.
TEST(Languages, DecisionRules) {
    const std::string hide = "[Hide_LngSel]\nflag=1\n";
    const struct {
        const char* name;
        std::vector<uint16_t> ids;
        std::string extra;
        int option;
        uint16_t system;
        bool ask;
        size_t index;
    } kCases[] = {
        {"+L:0409 chooses without a dialog", {0x0411, 0x0409}, "", 0x0409, 0x0411, false, 1},
        {"+L: of no listed language: the first", {0x0411, 0x0409}, "", 0x0407, 0x0409, false, 0},
        {"+L: wins over Hide_LngSel", {0x0411, 0x0409}, hide, 0x0409, 0x0411, false, 1},
        {"Hide_LngSel: by the low byte", {0x0409, 0x0411}, hide, -1, 0x0811, false, 1},
        {"Hide_LngSel: French needs the exact id", {0x040c, 0x080c}, hide, -1, 0x080c, false, 1},
        {"Hide_LngSel: French without it: first", {0x0409, 0x040c}, hide, -1, 0x080c, false, 0},
        {"Hide_LngSel: nothing matches: first", {0x0409, 0x0411}, hide, -1, 0x0407, false, 0},
        {"two languages ask, system preselected", {0x0409, 0x0411}, "", -1, 0x0411, true, 1},
        {"Default preselected", {0x0409, 0x0411, 0x0407}, "Default=l0407\n", -1, 0x0411, true, 2},
        {"one language: no dialog", {0x0411}, "", -1, 0x0409, false, 0},
        {"one language with ForceLangDlg", {0x0411}, "ForceLangDlg=1\n", -1, 0x0409, true, 0},
    };
    for (const auto& entry : kCases) {
        const LanguageDecision decision =
            DecideLanguage(Index(entry.ids, entry.extra), entry.option, entry.system);
        EXPECT_EQ(decision.askDialog, entry.ask) << entry.name;
        EXPECT_EQ(decision.index, entry.index) << entry.name;
    }
}

TEST(Languages, ListNamesAndDialogTexts) {
    FakePlatform platform;
    // Names outside the launcher's own list come from the platform; the fake answers
    // "system-name-" and the id in decimal, 0x0411 being 1041.
    EXPECT_EQ(LanguageListName(0x0409, platform), "ENGLISH");
    EXPECT_EQ(LanguageListName(0x0c0a, platform), "ESPANOL");
    EXPECT_EQ(LanguageListName(1028, platform), "Chinese Traditional");
    EXPECT_EQ(LanguageListName(2052, platform), "Chinese Simplified");
    EXPECT_EQ(LanguageListName(0x0411, platform), "system-name-1041");

    // lang.dat names its sections by the id written as "0x" and four hex digits.
    const Profile langDat(
        "[0x0411]\nTITLE=JA\nDESCRIPTION=ja text\nOK=Hai\nCancel=Iie\n"
        "[0x0407]\nTITLE=DE\n[0x0804]\nDESCRIPTION=no title\n[0x0409]\nTITLE=EN\n");
    // An exact section is used first.
    EXPECT_EQ(ReadDialogTexts(langDat, 0x0411, 0x0409, platform).ok, "Hai");
    EXPECT_EQ(ReadDialogTexts(langDat, 0x0807, 0x0409, platform).title, "DE");  // sublanguage 1
    EXPECT_EQ(ReadDialogTexts(langDat, 0x0804, 0x0409, platform).title,
              "EN");  // Chinese: default language
    // With no usable section every text keeps its default.
    const LanguageDialogTexts none = ReadDialogTexts(Profile(""), 0x0411, 0x0409, platform);
    EXPECT_EQ(none.title, LanguageDialogTexts().title);
    EXPECT_EQ(none.cancel, "Cancel");
}

}  // namespace
}  // namespace tessaro
