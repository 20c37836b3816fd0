// Page acquisition through the real page-image component: every file format
// written at test time, page counts, orientation, grey values, resolution,
// and the statuses of files that cannot be read.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <thread>

#include "bcr_types.h"
#include "imaging/acquire/PageAcquisition.h"
#include "tests/imaging/ImagingTestUtil.h"

namespace {

using imgtest::PixPtr;

// 37 bytes per row pad to a stride of 40. This is why the format test expects 40 and why Acquire
// copies only width bytes from each row.
constexpr int kW = 37, kH = 23;  // odd sizes: rows need padding

// Values run from 20 at (0, 0) to 238 at (36, 22), so they stay inside 0..255 and no format clips
// them.
int Smooth(int x, int y) { return 20 + 3 * x + 5 * y; }  // top row darkest

// Integer grey from the ITU-R BT.601 weights, rounded to nearest by adding 500 before dividing.
// For pure red (255, 0, 0): (76245 + 500) / 1000 = 76.
int Luma(int r, int g, int b) { return (299 * r + 587 * g + 114 * b + 500) / 1000; }

// A plain copy of everything the tests compare, taken before Finish releases the page.
struct Acquired {
    int32_t status = 0;
    int32_t info = -1;
    // These stay zero unless the acquisition succeeded, since only then are they filled in.
    int32_t width = 0, height = 0, stride = 0, pages = 0, bits = 0, code = 0;
    std::vector<uint8_t> pixels;  // width x height, top row first
};

// Page count, stored depth and the component's own code are read even on failure, so the error
// tests can check them. On success the pixels are copied row by row, dropping the stride's
// padding, and then Finish is called.
Acquired Acquire(const std::string& path, int32_t page = 1) {
    bcr::PageAcquisition a;
    Acquired r;
    r.status = a.Acquire(path.c_str(), page, &r.info);
    r.pages = a.PageCount();
    r.bits = a.StoredBits();
    r.code = a.ComponentCode();
    if (r.status == BCR_OK) {
        r.width = a.Width();
        r.height = a.Height();
        r.stride = a.Stride();
        for (int32_t y = 0; y < r.height; ++y) {
            // Each row starts stride bytes after the previous one; only its first width bytes are
            // pixels.
            const uint8_t* row = a.Pixels() + static_cast<size_t>(y) * r.stride;
            r.pixels.insert(r.pixels.end(), row, row + r.width);
        }
        EXPECT_EQ(a.Finish(), BCR_OK);
    }
    return r;
}

// Fails unless every pixel lies within `tolerance` of expected(x, y).
void ExpectPixels(const Acquired& r, const std::function<int(int, int)>& expected, int tolerance) {
    // Tracks only the largest difference and where it occurred, so a failure gives one message
    // naming the worst pixel rather than one message per pixel.
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const int d = std::abs(r.pixels[static_cast<size_t>(y) * r.width + x] - expected(x, y));
            if (d > worst) worst = d, wx = x, wy = y;
        }
    }
    EXPECT_LE(worst, tolerance) << "at (" << wx << "," << wy << ")";
}

struct FormatCase {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> write;
    // The depth the component reports for the file as stored; every case in the format test
    // expects 8.
    int32_t storedBits;
    std::function<int(int, int)> expected;
    // Largest allowed difference from expected at any pixel; 0 for lossless formats.
    int tolerance;
};

// Writes the Smooth page in the chosen format. TIFF, WebP and JPEG go through their own writers to
// pick zip compression, lossless WebP and JPEG quality 95.
void WriteGrey(const std::string& path, int format) {
    PixPtr pix = imgtest::GreyPix(kW, kH, Smooth);
    if (format == IFF_TIFF_ZIP) {
        ASSERT_EQ(pixWriteTiff(path.c_str(), pix.get(), IFF_TIFF_ZIP, "w"), 0);
    } else if (format == IFF_WEBP) {
        // Quality 100 with the lossless flag set, so grey values come back exactly and the case
        // can use tolerance 0.
        ASSERT_EQ(pixWriteWebP(path.c_str(), pix.get(), 100, 1), 0);
    } else if (format == IFF_JFIF_JPEG) {
        // JPEG at quality 95 is lossy, so its case allows a difference of 6.
        ASSERT_EQ(pixWriteJpeg(path.c_str(), pix.get(), 95, 0), 0);
    } else {
        ASSERT_EQ(pixWrite(path.c_str(), pix.get(), format), 0);
    }
}

