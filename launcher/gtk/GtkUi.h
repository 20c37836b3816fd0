// The launcher's window system on GTK 3: pages as modal windows with their
// background, buttons, links, messages, lines and icons; message boxes; the
// language dialog; the installer-message socket watched in the main loop.
#pragma once

#include <string>
#include <vector>

#include "core/Launcher.h"
#include "core/Ui.h"
#include "platform/Channel.h"

namespace tessaro {

class PageWindow;

class GtkUi final : public Ui {
public:
    // gtk_init must have succeeded. Files of pages are relative to `programDir`.
    explicit GtkUi(std::string programDir);
    ~GtkUi() override;

    // Installer codes and "present" requests arriving on `channel` go to
    // `launcher`; the launcher's pages are polled for ended installers.
    void Attach(Launcher& launcher, MessageChannel& channel);

    void ShowBox(BoxKind kind, const std::string& caption, const std::string& text) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    bool ChooseLanguage(const LanguageDialogTexts& texts, const std::vector<std::string>& names,
                        size_t& index) override;
    int RunPage(PageController& page) override;
    void Status(const std::string& line) override;

    // Main-loop callbacks: the channel has datagrams; the half-second poll.
    void ReceiveMessages();
    void PollPages();

private:
    void* TopWindow() const;
    bool PresentFront();
    int RunBox(void* dialog);  // a message box run modally: its response

    std::string programDir_;
    Launcher* launcher_ = nullptr;
    MessageChannel* channel_ = nullptr;
    unsigned channelWatch_ = 0, pollTimer_ = 0;
    std::vector<PageWindow*> windows_;  // open pages, the front one last
    void* languageDialog_ = nullptr;    // while the language dialog is open
    void* openBox_ = nullptr;           // while a message box is open
};

}  // namespace tessaro
