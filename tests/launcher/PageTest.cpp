// The page logic and the program flow with a fake platform and window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FakeSystem.h"
#include "core/Launcher.h"
#include "core/MenuPage.h"
#include "core/PageController.h"

namespace tessaro {
namespace {

using testing::FakePlatform;
using testing::FakeUi;
using testing::FakeView;
using testing::kMedium;

// Texts shared by the pages below: IDS0 answers a close while an installer runs, IDS1 comes before
// a restart, IDS3 before a chained page, IDS4 with the next label in place of "%s" before a
// chained installer, and IDS5 when a chain ends.
const std::string kTexts =
    "[string]\nStringNum=6\nIDS0=An installer is running\nIDS1=Restart needed\nIDS2=\n"
    "IDS3=Next page\nIDS4=Next: %s\nIDS5=All done\n";

// Writes a Button line with a 10-by-10 rectangle at 0,0, fields nine and ten as 0, `chain` as
// field eleven and an empty extra text; Button(1, "END", "*", "", "Exit") gives
// "Button1=0,0,10,10,END,*,,Exit,0,0,0,".
std::string Button(int number, const std::string& type, const std::string& systems,
                   const std::string& target, const std::string& label, int chain = 0) {
    return "Button" + std::to_string(number) + "=0,0,10,10," + type + "," + systems + "," + target +
           "," + label + ",0,0," + std::to_string(chain) + ",\n";
}

class PageTest : public ::testing::Test {
protected:
    PageTest() {
        // Paths under kMedium are marked runnable, except plain.exe, which exists but is marked
        // not runnable so that its launch fails.
        for (const char* script : {"setup/a.sh", "setup/b.sh", "setup/r.sh", "tool.EXE"}) {
            platform_.executables[std::string(kMedium) + script] = true;
        }
        platform_.executables[std::string(kMedium) + "plain.exe"] = false;
    }

    // Builds and starts the page "main" of `body` (buttons and keys).
    PageController& Load(const std::string& body, int buttons) {
        MenuPage page;
        // kTexts goes last so that every key of `body` belongs to [main] before [string] starts.
        EXPECT_TRUE(ReadMenuPage(Profile("[main]\nCaption=Main\nCharSet=ANSI\nButton=" +
                                         std::to_string(buttons) + "\n" + body + kTexts),
                                 "main", platform_, page));
        // Replacing page_ destroys the previous controller, so one test may call Load several
        // times.
        page_ = std::make_unique<PageController>(launcher_, page, true);
        page_->Start(view_);
        return *page_;
    }
    std::vector<std::string> Boxes() const { return ui_.BoxTexts(); }

