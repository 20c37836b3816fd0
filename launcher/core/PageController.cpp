/*
 * Drives one menu page while its window is shown. Start classifies the system, works out each
 * button's enabled state (presence, system mask, action type, the PDF add-on rule, then check
 * commands), and runs the start-up step, which may close the page. Button and link clicks pass
 * guards and confirmations before Act dispatches on the action type. An install action starts a
 * process whose posted codes arrive through OnInstallerMessage, and a completion code advances the
 * clicked button's chain, so clickedButton_ and chainPosition_ carry state across several
 * messages. ClosePage is the one way the page closes, and on the main page it may schedule a
 * restart at exit.
 */
#include "core/PageController.h"

#include <map>

#include "core/Commands.h"
#include "core/Launcher.h"

namespace tessaro {

// A button whose label equals this exactly is disabled when the PDF suite is installed, and warns
// on click when no PDF viewer is installed.
const char* const kPdfAddOnLabel = "Adobe(R) PDF Creation Add-On";

namespace {

// Shown by OpenTarget when a target that is not a program does not exist.
constexpr const char* kNotFoundText = "The specified file was not found.";

// Systems refused by "BtnConfirmZ%d": 95, 98, ME and NT 4.
constexpr uint32_t kOldSystems = 1 | 2 | 4 | 8 | 16;

// Bit 4 of the start-up check's exit code asks for the start-up command.
constexpr int kStartUpWanted = 16;

// A check command ("BtnChkExec%d") disables its buttons with the exit code
// 256. A Linux exit code is 0..255; 256 is read as the wait status a normal
// exit with code 1 produces (1 << 8), so a check disables its buttons by
// exiting with 1. Other codes, a signal, or a check that cannot be started
// leave them enabled.
constexpr int kCheckDisables = 1;

// "%s" of a chain prompt replaced by the label (the text is no format string).
std::string WithLabel(const std::string& text, const std::string& label) {
    std::string result = text;
    // Only the first "%s" is replaced: "Install %s now?" with the label "Tools" gives "Install
    // Tools now?", and a text without "%s" comes back unchanged.
    const size_t mark = result.find("%s");
    if (mark != std::string::npos) result.replace(mark, 2, label);
    return result;
}

}  // namespace

// enabled_ starts with one false per button, so ButtonEnabled answers false until Start has run
// EnableButtons.
PageController::PageController(Launcher& launcher, MenuPage page, bool isMain)
    : launcher_(launcher),
      page_(std::move(page)),
      isMain_(isMain),
      enabled_(page_.buttons.size(), false) {}

void PageController::Start(PageView& view) {
    view_ = &view;
    // This is set before any check runs, because RunCheck pumps window events and Click and
    // ClickLink refuse clicks while starting_ is true.
    starting_ = true;
    ReportPageWarnings();
    Platform& platform = launcher_.GetPlatform();
    if (!page_.terminalServiceMsg.empty() && platform.IsTerminalServer()) {
        Show(BoxKind::kWarning, page_.terminalServiceMsg);
    }
    // The class must be known before EnableButtons, whose mask test and IsOldSystem both read it.
    systemClass_ = platform.SystemClass();
    EnableButtons();
    // A close request handled while a check pumped events sets closed_, and the start-up step is
    // then skipped.
    if (!closed_) RunStartUp();
    starting_ = false;
}

void PageController::ReportPageWarnings() {
    for (const std::string& warning : page_.warnings) launcher_.GetUi().Status(warning);
}

bool PageController::ButtonEnabled(size_t button) const {
    return button < enabled_.size() && enabled_[button];
}

// For example, a class of 4 counts as old, while a class of 32 does not, because 32 & 31 is 0.
bool PageController::IsOldSystem() const {
    // Only a system classified as one of these: the unclassified -1 passes
    // every test of the lists but is none of the old systems.
    return systemClass_ > 0 && (static_cast<uint32_t>(systemClass_) & kOldSystems) != 0;
}

void PageController::EnableButtons() {
    Platform& platform = launcher_.GetPlatform();
    // The unclassified -1 becomes all bits set, so any non-zero mask matches it.
    const uint32_t system = static_cast<uint32_t>(systemClass_);
    for (size_t i = 0; i < page_.buttons.size(); ++i) {
        const ButtonEntry& button = page_.buttons[i];
        const ActionType type = button.action.type;
        // A button is enabled only when its line was present and its mask shares a bit with the
        // class. For example, a mask of 0x60 enables the button for class 0x20 but not for class
        // 0x04.
        bool enabled = button.present && (button.systemMask & system) != 0;
        if (type == ActionType::kUnenable || type == ActionType::kUnenableOther) enabled = false;
        if (button.label == kPdfAddOnLabel && platform.PdfSuiteInstalled()) enabled = false;
        enabled_[i] = enabled;
    }
    // Checks run after the static rules, so a button those rules disabled never runs its check.
    RunButtonChecks();
    // The view receives the states only once every check has finished.
    for (size_t i = 0; i < enabled_.size(); ++i) view_->SetButtonEnabled(i, enabled_[i]);
}

void PageController::RunButtonChecks() {
    std::map<std::string, bool> verdicts;  // each distinct command runs once
    for (size_t i = 0; i < page_.buttons.size(); ++i) {
        const std::string& command = page_.buttons[i].checkCommand;
        if (!enabled_[i] || command.empty()) continue;
        auto found = verdicts.find(command);
        if (found == verdicts.end()) {
            const int code = RunCheck(command);
            if (code == kNotStarted) launcher_.GetUi().Status("cannot run the check " + command);
            // Only an exit with 1 disables the button; kNotStarted, kCheckStopped and every other
            // code store true. The verdict is cached under the command text, so a later button
            // with the same command reuses it without running the check again.
            found = verdicts.emplace(command, code != kCheckDisables).first;
        }
        enabled_[i] = found->second;
    }
}

// A check command followed while the window stays responsive; its exit code,
// kNotStarted, or kCheckStopped after the time-out or when the page closed.
int PageController::RunCheck(const std::string& command) {
    Platform& platform = launcher_.GetPlatform();
    // The command line is split into arguments relative to the program directory before the check
    // is started.
    const ProcessId check =
        platform.StartCheck(CommandArgs(command, launcher_.ProgramDir(), platform));
    if (check == kNoProcess) return kNotStarted;
    const int64_t startMs = platform.NowMs();
    bool shown = false;
    for (;;) {
        // Polling before sleeping means a check that has already ended returns its code without
        // any wait.
        const int code = platform.CheckResult(check);
        if (code != kStillRunning) return code;
        const int64_t elapsedMs = platform.NowMs() - startMs;
        // closed_ can only turn true through the events pumped below, such as a close request, so
        // the loop notices it on its next pass.
        if (closed_ || elapsedMs >= kCheckTimeoutMs) {
            platform.StopCheck(check);
            // No status is written when the page closed, since the stop was then caused by the
            // close.
            if (!closed_) {
                launcher_.GetUi().Status("the check " + command + " did not end within " +
                                         std::to_string(kCheckTimeoutMs / 1000) +
                                         " s and was stopped");
            }
            return kCheckStopped;
        }
        // The window is shown once, at the first poll at least 500 ms in, so a short check
        // finishes before this loop shows anything.
        if (!shown && elapsedMs >= kShowDuringCheckMs) {
            view_->Show();
            shown = true;
        }
        // Pumping events keeps the window repainting and able to take a close request. With 20 ms
        // steps, a check gets roughly 1500 polls before the 30 s time-out.
        view_->PumpEvents();
        platform.Sleep(kCheckPollMs);
    }
}

void PageController::RunStartUp() {
    if (page_.startUpCheck.empty() && page_.startUp.empty()) return;
    if (!page_.startUpCheck.empty()) {
        const int code = RunCheck(page_.startUpCheck);
        if (code == kNotStarted) {
            CantLaunch(page_.startUpCheck);
            return;
        }
        // When the check was stopped, nothing is started and the page stays open.
        if (code == kCheckStopped) return;
        // Bit 4 (value 16) of the exit code asks for the command: a code of 17 asks for it, a code
        // of 15 does not. Without that bit, or without a command, the page stays open.
        if ((code & kStartUpWanted) == 0 || page_.startUp.empty()) return;
        // After a check, an empty message closes the page just like a No answer, so the command
        // runs only after an explicit Yes.
        if (page_.startUpMsg.empty() ||
            !launcher_.GetUi().AskYesNo(page_.caption, page_.startUpMsg)) {
            ClosePage();
            return;
        }
    } else if (!page_.startUpMsg.empty() &&
               !launcher_.GetUi().AskYesNo(page_.caption, page_.startUpMsg)) {
        ClosePage();
        return;
    }
    // The page closes only when the command started; after a failure it stays open behind the
    // error box.
    if (StartCommand(page_.startUp)) ClosePage();
}

// The start-up command; false when it did not start (or would start this
// launcher again, which would respawn it for ever).
bool PageController::StartCommand(const std::string& commandLine) {
    Platform& platform = launcher_.GetPlatform();
    const std::vector<std::string> args =
        CommandArgs(commandLine, launcher_.ProgramDir(), platform);
    if (!args.empty() && platform.WouldStartLauncher(args)) {
        Show(BoxKind::kError, "The start-up command (" + commandLine +
                                  ") would start this launcher again; it is not run.");
        return false;
    }
    // An empty argument list is reported the same way as a failed start.
    if (args.empty() || platform.StartStartUp(args) == kNoProcess) {
        CantLaunch(commandLine);
        return false;
    }
    return true;
}

// While an installer runs, install, close, unenable and open-unless-busy actions are dropped
// without a status. Dialog, plain open, message and restart actions still run.
bool PageController::IgnoredWhileInstalling(ActionType type) const {
    if (!installerRunning_) return false;
    return type == ActionType::kInstall || type == ActionType::kInstallRestart ||
           type == ActionType::kClose || type == ActionType::kUnenable ||
           type == ActionType::kUnenableOther || type == ActionType::kOpenUnlessBusy;
}

void PageController::Click(size_t number, bool chained) {
    // Out-of-range numbers, buttons without a line, and clicks after the close are dropped
    // silently.
    if (number >= page_.buttons.size() || !page_.buttons[number].present || closed_) return;
    if (starting_) {
        launcher_.GetUi().Status("button " + std::to_string(number) + ": the page is starting");
        return;
    }
    const ButtonEntry& button = page_.buttons[number];
    if (!enabled_[number]) {
        launcher_.GetUi().Status("button " + std::to_string(number) + " is disabled");
        return;
    }
    // The guards run in order and the first that applies ends the click: disabled, ignored while
    // installing, old system, completion already reported.
    if (IgnoredWhileInstalling(button.action.type)) return;
    if (!button.confirmOldSystem.empty() && IsOldSystem()) {
        Show(BoxKind::kInformation, button.confirmOldSystem);
        return;
    }
    if (!button.confirmCompleted.empty() && completionReported_) {
        Show(BoxKind::kInformation, button.confirmCompleted);
        return;
    }
    // The missing-viewer note does not stop the click; the action still runs after it.
    if (button.label == kPdfAddOnLabel && !launcher_.GetPlatform().PdfViewerInstalled() &&
        !button.confirmNoViewer.empty()) {
        Show(BoxKind::kInformation, button.confirmNoViewer);
    }
    // A chained click skips the button's own confirmation; ContinueChain has already shown its
    // chain prompt instead.
    if (!chained && !button.confirm.empty() &&
        !launcher_.GetUi().AskYesNo(page_.caption, button.confirm)) {
        return;
    }
    // Only a direct click starts a new chain from this button. A chained click keeps the owner and
    // position, so ContinueChain goes on through the owner's list.
    if (!chained) {
        clickedButton_ = static_cast<int>(number);
        chainPosition_ = 0;
    }
    Act(button.action);
}

void PageController::ClickLink(size_t number) {
    if (number >= page_.links.size() || closed_) return;
    if (starting_) {
        launcher_.GetUi().Status("link " + std::to_string(number) + ": the page is starting");
        return;
    }
    const LinkEntry& link = page_.links[number];
    // Links have no enabled state and no old-system or completed guards; only the installing
    // filter and the confirmation apply.
    if (IgnoredWhileInstalling(link.action.type)) return;
    if (!link.confirm.empty() && !launcher_.GetUi().AskYesNo(page_.caption, link.confirm)) return;
    Act(link.action);
}

void PageController::Act(const Action& action) {
    switch (action.type) {
        case ActionType::kDialog: {
            // RunPage returns the sub-page's result. A result of 1 (gave up) or 11 (installed,
            // then ended) closes this page too, while 0 and 10 leave it open.
            const int subResult = launcher_.RunPage(action.target);
            if (subResult == kResultGaveUp || subResult == kResultInstalledThenEnded) ClosePage();
            break;
        }
        case ActionType::kOpen:
        case ActionType::kOpenUnlessBusy:
            OpenTarget(action);
            break;
        case ActionType::kInstall:
        case ActionType::kInstallRestart:
            StartInstaller(action.target, action.type == ActionType::kInstallRestart);
            break;
        case ActionType::kMessage:
            Show(BoxKind::kInformation, action.target);
            break;
        case ActionType::kWantRestart:
            // This only marks the restart; ClosePage of the main page turns it into a restart at
            // exit.
            launcher_.restartWanted = true;
            break;
        case ActionType::kClose:
        case ActionType::kUnenable:
        case ActionType::kUnenableOther:
            ClosePage();
            break;
    }
}

void PageController::OpenTarget(const Action& action) {
    Platform& platform = launcher_.GetPlatform();
    // The target is appended to the program directory after '\' becomes '/': "docs\readme.pdf"
    // gives ProgramDir() followed by "docs/readme.pdf".
    const std::string path = launcher_.ProgramDir() + ToSlashes(action.target);
    // A program target is started directly and never opened as a document. A missing or
    // non-executable program gives the launch error, not the not-found text.
    if (HasProgramExtension(path)) {
        if (!platform.IsExecutable(path) || platform.Start({path}) == kNoProcess) CantLaunch(path);
        return;
    }
    if (!platform.FileExists(path)) {
        Show(BoxKind::kError, kNotFoundText);
        return;
    }
    // For "APLX:" targets, a file with no associated program shows the text read from that key
    // instead of being opened.
    if (action.hasFailureText && platform.AssociatedProgram(path).empty()) {
        Show(BoxKind::kError, action.failureText);
        return;
    }
    if (!platform.OpenDocument(path)) CantLaunch(path);
}

void PageController::StartInstaller(const std::string& target, bool restartOnSuccess) {
    Platform& platform = launcher_.GetPlatform();
    const std::string path = launcher_.ProgramDir() + ToSlashes(target);
    // A path that is not executable is treated like a failed start, leaving installer_ at
    // kNoProcess.
    installer_ = platform.IsExecutable(path) ? platform.Start({path}) : kNoProcess;
    if (installer_ == kNoProcess) {
        installerRunning_ = false;
        CantLaunch(path);
        return;
    }
    // From here, install, close and open-unless-busy actions are ignored until a code or Poll
    // clears the flag. tookOver_ is reset so Poll watches this new process.
    installerRunning_ = true;
    tookOver_ = false;
    restartOnSuccess_ = restartOnSuccess;
}

void PageController::OnInstallerMessage(uint32_t code) {
    // While WaitForInstallerEnd pumps events, codes are dropped, so no message can reach
    // ContinueChain again while it is inside that wait.
    if (waiting_) {
        launcher_.GetUi().Status("installer code " + std::to_string(code) +
                                 " while the chain waits: ignored");
        return;
    }
    switch (code) {
        case kCodeFinished:
            // Recording 10 makes a later code 3 end with 11 instead of 1.
            result_ = kResultInstalled;
            OnCompletion(restartOnSuccess_);
            break;
        case kCodeCompleted:
            OnCompletion(false);
            break;
        case kCodeEnd:
            OnInstallerEnd(kResultInstalledThenEnded, kResultInstalled);
            break;
        case kCodeCancelled:
            // Code 3 after an earlier code 0 gives 11, otherwise 1. In package mode the page
            // instead keeps 10 when a restart is wanted, and 0 otherwise.
            OnInstallerEnd(result_ == kResultInstalled ? kResultInstalledThenEnded : kResultGaveUp,
                           launcher_.restartWanted ? kResultInstalled : kResultNone);
            break;
        case kCodeTakenOver:
            // The page stays busy, but Poll no longer clears installerRunning_ when this process
            // exits, since another program reports for it.
            installerRunning_ = true;
            tookOver_ = true;
            break;
        default:
            launcher_.GetUi().Status("unknown installer code " + std::to_string(code));
            break;
    }
}

// Codes 0 and 1: the installer is done; restart at once after a type-9
// button, else go on with the chain.
void PageController::OnCompletion(bool restart) {
    completionReported_ = true;
    installerRunning_ = false;
    if (!restart) {
        ContinueChain();
        return;
    }
    // The restart happens at once, without closing the page. RestartNow sets restartIssued, so
    // ClosePage of the main page does not schedule a second restart at exit.
    ShowText(BoxKind::kInformation, kTextRestart);
    launcher_.restartWanted = true;
    RestartNow();
}

// Codes 2 and 3: the chain ends; the page closes with `result`, or in
// package mode stays open with `packageResult`.
void PageController::OnInstallerEnd(int result, int packageResult) {
    // Clearing the chain first means no further chained button is clicked after a code 2 or 3.
    ClearChain();
    installerRunning_ = false;
    if (page_.packageMode) {
        result_ = packageResult;
        return;
    }
    result_ = result;
    ClosePage();
}

void PageController::ContinueChain() {
    // Without an owner, for example after ClearChain, a completion only clears the reported state
    // and continues nothing.
    if (clickedButton_ < 0) return;
    const ButtonEntry& owner = page_.buttons[clickedButton_];
    if (chainPosition_ < owner.chain.size()) {
        // The next button starts only after the reporting installer's process has exited and the
        // owner's delay has passed.
        WaitForInstallerEnd();
        launcher_.GetPlatform().Sleep(owner.chainDelayMs);
        const ButtonEntry& next = page_.buttons[owner.chain[chainPosition_]];
        // The position advances before Click, so the completion of the next button's installer
        // continues at the following entry.
        const size_t nextNumber = owner.chain[chainPosition_++];
        // A dialog button gets IDS3 as it stands; any other button gets IDS4 with "%s" replaced by
        // its label. An empty text shows no box.
        const std::string prompt = next.action.type == ActionType::kDialog
                                       ? page_.Text(kTextChainNextPage)
                                       : WithLabel(page_.Text(kTextChainNext), next.label);
        if (!prompt.empty()) Show(BoxKind::kInformation, prompt);
        Click(nextNumber, true);
        return;
    }
    // IDS5 appears only when at least one chained button was clicked; a completion from a button
    // without a chain just clears it.
    if (chainPosition_ > 0) ShowText(BoxKind::kInformation, kTextChainEnd);
    ClearChain();
}

void PageController::WaitForInstallerEnd() {
    Platform& platform = launcher_.GetPlatform();
    // waiting_ makes OnInstallerMessage drop codes, Poll skip, and RequestClose refuse while this
    // loop pumps events.
    waiting_ = true;
    view_->SetWaitCursor(true);
    // installer_ still names the process that reported completion, and the loop polls it every 500
    // ms until it has exited.
    while (installer_ != kNoProcess && !platform.HasEnded(installer_)) {
        view_->PumpEvents();
        platform.Sleep(kChainPollMs);
    }
    view_->SetWaitCursor(false);
    waiting_ = false;
}

void PageController::ClearChain() {
    clickedButton_ = -1;
    chainPosition_ = 0;
}

void PageController::Poll() {
    // Nothing is checked after code 4, while a chain waits, or when no process exists; only a
    // process that exited while still marked running is reported.
    if (!installerRunning_ || tookOver_ || waiting_ || installer_ == kNoProcess) return;
    if (!launcher_.GetPlatform().HasEnded(installer_)) return;
    // Without a report the installer would hold the window open for good.
    installerRunning_ = false;
    launcher_.GetUi().Status("the installer ended without reporting");
}

void PageController::RequestClose() {
    // The close is refused while an installer runs or a chain waits. IDS0 explains the refusal,
    // and when IDS0 is empty the refusal is silent.
    if (installerRunning_ || waiting_) {
        ShowText(BoxKind::kWarning, kTextInstallerRunning);
        return;
    }
    ClosePage();
}

void PageController::ClosePage() {
    // Repeated calls return here, so the restart text and view_->Close happen at most once.
    if (closed_) return;
    // Only the main page turns a wanted restart into a restart at exit, and only when RestartNow
    // has not already restarted. A sub-page closes quietly and leaves the flag for the main page.
    if (isMain_ && launcher_.restartWanted && !launcher_.restartIssued) {
        ShowText(BoxKind::kInformation, kTextRestart);
        launcher_.restartAtExit = true;
    }
    closed_ = true;
    if (view_ != nullptr) view_->Close();
}

void PageController::RestartNow() {
    launcher_.restartIssued = true;
    launcher_.GetPlatform().Restart();
}

void PageController::Present() {
    if (view_ != nullptr) view_->Present();
}

// A missing IDS number or an empty text shows no box, because Text returns "" for numbers past the
// list.
void PageController::ShowText(BoxKind kind, size_t number) {
    const std::string text = page_.Text(number);
    if (!text.empty()) Show(kind, text);
}

void PageController::Show(BoxKind kind, const std::string& text) {
    launcher_.GetUi().ShowBox(kind, page_.caption, text);
}

void PageController::CantLaunch(const std::string& commandLine) {
    Show(BoxKind::kError, "Can't launch application(" + commandLine + ")");
}

}  // namespace tessaro
