// The launcher program: language choice, the page "main" and its sub-pages,
// and the end (report to a parent launcher or restart).
//
//     Launcher launcher(platform, ui, "/media/setup/");
//     return launcher.Run(args);   // args without the program name
//
// The window layer delivers installer messages and "present" requests to
// the launcher while a page runs (DeliverMessage, Present).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/PageController.h"
#include "core/Profile.h"
#include "core/Ui.h"
#include "platform/Platform.h"

namespace tessaro {

// Exit statuses of the program.
constexpr int kExitOk = 0;            // the menu ran (or the language dialog was cancelled)
constexpr int kExitNoMenu = 1;        // no language, menu file or page "main" to show
constexpr int kExitNotPresented = 2;  // another launcher runs but presented no window

// Caption of boxes shown before a page exists.
extern const char* const kProgramCaption;

// Values the launcher reports to a parent launcher for its results.
uint32_t ParentReportCode(int result);

class Launcher {
public:
    // `programDir` ends with '/'.
    Launcher(Platform& platform, Ui& ui, std::string programDir);

    int Run(const std::vector<std::string>& args);

    // A page of the chosen menu file as a modal dialog; its result.
    int RunPage(const std::string& name);

    void DeliverMessage(uint32_t code);
    // Brings the front page forward; false when no page is open yet.
    bool Present();
    void Poll();

    Platform& GetPlatform() { return platform_; }
    Ui& GetUi() { return ui_; }
    const std::string& ProgramDir() const { return programDir_; }

    // Restart state of the whole program.
    bool restartWanted = false;  // a type-6 button, or a type-9 installer finished
    bool restartAtExit = false;  // confirmed when the page "main" closed
    bool restartIssued = false;  // the platform's restart was called

private:
    bool ChooseLanguage(const std::vector<std::string>& args, std::string& menuPath);
    bool LoadMenu(const std::string& menuPath);
    bool ReadMediumFile(const std::string& what, const std::string& path, std::string& bytes);
    void Finish(int result, const std::vector<std::string>& args);
    bool ReportToParent(const std::string& commandLine, int result);
    PageController* MessageTarget();

    Platform& platform_;
    Ui& ui_;
    std::string programDir_;
    Profile menu_;
    std::vector<PageController*> pages_;  // the open pages, "main" first
};

}  // namespace tessaro
