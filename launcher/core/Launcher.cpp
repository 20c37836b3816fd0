/*
 * Runs the launcher from start to end: it reads the language index, chooses a language, loads the
 * chosen menu file and shows the page "main". At the end it either reports the result to a parent
 * launcher or restarts the system. Pages run as nested modal dialogs through the Ui, and each
 * running page's controller is kept on a stack. That stack lets installer messages, present
 * requests and polling reach the open pages. The public restart flags are set by page controllers
 * and read by Finish after "main" closes.
 */
#include "core/Launcher.h"

#include "core/Languages.h"
#include "core/MenuPage.h"

namespace tessaro {

const char* const kProgramCaption = "msetup";

namespace {

constexpr const char* kIndexFile = "msetup.ini";
constexpr const char* kLanguageTextsFile = "lang.dat";
constexpr const char* kMainPage = "main";

// The command line as one text, for the helper library's option look-up.
std::string JoinCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        // An argument that contains a blank is wrapped in double quotes, so the helper library
        // sees it as one word.
        line += arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
    }
    return line;
}

// The shift gives whole megabytes, rounded down.
std::string SizeLimitText() { return std::to_string(kMaxMediumFileBytes >> 20) + " MB"; }

}  // namespace

// kResultNone reports 0, an installation reports 0x10000 and an installation followed by the end
// reports 0x10001. Any other result is reported as its own value.
uint32_t ParentReportCode(int result) {
    switch (result) {
        case kResultNone:
            return 0;
        case kResultInstalled:
            return 0x10000;
        case kResultInstalledThenEnded:
            return 0x10001;
        default:
            return static_cast<uint32_t>(result);  // 1 is passed on as it is
    }
}

Launcher::Launcher(Platform& platform, Ui& ui, std::string programDir)
    : platform_(platform), ui_(ui), programDir_(std::move(programDir)) {}

int Launcher::Run(const std::vector<std::string>& args) {
    std::string menuPath;
    // ChooseLanguage leaves menuPath empty when the index is unusable and sets it when the dialog
    // is cancelled. Only the empty case gives kExitNoMenu.
    if (!ChooseLanguage(args, menuPath)) return menuPath.empty() ? kExitNoMenu : kExitOk;
    if (!LoadMenu(menuPath)) return kExitNoMenu;
    const int result = RunPage(kMainPage);
    Finish(result, args);
    return kExitOk;
}

// False when the program ends here: `menuPath` empty for a missing index,
// set for a cancelled dialog.
bool Launcher::ChooseLanguage(const std::vector<std::string>& args, std::string& menuPath) {
    const std::string indexPath = programDir_ + kIndexFile;
    std::string bytes;
    if (!ReadMediumFile("The language index ", indexPath, bytes)) return false;
    const LanguageIndex index = ReadLanguageIndex(Profile(bytes));
    if (index.languages.empty()) {
        ui_.ShowBox(BoxKind::kError, kProgramCaption,
                    "The language index " + indexPath + " lists no language (\"count\").");
        return false;
    }
    const uint16_t systemLanguage = platform_.SystemDefaultLanguage();
    LanguageDecision decision = DecideLanguage(index, LanguageOption(args), systemLanguage);
    if (decision.askDialog) {
        std::string langBytes;
        if (platform_.ReadFile(programDir_ + kLanguageTextsFile, langBytes) ==
            FileRead::kTooLarge) {
            ui_.Status(std::string(kLanguageTextsFile) + " is larger than " + SizeLimitText() +
                       ": the dialog keeps its built-in texts");
        }
        // The identifier of the preselected record serves as the default language when the dialog
        // texts are chosen.
        const uint16_t defaultLanguage = index.languages[decision.index].id;
        std::vector<std::string> names;
        for (const LanguageRecord& record : index.languages) {
            names.push_back(LanguageListName(record.id, platform_));
        }
        if (!ui_.ChooseLanguage(
                ReadDialogTexts(Profile(langBytes), systemLanguage, defaultLanguage, platform_),
                names, decision.index) ||
            decision.index >= index.languages.size()) {
            menuPath = "(cancelled)";
            return false;
        }
    }
    // The record's menu file is relative to the program directory, which ends with '/'.
    menuPath = programDir_ + index.languages[decision.index].menuFile;
    return true;
}

