// The Linux platform layer and the helper library: text conversion,
// processes, the installer-message socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/Languages.h"
#include "instmsg/Datagram.h"
#include "instmsg/InstMsg.h"
#include "platform/Channel.h"
#include "platform/LinuxPlatform.h"

namespace tessaro {
namespace {

// Each ToUtf8 case converts by the chosen MenuCharset. A run of two-byte Shift-JIS characters
// becomes the three-byte UTF-8 form of each. A Latin byte under Ansi widens to two UTF-8 bytes.
// Pure ASCII comes back unchanged under either set.
TEST(LinuxPlatform, ConvertsMenuTextsByCharacterSet) {
    auto platform = MakeLinuxPlatform("/nonexistent/");
    // "セットアップ" (setup) in Shift-JIS; its 0x5C trail byte is no backslash.
    const std::string shiftJis = "\x83\x5A\x83\x62\x83\x67\x83\x41\x83\x62\x83\x76";
    EXPECT_EQ(platform->ToUtf8(shiftJis, MenuCharset::ShiftJis),
              "\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97");
    // The second byte of this pair alone has the ASCII backslash value. The pair must be converted
    // as one character for the single expected UTF-8 character to come out.
    EXPECT_EQ(platform->ToUtf8("\x83\x5C", MenuCharset::ShiftJis), "\xE3\x82\xBD");  // "ソ"
    // Under Ansi one byte above 0x7F becomes a two-byte UTF-8 sequence, so "caf\xE9" (4 bytes)
    // turns into 5 bytes.
    EXPECT_EQ(platform->ToUtf8("caf\xE9", MenuCharset::Ansi), "caf\xC3\xA9");
    // ASCII bytes are the same in Shift-JIS and UTF-8, so they pass through unchanged.
    EXPECT_EQ(platform->ToUtf8("plain", MenuCharset::ShiftJis), "plain");
}

// The exit code of a check, waited for.
int RunCheck(Platform& platform, const std::vector<std::string>& argv) {
    // StartCheck gives kNoProcess when the program cannot be started. That is reported as
    // kNotStarted, so callers compare a single int against exit codes.
    const ProcessId check = platform.StartCheck(argv);
    if (check == kNoProcess) return kNotStarted;
    // CheckResult is polled every 5 ms until it stops returning kStillRunning. There is no time
    // limit, so a check that never ends keeps this loop waiting.
    int code;
    while ((code = platform.CheckResult(check)) == kStillRunning) platform.Sleep(5);
    return code;
}

// "R" running, "Z" ended but not reaped, "" gone.
std::string ProcessState(pid_t pid) {
    // Each line of /proc/PID/stat reads "pid (comm) state ...", and comm may itself hold spaces or
    // parentheses. The state is therefore located after the last ')' rather than by splitting on
    // blanks.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A missing stat file (the process is gone and reaped) or a line without ')' yields the empty
    // string.
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return "";
    // rfind(')') + 2 skips the parenthesis and the blank after it. For example, "123 (sleep) S 1
    // ..." gives "S".
    return line.substr(line.rfind(')') + 2, 1);
}

TEST(LinuxPlatform, ProcessesAndTheirExitCodes) {
    auto platform = MakeLinuxPlatform("/nonexistent/");
    EXPECT_EQ(RunCheck(*platform, {"/bin/sh", "-c", "exit 0"}), 0);
    EXPECT_EQ(RunCheck(*platform, {"/bin/sh", "-c", "exit 1"}), 1);
    EXPECT_EQ(RunCheck(*platform, {"/bin/sh", "-c", "exit 16"}), 16);
    // The shell kills itself with SIGTERM, number 15. A death by signal n is expected back as 128
    // + n, here 143.
    EXPECT_EQ(RunCheck(*platform, {"/bin/sh", "-c", "kill -TERM $$"}), 128 + 15);
    // StartCheck itself fails for a missing program, so RunCheck yields kNotStarted rather than
    // any exit code of a shell.
    EXPECT_EQ(RunCheck(*platform, {"/nonexistent/program"}), kNotStarted);
    EXPECT_EQ(platform->Start({"/nonexistent/program"}), kNoProcess);
    const ProcessId process = platform->Start({"sleep", "60"});  // found on the path
    ASSERT_NE(process, kNoProcess);
    // Checked right after starting; a 60-second sleep cannot have ended yet.
    EXPECT_FALSE(platform->HasEnded(process));
    // The process is ended from outside the platform. HasEnded must then turn true, and the
    // following loop waits until it does.
    kill(process, SIGTERM);
    while (!platform->HasEnded(process)) platform->Sleep(10);
    EXPECT_TRUE(platform->IsExecutable("/bin/sh"));
    char plain[] = "/tmp/tessaro-plain-XXXXXX";
    const int fd = mkstemp(plain);  // mode 0600: no run bit
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(platform->FileExists(plain));
    // FileExists and IsExecutable are separate questions: the file exists but lacks the execute
    // bit.
    EXPECT_FALSE(platform->IsExecutable(plain));
    unlink(plain);
    EXPECT_EQ(platform->SystemClass(), kUnclassifiedSystem);
}

TEST(LinuxPlatform, StoppingACheckEndsWhatItStarted) {
    auto platform = MakeLinuxPlatform("/nonexistent/");
    char pidFile[] = "/tmp/tessaro-check-XXXXXX";
    const int fd = mkstemp(pidFile);
    ASSERT_GE(fd, 0);
    close(fd);
    // The shell starts a background sleep, writes its pid to the temporary file and waits. The
    // sleep is a grandchild of the platform, so StopCheck has to end more than its direct child
    // for the later check to pass.
    const ProcessId check = platform->StartCheck(
        {"/bin/sh", "-c", std::string("sleep 600 & echo $! >") + pidFile + "; wait"});
    ASSERT_NE(check, kNoProcess);
    pid_t sleeper = 0;
    // Polls up to 5000 ms for the pid. The file exists but stays empty until the shell writes it.
    for (int waited = 0; sleeper == 0 && waited < 5000; waited += 10) {
        // A failed read of the still-empty file leaves sleeper at 0, so the loop keeps going.
        std::ifstream(pidFile) >> sleeper;
        platform->Sleep(10);
    }
    unlink(pidFile);
    ASSERT_GT(sleeper, 0);
    // The check is still running because its shell waits on the 600-second sleep.
    EXPECT_EQ(platform->CheckResult(check), kStillRunning);
    const int64_t before = platform->NowMs();
    platform->StopCheck(check);
    // StopCheck must return within 2000 ms, so it cannot be waiting for the sleep to finish.
    EXPECT_LT(platform->NowMs() - before, 2000);
    const auto ended = [&] {
        const std::string state = ProcessState(sleeper);
        return state.empty() || state == "Z";  // a zombie waits for its new parent
    };
    // Waits up to 2000 ms more, since the signal reaches the grandchild only after StopCheck has
    // returned.
    for (int waited = 0; !ended() && waited < 2000; waited += 10) platform->Sleep(10);
    EXPECT_TRUE(ended()) << "the check's child is " << ProcessState(sleeper);
}

TEST(LinuxPlatform, MediumFilesAreReadUpToTheirSizeLimit) {
    auto platform = MakeLinuxPlatform("/nonexistent/");
    char directory[] = "/tmp/tessaro-files-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string small = std::string(directory) + "/menu.ini";
    const std::string atLimit = std::string(directory) + "/at-limit.ini";
    const std::string huge = std::string(directory) + "/huge.ini";
    std::ofstream(small) << "[main]\nCaption=Setup\n";
    // Sparse files: the sizes cost no disk.
    ASSERT_EQ(truncate((std::ofstream(atLimit), atLimit).c_str(), kMaxMediumFileBytes), 0);
    // 64 << 20 is 67108864 bytes; the table below expects kTooLarge for it.
    ASSERT_EQ(truncate((std::ofstream(huge), huge).c_str(), 64 << 20), 0);
    const struct {
        std::string path;
        FileRead outcome;
        size_t size;
    } kCases[] = {
        {small, FileRead::kOk, 21},
        {atLimit, FileRead::kOk, kMaxMediumFileBytes},
        {huge, FileRead::kTooLarge, 0},
        {directory, FileRead::kMissing, 0},
        {"/dev/zero", FileRead::kMissing, 0},
        {std::string(directory) + "/gone.ini", FileRead::kMissing, 0},
    };
    // Each case starts from a non-empty buffer, so the size check shows what ReadFile leaves
    // behind: empty on every failure. The small file holds "[main]\n" (7 bytes) plus
    // "Caption=Setup\n" (14 bytes), 21 in all. A directory and a character device both count as
    // kMissing, like an absent path.
    for (const auto& entry : kCases) {
        std::string bytes = "left over";
        EXPECT_EQ(platform->ReadFile(entry.path, bytes), entry.outcome) << entry.path;
        EXPECT_EQ(bytes.size(), entry.size) << entry.path;
    }
    for (const std::string& path : {small, atLimit, huge}) unlink(path.c_str());
    rmdir(directory);
}

TEST(LinuxPlatform, RecognisesAStartUpCommandThatStartsTheLauncher) {
    auto platform = MakeLinuxPlatform("/nonexistent/");
    char self[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer is kept for the one added on the
    // next lines.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    // The marker variable is cleared first, so the first checks see no inherited value.
    unsetenv("TESSARO_STARTUP_OF");
    EXPECT_TRUE(platform->WouldStartLauncher({self, "+L:0409"}));
    EXPECT_TRUE(platform->WouldStartLauncher({"/proc/self/exe"}));  // another name, same file
    // Only the program being started is compared. The launcher's path given to a shell as an
    // argument does not count.
    EXPECT_FALSE(platform->WouldStartLauncher({"/bin/sh", "-c", self}));
    // A name not found on the path is not the launcher.
    EXPECT_FALSE(platform->WouldStartLauncher({"no-such-program-here"}));
    // A launcher started from its own program's start-up command (here through
    // a shell) refuses any further start-up command.
    setenv("TESSARO_STARTUP_OF", self, 1);
    // With the marker set to this program's own path, any command counts as starting the launcher,
    // even /bin/sh.
    EXPECT_TRUE(platform->WouldStartLauncher({"/bin/sh"}));
    setenv("TESSARO_STARTUP_OF", "/bin/sh", 1);
    // A marker naming another program has no such effect.
    EXPECT_FALSE(platform->WouldStartLauncher({"/bin/sh"}));
    unsetenv("TESSARO_STARTUP_OF");
    // The marker reaches the start-up command.
    char output[] = "/tmp/tessaro-marker-XXXXXX";
    const int fd = mkstemp(output);
    ASSERT_GE(fd, 0);
    close(fd);
    // StartStartUp hands the child TESSARO_STARTUP_OF set to the launcher's own path. The shell
    // writes that value into the output file.
    const ProcessId process = platform->StartStartUp(
        {"/bin/sh", "-c", std::string("printf %s \"$TESSARO_STARTUP_OF\" >") + output});
    ASSERT_NE(process, kNoProcess);
    while (!platform->HasEnded(process)) platform->Sleep(10);
    // The child has ended before this point, so the output file is complete when read.
    std::string marker;
    std::ifstream(output) >> marker;
    unlink(output);
    EXPECT_EQ(marker, self);
}

TEST(LinuxPlatform, LanguageDialogTextsInAnyCharacterSet) {
    auto platform = MakeLinuxPlatform("/nonexistent/");
    std::string longUtf8;
    // 40 two-byte characters give 80 bytes.
    for (int i = 0; i < 40; ++i) longUtf8 += "\xC3\xA9";  // "é", two bytes each
    // The Japanese section puts a legacy-encoded TITLE next to a UTF-8 OK. ReadDialogTexts must
    // therefore choose the character set for each value, not for each section.
    const Profile langDat(
        "[0x0411]\nTITLE=\x8C\xBE\x8C\xEA\nOK=\xE3\x81\xAF\xE3\x81\x84\n"
        "[0x040c]\nTITLE=Fran\xE7"
        "ais\nDESCRIPTION=" +
        longUtf8 + "\nOK=" + longUtf8 + "\n");
    const LanguageDialogTexts japanese = ReadDialogTexts(langDat, 0x0411, 0x0409, *platform);
    EXPECT_EQ(japanese.title, "\xE8\xA8\x80\xE8\xAA\x9E");  // Shift-JIS "言語"
    EXPECT_EQ(japanese.ok, "\xE3\x81\xAF\xE3\x81\x84");     // UTF-8 "はい" kept
    const LanguageDialogTexts french = ReadDialogTexts(langDat, 0x040c, 0x0409, *platform);
    EXPECT_EQ(french.title,
              "Fran\xC3\xA7"
              "ais");  // Windows-1252
    EXPECT_EQ(french.description, longUtf8);
    // OK is limited in length, while DESCRIPTION of the same 80 bytes is kept whole. Cutting OK at
    // 31 bytes would split the 16th character, so it backs up to 30 bytes, 15 characters.
    EXPECT_EQ(french.ok, longUtf8.substr(0, 30));  // 31 bytes cut to whole characters
}

TEST(LinuxPlatform, SystemLanguageFromTheLocale) {
    auto platform = MakeLinuxPlatform("/nonexistent/");
    // LC_ALL is restored after the loop, so later tests see the locale they started with.
    const char* saved = std::getenv("LC_ALL");
    // The value is copied because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::string previous = saved != nullptr ? saved : "";
    const struct {
        const char* locale;
        uint16_t id;
    } kCases[] = {{"ja_JP.UTF-8", 0x0411}, {"fr_CA.UTF-8", 0x0c0c}, {"C", 0x0409}, {"de", 0x0407}};
    for (const auto& entry : kCases) {
        setenv("LC_ALL", entry.locale, 1);
        EXPECT_EQ(platform->SystemDefaultLanguage(), entry.id) << entry.locale;
    }
    if (saved != nullptr)
        setenv("LC_ALL", previous.c_str(), 1);
    else
        unsetenv("LC_ALL");
    // LanguageName only has to give some non-empty text for the id.
    EXPECT_FALSE(platform->LanguageName(0x0411).empty());
}

TEST(InstMsg, CommandParametersAndNumbers) {
    char buffer[16];
    // The parameter must start a blank-separated word, and its value runs to the next blank.
    EXPECT_EQ(kMSGGetCommandParam("+L:0411 +W:/run/a.sock +M:C0DE", "+W:", buffer, sizeof buffer),
              1);
    EXPECT_STREQ(buffer, "/run/a.sock");
    // A word in double quotes may hold blanks; the quotes are not copied.
    EXPECT_EQ(kMSGGetCommandParam("\"+W:/with blank/s\" x", "+W:", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/with blank/s");
    // An 8-byte buffer holds 7 characters plus the terminator, giving "/a/very". Truncation still
    // returns 1.
    EXPECT_EQ(kMSGGetCommandParam("+W:/a/very/long/socket/path", "+W:", buffer, 8), 1);
    EXPECT_STREQ(buffer, "/a/very");
    // A marker inside a word is not matched.
    EXPECT_EQ(kMSGGetCommandParam("x+W:inside", "+W:", buffer, sizeof buffer), 0);
    EXPECT_EQ(kMSGGetCommandParam(nullptr, "+W:", buffer, sizeof buffer), 0);
    // A zero-sized buffer fails with 0, since not even the terminator fits.
    EXPECT_EQ(kMSGGetCommandParam("+W:a", "+W:", buffer, 0), 0);
    uint32_t value = 0;
    // Base 16 accepts hex digits with no prefix.
    EXPECT_EQ(kMSGStringToDword("C0DE", 16, &value), 1);
    EXPECT_EQ(value, 0xC0DEu);
    // A 0x prefix is accepted too.
    EXPECT_EQ(kMSGStringToDword("0x10000", 16, &value), 1);
    EXPECT_EQ(value, 0x10000u);
    // Each of these returns 0: an empty string, non-hex text, trailing junk, a sign, and nine hex
    // digits, which exceed 32 bits.
    for (const char* bad : {"", "xyz", "12z", "-1", "100000000"}) {
        EXPECT_EQ(kMSGStringToDword(bad, 16, &value), 0) << bad;
    }
}

TEST(InstMsg, PostsReachTheLauncherChannel) {
    char directory[] = "/tmp/tessaro-channel-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/launcher.sock";
    {
        MessageChannel channel;
        // Open binds the socket at path and, as the next check shows, exports that path under
        // kWindowEnv.
        ASSERT_TRUE(channel.Open(path));
        EXPECT_STREQ(std::getenv(kWindowEnv), path.c_str());
        // A null target takes the path from kWindowEnv. Message 0 arrives as kLauncherMessage, per
        // the checks below.
        EXPECT_EQ(kMSGPostMessage(nullptr, 0, 4), 1);  // from the environment, as installers do
        // An explicit path, with a code above 16 bits; both values arrive unchanged.
        EXPECT_EQ(kMSGPostMessage(path.c_str(), 0x1234, 0x10001), 1);
        EXPECT_TRUE(SendToChannel(path, kPresentMessage, 0));
        // Receive returns every datagram queued so far, in sending order. The second call finds
        // nothing left.
        const std::vector<ChannelMessage> received = channel.Receive();
        ASSERT_EQ(received.size(), 3u);
        EXPECT_EQ(received[0].message, kLauncherMessage);
        EXPECT_EQ(received[0].code, 4u);
        EXPECT_EQ(received[1].message, 0x1234u);
        EXPECT_EQ(received[1].code, 0x10001u);
        EXPECT_EQ(received[2].message, kPresentMessage);
        EXPECT_TRUE(channel.Receive().empty());
    }
    EXPECT_EQ(access(path.c_str(), F_OK), -1);  // the socket file went with the channel
    // With the socket file gone, posting to it fails with 0.
    EXPECT_EQ(kMSGPostMessage(path.c_str(), 0x1234, 0), 0);
    unsetenv(kWindowEnv);
    // With neither a path nor kWindowEnv there is no target, so posting returns 0.
    EXPECT_EQ(kMSGPostMessage(nullptr, 0, 0), 0);
    rmdir(directory);
}

}  // namespace
}  // namespace tessaro
