// A scripted platform and window system for the launcher's core: files in
// memory, recorded processes, boxes and restarts.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Launcher.h"
#include "core/PageController.h"
#include "core/Ui.h"
#include "platform/Platform.h"

namespace tessaro::testing {

// The directory prefix of the default launcherProgram.
constexpr const char* kMedium = "/medium/";

class FakeHelper : public HelperLibrary {
public:
    struct Post {
        std::string window;
        uint32_t message, code;
    };
    std::vector<Post> posts;
    // Takes the first occurrence of prefix anywhere in the line, even inside another word, and the
    // value runs to the next space or the end: "run /page=3 x" with "/page=" gives "3".
    bool GetCommandParam(const std::string& line, const std::string& prefix,
                         std::string& value) override {
        const size_t at = line.find(prefix);
        if (at == std::string::npos) return false;
        value = line.substr(at + prefix.size());
        value = value.substr(0, value.find(' '));
        return true;
    }
    // Always returns true: std::stoul throws on text that is not a number, and larger values are
    // cut to 32 bits by the cast.
    bool StringToDword(const std::string& text, int base, uint32_t& value) override {
        value = static_cast<uint32_t>(std::stoul(text, nullptr, base));
        return true;
    }
    bool PostMessage(const std::string& window, uint32_t message, uint32_t code) override {
        posts.push_back({window, message, code});
        return true;
    }
};

class FakePlatform : public Platform {
public:
    std::map<std::string, std::string> files;         // path -> bytes
    std::map<std::string, bool> executables;          // path -> run bit
    std::map<std::string, int> exitCodes;             // program -> exit code (absent: cannot start)
    std::map<std::string, std::string> associations;  // path -> program
    std::set<std::string> oversized;                  // files ReadFile refuses as too large
    std::set<std::string> hanging;                    // checks that never end by themselves
    std::string launcherProgram = "/medium/tessaro";  // WouldStartLauncher's own program
    std::vector<std::vector<std::string>> started, ran;  // Start and StartCheck calls (tried)
    std::vector<std::string> stopped;                    // checks ended by StopCheck
    std::vector<std::string> opened;                     // OpenDocument calls
    std::map<ProcessId, int> pollsUntilEnd;              // HasEnded answers false this often
    int sleptMs = 0, restarts = 0;
    uint16_t systemLanguage = 0x0409;
    bool withHelper = true;
    bool terminalServer = false;
    FakeHelper helper;

