// bcrread end to end: pages made with zint symbols, written as image files,
// read by the built program; its output, exit status and side files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/imaging/ImagingTestUtil.h"
#include "tests/support/TestPages.h"

// The parent's environment, which posix_spawn passes unchanged to the spawned program.
extern char** environ;

namespace {

using imgtest::PixPtr;

// Outcome of one run: exit holds the exit status, or 128 plus the signal number when the program
// was killed, and stays -1 when posix_spawn fails; out and err hold what the program wrote.
struct Result {
    int exit = -1;
    std::string out, err;
};

// Reads a whole file as bytes; a file that cannot be opened gives an empty string, so a missing
// stdout or stderr file reads as no output.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Where the program's standard output goes: a file (read back into
// Result::out), nowhere (closed), a full device, or a pipe nobody reads.
enum class Stdout { kFile, kClosed, kFull, kBrokenPipe };

// Runs the built program with args and waits for it to end; stderr always goes to stderr.txt in
// dir, and stdout goes where `where` says. Each call truncates both files, so a Result reflects
// only its own run.
Result RunBcrread(const imgtest::ScratchDir& dir, const std::vector<std::string>& args,
                  Stdout where = Stdout::kFile) {
    std::vector<std::string> argv = {BCRREAD_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // &a[0] gives the writable char* that argv needs; the strings in argv must not change until
    // posix_spawn has returned.
    for (std::string& a : argv) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    const std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (where == Stdout::kFile)
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    if (where == Stdout::kClosed) posix_spawn_file_actions_addclose(&actions, 1);
    if (where == Stdout::kFull)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    if (where == Stdout::kBrokenPipe) {
        // O_CLOEXEC keeps the pipe's own descriptors out of the child; the dup2 onto descriptor 1
        // gives the child a copy without that flag.
        EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
        close(pipeEnds[0]);  // nobody reads
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Result r;
    pid_t pid = 0;
    if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) {
        // The parent closes its write end after spawning, so the child is the only writer into a
        // pipe with no reader, and its writes fail with a broken pipe.
        if (pipeEnds[1] >= 0) close(pipeEnds[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        // A run killed by SIGPIPE (signal 13) reports 141 here, which keeps it apart from the
        // program's own statuses 0, 1 and 2.
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Only kFile leaves a file to read; the other destinations give an empty out.
    r.out = where == Stdout::kFile ? Slurp(out) : "";
    r.err = Slurp(err);
    return r;
}

// The files of a directory (names only).
std::vector<std::string> FilesIn(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    // A directory that cannot be opened gives an empty list.
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        // Skipping names that start with '.' also drops "." and "..".
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    // Sorting lets the result be compared with a fixed list whatever order readdir returns.
    std::sort(names.begin(), names.end());
    return names;
}

// The red pixels of the symbol outlines on an annotated page; -1 when the
// file is not a PNG of `width` x `height`.
int RedPixels(const std::string& path, int width, int height) {
    PixPtr pix(pixRead(path.c_str()));
    if (!pix || pixGetWidth(pix.get()) != width || pixGetHeight(pix.get()) != height) return -1;
    // Converting to 32 bits per pixel turns grey and colormapped files into RGB, so grey pixels,
    // whose three channels are equal, never pass the red test.
    PixPtr rgb(pixConvertTo32(pix.get()));
    int red = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            l_int32 rv, gv, bv;
            l_uint32 v = 0;
            pixGetPixel(rgb.get(), x, y, &v);
            extractRGBValues(v, &rv, &gv, &bv);
            // A pixel counts as red only with red above 200 and both green and blue below 60.
            red += rv > 200 && gv < 60 && bv < 60;
        }
    }
    return red;
}

int CountLines(const std::string& s) {
    int n = 0;
    // Counts newline characters, so a last line without '\n' is not counted and "" gives 0.
    for (char c : s) n += c == '\n';
    return n;
}

PIX* ToPix(const bcrtest::Page& page) {
    // An 8-bit grey image the size of the page, with each pixel copied from page.at; the caller
    // owns it, here through PixPtr.
    PIX* pix = pixCreate(page.width, page.height, 8);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) pixSetPixel(pix, x, y, page.at(x, y));
    }
    return pix;
}

// A 1000 x 700 page with one EAN-13 symbol (3-pixel modules) holding `digits`
// (12 digits; zint adds the check digit), or blank when `digits` is empty.
bcrtest::Page EanPage(const std::string& digits) {
    bcrtest::Page page = bcrtest::BlankPage(1000, 700);
    // An empty digits string skips the symbol but not the Degrade below, so the blank page gets
    // the same noise as the symbol pages.
    if (!digits.empty()) {
        const std::string row = bcrtest::ZintLinear(13, digits);
        EXPECT_FALSE(row.empty()) << "zint made no EAN-13";
        bcrtest::Placement where;
        where.cx = 500;
        where.cy = 300;
        where.moduleSize = 3;
        where.quietZone = 11;
        // The symbol is centred at (500, 300) of the 1000 x 700 page, with 3-pixel modules and an
        // 11-module quiet zone.
        bcrtest::DrawLinear(page, row, 180, where);
    }
    bcrtest::Degrade(page, 0.6, 2.0, 7);
    return page;
}

void WritePage(const bcrtest::Page& page, const std::string& path, int format = IFF_PNG) {
    PixPtr pix(ToPix(page));
    // On failure ASSERT_EQ ends only this helper; gtest still marks the calling test as failed.
    ASSERT_EQ(pixWrite(path.c_str(), pix.get(), format), 0);
}

// A TIFF of `count` empty page directories (six bytes each) in a chain.
std::vector<uint8_t> EmptyDirectoryTiff(uint32_t count) {
    // Little-endian TIFF header: byte order "II", the number 42, and offset 8 for the first
    // directory, which starts right after the header.
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Each directory is a zero entry count (2 bytes) followed by the 4-byte offset of the next
    // one; resize fills with zeros, so the last directory's next offset is 0 and ends the chain.
    tiff.resize(8 + 6 * static_cast<size_t>(count));
    // The test k + 1 < count links every directory but the last, and for a count of 0 or 1 it does
    // nothing without an unsigned wrap. Example: k = 0 writes next = 14, little-endian, into bytes
    // 10 to 13.
    for (uint32_t k = 0; k + 1 < count; ++k) {
        const uint32_t next = 8 + 6 * (k + 1);
        for (int i = 0; i < 4; ++i) tiff[8 + 6 * k + 2 + i] = static_cast<uint8_t>(next >> (8 * i));
    }
    return tiff;
}

class Bcrread : public ::testing::Test {
protected:
    void SetUp() override {
        // Silences Leptonica's messages in the test process only; the spawned program is
        // unaffected.
        setMsgSeverity(L_SEVERITY_NONE);
        // Each test gets a fresh scratch directory holding ean.png, with one EAN-13 symbol, and
        // blank.png, with none.
        WritePage(EanPage("400638133393"), dir.File("ean.png"));
        WritePage(EanPage(""), dir.File("blank.png"));
    }
    imgtest::ScratchDir dir;
};

TEST_F(Bcrread, PrintsTheSymbolAsTextAndAsJson) {
    const Result text = RunBcrread(dir, {dir.File("ean.png")});
    EXPECT_EQ(text.exit, 0);
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find(dir.File("ean.png") + ": EAN-13 4006381333931 at ("), std::string::npos)
        << text.out;
    // One symbol found gives exactly one line of text output.
    EXPECT_EQ(CountLines(text.out), 1);

