// tessaro: the setup launcher at the root of an installation medium. It
// reads msetup.ini beside itself, lets the user choose a language, shows the
// menu pages and starts the setup programs they name.
//
// Usage: tessaro [+L:XXXX] [+W:PARENT-SOCKET +M:MESSAGE-HEX]
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Launcher.h"
#include "gtk/GtkUi.h"
#include "platform/Channel.h"
#include "platform/LinuxPlatform.h"

int main(int argc, char** argv) {
    using namespace tessaro;
    const std::string programDir = ProgramDirectory();
    const std::string channelPath = ChannelPath();
    InstanceGuard guard;
    const InstanceGuard::Outcome instance = guard.Acquire(channelPath);
    if (instance == InstanceGuard::kPresented) return kExitOk;
    if (instance == InstanceGuard::kNotPresented) {
        std::fprintf(stderr,
                     "tessaro: another launcher is running but has shown no window for %d s; "
                     "not starting a second one\n",
                     InstanceGuard::kPresentWaitMs / 1000);
        return kExitNotPresented;
    }
    if (instance == InstanceGuard::kUnguarded) {
        std::fprintf(stderr,
                     "tessaro: another launcher's semaphore is in the way; running anyway\n");
    }
    MessageChannel channel;
    if (!channel.Open(channelPath)) {
        std::fprintf(stderr,
                     "tessaro: no installer-message socket at %s; installers cannot report\n",
                     channelPath.c_str());
    }
    if (!EnterDirectory(programDir)) {
        std::fprintf(stderr, "tessaro: cannot enter %s\n", programDir.c_str());
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "tessaro: cannot open the display\n");
        return kExitNoMenu;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto platform = MakeLinuxPlatform(programDir);
    GtkUi ui(programDir);
    Launcher launcher(*platform, ui, programDir);
    ui.Attach(launcher, channel);
    return launcher.Run(args);
}