// Red grows across the page, green grows down it, and blue stays at 100. The expected grey is
// their Luma; the largest values, 216 and 220, stay in range.
int ColourR(int x, int) { return 6 * x; }
int ColourG(int, int y) { return 10 * y; }

void WriteColourPng(const std::string& path) {
    PixPtr pix(pixCreate(kW, kH, 32));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            l_uint32 v = 0;
            composeRGBPixel(ColourR(x, y), ColourG(x, y), 100, &v);
            pixSetPixel(pix.get(), x, y, v);
        }
    }
    ASSERT_EQ(pixWrite(path.c_str(), pix.get(), IFF_PNG), 0);
}

// Values cycle through 0..15. Read back as 8-bit grey, each is scaled by 17, so 15 becomes 255.
void WriteFourBitPng(const std::string& path) {
    PixPtr pix(pixCreate(kW, kH, 4));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x)
            pixSetPixel(pix.get(), x, y, static_cast<l_uint32>((x + 2 * y) % 16));
    }
    ASSERT_EQ(pixWrite(path.c_str(), pix.get(), IFF_PNG), 0);
}

// Three distinct colours laid out in cells 5 columns wide and 4 rows high. The expected grey only
// matches if the colour map is applied, not if the indices are read as grey.
const int kPalette[3][3] = {{255, 0, 0}, {0, 128, 255}, {10, 10, 10}};
int PaletteIndex(int x, int y) { return (x / 5 + y / 4) % 3; }

void WritePalettePng(const std::string& path) {
    PixPtr pix(pixCreate(kW, kH, 8));
    PIXCMAP* cmap = pixcmapCreate(8);
    for (const auto& c : kPalette) pixcmapAddColor(cmap, c[0], c[1], c[2]);
    pixSetColormap(pix.get(), cmap);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x)
            pixSetPixel(pix.get(), x, y, static_cast<l_uint32>(PaletteIndex(x, y)));
    }
    ASSERT_EQ(pixWrite(path.c_str(), pix.get(), IFF_PNG), 0);
}

// Every format goes through the same checks: size, padded stride, one page, stored depth, and
// pixel values top row first within the case's tolerance.
TEST(PageAcquisition, ReadsEveryFormatTopRowFirst) {
    imgtest::ScratchDir dir;
    const FormatCase cases[] = {
        {"PNG", "page.png", [](const std::string& p) { WriteGrey(p, IFF_PNG); }, 8, Smooth, 0},
        {"BMP", "page.bmp", [](const std::string& p) { WriteGrey(p, IFF_BMP); }, 8, Smooth, 0},
        {"PNM", "page.pgm", [](const std::string& p) { WriteGrey(p, IFF_PNM); }, 8, Smooth, 0},
        {"TIFF", "page.tif", [](const std::string& p) { WriteGrey(p, IFF_TIFF_ZIP); }, 8, Smooth,
         0},
        {"GIF", "page.gif", [](const std::string& p) { WriteGrey(p, IFF_GIF); }, 8, Smooth, 0},
        {"WebP", "page.webp", [](const std::string& p) { WriteGrey(p, IFF_WEBP); }, 8, Smooth, 0},
        {"JPEG", "page.jpg", [](const std::string& p) { WriteGrey(p, IFF_JFIF_JPEG); }, 8, Smooth,
         6},
        {"colour PNG", "colour.png", WriteColourPng, 8,
         [](int x, int y) { return Luma(ColourR(x, y), ColourG(x, y), 100); }, 0},
        {"4-bit PNG", "four.png", WriteFourBitPng, 8,
         [](int x, int y) { return 17 * ((x + 2 * y) % 16); }, 0},
        {"palette PNG", "palette.png", WritePalettePng, 8,
         [](int x, int y) {
             const int* c = kPalette[PaletteIndex(x, y)];
             return Luma(c[0], c[1], c[2]);
         },
         0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.file);
        // Each case writes its own file in the scratch directory just before reading it.
        c.write(path);
        const Acquired r = Acquire(path);
        ASSERT_EQ(r.status, BCR_OK);
        EXPECT_EQ(r.width, kW);
        EXPECT_EQ(r.height, kH);
        EXPECT_EQ(r.stride, 40);  // 37 bytes padded to a multiple of 4
        EXPECT_EQ(r.pages, 1);
        EXPECT_EQ(r.bits, c.storedBits);
        ExpectPixels(r, c.expected, c.tolerance);
    }
}

