// The Linux platform layer and the helper library: text conversion,
// processes, the installer-message socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "instmsg/Datagram.h"
#include "instmsg/InstMsg.h"
#include "platform/Channel.h"
#include "platform/LinuxPlatform.h"

namespace tessaro {
namespace {

TEST(LinuxPlatform, ConvertsMenuTextsByCharacterSet) {
    auto platform = MakeLinuxPlatform("/nonexistent/");
    // "セットアップ" (setup) in Shift-JIS; its 0x5C trail byte is no backslash.
    const std::string shiftJis = "\x83\x5A\x83\x62\x83\x67\x83\x41\x83\x62\x83\x76";
    EXPECT_EQ(platform->ToUtf8(shiftJis, MenuCharset::ShiftJis),
              "\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97");
    EXPECT_EQ(platform->ToUtf8("\x83\x5C", MenuCharset::ShiftJis), "\xE3\x82\xBD");  // "ソ"
    EXPECT_EQ(platform->ToUtf8("caf\xE9", MenuCharset::Ansi), "caf\xC3\xA9");
    EXPECT_EQ(platform->ToUtf8("plain", MenuCharset::ShiftJis), "plain");
}

TEST(LinuxPlatform, ProcessesAndTheirExitCodes) {
    auto platform = MakeLinuxPlatform("/nonexistent/");
    EXPECT_EQ(platform->RunAndWait({"/bin/sh", "-c", "exit 0"}), 0);
    EXPECT_EQ(platform->RunAndWait({"/bin/sh", "-c", "exit 1"}), 1);
    EXPECT_EQ(platform->RunAndWait({"/bin/sh", "-c", "exit 16"}), 16);
    EXPECT_EQ(platform->RunAndWait({"/bin/sh", "-c", "kill -TERM $$"}), 128 + 15);
    EXPECT_EQ(platform->RunAndWait({"/nonexistent/program"}), kNotStarted);
    EXPECT_EQ(platform->Start({"/nonexistent/program"}), kNoProcess);
    const ProcessId process = platform->Start({"sleep", "60"});  // found on the path
    ASSERT_NE(process, kNoProcess);
    EXPECT_FALSE(platform->HasEnded(process));
    kill(process, SIGTERM);
    while (!platform->HasEnded(process)) platform->Sleep(10);
    EXPECT_TRUE(platform->IsExecutable("/bin/sh"));
    char plain[] = "/tmp/tessaro-plain-XXXXXX";
    const int fd = mkstemp(plain);  // mode 0600: no run bit
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(platform->FileExists(plain));
    EXPECT_FALSE(platform->IsExecutable(plain));
    unlink(plain);
    EXPECT_EQ(platform->SystemClass(), kUnclassifiedSystem);
}

TEST(LinuxPlatform, SystemLanguageFromTheLocale) {
    auto platform = MakeLinuxPlatform("/nonexistent/");
    const char* saved = std::getenv("LC_ALL");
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
    EXPECT_FALSE(platform->LanguageName(0x0411).empty());
}

TEST(InstMsg, CommandParametersAndNumbers) {
    char buffer[16];
    EXPECT_EQ(kMSGGetCommandParam("+L:0411 +W:/run/a.sock +M:C0DE", "+W:", buffer, sizeof buffer),
              1);
    EXPECT_STREQ(buffer, "/run/a.sock");
    EXPECT_EQ(kMSGGetCommandParam("\"+W:/with blank/s\" x", "+W:", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/with blank/s");
    EXPECT_EQ(kMSGGetCommandParam("+W:/a/very/long/socket/path", "+W:", buffer, 8), 1);
    EXPECT_STREQ(buffer, "/a/very");
    EXPECT_EQ(kMSGGetCommandParam("x+W:inside", "+W:", buffer, sizeof buffer), 0);
    EXPECT_EQ(kMSGGetCommandParam(nullptr, "+W:", buffer, sizeof buffer), 0);
    EXPECT_EQ(kMSGGetCommandParam("+W:a", "+W:", buffer, 0), 0);
    uint32_t value = 0;
    EXPECT_EQ(kMSGStringToDword("C0DE", 16, &value), 1);
    EXPECT_EQ(value, 0xC0DEu);
    EXPECT_EQ(kMSGStringToDword("0x10000", 16, &value), 1);
    EXPECT_EQ(value, 0x10000u);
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
        ASSERT_TRUE(channel.Open(path));
        EXPECT_STREQ(std::getenv(kWindowEnv), path.c_str());
        EXPECT_EQ(kMSGPostMessage(nullptr, 0, 4), 1);  // from the environment, as installers do
        EXPECT_EQ(kMSGPostMessage(path.c_str(), 0x1234, 0x10001), 1);
        EXPECT_TRUE(SendToChannel(path, kPresentMessage, 0));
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
    EXPECT_EQ(kMSGPostMessage(path.c_str(), 0x1234, 0), 0);
    unsetenv(kWindowEnv);
    EXPECT_EQ(kMSGPostMessage(nullptr, 0, 0), 0);
    rmdir(directory);
}

}  // namespace
}  // namespace tessaro