    const Result json = RunBcrread(dir, {"--json", "-s", "ean13", dir.File("ean.png")});
    EXPECT_EQ(json.exit, 0);
    for (const char* field :
         {"\"page\": 1", "\"symbology\": \"EAN-13\"", "\"code\": 5", "\"text\": \"4006381333931\"",
          "\"text_hex\": \"34303036333831333333393331\"", "\"length\": 13", "\"corners\": [[",
          "\"angle\": ", "\"symbolInfo\": [", "\"append\": {\"flag\": ", "\"fnc1\": "}) {
        // Each field is only searched for, so the order of the fields and anything between them go
        // unchecked.
        EXPECT_NE(json.out.find(field), std::string::npos) << field << " in " << json.out;
    }
    // Only the symbologies asked for are read.
    EXPECT_EQ(RunBcrread(dir, {"-s", "qr,code39", dir.File("ean.png")}).exit, 1);
}

TEST_F(Bcrread, ReadsTheChosenPagesOfAMultiPageFile) {
    // Three pages: blank, EAN-13 ...3931, EAN-13 of another number.
    const std::string path = dir.File("three.tif");
    const bcrtest::Page pages[] = {EanPage(""), EanPage("400638133393"), EanPage("590123412345")};
    for (int i = 0; i < 3; ++i) {
        PixPtr pix(ToPix(pages[i]));
        // "w" creates the file with the first page and "a" appends each later page, giving pages 1
        // to 3 in order.
        ASSERT_EQ(pixWriteTiff(path.c_str(), pix.get(), IFF_TIFF_ZIP, i == 0 ? "w" : "a"), 0);
    }
    const Result all = RunBcrread(dir, {path});
    EXPECT_EQ(all.exit, 0);
    // Pages of a multi-page file are named path:N, with N counted from 1; the blank page 1 prints
    // nothing, so there are two lines in all.
    EXPECT_NE(all.out.find(path + ":2: EAN-13 4006381333931"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(path + ":3: EAN-13 5901234123457"), std::string::npos) << all.out;
    EXPECT_EQ(CountLines(all.out), 2);
    const Result third = RunBcrread(dir, {"--pages", "3", path});
    EXPECT_EQ(third.out.find(":2:"), std::string::npos);
    EXPECT_NE(third.out.find(path + ":3: EAN-13 5901234123457"), std::string::npos);
    // Page 1 alone is blank: exit 1, the status for no symbol found and no error.
    EXPECT_EQ(RunBcrread(dir, {"--pages", "1", path}).exit, 1);
    // Pages read in parallel print in page order all the same.
    EXPECT_EQ(RunBcrread(dir, {"-j", "3", path, dir.File("ean.png"), path}).out,
              RunBcrread(dir, {path, dir.File("ean.png"), path}).out);
}

// A page saved with a 2-bit colour palette (dark blue ink, cream paper and
// two unused entries) reads like its grey original.
TEST_F(Bcrread, ReadsAPageOfATwoBitPalette) {
    const bcrtest::Page page = EanPage("400638133393");
    // A 2-bit image can index four colormap entries; only 0 (ink) and 1 (paper) are used.
    PixPtr pix(pixCreate(page.width, page.height, 2));
    PIXCMAP* cmap = pixcmapCreate(2);
    pixcmapAddColor(cmap, 20, 30, 90);
    pixcmapAddColor(cmap, 250, 245, 230);
    pixcmapAddColor(cmap, 255, 0, 0);
    pixcmapAddColor(cmap, 0, 255, 0);
    pixSetColormap(pix.get(), cmap);
    // Grey values below 128 become index 0, the ink, and all others index 1.
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x)
            pixSetPixel(pix.get(), x, y, page.at(x, y) < 128 ? 0 : 1);
    }
    // The space in the file name also checks that a path with a space reaches the program as one
    // argument.
    const std::string path = dir.File("two-bit palette.png");
    ASSERT_EQ(pixWrite(path.c_str(), pix.get(), IFF_PNG), 0);
    const std::vector<uint8_t> bytes = imgtest::ReadBytes(path);
    ASSERT_GT(bytes.size(), 26u);
    // In a PNG the IHDR bit depth and colour type are bytes 24 and 25; colour type 3 means a
    // palette, so the file really is stored as a 2-bit palette image.
    ASSERT_EQ(bytes[24], 2);  // bit depth
    ASSERT_EQ(bytes[25], 3);  // palette
    const Result r = RunBcrread(dir, {path});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(path + ": EAN-13 4006381333931 at ("), std::string::npos) << r.out;
}