    FakePlatform platform_;
    FakeUi ui_;
    Launcher launcher_{platform_, ui_, kMedium};
    FakeView view_;
    std::unique_ptr<PageController> page_;
};

// The fake system is unclassified, so any nonzero mask enables a button ("XP only" stays on) while
// the empty mask of button 2 does not. A check exiting with 1 disables its button; 0, 2 and a
// missing check program leave it on, UNENABLE disables in any case, and button 5 reuses the result
// of no.sh from button 4.
TEST_F(PageTest, ButtonStatesOnTheUnclassifiedSystem) {
    platform_.exitCodes = {{"/medium/ok.sh", 0}, {"/medium/no.sh", 1}, {"/medium/two.sh", 2}};
    platform_.files["/medium/ok.sh"] = platform_.files["/medium/no.sh"] = "";
    platform_.files["/medium/two.sh"] = "";
    PageController& page = Load(
        Button(0, "INS", "XP", "setup\\a.sh", "XP only") +
            Button(1, "UNENABLE", "*", "", "Unenable") + Button(2, "INS", "", "x", "No systems") +
            Button(3, "INS", "*", "x", "Check 0") + "BtnChkExec3=ok.sh\n" +
            Button(4, "INS", "*", "x", "Check 1") + "BtnChkExec4=no.sh\n" +
            Button(5, "INS", "*", "x", "Check 1 again") + "BtnChkExec5=no.sh\n" +
            Button(6, "INS", "*", "x", "Check 2") + "BtnChkExec6=two.sh\n" +
            Button(7, "INS", "*", "x", "Check missing") + "BtnChkExec7=gone.sh\n" +
            Button(8, "UNENABLE", "*", "", "Unenable with check") + "BtnChkExec8=two.sh\n",
        9);
    const std::vector<bool> expected = {true, false, false, true, false, false, true, true, false};
    EXPECT_EQ(view_.enabled, expected);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(page.ButtonEnabled(i), expected[i]) << i;
    // Each distinct command ran once, disabled buttons' commands not at all.
    ASSERT_EQ(platform_.ran.size(), 4u);
    // The second command run is no.sh, so checks run in button order.
    EXPECT_EQ(platform_.ran[1], std::vector<std::string>{"/medium/no.sh"});
}

TEST_F(PageTest, InstallerClicksAreIgnoredWhileOneRuns) {
    PageController& page =
        Load(Button(0, "INS", "*", "setup\\a.sh", "A") + Button(1, "INS", "*", "setup\\b.sh", "B") +
                 Button(2, "END", "*", "", "Exit") + Button(3, "MSG", "*", "Hello\\nworld", "Info"),
             4);
    // A started installer marks the page busy until a code or a poll says it has ended.
    page.ClickButton(0);
    ASSERT_EQ(platform_.started.size(), 1u);
    EXPECT_EQ(platform_.started[0], std::vector<std::string>{"/medium/setup/a.sh"});
    EXPECT_TRUE(page.InstallerRunning());
    // While it runs, further INS clicks and END do nothing.
    page.ClickButton(1);
    page.ClickButton(0);
    page.ClickButton(2);
    EXPECT_EQ(platform_.started.size(), 1u);
    EXPECT_FALSE(page.Closed());
    page.ClickButton(3);  // other types still act
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Hello\nworld"});
    // Closing is refused with IDS0 while the installer runs, and allowed after kCodeFinished,
    // which also sets the result.
    page.RequestClose();
    EXPECT_FALSE(page.Closed());
    EXPECT_EQ(Boxes().back(), "An installer is running");
    page.OnInstallerMessage(kCodeFinished);
    page.RequestClose();
    EXPECT_TRUE(page.Closed());
    EXPECT_TRUE(view_.closed);
    EXPECT_EQ(page.Result(), kResultInstalled);
}

TEST_F(PageTest, InstallerMessageCodes) {
    // Each row clicks the single INS button, delivers one code and checks result, close, running
    // and completion. Outside package mode kCodeEnd and kCodeCancelled close the page; in package
    // mode it stays open, kCodeEnd keeping kResultInstalled and a cancel after an install falling
    // back to kResultNone. kCodeTakenOver leaves the installer counted as running.
    const struct {
        uint32_t code;
        bool package;
        int startResult;  // after a first code 0 when kResultInstalled
        int result;
        bool closed, running, completion;
    } kCases[] = {
        {kCodeFinished, false, kResultNone, kResultInstalled, false, false, true},
        {kCodeFinished, true, kResultNone, kResultInstalled, false, false, true},
        {kCodeCompleted, false, kResultNone, kResultNone, false, false, true},
        {kCodeEnd, false, kResultNone, kResultInstalledThenEnded, true, false, false},
        {kCodeEnd, true, kResultNone, kResultInstalled, false, false, false},
        {kCodeCancelled, false, kResultNone, kResultGaveUp, true, false, false},
        {kCodeCancelled, false, kResultInstalled, kResultInstalledThenEnded, true, false, true},
        {kCodeCancelled, true, kResultInstalled, kResultNone, false, false, true},
        {kCodeTakenOver, false, kResultNone, kResultNone, false, true, false},
        {kCodeTakenOver, true, kResultNone, kResultNone, false, true, false},
    };
    for (const auto& entry : kCases) {
        FakeView view;
        // Assigning a fresh view clears what the previous row recorded.
        view_ = view;
        PageController& page = Load(std::string(entry.package ? "Package=On\n" : "") +
                                        Button(0, "INS", "*", "setup\\a.sh", "A"),
                                    1);
        // A kCodeFinished before the click records an earlier install while no installer runs.
        if (entry.startResult == kResultInstalled) page.OnInstallerMessage(kCodeFinished);
        page.ClickButton(0);
        page.OnInstallerMessage(entry.code);
        SCOPED_TRACE(std::to_string(entry.code) + (entry.package ? " package" : ""));
        EXPECT_EQ(page.Result(), entry.result);
        EXPECT_EQ(page.Closed(), entry.closed);
        EXPECT_EQ(page.InstallerRunning(), entry.running);
        EXPECT_EQ(page.CompletionReported(), entry.completion);
    }
}

TEST_F(PageTest, PackageModeCancelWithPendingRestartKeepsResultTen) {
    // TESTREBOOT marks a restart as wanted; with that mark a cancel in package mode keeps
    // kResultInstalled, where the table above gives kResultNone.
    PageController& page = Load("Package=On\n" + Button(0, "TESTREBOOT", "*", "", "R") +
                                    Button(1, "INS", "*", "setup\\a.sh", "A"),
                                2);
    page.ClickButton(0);
    page.ClickButton(1);
    page.OnInstallerMessage(kCodeCancelled);
    EXPECT_EQ(page.Result(), kResultInstalled);
    EXPECT_TRUE(launcher_.restartWanted);
}

TEST_F(PageTest, ChainOfTwoInstallersWithItsPrompts) {
    // Button 0 chains button 1 with a 300 ms delay; only the first button's question is asked.
    PageController& page = Load(Button(0, "INS", "*", "setup\\a.sh", "Viewer", 1) +
                                    "BtnOption0=1,300\nBtnConfirm0=Install all?\n" +
                                    Button(1, "INS", "*", "setup\\b.sh", "Tools") +
                                    "BtnConfirm1=Not asked in a chain\n",
                                2);
    page.ClickButton(0);
    EXPECT_EQ(ui_.questions, std::vector<std::string>{"Install all?"});
    // The fake reports the first installer alive for two more polls, so the chain waits 2 *
    // kChainPollMs before the 300 ms delay, with the wait cursor on and then off.
    platform_.pollsUntilEnd[101] = 2;  // the first installer is still ending
    page.OnInstallerMessage(kCodeFinished);
    EXPECT_EQ(platform_.sleptMs, 2 * kChainPollMs + 300);
    EXPECT_EQ(view_.waitCursor, (std::vector<bool>{true, false}));
    ASSERT_EQ(platform_.started.size(), 2u);
    EXPECT_EQ(platform_.started[1], std::vector<std::string>{"/medium/setup/b.sh"});
    // Before the chained installer IDS4 shows, with its label in place of "%s".
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Next: Tools"});
    EXPECT_EQ(ui_.questions.size(), 1u);
    page.OnInstallerMessage(kCodeFinished);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Next: Tools", "All done"}));
    page.OnInstallerMessage(kCodeFinished);  // the chain is over: nothing more
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(platform_.started.size(), 2u);
}

TEST_F(PageTest, ChainStopsWhenAnInstallerGivesUpAndCodesDuringTheWaitAreDropped) {
    // BtnOption0=1,2,0 chains button 1, a DLG, then button 2, with no delay.
    PageController& page = Load("Package=On\n" + Button(0, "INS", "*", "setup\\a.sh", "Viewer", 2) +
                                    "BtnOption0=1,2,0\n" + Button(1, "DLG", "*", "sub", "More") +
                                    Button(2, "INS", "*", "setup\\b.sh", "Tools"),
                                3);
    page.ClickButton(0);
    platform_.pollsUntilEnd[101] = 1;
    // A code arriving while the view is pumped during the chain wait is dropped.
    view_.onPump = [&] { page.OnInstallerMessage(kCodeCancelled); };
    page.RequestClose();
    page.OnInstallerMessage(kCodeFinished);
    // The close request was refused with IDS0 while the installer ran.
    EXPECT_EQ(Boxes().at(0), "An installer is running");
    EXPECT_EQ(Boxes().at(1), "Next page");       // IDS3 before a page
    EXPECT_EQ(page.Result(), kResultInstalled);  // the code during the wait changed nothing
    EXPECT_EQ(ui_.statuses.size(), 1u);
}

TEST_F(PageTest, RestartAfterAForcedRebootInstaller) {
    // A FORCEREBOOTINS installer that finishes shows IDS1 and restarts once.
    PageController& page = Load(Button(0, "FORCEREBOOTINS", "*", "setup\\r.sh", "Driver"), 1);
    page.ClickButton(0);
    page.OnInstallerMessage(kCodeFinished);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Restart needed"});
    EXPECT_EQ(platform_.restarts, 1);
    page.RequestClose();  // no second notice or restart
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(platform_.restarts, 1);
}

TEST_F(PageTest, OpeningTargets) {
    // readme.pdf exists with an association, orphan.xyz exists without one, and missing.pdf does
    // not exist.
    platform_.files["/medium/doc/readme.pdf"] = "%PDF";
    platform_.files["/medium/doc/orphan.xyz"] = "?";
    platform_.associations["/medium/doc/readme.pdf"] = "viewer.desktop";
    PageController& page = Load(Button(0, "APL", "*", "doc\\readme.pdf", "Read") +
                                    Button(1, "APL", "*", "doc\\missing.pdf", "Missing") +
                                    Button(2, "APLX:Fail", "*", "doc\\orphan.xyz", "Orphan") +
                                    "Fail=Install a viewer\n" +
                                    Button(3, "APLX:Fail", "*", "doc\\readme.pdf", "Known") +
                                    Button(4, "APL", "*", "tool.EXE", "Tool") +
                                    Button(5, "APLINS", "*", "plain.exe", "Not runnable"),
                                6);
    // Each click acts at once: only files with an association are opened, so readme.pdf opens
    // twice, once through APL and once through APLX, tool.EXE is started as a program because of
    // its extension, and plain.exe fails as not runnable.
    for (size_t i = 0; i < 6; ++i) page.ClickButton(i);
    EXPECT_EQ(platform_.opened,
              (std::vector<std::string>{"/medium/doc/readme.pdf", "/medium/doc/readme.pdf"}));
    ASSERT_EQ(platform_.started.size(), 1u);
    EXPECT_EQ(platform_.started[0], std::vector<std::string>{"/medium/tool.EXE"});
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"The specified file was not found.", "Install a viewer",
                                        "Can't launch application(/medium/plain.exe)"}));
    // None of these starts counts as an installer.
    EXPECT_FALSE(page.InstallerRunning());
}