// Page k (1-based) of the fax file: a black block at rows 4k..4k+3, columns
// 5k..5k+9 on white.
bool FaxBlack(int page, int x, int y) {
    // Page 1 covers rows 4..7 and columns 5..14; page 3 covers rows 12..15 and columns 15..24. All
    // of these lie inside 37 x 23.
    return y >= 4 * page && y < 4 * page + 4 && x >= 5 * page && x < 5 * page + 10;
}

// Three pages appended to one Group 4 TIFF, each with its block in a different place, so reading
// the wrong page shows up in the pixels.
TEST(PageAcquisition, ReadsEveryPageOfAGroup4Tiff) {
    imgtest::ScratchDir dir;
    const std::string path = dir.File("fax.tif");
    for (int page = 1; page <= 3; ++page) {
        PixPtr pix(pixCreate(kW, kH, 1));
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) pixSetPixel(pix.get(), x, y, FaxBlack(page, x, y) ? 1 : 0);
        }
        // "w" creates the file for page 1 and "a" appends each later page.
        ASSERT_EQ(pixWriteTiff(path.c_str(), pix.get(), IFF_TIFF_G4, page == 1 ? "w" : "a"), 0);
    }
    bcr::PageAcquisition counter;
    int32_t pages = 0;
    // A separate object counts the pages without acquiring any.
    ASSERT_EQ(counter.CountPages(path.c_str(), &pages), BCR_OK);
    EXPECT_EQ(pages, 3);
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const Acquired r = Acquire(path, page);
        ASSERT_EQ(r.status, BCR_OK);
        EXPECT_EQ(r.bits, 1);
        EXPECT_EQ(r.pages, 3);
        // 1-bit pages come back as 8-bit grey with black 0 and white 255, while the stored depth
        // still reports 1.
        ExpectPixels(
            r, [page](int x, int y) { return FaxBlack(page, x, y) ? 0 : 255; }, 0);
    }
    // Page 4 of three must give the invalid-argument status together with the component's bad-page
    // code.
    const Acquired beyond = Acquire(path, 4);
    EXPECT_EQ(beyond.status, BCR_ERR_INVALID_ARG);
    EXPECT_EQ(beyond.code, QMB_E_BAD_PAGE);
}

// The PDF is written at 100 dpi and rendered at 300, so sizes and positions triple. Page 1's 100 x
// 50 becomes 300 x 150, and its square's corner at (10, 5) moves to (30, 15).
TEST(PageAcquisition, RendersEveryPdfPageAt300Dpi) {
    imgtest::ScratchDir dir;
    // The space in the name is part of what is tested.
    const std::string path = dir.File("two pages.pdf");
    // Page 1: 100 x 50 pixels at 100 dpi, black square at (10..29, 5..24);
    // page 2: 60 x 80 pixels, black square at (30..49, 50..69).
    PIXA* pixa = pixaCreate(2);
    PixPtr one = imgtest::GreyPix(
        100, 50, [](int x, int y) { return x >= 10 && x < 30 && y >= 5 && y < 25 ? 0 : 255; });
    PixPtr two = imgtest::GreyPix(
        60, 80, [](int x, int y) { return x >= 30 && x < 50 && y >= 50 && y < 70 ? 0 : 255; });
    pixaAddPix(pixa, one.get(), L_COPY);
    pixaAddPix(pixa, two.get(), L_COPY);
    ASSERT_EQ(pixaConvertToPdf(pixa, 100, 1.0, L_FLATE_ENCODE, 0, "test", path.c_str()), 0);
    pixaDestroy(&pixa);

    struct Expect {
        int page, width, height, x0, y0;
    } expects[] = {{1, 300, 150, 30, 15}, {2, 180, 240, 90, 150}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.page);
        const Acquired r = Acquire(path, e.page);
        ASSERT_EQ(r.status, BCR_OK);
        EXPECT_EQ(r.pages, 2);
        // Rendered pages report the rendering resolution, not the 100 dpi they were written at.
        EXPECT_EQ(r.info, 300);
        // The page box is in whole points: a pixel or two of rounding.
        EXPECT_NEAR(r.width, e.width, 3);
        EXPECT_NEAR(r.height, e.height, 3);
        // Inside the square (away from its edges) black, outside white.
        auto at = [&](int x, int y) { return r.pixels[static_cast<size_t>(y) * r.width + x]; };
        // At 300 dpi the square is 60 pixels across, so +30 lands at its centre while -10 and +70
        // fall outside it on either side.
        EXPECT_LT(at(e.x0 + 30, e.y0 + 30), 40);
        EXPECT_GT(at(e.x0 - 10, e.y0 - 10), 215);
        EXPECT_GT(at(e.x0 + 70, e.y0 + 30), 215);
        EXPECT_GT(at(e.x0 + 30, e.y0 + 70), 215);
    }
}

