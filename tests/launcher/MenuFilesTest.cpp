// Reading the launcher's files: profile semantics, fields, whole pages.
#include <gtest/gtest.h>

#include <climits>

#include "FakeSystem.h"
#include "core/Commands.h"
#include "core/Fields.h"
#include "core/MenuPage.h"
#include "core/Profile.h"

namespace tessaro {
namespace {

using testing::FakePlatform;

TEST(Profile, FollowsTheProfileFunctionRules) {
    // The text starts with a UTF-8 byte order mark and ends lines with CR LF; both must be
    // accepted for [Languages] to be found at all.
    const Profile file(
        "\xEF\xBB\xBF; comment\r\n"
        "[Languages]\r\n"
        "  Count = 3 \r\n"
        "count=9\r\n"
        "Name = \"  quoted  \"\r\n"
        "Long=abcdefghij\r\n"
        "Digits=12abc\r\n"
        "Letters=abc\r\n"
        "Negative=-5\r\n"
        "Huge=99999999999999\r\n"
        "BtnCfmExec3=kept\r\n"
        "[ languages ]\r\n"
        "Extra=second section is never read\r\n");
    EXPECT_EQ(file.GetInt("LANGUAGES", "count", -1), 3);  // names ignore case, first key wins
    // The surrounding quotes are removed while the blanks inside them stay.
    EXPECT_EQ(file.GetString("Languages", "Name", "", 64), "  quoted  ");
    EXPECT_EQ(file.GetString("Languages", "Long", "", 5), "abcd");  // buffer of 5: 4 bytes
    EXPECT_EQ(file.GetString("Languages", "Missing", "fallback", 64), "fallback");
    // The later header names the same section once blanks and case are ignored; only the first
    // such section is searched, so its keys fall back to the default.
    EXPECT_EQ(file.GetString("Languages", "Extra", "none", 64), "none");
    // Numbers come from the leading digits: "12abc" gives 12, "abc" gives 0 rather than the
    // default, "-5" keeps its sign and a value past the int range is clamped to INT_MAX.
    EXPECT_EQ(file.GetInt("Languages", "Digits", -1), 12);
    EXPECT_EQ(file.GetInt("Languages", "Letters", -1), 0);
    EXPECT_EQ(file.GetInt("Languages", "Negative", -1), -5);
    EXPECT_EQ(file.GetInt("Languages", "Huge", -1), INT_MAX);
    // A missing section gives the default as well.
    EXPECT_EQ(file.GetInt("Nowhere", "count", 7), 7);
    // The requested name is trimmed like the file's keys, so the leading blank still finds
    // BtnCfmExec3.
    EXPECT_TRUE(
        file.HasKey("Languages", " BtnCfmExec3"));  // a requested name starting with a blank
    EXPECT_TRUE(Profile("").Empty());
}

TEST(Fields, SplitsAtCommasWithTheLastFieldTakingTheRest) {
    // Leading blanks and tabs of each field are dropped but trailing ones kept ("\t2 " gives "2
    // "); the last allowed field keeps the rest of the line, commas included. Fewer fields than
    // allowed give just those, and an empty line gives one empty field.
    EXPECT_EQ(SplitFields(" 1,\t2 , three, four, five", 3),
              (std::vector<std::string>{"1", "2 ", "three, four, five"}));
    EXPECT_EQ(SplitFields("a,b", 5), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitFields("", 2), (std::vector<std::string>{""}));
}

TEST(Fields, ColoursEscapesTypesAndSystemLists) {
    // Colour values hold blue in the high byte and red in the low one, so "blue" is 0xFF0000 and
    // "Yellow", red plus green, is 0x00FFFF; a leading blank and the case of the name do not
    // matter.
    EXPECT_EQ(ParseColour("blue"), 0xFF0000u);
    EXPECT_EQ(ParseColour(" Yellow"), 0x00FFFFu);
    EXPECT_EQ(ParseColour("255"), 255u);
    EXPECT_EQ(ParseColour("red"), 0u);  // not a name: read as a number
    // "\n" becomes a newline, "\t" a blank followed by a tab, and an unknown escape such as "\x"
    // stays as written.
    EXPECT_EQ(ExpandEscapes("a\\nb\\tc\\x"), "a\nb \tc\\x");

    // Keywords are matched in upper case only: "ins", like the empty keyword, falls back to
    // kClose, and UNENABLEINS still maps to an install.
    const struct {
        const char* keyword;
        ActionType type;
    } kTypes[] = {
        {"DLG", ActionType::kDialog},
        {"APL", ActionType::kOpen},
        {"INS", ActionType::kInstall},
        {"UNENABLEINS", ActionType::kInstall},
        {"MSG", ActionType::kMessage},
        {"APLINS", ActionType::kOpenUnlessBusy},
        {"TESTREBOOT", ActionType::kWantRestart},
        {"UNENABLE", ActionType::kUnenable},
        {"FORCEREBOOTINS", ActionType::kInstallRestart},
        {"END", ActionType::kClose},
        {"", ActionType::kClose},
        {"ins", ActionType::kClose},
    };
    for (const auto& entry : kTypes) {
        EXPECT_EQ(ParseType(entry.keyword).type, entry.type) << entry.keyword;
    }
    // "APLX:" opens the target like APL and keeps the key after the colon, under which the failure
    // text is looked up.
    const ParsedType failing = ParseType("APLX:NoReader");
    EXPECT_EQ(failing.type, ActionType::kOpen);
    EXPECT_EQ(failing.failureKey, "NoReader");

    // The masks of a "|" list are ORed, blanks around "|" allowed: "9X | 2000" gives 7 | 96 = 103.
    // "*" stands for every system, while an unknown name such as "Vista", like the empty list,
    // adds nothing.
    const struct {
        const char* list;
        uint32_t mask;
    } kLists[] = {
        {"NT|95", 505},     {"XP", 128}, {"9X | 2000", 7 | 96},
        {"*", kAllSystems}, {"NT4", 24}, {"2003SV|ME", 256 | 4},
        {"Vista", 0},       {"", 0},
    };
    for (const auto& entry : kLists)
        EXPECT_EQ(ParseSystemMask(entry.list), entry.mask) << entry.list;
}

TEST(Commands, CommandLinesFromMenuFiles) {
    // Arguments split at blanks and tabs; quotes group words and are removed, "" yields an empty
    // argument, and backslashes stay as written.
    EXPECT_EQ(SplitCommandLine(" tools\\check.sh  \"two words\" -x\t\"\""),
              (std::vector<std::string>{"tools\\check.sh", "two words", "-x", ""}));
    FakePlatform platform;
    platform.files["/medium/check.sh"] = "";
    // The program is resolved against the launcher's directory: a file found there, like check.sh,
    // gets its full path; a bare name not found there is left for the path search; a name with a
    // directory part is taken relative to the launcher with slashes; an absolute path stays.
    const struct {
        const char* command;
        const char* program;
    } kCases[] = {
        {"check.sh -q", "/medium/check.sh"},        // beside the launcher
        {"sh -c true", "sh"},                       // searched on the path
        {"setup\\run.sh", "/medium/setup/run.sh"},  // relative to the launcher
        {"/bin/true", "/bin/true"},
    };
    for (const auto& entry : kCases) {
        EXPECT_EQ(CommandArgs(entry.command, "/medium/", platform).at(0), entry.program)
            << entry.command;
    }
    // A blank command yields no arguments at all.
    EXPECT_TRUE(CommandArgs("  ", "/medium/", platform).empty());
    // The extension test ignores case and looks only at the end of the name.
    EXPECT_TRUE(HasProgramExtension("setup/SETUP.exe"));
    EXPECT_FALSE(HasProgramExtension("readme.exe.txt"));
}

class MenuPageRead : public ::testing::Test {
protected:
    // A missing page fails the test itself, and whatever was read is still handed back.
    MenuPage Read(const std::string& text, const std::string& name = "main") {
        MenuPage page;
        EXPECT_TRUE(ReadMenuPage(Profile(text), name, platform_, page));
        return page;
    }
    FakePlatform platform_;
};

TEST_F(MenuPageRead, ReadsEveryKindOfEntry) {
    // Button0 fills all twelve fields, its last one keeping a comma; field eleven (1) together
    // with BtnOption0=1,250 gives the chain {1} and a 250 ms delay. " BtnCfmExec0" has a leading
    // blank and is still found because keys are trimmed.
    const MenuPage page = Read(
        "[main]\nCaption=Setup\nFont=Sans\nCharSet=ANSI\nBackGround=FILE,art\\back.bmp\n"
        "Size=640,480\nPackage=On\nButton=2\nMessage=1\nLine=1\nLink=1\nIconImage=1\n"
        "Button0=10,20,100,30,INS,NT|95,setup\\a.sh,Install A,5,white,1,kept, with comma\n"
        "BtnOption0=1,250\nBtnConfirm0=Sure?\\nReally\nBtnChkExec0=check.sh\n BtnCfmExec0=x\n"
        "Button1=10,60,100,30,APLX:NoViewer,*,doc\\readme.pdf,Read me,0,0,0,\n"
        "NoViewer=No viewer\n"
        "Message0=blue,5,6,14,Hello\\tthere\nLine0=black,1,2,300,2\n"
        "Link0=blue,red,green,7,8,12,Web page,MSG,Text\\nhere\nLinkConfirm0=Go?\n"
        "IconImage0=1,2,32,32,art\\icon.png\n"
        "[string]\nStringNum=2\nIDS0=Busy\nIDS1=Restart\\nnow\n");
    EXPECT_EQ(page.charset, MenuCharset::Ansi);
    EXPECT_EQ(page.caption, "Setup");
    EXPECT_FALSE(page.backgroundIsResource);
    EXPECT_EQ(page.background, "art/back.bmp");
    EXPECT_EQ(page.width, 640);
    EXPECT_TRUE(page.packageMode);
    ASSERT_EQ(page.buttons.size(), 2u);
    const ButtonEntry& install = page.buttons[0];
    // 10 + 20 + 100 + 30 = 160 checks all four rectangle numbers at once.
    EXPECT_EQ(install.rect.x + install.rect.y + install.rect.width + install.rect.height, 160);
    EXPECT_EQ(install.action.type, ActionType::kInstall);
    EXPECT_EQ(install.systemMask, 505u);
    EXPECT_EQ(install.action.target, "setup\\a.sh");
    EXPECT_EQ(install.label, "Install A");
    // "white" becomes 0xFFFFFF.
    EXPECT_EQ(install.colour, 0xFFFFFFu);
    EXPECT_EQ(install.extra, "kept, with comma");
    EXPECT_EQ(install.chain, std::vector<int>{1});
    EXPECT_EQ(install.chainDelayMs, 250);
    EXPECT_EQ(install.confirm, "Sure?\nReally");
    EXPECT_EQ(install.checkCommand, "check.sh");
    EXPECT_TRUE(install.hasConfirmExec);
    EXPECT_FALSE(page.buttons[1].hasConfirmExec);
    // Button1's "APLX:NoViewer" finds its text under the key NoViewer in the same page section.
    EXPECT_TRUE(page.buttons[1].action.hasFailureText);
    EXPECT_EQ(page.buttons[1].action.failureText, "No viewer");
    ASSERT_EQ(page.messages.size(), 1u);
    // Escapes expand in message text as in ExpandEscapes, "\t" giving a blank and a tab.
    EXPECT_EQ(page.messages[0].text, "Hello \tthere");
    ASSERT_EQ(page.links.size(), 1u);
    EXPECT_EQ(page.links[0].action.target, "Text\nhere");
    EXPECT_EQ(page.links[0].confirm, "Go?");
    EXPECT_EQ(page.lines.at(0).rect.width, 300);
    EXPECT_EQ(page.icons.at(0).file, "art/icon.png");
    // The [string] section gives StringNum texts, IDS0 and IDS1 here, with escapes expanded.
    EXPECT_EQ(page.texts, (std::vector<std::string>{"Busy", "Restart\nnow"}));
    EXPECT_TRUE(page.warnings.empty());
}

TEST_F(MenuPageRead, CharSetOtherThanExactAnsiMeansShiftJis) {
    // Only the exact spelling "ANSI" selects ANSI; lower case, another name or an empty value all
    // select Shift-JIS.
    for (const char* charset : {"ansi", "SHIFTJIS", ""}) {
        const MenuPage page = Read(std::string("[main]\nCaption=T\nCharSet=") + charset + "\n");
        EXPECT_EQ(page.charset, MenuCharset::ShiftJis) << charset;
        EXPECT_EQ(page.caption, "sjis:T");  // texts go through the Shift-JIS conversion
    }
}

TEST_F(MenuPageRead, BadEntriesGiveWarningsAndSafeValues) {
    // Each bad value is replaced and reported: Size=0,99999 falls back to the default width,
    // Button=100000 is cut to kMaxEntries, a negative Message count gives none, and Link=1 without
    // Link0 leaves no link. Button0 has only five fields, so it keeps a rectangle with -5 raised
    // to 0 and 99999999 cut to kMaxCoordinate, and a system mask of 0.
    const MenuPage page = Read(
        "[main]\nSize=0,99999\nButton=100000\nMessage=-3\nLink=1\nLine=99999999999\n"
        "Button0=10,20,-5,99999999,INS\nButton2=1,2,3,4,END,*,,Close,0,0,2,\n"
        "BtnOption2=0,7,-100\n");
    EXPECT_EQ(page.width, kDefaultPageWidth);
    EXPECT_EQ(page.buttons.size(), static_cast<size_t>(kMaxEntries));
    EXPECT_TRUE(page.messages.empty());
    EXPECT_TRUE(page.links.empty());  // "Link0" missing
    const ButtonEntry& shortLine = page.buttons[0];
    EXPECT_TRUE(shortLine.present);
    EXPECT_EQ(shortLine.rect.width, 0);
    EXPECT_EQ(shortLine.rect.height, kMaxCoordinate);
    EXPECT_EQ(shortLine.systemMask, 0u);
    EXPECT_FALSE(page.buttons[1].present);
    EXPECT_EQ(page.buttons[2].chain, std::vector<int>{0});  // button 7 does not exist
    // The negative delay -100 of BtnOption2 becomes 0.
    EXPECT_EQ(page.buttons[2].chainDelayMs, 0);
    // Warnings are joined so each expected fragment is found regardless of order.
    std::string all;
    for (const std::string& warning : page.warnings) all += warning + "\n";
    for (const char* expected :
         {"Size=0,99999", "Button=100000", "Message=-3", "Line=99999999999 is out of range",
          "Link0 is missing", "Button0 has 5 of 12 fields", "Button1 is missing",
          "names button 7"}) {
        EXPECT_NE(all.find(expected), std::string::npos) << expected << " in\n" << all;
    }
}

TEST_F(MenuPageRead, MissingPageIsReported) {
    MenuPage page;
    // ReadMenuPage returns false when the requested section is absent.
    EXPECT_FALSE(ReadMenuPage(Profile("[other]\nButton=0\n"), "main", platform_, page));
}

}  // namespace
}  // namespace tessaro