TEST_F(PageTest, InstallerThatCannotStartOrEndsWithoutReporting) {
    PageController& page = Load(
        Button(0, "INS", "*", "setup\\gone.sh", "Gone") + Button(1, "INS", "*", "setup\\a.sh", "A"),
        2);
    // A target that is not runnable shows the launch error with its full path and leaves the page
    // idle.
    page.ClickButton(0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Can't launch application(/medium/setup/gone.sh)"});
    EXPECT_FALSE(page.InstallerRunning());
    page.ClickButton(1);
    // The fake keeps the installer alive for one poll; the next poll sees it ended without any
    // code and frees the page.
    platform_.pollsUntilEnd[101] = 1;
    page.Poll();
    EXPECT_TRUE(page.InstallerRunning());
    page.Poll();  // ended, never reported
    EXPECT_FALSE(page.InstallerRunning());
    page.ClickButton(1);
    page.OnInstallerMessage(kCodeTakenOver);
    page.Poll();  // another program reports for it now
    EXPECT_TRUE(page.InstallerRunning());
}

TEST_F(PageTest, StartUpStep) {
    platform_.files["/medium/check.sh"] = "";
    platform_.executables["/medium/first.sh"] = true;
    // Each row sets the exit code of check.sh and the answer to StartUpMsg. Exit code 16 lets the
    // step go on and 15 leaves the page open with nothing run, while without StartUpCheck the step
    // goes ahead directly. A missing StartUp or StartUpCheck program leaves the page open.
    const struct {
        std::string keys;
        int checkCode;
        bool answer;
        bool closed;
        size_t started;
        size_t asked;
    } kCases[] = {
        {"StartUpCheck=check.sh\nStartUp=first.sh\nStartUpMsg=Run?\n", 16, true, true, 1, 1},
        {"StartUpCheck=check.sh\nStartUp=first.sh\nStartUpMsg=Run?\n", 16, false, true, 0, 1},
        {"StartUpCheck=check.sh\nStartUp=first.sh\n", 16, true, true, 0, 0},
        {"StartUpCheck=check.sh\nStartUp=first.sh\nStartUpMsg=Run?\n", 15, true, false, 0, 0},
        {"StartUp=first.sh\n", 0, true, true, 1, 0},
        {"StartUp=first.sh\nStartUpMsg=Run?\n", 0, false, true, 0, 1},
        {"StartUp=gone.sh\n", 0, true, false, 0, 0},
        {"StartUpCheck=gone.sh\nStartUp=first.sh\n", 0, true, false, 0, 0},
    };
    for (const auto& entry : kCases) {
        SCOPED_TRACE(entry.keys + std::to_string(entry.checkCode));
        platform_.exitCodes["/medium/check.sh"] = entry.checkCode;
        // The fixture's platform and ui are shared by all rows, so their records are cleared each
        // time.
        platform_.started.clear();
        ui_.questions.clear();
        ui_.boxes.clear();
        ui_.answerYes = entry.answer;
        PageController& page = Load(entry.keys, 0);
        EXPECT_EQ(page.Closed(), entry.closed);
        EXPECT_EQ(platform_.started.size(), entry.started);
        EXPECT_EQ(ui_.questions.size(), entry.asked);
        if (entry.keys.find("gone.sh") != std::string::npos) {
            // The launch error names the command as written, not resolved.
            EXPECT_EQ(Boxes(), std::vector<std::string>{"Can't launch application(gone.sh)"});
        }
    }
}

TEST_F(PageTest, HangingChecksAreStoppedWhileTheWindowStaysLive) {
    // hang.sh never ends by itself, so both the button check and StartUpCheck run into
    // kCheckTimeoutMs.
    platform_.hanging = {"/medium/hang.sh"};
    platform_.files["/medium/hang.sh"] = "";
    int pumps = 0;
    view_.onPump = [&] { ++pumps; };
    PageController& page =
        Load(Button(0, "INS", "*", "setup\\a.sh", "A") + "BtnChkExec0=hang.sh\n" +
                 "StartUpCheck=hang.sh\nStartUp=setup\\a.sh\n",
             1);
    // Both checks ran out of time: stopped, the window shown and serviced
    // meanwhile, the button left enabled and the start-up command not run.
    EXPECT_EQ(platform_.stopped, (std::vector<std::string>{"/medium/hang.sh", "/medium/hang.sh"}));
    // Each check waits kCheckTimeoutMs in steps of kCheckPollMs, pumping the view each step; the
    // upper bound leaves room for ten extra polls.
    EXPECT_GE(platform_.sleptMs, 2 * kCheckTimeoutMs);
    EXPECT_LT(platform_.sleptMs, 2 * kCheckTimeoutMs + 10 * kCheckPollMs);
    EXPECT_TRUE(view_.shown);
    EXPECT_GE(pumps, 2 * kCheckTimeoutMs / kCheckPollMs);
    EXPECT_TRUE(view_.enabled.at(0));
    EXPECT_FALSE(page.Closed());
    EXPECT_TRUE(platform_.started.empty());
    EXPECT_EQ(std::count_if(ui_.statuses.begin(), ui_.statuses.end(),
                            [](const std::string& line) {
                                return line.find("hang.sh did not end within 30 s") !=
                                       std::string::npos;
                            }),
              2);
}

TEST_F(PageTest, DuringAHangingCheckClicksWaitAndClosingEndsIt) {
    platform_.hanging = {"/medium/hang.sh"};
    platform_.files["/medium/hang.sh"] = "";
    PageController* starting = nullptr;
    // Once a second of waiting has passed, the pump clicks the button, the link and close while
    // the check still hangs.
    view_.onPump = [&] {
        if (platform_.sleptMs < 1000) return;
        starting->ClickButton(0);  // an installer must not start before its check ends
        starting->ClickLink(0);
        starting->RequestClose();
    };
    MenuPage model;
    ASSERT_TRUE(ReadMenuPage(Profile("[main]\nCharSet=ANSI\nButton=1\nLink=1\n" +
                                     Button(0, "INS", "*", "setup\\a.sh", "A") +
                                     "Link0=0,0,0,1,1,10,Run,INS,setup\\b.sh\nBtnChkExec0=hang.sh\n"
                                     "StartUp=setup\\r.sh\n"),
                             "main", platform_, model));
    // Built by hand so the pump can reach the controller through `starting` before Start returns.
    PageController page(launcher_, model, true);
    starting = &page;
    page.Start(view_);
    // The close request ended the check at once, within 1100 ms of waiting, and the StartUp
    // command was skipped.
    EXPECT_TRUE(page.Closed());
    EXPECT_EQ(platform_.stopped, std::vector<std::string>{"/medium/hang.sh"});
    EXPECT_LT(platform_.sleptMs, 1100);
    EXPECT_TRUE(platform_.started.empty());  // neither the clicks nor the start-up command
}

TEST_F(PageTest, StartUpThatWouldStartTheLauncherIsRefused) {
    // A runnable file named tessaro beside the menu counts as the launcher itself.
    platform_.executables["/medium/tessaro"] = true;
    platform_.files["/medium/check.sh"] = "";
    platform_.exitCodes["/medium/check.sh"] = 16;
    // Refused both as a bare name and with arguments, behind a check that passes (16) and a
    // question; each time exactly one box explains.
    for (const char* keys : {"StartUp=tessaro\n",
                             "StartUpCheck=check.sh\nStartUp=tessaro +L:0409\nStartUpMsg=Go?\n"}) {
        SCOPED_TRACE(keys);
        ui_.boxes.clear();
        PageController& page = Load(keys, 0);
        EXPECT_FALSE(page.Closed());
        EXPECT_TRUE(platform_.started.empty());
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_NE(ui_.boxes[0].text.find("would start this launcher again"), std::string::npos);
    }
}

TEST_F(PageTest, NoticesAndRefusals) {
    // On a terminal server the TerminalServiceMsg text shows as a warning at start.
    platform_.terminalServer = true;
    PageController& page = Load("TerminalServiceMsg=Terminal server\\nnotice\n" +
                                    Button(0, "INS", "*", "setup\\a.sh", "A") +
                                    "BtnConfirmZ0=Too old\nBtnConfirmY0=Already done\n" +
                                    Button(1, "APL", "*", "tool.EXE", kPdfAddOnLabel) +
                                    "BtnConfirmX1=No viewer: the add-on needs one\n",
                                2);
    EXPECT_EQ(ui_.boxes.at(0).kind, BoxKind::kWarning);
    EXPECT_EQ(ui_.boxes.at(0).text, "Terminal server\nnotice");
    // The unclassified system is none of the old systems "BtnConfirmZ" refuses.
    page.ClickButton(0);
    EXPECT_EQ(platform_.started.size(), 1u);
    page.OnInstallerMessage(kCodeCompleted);
    page.ClickButton(0);  // refused once an installer reported completion
    EXPECT_EQ(platform_.started.size(), 1u);
    page.ClickButton(1);  // the notice, then the action
    EXPECT_EQ(platform_.started.size(), 2u);
    // The boxes come in order: the warning, BtnConfirmY0's refusal, then BtnConfirmX1's notice for
    // the kPdfAddOnLabel button.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Terminal server\nnotice", "Already done",
                                                 "No viewer: the add-on needs one"}));
}