TEST_F(Bcrread, ABadFileAmongGoodOnesIsNamedAndTheOthersAreRead) {
    // Two unreadable files are made here: text under a .png name, and ean.png cut to half its
    // bytes.
    imgtest::WriteText(dir.File("notes.png"), "not an image\n");
    std::vector<uint8_t> cut = imgtest::ReadBytes(dir.File("ean.png"));
    cut.resize(cut.size() / 2);
    imgtest::WriteBytes(dir.File("cut.png"), cut);
    // Beyond the file limits: 2 GiB (a sparse file) and 1 000 001 pages.
    imgtest::WriteText(dir.File("2GiB.png"), "");
    // 2 << 30 is 2147483648 bytes, beyond the 1073741824-byte limit; truncate extends the file
    // without writing any data.
    ASSERT_EQ(truncate(dir.File("2GiB.png").c_str(), off_t{2} << 30), 0);
    // 1000001 directories are one more than the 1000000-page limit.
    imgtest::WriteBytes(dir.File("pages.tif"), EmptyDirectoryTiff(1000001));

    struct Case {
        const char* file;
        const char* reason;
    } cases[] = {{"missing.png", "missing"},
                 {"notes.png", "not an image"},
                 {"cut.png", "corrupt"},
                 {"2GiB.png", "file too large (2147483648 bytes, limit 1073741824)"},
                 {"pages.tif", "file of too many pages (limit 1000000)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The bad file sits between two blank pages that read without error, so the single stderr
        // line must belong to the bad file.
        const Result r =
            RunBcrread(dir, {dir.File("blank.png"), dir.File(c.file), dir.File("blank.png")});
        // Status 2 marks any error, even when the other files were read.
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(dir.File(c.file) + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    const Result blank = RunBcrread(dir, {dir.File("blank.png")});
    // A blank page alone gives status 1 and prints nothing on either stream.
    EXPECT_EQ(blank.exit, 1);
    EXPECT_EQ(blank.out, "");
    EXPECT_EQ(blank.err, "");
    const Result mixed = RunBcrread(dir, {dir.File("missing.png"), dir.File("ean.png")});
    EXPECT_EQ(mixed.exit, 2);
    // A failing file does not stop the others: the symbol in ean.png is still printed.
    EXPECT_NE(mixed.out.find("EAN-13 4006381333931"), std::string::npos);
}

// A TIFF of 100 000 empty page directories: every page is reported, in
// order, as the damaged page it is (its time is measured in bench/).
TEST_F(Bcrread, EveryPageOfATiffOfEmptyDirectoriesIsReportedOnce) {
    constexpr uint32_t kPages = 100000;
    const std::string path = dir.File("empty.tif");
    imgtest::WriteBytes(path, EmptyDirectoryTiff(kPages));
    // -j 2 reads pages in parallel, yet the messages must still come in page order.
    const Result r = RunBcrread(dir, {"-j", "2", path});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(CountLines(r.err), static_cast<int>(kPages));
    const std::string reason = ": corrupt or truncated\n";
    // The first line runs up to and including the first newline.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "bcrread: " + path + " page 1" + reason);
    EXPECT_NE(r.err.find("bcrread: " + path + " page 50000" + reason), std::string::npos);
    // rfind starts at size() - 2 to skip the final newline, so the substring is the last line
    // together with its newline.
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
              "bcrread: " + path + " page 100000" + reason);
}

TEST_F(Bcrread, AnnotateWritesAPageImageOfThePageSize) {
    const std::string out = dir.File("annotated");
    const Result r =
        RunBcrread(dir, {"--annotate", out, dir.File("ean.png"), dir.File("blank.png")});
    // The blank page has no symbol, so only status 2 counts as a failure here; the red check below
    // needs status 0.
    EXPECT_NE(r.exit, 2) << r.err;
    // Each picture is named after the input's base name, plus .p1 for its page, plus .png.
    for (const char* name : {"ean.png.p1.png", "blank.png.p1.png"}) {
        SCOPED_TRACE(name);
        PixPtr pix(pixRead((out + "/" + name).c_str()));
        ASSERT_TRUE(pix);
        EXPECT_EQ(pixGetWidth(pix.get()), 1000);
        EXPECT_EQ(pixGetHeight(pix.get()), 700);
    }
    // The symbol's outline is drawn in red: red pixels on the page.
    if (r.exit == 0) {
        EXPECT_GT(RedPixels(out + "/ean.png.p1.png", 1000, 700), 100);
    }
}

// Pages of the same name from two folders (and one file given twice) each
// get their own picture; a picture that cannot be written is an error.
TEST_F(Bcrread, AnnotatedPagesOfTheSameNameAreKeptApart) {
    ASSERT_EQ(mkdir(dir.File("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("b").c_str(), 0755), 0);
    // After the renames both inputs are named scan.png, in different directories.
    ASSERT_EQ(rename(dir.File("ean.png").c_str(), dir.File("a/scan.png").c_str()), 0);
    ASSERT_EQ(rename(dir.File("blank.png").c_str(), dir.File("b/scan.png").c_str()), 0);
    const std::string out = dir.File("annotated");
    const Result r =
        RunBcrread(dir, {"-s", "ean13", "-j", "2", "--annotate", out, dir.File("a/scan.png"),
                         dir.File("b/scan.png"), dir.File("a/scan.png")});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Pictures take the name of their input; later clashes get -2 and -3 in argument order, even
    // with -j 2.
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"scan.png-2.p1.png", "scan.png-3.p1.png",
                                                      "scan.png.p1.png"}));
    EXPECT_GT(RedPixels(out + "/scan.png.p1.png", 1000, 700), 100);  // a/scan.png
    // b/scan.png is the blank page: no outline, so no red pixels.
    EXPECT_EQ(RedPixels(out + "/scan.png-2.p1.png", 1000, 700), 0);  // b/scan.png
    EXPECT_GT(RedPixels(out + "/scan.png-3.p1.png", 1000, 700), 100);

    // A directory where the picture should go: it cannot be written.
    ASSERT_EQ(mkdir((out + "/scan.png-2.p1.png.p1.png").c_str(), 0755), 0);
    // The second input is the earlier blank picture; its own picture would be named
    // scan.png-2.p1.png.p1.png, where a directory now stands.
    const Result failed = RunBcrread(dir, {"-s", "ean13", "--annotate", out, dir.File("a/scan.png"),
                                           out + "/scan.png-2.p1.png"});
    EXPECT_EQ(failed.exit, 2);
    EXPECT_NE(failed.err.find("bcrread: cannot write " + out + "/scan.png-2.p1.png.p1.png: "),
              std::string::npos)
        << failed.err;
    // There is exactly one message: the picture of a/scan.png is written and its symbol is still
    // printed.
    EXPECT_EQ(CountLines(failed.err), 1) << failed.err;
    EXPECT_NE(failed.out.find("EAN-13 4006381333931"), std::string::npos);
}

// Results that cannot be written end the run with status 2 and a message;
// no picture takes the place of a closed standard output.
TEST_F(Bcrread, LostOutputIsAnError) {
    // Each case sends stdout somewhere a write fails, paired with the system error text the
    // message must carry.
    const struct {
        const char* name;
        Stdout where;
        const char* message;
    } cases[] = {
        {"closed", Stdout::kClosed, "Bad file descriptor"},
        {"full", Stdout::kFull, "No space left on device"},
        {"broken pipe", Stdout::kBrokenPipe, "Broken pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(std::string("annotated-") + c.name);
        const std::string page = dir.File("ean.png");
        // Four reads of the same page with -j 2 give several output lines that can fail.
        const Result r = RunBcrread(
            dir, {"-s", "ean13", "-j", "2", "--annotate", out, page, page, page, page}, c.where);
        EXPECT_EQ(r.exit, 2);
        // The whole of stderr must be that single message.
        EXPECT_EQ(r.err,
                  std::string("bcrread: cannot write to standard output: ") + c.message + "\n");
        const std::vector<std::string> pictures = FilesIn(out);
        // Pictures are still written when stdout fails, and each one holds a drawn outline.
        EXPECT_FALSE(pictures.empty());
        for (const std::string& name : pictures)
            EXPECT_GT(RedPixels(out + "/" + name, 1000, 700), 100) << name;
    }
    // Help text written to a full device fails the same way, with status 2.
    EXPECT_EQ(RunBcrread(dir, {"--help"}, Stdout::kFull).exit, 2);
}

TEST_F(Bcrread, CommandLine) {
    const Result help = RunBcrread(dir, {"--help"});
    EXPECT_EQ(help.exit, 0);
    // Each listed string must appear somewhere in the help text.
    for (const char* bit :
         {"0x1", "0x80", "0x200", "0x400", "0x1000", "0x2000", "bits 16-19", "bits 20-23",
          "bits 24-27", "--json", "--annotate", "--pages", "--rect", "-j", "--quiet"}) {
        EXPECT_NE(help.out.find(bit), std::string::npos) << bit;
    }
    // No arguments at all, or any one of these malformed options, is a usage error: status 2 and a
    // "bcrread: " message.
    const std::vector<std::vector<std::string>> bad = {{},
                                                       {"--bogus", "x.png"},
                                                       {"-s", "morse", "x.png"},
                                                       {"--rect", "1,2,3", "x.png"},
                                                       {"--pages", "3-1", "x.png"},
                                                       {"-j", "0", "x.png"},
                                                       {"--codabar-check", "16", "x.png"}};
    for (const auto& args : bad) {
        const Result r = RunBcrread(dir, args);
        EXPECT_EQ(r.exit, 2) << (args.empty() ? "(no arguments)" : args[0]);
        EXPECT_NE(r.err.find("bcrread: "), std::string::npos);
    }
    // A rectangle outside the page is a failure of that page.
    const Result rect = RunBcrread(dir, {"--rect", "0,0,5000,10", dir.File("blank.png")});
    // The rectangle reaches beyond the 1000 x 700 page, so the page fails with status 2 and one
    // message line.
    EXPECT_EQ(rect.exit, 2);
    EXPECT_EQ(CountLines(rect.err), 1) << rect.err;
}

}  // namespace