// Each file is written with its resolution set, and the value handed back must equal it, except
// for PNM, which carries none.
TEST(PageAcquisition, HandsBackTheHorizontalResolution) {
    imgtest::ScratchDir dir;
    struct Case {
        const char* file;
        int format;
        int dpi;
        int expected;
    } cases[] = {
        {"r.png", IFF_PNG, 200, 200},       {"r.tif", IFF_TIFF_ZIP, 400, 400},
        {"r.jpg", IFF_JFIF_JPEG, 150, 150}, {"r.bmp", IFF_BMP, 300, 300},
        {"r.pgm", IFF_PNM, 300, 0},  // PNM carries no resolution
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PixPtr pix = imgtest::GreyPix(kW, kH, Smooth);
        pixSetResolution(pix.get(), c.dpi, c.dpi);
        const std::string path = dir.File(c.file);
        if (c.format == IFF_TIFF_ZIP) {
            ASSERT_EQ(pixWriteTiff(path.c_str(), pix.get(), IFF_TIFF_ZIP, "w"), 0);
        } else {
            ASSERT_EQ(pixWrite(path.c_str(), pix.get(), c.format), 0);
        }
        const Acquired r = Acquire(path);
        ASSERT_EQ(r.status, BCR_OK);
        EXPECT_EQ(r.info, c.expected);
    }
}

TEST(PageAcquisition, PathWithSpacesAndNonAsciiCharacters) {
    imgtest::ScratchDir dir;
    // Directory and file names contain spaces and multibyte UTF-8 characters, so the path must
    // reach the component byte for byte.
    const std::string sub = dir.File("Scans d\xc3\xa9j\xc3\xa0 vus");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const std::string path = sub + "/p\xc3\xa4ge \xe6\x97\xa5\xe6\x9c\xac 1.png";
    WriteGrey(path, IFF_PNG);
    const Acquired r = Acquire(path);
    ASSERT_EQ(r.status, BCR_OK);
    ExpectPixels(r, Smooth, 0);
}

// A PNG whose header declares the given size (no pixel data follows).
std::vector<uint8_t> PngHeaderOnly(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a,
                              0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // Width and then height are appended big-endian, most significant byte first.
    for (uint32_t v : {w, h}) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    }
    for (uint8_t v : {8, 0, 0, 0, 0}) b.push_back(v);  // 8-bit grey
    // The chunk CRC covers the type and the data: 4 + 13 = 17 bytes, starting after the 8-byte
    // signature and the 4-byte length, at offset 12.
    const uLong crc = crc32(0, b.data() + 12, 17);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(crc >> s));
    for (int v : {0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82})
        b.push_back(static_cast<uint8_t>(v));  // IEND
    return b;
}

std::vector<uint8_t> BmpHeaderOnly(int32_t w, int32_t h) {
    // 54 bytes of file and info header plus 1024 bytes for a 256-entry colour table, with no pixel
    // rows after them.
    std::vector<uint8_t> b(54 + 1024, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54 + 1024);
    // A 40-byte info header. Width and height go at 18 and 22, one plane at 26 and 8 bits per
    // pixel at 28; everything else stays zero.
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = 8;
    return b;
}

// Keeps the leading fraction of a file; 0.6 of a 1000-byte file leaves 600 bytes.
std::vector<uint8_t> Truncated(const std::string& path, double fraction) {
    std::vector<uint8_t> b = imgtest::ReadBytes(path);
    b.resize(static_cast<size_t>(b.size() * fraction));
    return b;
}