// The whole program through Launcher::Run.
class LauncherRun : public ::testing::Test {
protected:
    // Writes the index and both menu files under /medium and marks setup/a.sh runnable.
    void Medium(const std::string& msetup, const std::string& english,
                const std::string& japanese) {
        platform_.files["/medium/msetup.ini"] = msetup;
        platform_.files["/medium/menu/en.ini"] = english;
        platform_.files["/medium/menu/ja.ini"] = japanese;
        platform_.executables["/medium/setup/a.sh"] = true;
    }
    // The English page gets ANSI and kTexts, with `englishBody` before kTexts so it may add keys
    // to [main] or open further sections; the Japanese page has no CharSet, so its texts go
    // through the Shift-JIS conversion.
    void TwoLanguages(const std::string& englishBody = "") {
        Medium(
            "[Languages]\ncount=2\nkey0=English\nkey1=Japanese\n"
            "[English]\nLCID=0409\nFILE=menu\\en.ini\n[Japanese]\nLCID=0411\nFILE=menu\\ja.ini\n",
            "[main]\nCaption=English\nCharSet=ANSI\n" + englishBody + kTexts,
            "[main]\nCaption=Japanese\n");
    }
    FakePlatform platform_;
    FakeUi ui_;
    Launcher launcher_{platform_, ui_, kMedium};
};

