// Files that once cost far too much or spoke out of turn: a TIFF of thousands
// of pages and a PDF of hundreds (every page read, with the component held
// loaded as bcrread holds it; their time is measured in bench/), a PGM of an
// unusual maxval and CMYK JPEGs, whole and cut short (nothing reaches
// standard error).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
// after <cstdio>: it needs FILE
#include <jpeglib.h>

#include "bcr_types.h"
#include "imaging/acquire/PageAcquisition.h"
#include "tests/imaging/ImagingTestUtil.h"

namespace {

using imgtest::PixPtr;

// What `action` wrote to the process's standard error.
std::string StandardErrorOf(const std::function<void()>& action) {
    imgtest::ScratchDir dir;
    const std::string path = dir.File("stderr.txt");
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, 2);
    close(file);
    action();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    const std::vector<uint8_t> bytes = imgtest::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The grey level at (x, y) of page `page`, or -1000 - status.
int GreyAt(bcr::PageAcquisition& a, const std::string& path, int32_t page, int x, int y) {
    int32_t info = 0;
    const int32_t status = a.Acquire(path.c_str(), page, &info);
    if (status != BCR_OK) return -1000 - status;
    const int v = a.Pixels()[static_cast<size_t>(y) * a.Stride() + x];
    a.Finish();
    return v;
}

// The file holds pageCount pages, and the grey at (x, y) of every page p lies
// within `tolerance` of expected(p); the first page off is reported.
void ExpectEveryPageGrey(bcr::PageAcquisition& a, const std::string& path, int pageCount, int x,
                         int y, int tolerance, int (*expected)(int)) {
    int32_t pages = 0;
    ASSERT_EQ(a.CountPages(path.c_str(), &pages), BCR_OK);
    EXPECT_EQ(pages, pageCount);
    int wrong = 0, first = 0;
    for (int p = 1; p <= pageCount; ++p) {
        if (std::abs(GreyAt(a, path, p, x, y) - expected(p)) > tolerance && wrong++ == 0) {
            first = p;
        }
    }
    EXPECT_EQ(wrong, 0) << "first at page " << first;
}

TEST(HostileFiles, TiffOfThousandsOfPagesReadsEveryPage) {
    imgtest::ScratchDir dir;
    const std::string path = dir.File("many.tif");
    constexpr int kPages = 3000;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (int p = 0; p < kPages; ++p) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        uint8_t row[4] = {static_cast<uint8_t>(p % 251), 0, 0, 0};
        for (uint32_t y = 0; y < 4; ++y) ASSERT_GE(TIFFWriteScanline(tif, row, y, 0), 0);
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);

    const bcr::ComponentHold hold;
    ASSERT_TRUE(hold.Held());
    bcr::PageAcquisition a;
    ExpectEveryPageGrey(a, path, kPages, 0, 3, 0, [](int p) { return (p - 1) % 251; });
    int32_t info = 0;
    EXPECT_EQ(a.Acquire(path.c_str(), kPages + 1, &info), BCR_ERR_INVALID_ARG);
}

// A little-endian TIFF of `count` empty directories (six bytes each) in a
// chain; the last one's next offset is `lastNext` (0 ends the chain).
std::vector<uint8_t> EmptyDirectoryTiff(uint32_t count, uint32_t lastNext = 0) {
    std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    bytes.resize(8 + 6 * static_cast<size_t>(count));
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t next = k + 1 < count ? 8 + 6 * (k + 1) : lastNext;
        uint8_t* entry = &bytes[8 + 6 * static_cast<size_t>(k)];
        for (int i = 0; i < 4; ++i) entry[2 + i] = static_cast<uint8_t>(next >> (8 * i));
    }
    return bytes;
}

// Directory chains that end, loop back (the pages are the directories
// before the chain comes back) or go on past the page limit; the
// directories are empty, so every page fails on its own and the count
// still stands.
TEST(HostileFiles, TiffDirectoryChainsAreCountedOnceAndCapped) {
    imgtest::ScratchDir dir;
    auto directory = [](uint32_t k) { return 8 + 6 * k; };  // offset of the k-th, from 0
    const struct Case {
        const char* name;
        uint32_t count, lastNext;
        int32_t status, pages;
    } cases[] = {
        {"100000 pages", 100000, 0, BCR_OK, 100000},
        {"loop to the first", 3, directory(0), BCR_OK, 3},
        {"loop to the middle", 40, directory(25), BCR_OK, 40},
        {"loop of the last to itself", 2, directory(1), BCR_OK, 2},
        {"next outside the file", 5, 0xfffffff0u, BCR_OK, 5},
        {"at the limit", QMB_MAX_PAGES, 0, BCR_OK, QMB_MAX_PAGES},
        {"beyond the limit", QMB_MAX_PAGES + 1, 0, BCR_ERR_NO_MEMORY, 0},
        {"loop beyond the limit", QMB_MAX_PAGES + 1, directory(1), BCR_ERR_NO_MEMORY, 0},
    };
    const bcr::ComponentHold hold;
    ASSERT_TRUE(hold.Held());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".tif");
        imgtest::WriteBytes(path, EmptyDirectoryTiff(c.count, c.lastNext));
        bcr::PageAcquisition a;
        int32_t pages = -1;
        EXPECT_EQ(a.CountPages(path.c_str(), &pages), c.status);
        EXPECT_EQ(pages, c.pages);
        if (c.status != BCR_OK) {
            EXPECT_EQ(a.ComponentCode(), QMB_E_FILE_TOO_BIG);
            continue;
        }
        int32_t info = 0;
        for (int32_t page : {1, (c.pages + 1) / 2, c.pages}) {
            EXPECT_EQ(a.Acquire(path.c_str(), page, &info), BCR_ERR_IMAGE_GROUP2) << page;
            EXPECT_EQ(a.ComponentCode(), QMB_E_CORRUPT);
        }
        EXPECT_EQ(a.Acquire(path.c_str(), c.pages + 1, &info), BCR_ERR_INVALID_ARG);
    }
}

