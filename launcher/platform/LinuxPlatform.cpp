/*
 * Implements the Platform interface on Linux with POSIX calls, ICU and the xdg tools. Programs are
 * spawned with posix_spawnp; ordinary and start-up children are kept in children_ until ReapEnded
 * collects them, which Start, StartStartUp and HasEnded call first, while check processes run in a
 * process group of their own and are collected only by CheckResult or StopCheck. Medium files are
 * read under a size cap, language ids are mapped through ICU's LCID tables, and menu text in
 * Shift-JIS or windows-1252 is converted to UTF-8. The libInstMsg.so helper is opened lazily, at
 * most once, on the first call to Helper.
 */
#include "platform/LinuxPlatform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

// The inherited environment, passed to every spawned program except start-up commands.
extern char** environ;

namespace tessaro {

namespace {

constexpr uint16_t kEnglishUnitedStates = 0x0409;
constexpr uint32_t kSublanguageOne = 0x0400;
constexpr int kSignalExitBase = 128;  // exit code of a process ended by a signal, as in a shell
// Set in the environment of a start-up command: the launcher program it came from.
constexpr const char* kStartUpMarkerEnv = "TESSARO_STARTUP_OF";

// The code page of the Shift-JIS font character set: ICU's "windows-31j".
constexpr const char* kShiftJisConverter = "windows-31j";
constexpr const char* kAnsiConverter = "windows-1252";

std::vector<char*> ArgPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// posix_spawnp searches PATH for a name without '/'; an empty argv or program name, or a failed
// spawn, gives kNoProcess.
pid_t Spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions,
            const posix_spawnattr_t* attributes = nullptr, char* const* environment = environ) {
    if (argv.empty() || argv[0].empty()) return kNoProcess;
    std::vector<char*> pointers = ArgPointers(argv);
    pid_t pid = kNoProcess;
    if (posix_spawnp(&pid, pointers[0], actions, attributes, pointers.data(), environment) != 0) {
        return kNoProcess;
    }
    return pid;
}

// A child in a process group of its own, so that ending the group ends
// whatever the child started too.
pid_t SpawnInOwnGroup(const std::vector<std::string>& argv) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group numbered by its own pid, which StopCheck
    // relies on when it signals -check.
    posix_spawnattr_setpgroup(&attributes, 0);
    const pid_t pid = Spawn(argv, nullptr, &attributes);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Exit code of a wait status: 128 + the signal number for a signal.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A status that reports neither an exit nor a signal is mapped to kNotStarted.
    return WIFSIGNALED(status) ? kSignalExitBase + WTERMSIG(status) : kNotStarted;
}

int WaitExitCode(pid_t pid) {
    int status = 0;
    // Retried when a signal interrupts the wait; any other failure, such as a pid that is not our
    // child, gives kNotStarted.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kNotStarted;
    }
    return ExitCodeOf(status);
}

int RunAndWait(const std::vector<std::string>& argv) {
    const pid_t pid = Spawn(argv, nullptr);
    return pid <= 0 ? kNotStarted : WaitExitCode(pid);
}