TEST_F(LauncherRun, BadMediaEndWithAClearMessage) {
    // A null file leaves that file absent, and `tooLarge` names a file the fake refuses for its
    // size. Each medium must end with kExitNoMenu, a single error box and no page run.
    const struct {
        const char* name;
        const char* msetup;
        const char* menu;
        const char* message;
        const char* tooLarge = "";  // a file the platform refuses for its size
    } kCases[] = {
        {"no index", nullptr, "", "cannot be read"},
        {"empty index", "", "", "lists no language"},
        {"count 0", "[Languages]\ncount=0\n", "", "lists no language"},
        {"no menu file", "[Languages]\ncount=1\nkey0=E\n[E]\nLCID=409\nFILE=gone.ini\n", nullptr,
         "gone.ini cannot be read"},
        {"no main page", "[Languages]\ncount=1\nkey0=E\n[E]\nLCID=409\nFILE=menu.ini\n",
         "[other]\nButton=0\n", "has no page [main]"},
        {"huge index", "", "", "msetup.ini is larger than 16 MB", "/medium/msetup.ini"},
        {"huge menu", "[Languages]\ncount=1\nkey0=E\n[E]\nLCID=409\nFILE=menu.ini\n", "[main]\n",
         "menu.ini is larger than 16 MB", "/medium/menu.ini"},
    };
    for (const auto& entry : kCases) {
        FakePlatform platform;
        FakeUi ui;
        if (entry.msetup != nullptr) platform.files["/medium/msetup.ini"] = entry.msetup;
        if (entry.menu != nullptr) platform.files["/medium/menu.ini"] = entry.menu;
        platform.oversized.insert(entry.tooLarge);
        Launcher launcher(platform, ui, kMedium);
        EXPECT_EQ(launcher.Run({}), kExitNoMenu) << entry.name;
        ASSERT_EQ(ui.boxes.size(), 1u) << entry.name;
        EXPECT_EQ(ui.boxes[0].kind, BoxKind::kError);
        EXPECT_NE(ui.boxes[0].text.find(entry.message), std::string::npos) << ui.boxes[0].text;
        EXPECT_TRUE(ui.pagesRun.empty());
    }
}