TEST(HostileFiles, PdfOfHundredsOfPagesReadsEveryPage) {
    imgtest::ScratchDir dir;
    const std::string path = dir.File("many.pdf");
    constexpr int kPages = 300;
    PIXA* pixa = pixaCreate(kPages);
    for (int p = 0; p < kPages; ++p) {
        PIX* pix = pixCreate(12, 12, 8);
        pixSetAllArbitrary(pix, static_cast<l_uint32>((p * 7) % 256));
        pixaAddPix(pixa, pix, L_INSERT);
    }
    ASSERT_EQ(pixaConvertToPdf(pixa, 72, 1.0, L_FLATE_ENCODE, 0, "many", path.c_str()), 0);
    pixaDestroy(&pixa);

    const bcr::ComponentHold hold;
    ASSERT_TRUE(hold.Held());
    bcr::PageAcquisition a;
    // 12 points at 300 dpi: pages of 50 x 50 pixels.
    ExpectEveryPageGrey(a, path, kPages, 25, 25, 1, [](int p) { return ((p - 1) * 7) % 256; });
}

// A CMYK JPEG as Adobe software writes it (inks inverted: 255 is no ink) of
// four flat blocks, and the grey each block reads as.
struct Cmyk {
    uint8_t c, m, y, k;
};
const Cmyk kBlocks[4] = {
    {255, 255, 255, 255}, {40, 200, 255, 255}, {255, 255, 255, 60}, {200, 90, 30, 230}};
int BlockGrey(const Cmyk& b) {
    const int r = b.c * b.k / 255, g = b.m * b.k / 255, bl = b.y * b.k / 255;
    return (299 * r + 587 * g + 114 * bl + 500) / 1000;
}

std::vector<uint8_t> CmykJpeg(int w, int h) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.write_Adobe_marker = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < w; ++x) {
            const Cmyk& b = kBlocks[(y * 2 / h) * 2 + x * 2 / w];
            row[4 * x] = b.c, row[4 * x + 1] = b.m, row[4 * x + 2] = b.y, row[4 * x + 3] = b.k;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

TEST(HostileFiles, CodecMessagesStayOffStandardError) {
    imgtest::ScratchDir dir;
    constexpr int kSide = 64;
    const std::vector<uint8_t> cmyk = CmykJpeg(kSide, kSide);
    imgtest::WriteBytes(dir.File("cmyk.jpg"), cmyk);
    imgtest::WriteBytes(dir.File("cut-cmyk.jpg"),
                        std::vector<uint8_t>(cmyk.begin(), cmyk.begin() + cmyk.size() / 2));
    // 16-bit samples of maxval 275 (the largest is full white).
    std::string pgm = "P5\n4 2\n275\n";
    for (int v : {0, 55, 110, 275, 275, 220, 165, 0}) {
        pgm += static_cast<char>(v >> 8);
        pgm += static_cast<char>(v & 255);
    }
    imgtest::WriteText(dir.File("maxval275.pgm"), pgm);

    bcr::PageAcquisition a;
    int32_t info = 0;
    const std::string said = StandardErrorOf([&] {
        EXPECT_EQ(a.Acquire(dir.File("cut-cmyk.jpg").c_str(), 1, &info), BCR_ERR_IMAGE_GROUP2);
        ASSERT_EQ(a.Acquire(dir.File("cmyk.jpg").c_str(), 1, &info), BCR_OK);
        for (int block = 0; block < 4; ++block) {
            const int x = (block % 2) * kSide / 2 + kSide / 4,
                      y = (block / 2) * kSide / 2 + kSide / 4;
            EXPECT_NEAR(a.Pixels()[static_cast<size_t>(y) * a.Stride() + x],
                        BlockGrey(kBlocks[block]), 3)
                << "block " << block;
        }
        a.Finish();
        const int32_t status = a.Acquire(dir.File("maxval275.pgm").c_str(), 1, &info);
        EXPECT_EQ(status, BCR_OK);
        if (status == BCR_OK) {
            const int expected[8] = {0, 51, 102, 255, 255, 204, 153, 0};  // scaled by 255 / 275
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(a.Pixels()[(i / 4) * a.Stride() + i % 4], expected[i]) << i;
            a.Finish();
        }
    });
    EXPECT_EQ(said, "");
}

}  // namespace
