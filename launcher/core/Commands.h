// Command lines from menu files ("StartUpCheck", "StartUp", "BtnChkExec%d")
// turned into argument vectors for the platform's process calls.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace tessaro {

// Splits at blanks and tabs; double quotes group words and are removed.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The argument vector of `commandLine`: the program's '\' become '/', and a
// program named without a directory is taken from the program directory
// when it is there (else it is searched on the path, as the system would).
std::vector<std::string> CommandArgs(const std::string& commandLine, const std::string& programDir,
                                     Platform& platform);

// True when `path` ends with ".EXE" in any case.
bool HasProgramExtension(const std::string& path);

}  // namespace tessaro