bool Launcher::LoadMenu(const std::string& menuPath) {
    std::string bytes;
    if (!ReadMediumFile("The menu file ", menuPath, bytes)) return false;
    // The menu stays in menu_ for the whole run, because every later RunPage reads its page from
    // it.
    menu_ = Profile(bytes);
    if (!menu_.HasSection(kMainPage)) {
        ui_.ShowBox(BoxKind::kError, kProgramCaption,
                    "The menu file " + menuPath + " has no page [main].");
        return false;
    }
    return true;
}

// A file the launcher cannot go on without; false after a box saying why.
bool Launcher::ReadMediumFile(const std::string& what, const std::string& path,
                              std::string& bytes) {
    switch (platform_.ReadFile(path, bytes)) {
        case FileRead::kOk:
            return true;
        case FileRead::kMissing:
            ui_.ShowBox(BoxKind::kError, kProgramCaption, what + path + " cannot be read.");
            return false;
        case FileRead::kTooLarge:
            ui_.ShowBox(BoxKind::kError, kProgramCaption,
                        what + path + " is larger than " + SizeLimitText() +
                            " and is not read: it is no menu of an installation medium.");
            return false;
    }
    // Reached only for a FileRead value that the cases above do not handle.
    return false;
}

int Launcher::RunPage(const std::string& name) {
    MenuPage page;
    if (!ReadMenuPage(menu_, name, platform_, page)) {
        ui_.ShowBox(BoxKind::kError, kProgramCaption, "The menu has no page [" + name + "].");
        return kResultNone;
    }
    // The controller lives in this stack frame, so its pointer may stay in pages_ only while
    // ui_.RunPage runs. The pop therefore must come before the return. The first page opened is
    // marked as the main page.
    PageController controller(*this, std::move(page), pages_.empty());
    pages_.push_back(&controller);
    const int result = ui_.RunPage(controller);
    pages_.pop_back();
    return result;
}

void Launcher::Finish(int result, const std::vector<std::string>& args) {
    // A launcher that has reported to its parent never restarts the system itself.
    if (ReportToParent(JoinCommandLine(args), result)) return;
    // restartIssued ensures that the platform's restart is called at most once.
    if (restartAtExit && !restartIssued) {
        restartIssued = true;
        platform_.Restart();
    }
}

bool Launcher::ReportToParent(const std::string& commandLine, int result) {
    HelperLibrary* helper = platform_.Helper();
    if (helper == nullptr) return false;
    std::string window, messageText;
    uint32_t message = 0;
    if (!helper->GetCommandParam(commandLine, "+W:", window) ||
        !helper->GetCommandParam(commandLine, "+M:", messageText) ||
        !helper->StringToDword(messageText, 16, message)) {
        return false;
    }
    // A failed post is only noted and still counts as reported, so Finish skips the restart.
    if (!helper->PostMessage(window, message, ParentReportCode(result))) {
        ui_.Status("cannot report to the parent launcher at " + window);
    }
    return true;
}

// Installer messages go to the newest page that follows an installer, else
// to the page in front.
PageController* Launcher::MessageTarget() {
    // Searching from the newest page down finds the innermost page that is following an installer.
    for (auto page = pages_.rbegin(); page != pages_.rend(); ++page) {
        if ((*page)->InstallerRunning()) return *page;
    }
    return pages_.empty() ? nullptr : pages_.back();
}

void Launcher::DeliverMessage(uint32_t code) {
    PageController* target = MessageTarget();
    if (target == nullptr) {
        ui_.Status("installer code " + std::to_string(code) + " with no page open");
        return;
    }
    target->OnInstallerMessage(code);
}

bool Launcher::Present() {
    if (pages_.empty()) return false;
    pages_.back()->Present();
    return true;
}

void Launcher::Poll() {
    // Every open page is polled, starting with the main page.
    for (PageController* page : pages_) page->Poll();
}

}  // namespace tessaro
