// The launcher's view of the operating system: files, processes, the shell's
// open verb, the system's language and classification, text conversion, the
// restart, and the helper library "InstMsg". The core reaches the system only
// through this interface; the program uses LinuxPlatform, the tests a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaro {

// A started process; kNoProcess when a start failed.
using ProcessId = int;
constexpr ProcessId kNoProcess = -1;

// A check's exit code when the command could not be started.
constexpr int kNotStarted = -1;
// CheckResult while the check runs.
constexpr int kStillRunning = -2;

// The largest menu, index or language file read (bytes). Real ones are a
// few kilobytes; a larger file is refused rather than held whole.
constexpr uint64_t kMaxMediumFileBytes = 16u << 20;

enum class FileRead { kOk, kMissing, kTooLarge };

// SystemClass of a system outside the operating-system lists: every bit set,
// so that every system test passes.
constexpr int32_t kUnclassifiedSystem = -1;

// Character sets of menu texts: "CharSet" "ANSI" pages hold Windows-1252
// bytes, every other page Shift-JIS bytes.
enum class MenuCharset { Ansi, ShiftJis };

// The three calls of the helper library "InstMsg" (launcher/instmsg/InstMsg.h).
class HelperLibrary {
public:
    virtual ~HelperLibrary() = default;
    // The text after `prefix` on the command line; false when absent.
    virtual bool GetCommandParam(const std::string& commandLine, const std::string& prefix,
                                 std::string& value) = 0;
    // `text` read in `base`; false when it is no number.
    virtual bool StringToDword(const std::string& text, int base, uint32_t& value) = 0;
    // Sends `code` as message `message` to the launcher at `window`.
    virtual bool PostMessage(const std::string& window, uint32_t message, uint32_t code) = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Files. Paths use '/'. ReadFile reads regular files of at most
    // kMaxMediumFileBytes; `bytes` is left empty otherwise.
    virtual FileRead ReadFile(const std::string& path, std::string& bytes) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual bool IsExecutable(const std::string& path) = 0;

    // Processes, started in the current directory (the program directory).
    // Start: the process runs on, its id is returned (kNoProcess on failure).
    virtual ProcessId Start(const std::vector<std::string>& argv) = 0;
    // True once the process has ended (or is not a child of ours).
    virtual bool HasEnded(ProcessId process) = 0;
    // Check commands, followed without blocking: StartCheck runs one in a
    // process group of its own (kNoProcess on failure); CheckResult gives
    // its exit code once it has ended (a signal reports 128 + the signal
    // number, as a shell does), kStillRunning before; StopCheck ends the
    // check with everything it started and reaps it.
    virtual ProcessId StartCheck(const std::vector<std::string>& argv) = 0;
    virtual int CheckResult(ProcessId check) = 0;
    virtual void StopCheck(ProcessId check) = 0;
    // True when `argv` would start this launcher again: its program is the
    // launcher's own file, or this launcher was itself started from its own
    // program's start-up command. Such a start-up command would respawn the
    // launcher for ever.
    virtual bool WouldStartLauncher(const std::vector<std::string>& argv) = 0;
    // Starts the start-up command (as Start) marked so that WouldStartLauncher
    // of a launcher it starts knows where it came from.
    virtual ProcessId StartStartUp(const std::vector<std::string>& argv) = 0;
    // A monotonic clock in milliseconds.
    virtual int64_t NowMs() = 0;
    virtual void Sleep(int milliseconds) = 0;

    // The shell: the program associated with a file's type (empty when none),
    // and opening a file with it.
    virtual std::string AssociatedProgram(const std::string& path) = 0;
    virtual bool OpenDocument(const std::string& path) = 0;

    // The system.
    // Classification into the bits of the operating-system lists;
    // kUnclassifiedSystem when the system is none of them.
    virtual int32_t SystemClass() = 0;
    virtual bool IsTerminalServer() = 0;
    // Whether the PDF creation suite or the PDF viewer of release 8.0 is
    // installed (the checks behind the "Adobe(R) PDF Creation Add-On" button).
    virtual bool PdfSuiteInstalled() = 0;
    virtual bool PdfViewerInstalled() = 0;
    // The user's default language as a locale identifier (0x0409 ...).
    virtual uint16_t SystemDefaultLanguage() = 0;
    // The system's name of a language, for the language list.
    virtual std::string LanguageName(uint16_t languageId) = 0;
    // Menu-file bytes in `charset` as UTF-8 (invalid bytes become U+FFFD).
    virtual std::string ToUtf8(const std::string& bytes, MenuCharset charset) = 0;
    // Restarts the computer (with whatever privilege that needs).
    virtual void Restart() = 0;

    // The helper library, loaded by name when present; null when missing.
    virtual HelperLibrary* Helper() = 0;
};

}  // namespace tessaro