TEST_F(LauncherRun, LanguageFromTheCommandLineOrTheDialog) {
    TwoLanguages();
    // "+L:0411" picks the second language with no dialog; pages are recorded as name and caption,
    // here after conversion.
    EXPECT_EQ(launcher_.Run({"+L:0411"}), kExitOk);
    EXPECT_FALSE(ui_.languageDialogShown);
    EXPECT_EQ(ui_.pagesRun, std::vector<std::string>{"main:sjis:Japanese"});

    FakeUi asked;
    Launcher again(platform_, asked, kMedium);
    // lang.dat gives the dialog title for 0x0409, and the listed names come from LanguageListName.
    platform_.files["/medium/lang.dat"] = "[0x0409]\nTITLE=Pick one\n";
    EXPECT_EQ(again.Run({}), kExitOk);
    EXPECT_TRUE(asked.languageDialogShown);
    EXPECT_EQ(asked.languageTexts.title, "Pick one");
    EXPECT_EQ(asked.languageNames, (std::vector<std::string>{"ENGLISH", "system-name-1041"}));
    EXPECT_EQ(asked.pagesRun, std::vector<std::string>{"main:English"});

    FakeUi cancelled;
    // Cancelling the dialog runs no page but still exits with kExitOk.
    cancelled.languageOk = false;
    Launcher third(platform_, cancelled, kMedium);
    EXPECT_EQ(third.Run({}), kExitOk);
    EXPECT_TRUE(cancelled.pagesRun.empty());
}