// Values 0..250 that change from pixel to pixel, so compression cannot shrink them much.
int Noise(int x, int y) { return static_cast<int>((x * 7919u + y * 104729u + x * y * 31u) % 251u); }

// Each unreadable file must give its status and, where checked, the component's own code. The
// closing loop shows the intact originals do read, so each truncated failure comes from the cut
// alone.
TEST(PageAcquisition, FilesThatCannotBeReadGiveTheirStatus) {
    imgtest::ScratchDir dir;
    // Noisy 300 x 300 pages compress poorly, so truncation cuts pixel data.
    PixPtr noisy = imgtest::GreyPix(300, 300, Noise);
    ASSERT_EQ(pixWrite(dir.File("full.png").c_str(), noisy.get(), IFF_PNG), 0);
    ASSERT_EQ(pixWriteJpeg(dir.File("full.jpg").c_str(), noisy.get(), 90, 0), 0);
    ASSERT_EQ(pixWriteTiff(dir.File("full.tif").c_str(), noisy.get(), IFF_TIFF, "w"), 0);
    imgtest::WriteBytes(dir.File("cut.png"), Truncated(dir.File("full.png"), 0.6));
    imgtest::WriteBytes(dir.File("cut.jpg"), Truncated(dir.File("full.jpg"), 0.6));
    imgtest::WriteBytes(dir.File("cut.tif"), Truncated(dir.File("full.tif"), 0.6));
    imgtest::WriteBytes(dir.File("empty.png"), {});
    imgtest::WriteText(dir.File("notes.png"), "These are not the pixels you are looking for.\n");
    imgtest::WriteText(dir.File("zero.pgm"), "P5\n0 0\n255\n");
    // The header claims 100000 x 100000 but only three bytes follow; the expected result is the
    // too-large code, not an attempt to read it.
    imgtest::WriteText(dir.File("huge.pgm"), "P5\n100000 100000\n255\n\x01\x02\x03");
    imgtest::WriteBytes(dir.File("huge.png"), PngHeaderOnly(100000, 100000));
    imgtest::WriteBytes(dir.File("huge.bmp"), BmpHeaderOnly(100000, 100000));
    // A GIF header with nothing after it, expected to be refused as too large like the other huge
    // files.
    imgtest::WriteText(dir.File("huge.gif"),
                       std::string("GIF89a\xff\xff\xff\xff\x00\x00\x00,", 14));
    // Header numbers that would read as 4 and 1 taken modulo 2^32.
    imgtest::WriteText(dir.File("wrap.pgm"), "P5\n4294967300 1\n255\n\x01\x02\x03\x04");
    imgtest::WriteText(dir.File("wrap.pbm"), "P1\n1 4294967297\n1\n");
    imgtest::WriteText(
        dir.File("wrap.pam"),
        "P7\nWIDTH 4294967300\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01\x02\x03\x04");
    // Beyond the file limit: 2 GiB (sparse).
    imgtest::WriteText(dir.File("2GiB.png"), "");
    // A sparse 2 GiB file: only its size matters, so it takes almost no disk space.
    ASSERT_EQ(truncate(dir.File("2GiB.png").c_str(), off_t{2} << 30), 0);

    struct Case {
        const char* file;
        int32_t status;
        int32_t code;  // the component's code, -1 for "not checked"
    } cases[] = {
        {"missing.png", BCR_ERR_IMAGE_GROUP1, QMB_E_NO_FILE},
        {"", BCR_ERR_IMAGE_GROUP1, QMB_E_NOT_READABLE},  // the directory itself
        {"empty.png", BCR_ERR_IMAGE_GROUP1, QMB_E_EMPTY_FILE},
        {"cut.png", BCR_ERR_IMAGE_GROUP2, QMB_E_CORRUPT},
        {"cut.jpg", BCR_ERR_IMAGE_GROUP2, QMB_E_CORRUPT},
        {"cut.tif", BCR_ERR_IMAGE_GROUP2, QMB_E_CORRUPT},
        {"notes.png", BCR_ERR_UNSUPPORTED, QMB_E_UNKNOWN_FORMAT},
        {"zero.pgm", BCR_ERR_IMAGE_GROUP2, -1},
        {"huge.pgm", BCR_ERR_NO_MEMORY, QMB_E_TOO_LARGE},
        {"huge.png", BCR_ERR_NO_MEMORY, QMB_E_TOO_LARGE},
        {"huge.bmp", BCR_ERR_NO_MEMORY, QMB_E_TOO_LARGE},
        {"huge.gif", BCR_ERR_NO_MEMORY, QMB_E_TOO_LARGE},
        {"wrap.pgm", BCR_ERR_NO_MEMORY, QMB_E_TOO_LARGE},
        {"wrap.pbm", BCR_ERR_NO_MEMORY, QMB_E_TOO_LARGE},
        {"wrap.pam", BCR_ERR_NO_MEMORY, QMB_E_TOO_LARGE},
        {"2GiB.png", BCR_ERR_NO_MEMORY, QMB_E_FILE_TOO_BIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Acquired r = Acquire(dir.File(c.file));
        EXPECT_EQ(r.status, c.status);
        if (c.code >= 0) {
            EXPECT_EQ(r.code, c.code);
        }
    }
    // The intact files read.
    for (const char* file : {"full.png", "full.jpg", "full.tif"})
        EXPECT_EQ(Acquire(dir.File(file)).status, BCR_OK) << file;
}

// Damaged copies of valid files (bytes overwritten, cut short) never crash
// the component and never pass as something they are not.
TEST(PageAcquisition, DamagedFilesNeverCrash) {
    imgtest::ScratchDir dir;
    PixPtr pix = imgtest::GreyPix(64, 48, Noise);
    // Group 4 TIFF needs a 1-bit page, so this one gets its own black 20 x 20 square at (8, 8).
    PixPtr one(pixCreate(64, 48, 1));
    BOX* box = boxCreate(8, 8, 20, 20);
    pixSetInRect(one.get(), box);
    boxDestroy(&box);
    ASSERT_EQ(pixWrite(dir.File("a.png").c_str(), pix.get(), IFF_PNG), 0);
    ASSERT_EQ(pixWriteJpeg(dir.File("a.jpg").c_str(), pix.get(), 80, 0), 0);
    ASSERT_EQ(pixWrite(dir.File("a.bmp").c_str(), pix.get(), IFF_BMP), 0);
    ASSERT_EQ(pixWrite(dir.File("a.gif").c_str(), pix.get(), IFF_GIF), 0);
    ASSERT_EQ(pixWrite(dir.File("a.pgm").c_str(), pix.get(), IFF_PNM), 0);
    ASSERT_EQ(pixWriteWebP(dir.File("a.webp").c_str(), pix.get(), 80, 0), 0);
    ASSERT_EQ(pixWriteTiff(dir.File("a.tif").c_str(), one.get(), IFF_TIFF_G4, "w"), 0);
    PIXA* pixa = pixaCreate(1);
    pixaAddPix(pixa, pix.get(), L_COPY);
    ASSERT_EQ(pixaConvertToPdf(pixa, 100, 1.0, L_FLATE_ENCODE, 0, "t", dir.File("a.pdf").c_str()),
              0);
    pixaDestroy(&pixa);
    // A fixed seed makes the damaged variants the same on every run.
    uint32_t seed = 12345;
    // A linear congruential step. The shifts below take its higher bits, which vary more than the
    // low ones.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    for (const char* name :
         {"a.png", "a.jpg", "a.bmp", "a.gif", "a.pgm", "a.webp", "a.tif", "a.pdf"}) {
        const std::vector<uint8_t> good = imgtest::ReadBytes(dir.File(name));
        ASSERT_FALSE(good.empty());
        for (int k = 0; k < 16; ++k) {
            std::vector<uint8_t> bad = good;
            // For k = 3, 7, 11 and 15 the file is cut to 4/20, 8/20, 12/20 and 16/20 of its
            // length. The other twelve variants overwrite 1 + k bytes at pseudo-random places.
            if (k % 4 == 3) {
                bad.resize(bad.size() * (k + 1) / 20);
            } else {
                for (int n = 0; n < 1 + k; ++n)
                    bad[(next() >> 8) % bad.size()] = static_cast<uint8_t>(next() >> 16);
            }
            const std::string path = dir.File(std::string("bad-") + name);
            imgtest::WriteBytes(path, bad);
            const Acquired r = Acquire(path);
            SCOPED_TRACE(std::string(name) + " variant " + std::to_string(k));
            // Any status from -6 to -2 counts as a refusal. A success must at least report a
            // non-empty page.
            EXPECT_TRUE(r.status == BCR_OK || (r.status <= -2 && r.status >= -6)) << r.status;
            if (r.status == BCR_OK) {
                EXPECT_GT(r.width, 0);
                EXPECT_GT(r.height, 0);
            }
        }
    }
}