// The running program's file.
std::string OwnProgram() {
    char path[PATH_MAX];
    // readlink does not terminate the text, so the string is built from the length it returns;
    // failure gives an empty string, which SameFile never matches.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// The file a program name starts: a name without '/' is searched on the
// path, as posix_spawnp does.
std::string ResolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* searchPath = std::getenv("PATH");
    std::istringstream directories(searchPath != nullptr ? searchPath : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // An empty PATH entry stands for the current directory, as in the shell.
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    // Comparing device and inode matches one file reached by different paths, links included.
    return !a.empty() && !b.empty() && stat(a.c_str(), &first) == 0 &&
           stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Reads a regular file of at most `limit` bytes; the size is taken from the
// open file and the read stops one byte past the limit, so a file that
// grows meanwhile is refused too.
FileRead ReadCapped(const std::string& path, uint64_t limit, std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK keeps opening a FIFO from blocking; the S_ISREG test refuses it afterwards.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FileRead::kMissing;
    struct stat info;
    FileRead outcome = FileRead::kOk;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        outcome = FileRead::kMissing;
    } else if (static_cast<uint64_t>(info.st_size) > limit) {
        outcome = FileRead::kTooLarge;
    } else {
        // One byte more than the reported size lets the read that meets end of file return 0
        // without growing the buffer. Example: limit 100 and size 100 give a 101-byte buffer; 100
        // bytes are read, then 0, and the result is kOk, while a file that grew to 150 yields 101
        // bytes and kTooLarge.
        bytes.resize(static_cast<size_t>(info.st_size) + 1);
        size_t have = 0;
        for (;;) {
            // Growth doubles but never exceeds limit + 1, the most needed to prove the file too
            // large.
            if (have == bytes.size()) bytes.resize(std::min<uint64_t>(2 * have, limit + 1));
            const ssize_t got = read(fd, &bytes[have], bytes.size() - have);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            have += static_cast<size_t>(got);
            if (have > limit) break;
        }
        bytes.resize(have);
        if (have > limit) outcome = FileRead::kTooLarge;
    }
    close(fd);
    if (outcome != FileRead::kOk) bytes.clear();
    return outcome;
}

// Standard output of a command that must exit with 0; empty otherwise.
std::string CaptureOutput(const std::vector<std::string>& argv) {
    int pipeEnds[2];
    // The pipe is close-on-exec, yet dup2 leaves the child's standard output open; the child's
    // copy of the write end stays closed, so end of file comes when the command exits.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const pid_t pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or the read below would never see end of file.
    close(pipeEnds[1]);
    std::string output;
    char chunk[256];
    // All output is read before waiting, so a command that fills the pipe is not left blocked.
    while (pid > 0) {
        const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(chunk, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    if (pid <= 0 || WaitExitCode(pid) != 0) return "";
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    return output;
}

// The locale name of the user's messages ("ja_JP.UTF-8" gives "ja_JP").
std::string UserLocale() {
    // The same precedence as the C library: LC_ALL, then LC_MESSAGES, then LANG; "de_DE@euro"
    // gives "de_DE".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string locale = value;
        locale = locale.substr(0, locale.find_first_of(".@"));
        return locale == "C" || locale == "POSIX" ? "en_US" : locale;
    }
    return "en_US";
}

class InstMsgLibrary final : public HelperLibrary {
public:
    explicit InstMsgLibrary(void* handle) : handle_(handle) {
        getParam_ = reinterpret_cast<GetParamFn>(dlsym(handle, "kMSGGetCommandParam"));
        toDword_ = reinterpret_cast<ToDwordFn>(dlsym(handle, "kMSGStringToDword"));
        post_ = reinterpret_cast<PostFn>(dlsym(handle, "kMSGPostMessage"));
    }
    ~InstMsgLibrary() override { dlclose(handle_); }
    // Every one of the three functions must resolve; LoadHelper drops a library lacking any, and
    // its destructor closes the handle.
    bool Complete() const { return getParam_ && toDword_ && post_; }

    bool GetCommandParam(const std::string& commandLine, const std::string& prefix,
                         std::string& value) override {
        char buffer[PATH_MAX];
        // The helper truncates to PATH_MAX - 1 bytes and terminates the buffer.
        if (!getParam_(commandLine.c_str(), prefix.c_str(), buffer, sizeof buffer)) return false;
        value = buffer;
        return true;
    }
    bool StringToDword(const std::string& text, int base, uint32_t& value) override {
        return toDword_(text.c_str(), base, &value) != 0;
    }
    bool PostMessage(const std::string& window, uint32_t message, uint32_t code) override {
        return post_(window.c_str(), message, code) != 0;
    }

private:
    using GetParamFn = int (*)(const char*, const char*, char*, int);
    using ToDwordFn = int (*)(const char*, int, uint32_t*);
    using PostFn = int (*)(const char*, uint32_t, uint32_t);
    void* handle_;
    GetParamFn getParam_ = nullptr;
    ToDwordFn toDword_ = nullptr;
    PostFn post_ = nullptr;
};

class LinuxPlatform final : public Platform {
public:
    explicit LinuxPlatform(std::string programDir) : programDir_(std::move(programDir)) {}

    FileRead ReadFile(const std::string& path, std::string& bytes) override {
        return ReadCapped(path, kMaxMediumFileBytes, bytes);
    }
    bool FileExists(const std::string& path) override {
        struct stat info;
        return stat(path.c_str(), &info) == 0;
    }
    bool IsExecutable(const std::string& path) override {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 &&
               access(path.c_str(), X_OK) == 0;
    }

    ProcessId Start(const std::vector<std::string>& argv) override {
        // Ended children are collected first so they do not remain zombies.
        ReapEnded();
        const pid_t pid = Spawn(argv, nullptr);
        if (pid <= 0) return kNoProcess;
        children_.insert(pid);
        return pid;
    }
    bool HasEnded(ProcessId process) override {
        ReapEnded();
        // A pid that is not in the set counts as ended, including one this object never started.
        return children_.count(process) == 0;
    }
    ProcessId StartCheck(const std::vector<std::string>& argv) override {
        const pid_t pid = SpawnInOwnGroup(argv);
        return pid <= 0 ? kNoProcess : pid;
    }
    int CheckResult(ProcessId check) override {
        int status = 0;
        pid_t got;
        while ((got = waitpid(check, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        // After a result is returned the child is reaped, so a second call gives kNotStarted.
        if (got == 0) return kStillRunning;
        return got < 0 ? kNotStarted : ExitCodeOf(status);
    }
    void StopCheck(ProcessId check) override {
        // Killing the group also ends anything the check started; the leader is then reaped.
        kill(-check, SIGKILL);
        WaitExitCode(check);
    }
    bool WouldStartLauncher(const std::vector<std::string>& argv) override {
        const std::string self = OwnProgram();
        const char* marker = std::getenv(kStartUpMarkerEnv);
        // True when a start-up command of this same program started the running process, whatever
        // argv names.
        if (marker != nullptr && SameFile(marker, self)) return true;
        return !argv.empty() && SameFile(ResolveProgram(argv[0]), self);
    }
    ProcessId StartStartUp(const std::vector<std::string>& argv) override {
        ReapEnded();
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            // Only an entry that is exactly the marker name followed by '=' is dropped, so a
            // longer name sharing the prefix survives.
            if (std::strncmp(*entry, kStartUpMarkerEnv, std::strlen(kStartUpMarkerEnv)) != 0 ||
                (*entry)[std::strlen(kStartUpMarkerEnv)] != '=') {
                variables.push_back(*entry);
            }
        }
        // The marker names this program, which WouldStartLauncher compares in the started process.
        variables.push_back(std::string(kStartUpMarkerEnv) + "=" + OwnProgram());
        std::vector<char*> environment = ArgPointers(variables);
        const pid_t pid = Spawn(argv, nullptr, nullptr, environment.data());
        if (pid <= 0) return kNoProcess;
        children_.insert(pid);
        return pid;
    }
    int64_t NowMs() override {
        // The steady clock is unaffected by changes to the wall clock; only differences between
        // readings are meaningful.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Sleep(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    std::string AssociatedProgram(const std::string& path) override {
        const std::string type = CaptureOutput({"xdg-mime", "query", "filetype", path});
        // The MIME type of the file, then the desktop entry of its default program; a failure of
        // either query gives an empty string.
        return type.empty() ? "" : CaptureOutput({"xdg-mime", "query", "default", type});
    }
    bool OpenDocument(const std::string& path) override {
        // True once xdg-open has started, not when the document opened; its end is followed like
        // any other child.
        return Start({"xdg-open", path}) != kNoProcess;
    }

    // None of the classified Windows systems: every system test passes.
    int32_t SystemClass() override { return kUnclassifiedSystem; }
    bool IsTerminalServer() override { return false; }
    // The registry entries these look for do not exist here.
    bool PdfSuiteInstalled() override { return false; }
    bool PdfViewerInstalled() override { return false; }

    uint16_t SystemDefaultLanguage() override {
        const std::string locale = UserLocale();
        uint32_t id = uloc_getLCID(locale.c_str());
        // When the full name has no LCID, the language part alone is tried: "pt_XX" falls back to
        // "pt".
        if (id == 0) id = uloc_getLCID(locale.substr(0, locale.find('_')).c_str());
        if (id == 0) return kEnglishUnitedStates;
        // A language without a country: its main variant (sublanguage 1).
        if (id < kSublanguageOne) id |= kSublanguageOne;
        return static_cast<uint16_t>(id);
    }
    std::string LanguageName(uint16_t languageId) override {
        char localeName[ULOC_FULLNAME_CAPACITY] = {0};
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLocaleForLCID(languageId, localeName, sizeof localeName, &status);
        // Without an ICU locale the id is shown in hexadecimal without leading zeros, such as
        // "0x409".
        if (U_FAILURE(status) || localeName[0] == '\0') return "0x" + Hex(languageId);
        icu::UnicodeString display;
        // The language is named in the user's own language.
        icu::Locale(localeName).getDisplayName(icu::Locale(UserLocale().c_str()), display);
        std::string name;
        display.toUTF8String(name);
        return name;
    }
    std::string ToUtf8(const std::string& bytes, MenuCharset charset) override {
        bool ascii = true;
        for (unsigned char c : bytes) ascii = ascii && c < 0x80;
        // Pure ASCII reads the same in both code pages and in UTF-8.
        if (ascii) return bytes;
        const char* converter =
            charset == MenuCharset::ShiftJis ? kShiftJisConverter : kAnsiConverter;
        icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter);
        std::string utf8;
        text.toUTF8String(utf8);
        return utf8;
    }
    void Restart() override {
        const char* replacement = std::getenv(kRestartCommandEnv);
        if (replacement != nullptr && *replacement != '\0') {
            // The variable is run as one program name without arguments or shell, and the call
            // waits for it.
            RunAndWait({replacement});
        } else {
            RunAndWait({"systemctl", "reboot"});
        }
    }

    HelperLibrary* Helper() override {
        // helperLoaded_ is set at once, so a failed load is not retried and later calls return
        // null.
        if (!helperLoaded_) LoadHelper();
        return helper_.get();
    }

private:
    static std::string Hex(uint16_t value) {
        std::ostringstream text;
        text << std::hex << value;
        return text.str();
    }
    void ReapEnded() {
        for (auto child = children_.begin(); child != children_.end();) {
            int status = 0;
            const pid_t got = waitpid(*child, &status, WNOHANG);
            // An entry is dropped when its child was reaped or waitpid failed for it; its status
            // is discarded.
            child = (got == 0) ? std::next(child) : children_.erase(child);
        }
    }
    void LoadHelper() {
        helperLoaded_ = true;
        for (const std::string& name :
             {programDir_ + "libInstMsg.so", std::string("libInstMsg.so")}) {
            void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) continue;
            auto library = std::make_unique<InstMsgLibrary>(handle);
            if (library->Complete()) {
                helper_ = std::move(library);
                return;
            }
        }
    }

    std::string programDir_;
    std::set<pid_t> children_;  // started and not yet reaped
    bool helperLoaded_ = false;
    std::unique_ptr<InstMsgLibrary> helper_;
};

}  // namespace

std::string ProgramDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    std::string program(path, static_cast<size_t>(length));
    // The result keeps the trailing '/', as the names built from it expect; on failure "./" is
    // used.
    return program.substr(0, program.rfind('/') + 1);
}

bool EnterDirectory(const std::string& directory) { return chdir(directory.c_str()) == 0; }

std::unique_ptr<Platform> MakeLinuxPlatform(const std::string& programDir) {
    return std::make_unique<LinuxPlatform>(programDir);
}

}  // namespace tessaro