TEST_F(LauncherRun, RestartWantedIsConfirmedAtCloseAndRecordedAtTheEnd) {
    TwoLanguages("Button=2\n" + Button(0, "TESTREBOOT", "*", "", "Mark") +
                 Button(1, "END", "*", "", "Exit"));
    ui_.scripts["main"] = [](PageController& page) {
        page.ClickButton(0);
        page.ClickButton(1);
    };
    // Without the helper the wanted restart is confirmed with IDS1 when the page closes, and done
    // once.
    platform_.withHelper = false;
    EXPECT_EQ(launcher_.Run({"+L:0409"}), kExitOk);
    EXPECT_EQ(ui_.BoxTexts(), std::vector<std::string>{"Restart needed"});
    EXPECT_EQ(platform_.restarts, 1);
}

TEST_F(LauncherRun, ResultGoesToAParentLauncherInsteadOfARestart) {
    TwoLanguages("Button=3\n" + Button(0, "TESTREBOOT", "*", "", "Mark") +
                 Button(1, "INS", "*", "setup\\a.sh", "A") + Button(2, "END", "*", "", "Exit"));
    ui_.scripts["main"] = [](PageController& page) {
        page.ClickButton(0);
        page.ClickButton(1);
        page.OnInstallerMessage(kCodeFinished);
        page.ClickButton(2);
    };
    // "+W:" names where the result is posted and "+M:" the message number in hex, so "C0DE" gives
    // 0xC0DE; reporting to that parent takes the place of the restart.
    EXPECT_EQ(launcher_.Run({"+L:0409", "+W:/run/parent.sock", "+M:C0DE"}), kExitOk);
    ASSERT_EQ(platform_.helper.posts.size(), 1u);
    EXPECT_EQ(platform_.helper.posts[0].window, "/run/parent.sock");
    EXPECT_EQ(platform_.helper.posts[0].message, 0xC0DEu);
    // kResultInstalled is reported as 0x10000.
    EXPECT_EQ(platform_.helper.posts[0].code, 0x10000u);
    EXPECT_EQ(platform_.restarts, 0);
    EXPECT_EQ(ParentReportCode(kResultNone), 0u);
    EXPECT_EQ(ParentReportCode(kResultInstalledThenEnded), 0x10001u);
}