// Eight threads, each reading three times, alternate between the PNG and the PDF; each thread
// writes only its own slot.
TEST(PageAcquisition, PagesReadOnSeveralThreadsAtOnce) {
    imgtest::ScratchDir dir;
    WriteGrey(dir.File("p.png"), IFF_PNG);
    PIXA* pixa = pixaCreate(1);
    PixPtr pix = imgtest::GreyPix(kW, kH, Smooth);
    pixaAddPix(pixa, pix.get(), L_COPY);
    ASSERT_EQ(pixaConvertToPdf(pixa, 100, 1.0, L_FLATE_ENCODE, 0, "t", dir.File("p.pdf").c_str()),
              0);
    pixaDestroy(&pixa);
    // 99 marks a thread that never stored a result.
    std::vector<int32_t> statuses(8, 99);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 3; ++k) {
                const Acquired r = Acquire(dir.File(t % 2 ? "p.pdf" : "p.png"));
                // A success narrower than 37 is recorded as 98; the PDF, rendered at 300 dpi,
                // comes out wider still.
                statuses[t] = r.status != BCR_OK ? r.status : (r.width < kW ? 98 : BCR_OK);
                // Stopping at the first failure keeps its status from being overwritten by a later
                // pass.
                if (statuses[t] != BCR_OK) return;
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int32_t s : statuses) EXPECT_EQ(s, BCR_OK);
}

