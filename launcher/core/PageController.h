// The logic of one menu page while its window is shown: button states, the
// start-up step, clicks, installers and their messages, chains, closing.
//
//     PageController page(launcher, std::move(menuPage), isMain);
//     ui.RunPage(page);   // the window calls Start, then Click..., RequestClose
//
// Results of a page: 0 nothing installed, 1 an installer gave up, 10 an
// installation finished, 11 an installation finished and a later one gave up
// or asked to end. The page "main" ends the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MenuPage.h"
#include "core/Ui.h"

namespace tessaro {

class Launcher;

// Results of a page.
constexpr int kResultNone = 0;
constexpr int kResultGaveUp = 1;
constexpr int kResultInstalled = 10;
constexpr int kResultInstalledThenEnded = 11;

// Codes installers post to the launcher.
constexpr uint32_t kCodeFinished = 0;
constexpr uint32_t kCodeCompleted = 1;
constexpr uint32_t kCodeEnd = 2;
constexpr uint32_t kCodeCancelled = 3;
constexpr uint32_t kCodeTakenOver = 4;

// Numbers of the page texts the launcher uses ("IDS%d").
constexpr size_t kTextInstallerRunning = 0;
constexpr size_t kTextRestart = 1;
constexpr size_t kTextChainNextPage = 3;
constexpr size_t kTextChainNext = 4;
constexpr size_t kTextChainEnd = 5;

// The polling step while a chain waits for an installer to end.
constexpr int kChainPollMs = 500;

// Check commands ("BtnChkExec%d", "StartUpCheck") are followed while the
// window handles its events: polled this often, the window shown once one
// has run this long, and stopped after the time-out.
constexpr int kCheckPollMs = 20;
constexpr int kShowDuringCheckMs = 500;
constexpr int kCheckTimeoutMs = 30000;
// RunCheck of a check that ran out of time or whose page was closed.
constexpr int kCheckStopped = -3;

extern const char* const kPdfAddOnLabel;

class PageController {
public:
    PageController(Launcher& launcher, MenuPage page, bool isMain);

    const MenuPage& Page() const { return page_; }
    bool IsMain() const { return isMain_; }

    // After the window is built: terminal-server warning, system
    // classification, button states, start-up step (which may close). Check
    // commands run while the window handles its events; clicks wait for the
    // end of the start, a close request ends it.
    void Start(PageView& view);

    bool ButtonEnabled(size_t button) const;
    void ClickButton(size_t button) { Click(button, false); }
    void ClickLink(size_t link);
    void OnInstallerMessage(uint32_t code);
    // The user closes the window: refused with IDS0 while an installer runs.
    void RequestClose();
    // Called now and then by the window: notices an installer that ended
    // without reporting (and had not handed over to another program).
    void Poll();
    void Present();

    bool Closed() const { return closed_; }
    int Result() const { return result_; }
    bool InstallerRunning() const { return installerRunning_; }
    bool CompletionReported() const { return completionReported_; }

private:
    void ReportPageWarnings();
    void EnableButtons();
    void RunButtonChecks();
    void RunStartUp();
    int RunCheck(const std::string& command);
    bool StartCommand(const std::string& commandLine);
    void Click(size_t button, bool chained);
    bool IgnoredWhileInstalling(ActionType type) const;
    void Act(const Action& action);
    void OpenTarget(const Action& action);
    void StartInstaller(const std::string& target, bool restartOnSuccess);
    void OnCompletion(bool restart);
    void OnInstallerEnd(int result, int packageResult);
    void ContinueChain();
    void WaitForInstallerEnd();
    void ClearChain();
    void ClosePage();
    void RestartNow();
    void ShowText(BoxKind kind, size_t number);
    void Show(BoxKind kind, const std::string& text);
    void CantLaunch(const std::string& commandLine);
    bool IsOldSystem() const;

    Launcher& launcher_;
    MenuPage page_;
    bool isMain_;
    PageView* view_ = nullptr;
    int32_t systemClass_ = -1;
    std::vector<bool> enabled_;

    ProcessId installer_ = kNoProcess;
    bool installerRunning_ = false;
    bool tookOver_ = false;          // code 4: another program reports for it
    bool restartOnSuccess_ = false;  // the running installer came from a type-9 button
    bool completionReported_ = false;
    bool waiting_ = false;  // a chain waits for the installer to end
    bool closed_ = false;
    bool starting_ = false;  // Start runs (checks may keep it busy)
    int result_ = kResultNone;
    int clickedButton_ = -1;
    size_t chainPosition_ = 0;
};

}  // namespace tessaro