TEST_F(LauncherRun, SubPageEndingWithAnInstallerGivingUpClosesItsParent) {
    TwoLanguages(
        "Button=2\n" + Button(0, "DLG", "*", "sub", "More") + Button(1, "END", "*", "", "Exit") +
        "[sub]\nCaption=Sub\nCharSet=ANSI\nButton=1\n" + Button(0, "INS", "*", "setup\\a.sh", "A"));
    bool mainClosedBySub = false;
    ui_.scripts["sub"] = [&](PageController& page) {
        page.ClickButton(0);
        // DeliverMessage reaches the sub page because that page runs the installer; outside
        // package mode a cancel closes it.
        launcher_.DeliverMessage(kCodeCancelled);  // routed to the page with the installer
        EXPECT_TRUE(page.Closed());
    };
    ui_.scripts["main"] = [&](PageController& page) {
        page.ClickButton(0);
        // The sub page giving up has closed the main page as well by the time the main click
        // returns.
        mainClosedBySub = page.Closed();
    };
    launcher_.Run({"+L:0409"});
    EXPECT_EQ(ui_.pagesRun, (std::vector<std::string>{"main:English", "sub:Sub"}));
    EXPECT_TRUE(mainClosedBySub);
}

}  // namespace
}  // namespace tessaro
