// What the launcher's logic asks of a window system: message boxes, the
// language dialog, and page windows run as modal dialogs. The GTK layer
// (launcher/gtk/) implements it; the tests use a scripted fake.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/Languages.h"

namespace tessaro {

class PageController;

enum class BoxKind { kInformation, kWarning, kError };

// The window of one page, as its controller sees it.
class PageView {
public:
    virtual ~PageView() = default;
    virtual void SetButtonEnabled(size_t button, bool enabled) = 0;
    virtual void SetWaitCursor(bool on) = 0;
    // Handles pending window events (redraws, the installer channel) during
    // a wait inside the logic.
    virtual void PumpEvents() = 0;
    // Shows the window while its start still runs (a slow check command).
    virtual void Show() = 0;
    // Restores the window when minimised and brings it to the front.
    virtual void Present() = 0;
    // Ends the page's modal run; the controller holds the result.
    virtual void Close() = 0;
};

class Ui {
public:
    virtual ~Ui() = default;
    virtual void ShowBox(BoxKind kind, const std::string& caption, const std::string& text) = 0;
    // True for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // The language dialog with `names` listed and `index` preselected; false
    // for Cancel, else `index` holds the choice.
    virtual bool ChooseLanguage(const LanguageDialogTexts& texts,
                                const std::vector<std::string>& names, size_t& index) = 0;
    // Creates the window of page.Page(), calls page.Start(view), and unless
    // the page closed during its start shows the window and runs until
    // page.Closed(). Returns page.Result().
    virtual int RunPage(PageController& page) = 0;
    // A line for the user or the log about a problem that needs no answer.
    virtual void Status(const std::string& line) = 0;
};

}  // namespace tessaro