    // bytes is cleared first so a failure leaves it empty; oversized is checked before existence,
    // so it wins for a listed path.
    FileRead ReadFile(const std::string& path, std::string& bytes) override {
        bytes.clear();
        if (oversized.count(path) != 0) return FileRead::kTooLarge;
        auto found = files.find(path);
        if (found == files.end()) return FileRead::kMissing;
        bytes = found->second;
        return FileRead::kOk;
    }
    // An executable with no contents in files still exists.
    bool FileExists(const std::string& path) override {
        return files.count(path) != 0 || executables.count(path) != 0;
    }
    bool IsExecutable(const std::string& path) override {
        auto found = executables.find(path);
        return found != executables.end() && found->second;
    }
    // Only successful starts are recorded; ids run 101, 102, ... in that order.
    ProcessId Start(const std::vector<std::string>& argv) override {
        if (!IsExecutable(argv[0])) return kNoProcess;
        started.push_back(argv);
        return static_cast<ProcessId>(started.size()) + 100;
    }
    // Every attempt is recorded first, so the id is 1000 plus its position in ran counted from 1,
    // and a refused start still takes a slot. CheckResult and StopCheck subtract 1001 to find its
    // argv again.
    ProcessId StartCheck(const std::vector<std::string>& argv) override {
        ran.push_back(argv);
        if (exitCodes.count(argv[0]) == 0 && hanging.count(argv[0]) == 0) return kNoProcess;
        return static_cast<ProcessId>(ran.size()) + 1000;
    }
    int CheckResult(ProcessId check) override {
        const std::string& program = ran.at(static_cast<size_t>(check) - 1001)[0];
        // hanging takes precedence over an exit code for the same program; at() throws for an
        // unknown one.
        return hanging.count(program) != 0 ? kStillRunning : exitCodes.at(program);
    }
    void StopCheck(ProcessId check) override {
        stopped.push_back(ran.at(static_cast<size_t>(check) - 1001)[0]);
    }
    bool WouldStartLauncher(const std::vector<std::string>& argv) override {
        return argv[0] == launcherProgram;
    }
    // Shares Start's executable check, record and id sequence.
    ProcessId StartStartUp(const std::vector<std::string>& argv) override { return Start(argv); }
    // The clock moves only through Sleep: two Sleep(50) calls make NowMs 100, so wait loops end
    // without real time passing.
    int64_t NowMs() override { return sleptMs; }
    bool HasEnded(ProcessId process) override {
        // operator[] inserts 0 for an unlisted process, so it ends at the first poll.
        // pollsUntilEnd[101] = 2 answers false, false, then true.
        int& remaining = pollsUntilEnd[process];
        if (remaining == 0) return true;
        --remaining;
        return false;
    }
    void Sleep(int milliseconds) override { sleptMs += milliseconds; }
    std::string AssociatedProgram(const std::string& path) override {
        auto found = associations.find(path);
        return found == associations.end() ? "" : found->second;
    }
    bool OpenDocument(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    int32_t SystemClass() override { return -1; }
    bool IsTerminalServer() override { return terminalServer; }
    bool PdfSuiteInstalled() override { return false; }
    bool PdfViewerInstalled() override { return false; }
    uint16_t SystemDefaultLanguage() override { return systemLanguage; }
    std::string LanguageName(uint16_t id) override { return "system-name-" + std::to_string(id); }
    std::string ToUtf8(const std::string& bytes, MenuCharset charset) override {
        // Only Shift JIS is marked, with "sjis:", so tests can see which charset was used.
        return charset == MenuCharset::ShiftJis ? "sjis:" + bytes : bytes;
    }
    void Restart() override { ++restarts; }
    HelperLibrary* Helper() override { return withHelper ? &helper : nullptr; }
};

class FakeView : public PageView {
public:
    std::vector<bool> enabled;
    std::vector<bool> waitCursor;  // every change
    std::function<void()> onPump;
    bool closed = false, presented = false, shown = false;
    // Grows the vector on demand, so buttons never set read as false.
    void SetButtonEnabled(size_t button, bool on) override {
        if (enabled.size() <= button) enabled.resize(button + 1);
        enabled[button] = on;
    }
    void SetWaitCursor(bool on) override { waitCursor.push_back(on); }
    // Lets a test act in the middle of an operation that pumps events.
    void PumpEvents() override {
        if (onPump) onPump();
    }
    void Show() override { shown = true; }
    void Present() override { presented = true; }
    void Close() override { closed = true; }
};

class FakeUi : public Ui {
public:
    struct Box {
        BoxKind kind;
        std::string text;
    };
    std::vector<Box> boxes;
    std::vector<std::string> questions, statuses, pagesRun;
    bool answerYes = true;
    bool languageOk = true;
    size_t languagePick = 0;
    std::vector<std::string> languageNames;
    LanguageDialogTexts languageTexts;
    bool languageDialogShown = false;
    std::map<std::string, std::function<void(PageController&)>> scripts;  // by page name
    FakeView lastView;

    // The title is dropped; only kind and text are kept.
    void ShowBox(BoxKind kind, const std::string&, const std::string& text) override {
        boxes.push_back({kind, text});
    }
    bool AskYesNo(const std::string&, const std::string& text) override {
        questions.push_back(text);
        return answerYes;
    }
    // Leaves index as given, so the incoming selection is returned unchanged; languagePick records
    // it.
    bool ChooseLanguage(const LanguageDialogTexts& texts, const std::vector<std::string>& names,
                        size_t& index) override {
        languageDialogShown = true;
        languageTexts = texts;
        languageNames = names;
        languagePick = index;
        return languageOk;
    }
    // Records "name:caption" and starts the page on a fresh view. The script runs only if the page
    // did not close during Start, and the view is copied into lastView afterwards, so tests see
    // its final state.
    int RunPage(PageController& page) override {
        pagesRun.push_back(page.Page().name + ":" + page.Page().caption);
        FakeView view;
        page.Start(view);
        auto script = scripts.find(page.Page().name);
        if (!page.Closed() && script != scripts.end()) script->second(page);
        lastView = view;
        return page.Result();
    }
    void Status(const std::string& line) override { statuses.push_back(line); }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const Box& box : boxes) texts.push_back(box.text);
        return texts;
    }
};

}  // namespace tessaro::testing
