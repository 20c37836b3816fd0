// bcrread --encoding: printed texts converted to UTF-8 like the plug-in's,
// the JSON hex of the text kept as read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/TestPages.h"

namespace {

const std::string kSjis = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語 in Shift_JIS
const std::string kUtf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";

class BcrreadEncoding : public testing::Test {
protected:
    // The page is drawn and written once for the whole suite. The pid in the file name keeps
    // parallel runs from sharing the file.
    static void SetUpTestSuite() {
        bcrtest::Page page = bcrtest::BlankPage(300, 300, 240);
        bcrtest::Placement where;
        where.cx = 150;
        where.cy = 150;
        where.moduleSize = 5;
        bcrtest::DrawModules(page, bcrtest::QrencodeModules(kSjis, {"-k"}), where);
        path_ = new std::string(testing::TempDir() + "bcrread-sjis-" + std::to_string(::getpid()) +
                                ".pgm");
        ASSERT_TRUE(bcrtest::WritePgm(page, *path_));
    }
    static void TearDownTestSuite() {
        ::unlink(path_->c_str());
        delete path_;
    }
    // Runs BCRREAD_PATH with the given options followed by the page file; ok receives whether the
    // program succeeded.
    static std::string Run(std::vector<std::string> args, bool* ok) {
        args.insert(args.begin(), BCRREAD_PATH);
        args.push_back(*path_);
        return bcrtest::RunProgram(args, ok);
    }
    static std::string* path_;
};
std::string* BcrreadEncoding::path_ = nullptr;

TEST_F(BcrreadEncoding, TextLines) {
    const struct {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{}, "\\x93\\xfa\\x96{\\x8c\\xea"},  // as read: not UTF-8, escaped
        {{"--encoding", "shift_jis"}, kUtf8},
        {{"--encoding=shift_jis"}, kUtf8},
        {{"--encoding", "utf-8"}, "\\x93\\xfa\\x96{\\x8c\\xea"},
        {{"--encoding", "iso-8859-1"}, "\xc2\x93\xc3\xba\xc2\x96{\xc2\x8c\xc3\xaa"},
    };
    // Without --encoding, or with utf-8, the bytes are not valid UTF-8 and print as \x escapes,
    // except 0x7b, which is ASCII and shows as '{'. iso-8859-1 maps each byte to its own code
    // point, so each byte from 0x80 up becomes two UTF-8 bytes.
    for (const auto& c : cases) {
        bool ok = false;
        const std::string out = Run(c.args, &ok);
        EXPECT_TRUE(ok) << out;
        // Only the text part of the output line is compared; the coordinates after "at (" are left
        // out.
        EXPECT_NE(std::string::npos, out.find(": QR " + c.shown + " at (")) << out;
    }
}

TEST_F(BcrreadEncoding, JsonKeepsTheBytesAsRead) {
    bool ok = false;
    const std::string out = Run({"--json", "--encoding", "shift_jis"}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(std::string::npos, out.find("\"text\": \"" + kUtf8 + "\"")) << out;
    EXPECT_NE(std::string::npos, out.find("\"text_hex\": \"93fa967b8cea\"")) << out;
}

TEST_F(BcrreadEncoding, UnknownNamesAreRefused) {
    // Names are matched exactly, in lower case. An upper-case name, another alias and the empty
    // name each fail with nothing on stdout.
    for (const char* name : {"UTF-8", "sjis", ""}) {
        bool ok = true;
        const std::string out = Run({"--encoding", name}, &ok);
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ("", out) << name;
    }
}

}  // namespace
