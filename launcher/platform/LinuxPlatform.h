// Linux services behind the launcher: see Platform.h for the contract.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace tessaro {

// The directory of the running program, with a trailing '/'.
std::string ProgramDirectory();

// Makes `directory` the current directory; false when it cannot be entered.
bool EnterDirectory(const std::string& directory);

// `programDir` (with '/') is where "libInstMsg.so" is looked for first.
std::unique_ptr<Platform> MakeLinuxPlatform(const std::string& programDir);

// Replaces "systemctl reboot" as the restart command (for trying a medium
// without restarting the machine): the program named by this variable is
// run instead.
constexpr const char* kRestartCommandEnv = "TESSARO_RESTART_COMMAND";

}  // namespace tessaro
