/*
 * Splits a command line into words and turns the first word into a program path. A bare name gets
 * the program directory in front only when that file exists there, a relative path always gets it,
 * and an absolute path is kept as it is.
 */
#include "core/Commands.h"

#include "core/MenuPage.h"
#include "core/Profile.h"

namespace tessaro {

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            // The quote itself is dropped but marks a word, so a pair of quotes yields an empty
            // argument, and blanks between quotes stay in the word.
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::vector<std::string> CommandArgs(const std::string& commandLine, const std::string& programDir,
                                     Platform& platform) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty()) return args;
    std::string program = ToSlashes(args[0]);
    if (program.find('/') == std::string::npos) {
        if (platform.FileExists(programDir + program)) program = programDir + program;
    } else if (program[0] != '/') {
        program = programDir + program;
    }
    args[0] = program;
    return args;
}

bool HasProgramExtension(const std::string& path) {
    // Compares the last four characters without case, so "a.exe" matches; anything shorter than
    // four characters never does.
    return path.size() >= 4 && EqualsNoCase(path.substr(path.size() - 4), ".EXE");
}

}  // namespace tessaro
