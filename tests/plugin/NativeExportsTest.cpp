// The plug-in's native functions as a native caller uses them: a page file
// with a QR Code (qrencode) and a Code 128 (zint) read through the page-image
// component beside libOrvant.so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "bcr_types.h"
#include "plugin/Orvant.h"
#include "support/TestPages.h"

namespace {

// Codes 1 to 10, passed with count 10 so that every kind is read.
const int32_t kAllCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// One buffer for each string fnGetNext fills. value[0] is the symbology number, and value[1] to
// value[8] are the corner strings later handed back to fnGetContents.
struct Buffers {
    char value[9][ORVANT_STRING_BYTES];
    int32_t Next() {
        return fnGetNext(value[0], value[1], value[2], value[3], value[4], value[5], value[6],
                         value[7], value[8]);
    }
};

class NativeExports : public testing::Test {
protected:
    // One 700x500 page holds a QR symbol centred at (150,150) and a Code 128 centred at (420,380).
    // A second, blank page gives a read with no results.
    static void SetUpTestSuite() {
        bcrtest::Page page = bcrtest::BlankPage(700, 500, 240);
        bcrtest::Placement qr;
        qr.cx = 150;
        qr.cy = 150;
        qr.moduleSize = 5;
        bcrtest::DrawModules(page, bcrtest::QrencodeModules("NATIVE-QR"), qr);
        bcrtest::Placement code128;
        code128.cx = 420;
        code128.cy = 380;
        code128.moduleSize = 3;
        bcrtest::DrawLinear(page, bcrtest::ZintLinear(20, "NATIVE-128"), 120, code128);
        path_ = new std::string(testing::TempDir() + "orvant-native-" + std::to_string(::getpid()) +
                                ".pgm");
        ASSERT_TRUE(bcrtest::WritePgm(page, *path_));
        blank_ = new std::string(*path_ + ".blank.pgm");
        ASSERT_TRUE(bcrtest::WritePgm(bcrtest::BlankPage(300, 300), *blank_));
    }
    static void TearDownTestSuite() {
        ::unlink(path_->c_str());
        ::unlink(blank_->c_str());
        delete path_;
        delete blank_;
    }
    // fnRelease after every test, so no read carries into the next one.
    void TearDown() override { fnRelease(); }

    static std::string* path_;
    static std::string* blank_;
};
std::string* NativeExports::path_ = nullptr;
std::string* NativeExports::blank_ = nullptr;

TEST_F(NativeExports, ReadIterateAndFetchTexts) {
    int32_t info = -1;
    ASSERT_EQ(0, fnReadSymbols(path_->c_str(), 1, kAllCodes, 10, &info));
    EXPECT_EQ(0, info);  // a PGM carries no resolution
    // fnSetDecodedResult must follow a read before fnHasNext and fnGetNext can iterate it.
    ASSERT_EQ(0, fnSetDecodedResult());
    std::set<std::string> read;
    Buffers b;
    while (fnHasNext()) {
        ASSERT_EQ(0, b.Next());
        char text[ORVANT_CONTENTS_BYTES];
        // Contents are looked up by the very corner strings fnGetNext has just returned.
        ASSERT_EQ(0, fnGetContents("ascii", b.value[1], b.value[2], b.value[3], b.value[4],
                                   b.value[5], b.value[6], b.value[7], b.value[8], text));
        read.insert(std::string(b.value[0]) + ":" + text);
        // Replacing the first corner with "0" matches no record, which gives -7.
        EXPECT_EQ(-7, fnGetContents("ascii", "0", b.value[2], b.value[3], b.value[4], b.value[5],
                                    b.value[6], b.value[7], b.value[8], text));
    }
    // A set, so the order in which the two symbols come out does not matter.
    EXPECT_EQ((std::set<std::string>{"10:NATIVE-QR", "4:NATIVE-128"}), read);
    // Past the end: -1 and empty buffers.
    EXPECT_EQ(-1, b.Next());
    EXPECT_STREQ("", b.value[0]);
    EXPECT_STREQ("", b.value[8]);
}

TEST_F(NativeExports, FailuresAndStaleResults) {
    int32_t info = 0;
    const int32_t qrOnly[] = {BCR_SYM_QR};
    const int32_t withEleven[] = {BCR_SYM_QR, 11};
    // Page 0 gives -1. A null list or a zero count gives -4, a code outside 1–10 (here 11) gives
    // -3, a missing file -5, and a page past the end -4.
    EXPECT_EQ(-1, fnReadSymbols(path_->c_str(), 0, kAllCodes, 10, &info));
    EXPECT_EQ(-4, fnReadSymbols(path_->c_str(), 1, nullptr, 1, &info));
    EXPECT_EQ(-4, fnReadSymbols(path_->c_str(), 1, qrOnly, 0, &info));
    EXPECT_EQ(-3, fnReadSymbols(path_->c_str(), 1, withEleven, 2, &info));
    EXPECT_EQ(-5, fnReadSymbols("/nonexistent/page.png", 1, kAllCodes, 10, &info));
    EXPECT_EQ(-4, fnReadSymbols(path_->c_str(), 2, kAllCodes, 10, &info));  // no page 2

    // A read replaces the previous one: after an empty read nothing iterates.
    ASSERT_EQ(0, fnReadSymbols(path_->c_str(), 1, qrOnly, 1, &info));
    ASSERT_EQ(0, fnSetDecodedResult());
    ASSERT_EQ(1, fnHasNext());
    // After the blank read, fnSetDecodedResult returns 1, and nothing from the earlier QR read
    // remains to iterate.
    ASSERT_EQ(0, fnReadSymbols(blank_->c_str(), 1, kAllCodes, 10, &info));
    EXPECT_EQ(1, fnSetDecodedResult());
    EXPECT_EQ(0, fnHasNext());
    // Release succeeds and leaves no read behind, so converting again also returns 1.
    EXPECT_EQ(0, fnRelease());
    EXPECT_EQ(1, fnSetDecodedResult());
}

TEST(NativeExportsMapping, ConvertErrorCodeBarcode) {
    // Statuses 1 and 2 map to -8 and -9, while -2, -3 and -4 keep their value. Anything else,
    // including 0 and -7, becomes -1.
    const int32_t cases[][2] = {{1, -8}, {2, -9}, {-2, -2}, {-3, -3}, {-4, -4}, {-7, -1}, {0, -1}};
    for (const auto& c : cases) EXPECT_EQ(c[1], ConvertErrorCodeBarcode(c[0])) << c[0];
}

}  // namespace