// With RTLD_NOLOAD, dlopen returns a handle only if the library is already in the process, so it
// probes without loading. The component must be absent beforehand, present while a page is held,
// and gone again after both a success and a failure.
TEST(PageAcquisition, UnloadsTheComponentOnEveryPath) {
    imgtest::ScratchDir dir;
    WriteGrey(dir.File("p.png"), IFF_PNG);
    const std::string component = imgtest::ProgramDirectory() + bcr::kImagingComponentPath;
    ASSERT_EQ(dlopen(component.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    for (const std::string& path : {dir.File("p.png"), dir.File("missing.png")}) {
        bcr::PageAcquisition a;
        int32_t info = 0;
        const int32_t status = a.Acquire(path.c_str(), 1, &info);
        if (status == BCR_OK) {
            void* held =
                dlopen(component.c_str(), RTLD_NOW | RTLD_NOLOAD);  // loaded while the page is held
            EXPECT_NE(held, nullptr);
            // A successful probe adds a reference, which must be dropped again or the final check
            // would still find the component loaded.
            if (held != nullptr) dlclose(held);
            EXPECT_EQ(a.Finish(), BCR_OK);
        }
        EXPECT_EQ(dlopen(component.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << path;
    }
}

// One object tries three directories in turn: one without the component, one whose path is too
// long, then the real one. The last must still work after the two failed attempts.
TEST(PageAcquisition, ComponentDirectoryThatCannotBeUsed) {
    imgtest::ScratchDir dir;
    WriteGrey(dir.File("p.png"), IFF_PNG);
    int32_t info = 0;
    bcr::PageAcquisition a;
    a.SetComponentDirectory(dir.path() + "/");  // no DPL/ there
    EXPECT_EQ(a.Acquire(dir.File("p.png").c_str(), 1, &info), BCR_ERR_FAILED);
    // A directory so long that the component's path exceeds the system's
    // limit: refused before anything is loaded.
    a.SetComponentDirectory(imgtest::ProgramDirectory() + std::string(PATH_MAX, 'd') + "/");
    EXPECT_EQ(a.Acquire(dir.File("p.png").c_str(), 1, &info), BCR_ERR_FAILED);
    a.SetComponentDirectory(imgtest::ProgramDirectory());
    EXPECT_EQ(a.Acquire(dir.File("p.png").c_str(), 1, &info), BCR_OK);
}

}  // namespace
