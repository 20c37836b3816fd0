// The page-image component through its exported functions: the property
// block, the multi-page mode, the packed bitmap layout, mirroring, the grey
// conversions and handle checks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "imaging/QmbImgApi.h"
#include "imaging/acquire/PageAcquisition.h"
#include "tests/imaging/ImagingTestUtil.h"

namespace {

using imgtest::PixPtr;

// Each test opens the component afresh with dlopen and looks up its eight exported functions by
// name; the scratch directory holds the files the test writes.
class Component : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = imgtest::ProgramDirectory() + bcr::kImagingComponentPath;
        // RTLD_NOW binds every undefined symbol at load, so a missing dependency fails here with
        // dlerror's text rather than at a later call; RTLD_LOCAL keeps the component's symbols out
        // of the global lookup scope.
        lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        mode = reinterpret_cast<QmbModeFn>(dlsym(lib_, "QmbMode"));
        getProperty = reinterpret_cast<QmbImgGetPropertyFn>(dlsym(lib_, "QmbImgGetProperty"));
        toDib = reinterpret_cast<QmbImgToDIBFn>(dlsym(lib_, "QmbImgToDIB"));
        mirror = reinterpret_cast<QmbImgMirrorDIBFn>(dlsym(lib_, "QmbImgMirrorDIB"));
        mono =
            reinterpret_cast<QmbImgMonoToGrayscaleDIBFn>(dlsym(lib_, "QmbImgMonoToGrayscaleDIB"));
        grey = reinterpret_cast<QmbImgGrayscaleDIBFn>(dlsym(lib_, "QmbImgGrayscaleDIB"));
        freeDib = reinterpret_cast<QmbFreeDIBFn>(dlsym(lib_, "QmbFreeDIB"));
        zoom = reinterpret_cast<QmbImgZoomDIBFn>(dlsym(lib_, "QmbImgZoomDIB"));
        // A failed ASSERT in SetUp ends the test before its body runs, so no test calls through a
        // null function pointer.
        ASSERT_TRUE(mode && getProperty && toDib && mirror && mono && grey && freeDib && zoom);
    }
    void TearDown() override {
        // A test may close the library itself and clear lib_, and a failed dlopen leaves it null;
        // in either case there is nothing to close.
        if (lib_ != nullptr) dlclose(lib_);
    }

    // Pixel index at (x, row) of a packed bitmap, row 0 being the first in memory.
    static uint32_t Index(QmbDib dib, int x, int row) {
        QmbDibHeader h;
        std::memcpy(&h, dib, sizeof(h));
        // Palette entries sit between the header and the pixels: biClrUsed when it is set,
        // otherwise 2 to the bit count, and none at 24 bits. An 8-bit bitmap with biClrUsed 0 has
        // 256 entries, which take 1024 bytes.
        const uint32_t entries =
            h.biClrUsed ? h.biClrUsed : (h.biBitCount == 24 ? 0 : 1u << h.biBitCount);
        // Rows are padded to whole 32-bit words. 21 one-bit pixels take (21 + 31) / 32 = 1 word,
        // or 4 bytes; 42 eight-bit pixels take (336 + 31) / 32 = 11 words, or 44 bytes.
        const size_t stride = ((h.biBitCount * static_cast<size_t>(h.biWidth) + 31) / 32) * 4;
        // Pixels start after the 40-byte header and 4 bytes for each palette entry.
        const uint8_t* r = static_cast<const uint8_t*>(dib) + 40 + 4 * entries + stride * row;
        switch (h.biBitCount) {
            case 1:
                // The leftmost pixel is the high bit: x 0 is bit 7 of byte 0, and x 9 is bit 6 of
                // byte 1.
                return (r[x / 8] >> (7 - x % 8)) & 1;
            case 4:
                // Even x is the high nibble and odd x the low one.
                return x % 2 ? r[x / 2] & 15 : r[x / 2] >> 4;
            case 8:
                return r[x];
            default:
                // Any other depth is read as three bytes per pixel, with the first byte in the low
                // eight bits of the result.
                return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
        }
    }

    void* lib_ = nullptr;
    QmbModeFn mode = nullptr;
    QmbImgGetPropertyFn getProperty = nullptr;
    QmbImgToDIBFn toDib = nullptr;
    QmbImgMirrorDIBFn mirror = nullptr;
    QmbImgMonoToGrayscaleDIBFn mono = nullptr;
    QmbImgGrayscaleDIBFn grey = nullptr;
    QmbFreeDIBFn freeDib = nullptr;
    QmbImgZoomDIBFn zoom = nullptr;
    imgtest::ScratchDir dir;
};

// A 1-bit two-page TIFF of 21 x 5: page 1 has its top-left pixel black,
// page 2 its bottom-right pixel.
std::string WriteFax(const imgtest::ScratchDir& dir) {
    const std::string path = dir.File("fax.tif");
    for (int page = 1; page <= 2; ++page) {
        // pixCreate gives an all-zero page, which at 1 bit is all white because Leptonica treats 1
        // as black.
        PixPtr pix(pixCreate(21, 5, 1));
        pixSetResolution(pix.get(), 204, 196);
        pixSetPixel(pix.get(), page == 1 ? 0 : 20, page == 1 ? 0 : 4, 1);
        // The first page creates the file with "w" and the second is appended as a further page
        // with "a"; both pages are Group 4 compressed.
        pixWriteTiff(path.c_str(), pix.get(), IFF_TIFF_G4, page == 1 ? "w" : "a");
    }
    return path;
}

TEST_F(Component, PropertyBlockDescribesThePage) {
    const std::string fax = WriteFax(dir);
    int32_t block[QMB_PROPERTY_WORDS];
    // With every byte set to 0x55, any word the call leaves alone reads 0x55555555, so the check
    // that word 10 is 0 shows that the call wrote it.
    std::memset(block, 0x55, sizeof(block));
    ASSERT_EQ(getProperty(fax.c_str(), 2, block), QMB_OK);
    EXPECT_EQ(block[QMB_PROP_WIDTH], 21);
    EXPECT_EQ(block[QMB_PROP_HEIGHT], 5);
    EXPECT_EQ(block[QMB_PROP_PAGES], 2);
    EXPECT_EQ(block[QMB_PROP_BITS], 1);
    EXPECT_EQ(block[QMB_PROP_FORMAT], QMB_FORMAT_TIFF);
    EXPECT_EQ(block[QMB_PROP_XDPI], 204);
    EXPECT_GE(block[QMB_PROP_YDPI], 196);  // the TIFF header reader gives one resolution
    EXPECT_EQ(block[10], 0);
    EXPECT_EQ(getProperty(fax.c_str(), 3, block), QMB_E_BAD_PAGE);
    EXPECT_EQ(getProperty(nullptr, 1, block), QMB_E_BAD_ARGUMENT);
    EXPECT_EQ(getProperty(fax.c_str(), 1, nullptr), QMB_E_BAD_ARGUMENT);
}

TEST_F(Component, LaterPagesNeedTheMultiPageMode) {
    const std::string fax = WriteFax(dir);
    // A value of -1 reads the current setting instead of changing it; multi-page mode starts off.
    EXPECT_EQ(mode(QMB_MODE_MULTIPAGE, -1), 0);
    // A non-null sentinel shows that toDib clears its output when it fails.
    QmbDib dib = reinterpret_cast<QmbDib>(1);
    EXPECT_EQ(toDib(fax.c_str(), 2, &dib), QMB_E_BAD_PAGE);
    EXPECT_EQ(dib, nullptr);
    EXPECT_EQ(mode(QMB_MODE_MULTIPAGE, 1), QMB_OK);
    EXPECT_EQ(mode(QMB_MODE_MULTIPAGE, -1), 1);
    ASSERT_EQ(toDib(fax.c_str(), 2, &dib), QMB_OK);
    EXPECT_EQ(freeDib(dib), QMB_OK);
    // The test accepts only 0 and 1 as settings; 7 is refused, and so is the unknown mode number
    // 55.
    EXPECT_EQ(mode(QMB_MODE_MULTIPAGE, 7), QMB_E_BAD_ARGUMENT);
    EXPECT_EQ(mode(55, -1), QMB_E_BAD_ARGUMENT);
    EXPECT_EQ(mode(QMB_MODE_MULTIPAGE, 0), QMB_OK);
}

TEST_F(Component, BitmapsAreBottomUpAndMirrorTopToBottom) {
    const std::string fax = WriteFax(dir);
    QmbDib dib = nullptr;
    ASSERT_EQ(toDib(fax.c_str(), 1, &dib), QMB_OK);
    QmbDibHeader h;
    std::memcpy(&h, dib, sizeof(h));
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 21);
    EXPECT_EQ(h.biHeight, 5);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 1);
    // Each 21-pixel row pads to 4 bytes, so 5 rows take 20 bytes.
    EXPECT_EQ(h.biSizeImage, 4u * 5u);
    // 204 / 0.0254 comes to 8031.49..., which is stored as 8031.
    EXPECT_EQ(h.biXPelsPerMeter, 8031);  // 204 dpi
    // The black top-left pixel is in the last row in memory.
    EXPECT_EQ(Index(dib, 0, 4), 1u);
    // Row 0 in memory is the bottom page row, and it is white at x 0.
    EXPECT_EQ(Index(dib, 0, 0), 0u);

    QmbDib flipped = nullptr, swapped = nullptr, g = nullptr;
    // Mirror mode 2 flips the rows, so the black pixel moves from memory row 4 to row 0.
    ASSERT_EQ(mirror(dib, &flipped, 2), QMB_OK);
    EXPECT_EQ(Index(flipped, 0, 0), 1u);
    // Mode 1 mirrors left to right: the pixel stays in memory row 4 but moves from x 0 to x 20.
    ASSERT_EQ(mirror(dib, &swapped, 1), QMB_OK);
    EXPECT_EQ(Index(swapped, 20, 4), 1u);
    EXPECT_EQ(Index(swapped, 0, 4), 0u);

    // 1-bit pages only through the mono conversion, at 100 %, 100 %, 8 bits.
    EXPECT_EQ(grey(flipped, &g, 8), QMB_E_DEPTH);
    EXPECT_EQ(mono(flipped, &g, 50, 100, 8), QMB_E_BAD_ARGUMENT);
    EXPECT_EQ(mono(flipped, &g, 100, 100, 24), QMB_E_BAD_ARGUMENT);
    ASSERT_EQ(mono(flipped, &g, 100, 100, 8), QMB_OK);
    std::memcpy(&h, g, sizeof(h));
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biClrUsed, 0u);  // the default 256 entries
    const uint8_t* table = static_cast<const uint8_t*>(g) + 40;
    // This checks the first byte of entries 0, 51, 102, 153, 204 and 255.
    for (int i = 0; i < 256; i += 51) EXPECT_EQ(table[4 * i], i);  // index = grey level
    // Row 0 of the flipped page holds the black pixel at x 0, so it becomes grey 0 and its white
    // neighbour becomes 255.
    EXPECT_EQ(Index(g, 0, 0), 0u);
    EXPECT_EQ(Index(g, 1, 0), 255u);

    QmbDib zoomed = nullptr;
    // 200 % across and 100 % down doubles the 21-pixel width to 42 and keeps the height.
    ASSERT_EQ(zoom(g, &zoomed, 200, 100), QMB_OK);
    std::memcpy(&h, zoomed, sizeof(h));
    EXPECT_EQ(h.biWidth, 42);
    // Source pixel 0 fills zoomed pixels 0 and 1, so the black ends at x 1, and x 2 comes from the
    // white source pixel 1.
    EXPECT_EQ(Index(zoomed, 1, 0), 0u);
    EXPECT_EQ(Index(zoomed, 2, 0), 255u);
    for (QmbDib d : {dib, flipped, swapped, g, zoomed}) EXPECT_EQ(freeDib(d), QMB_OK);
}

TEST_F(Component, BadHandlesAreRefused) {
    // The sentinel 1 shows that a refused mirror still sets its output to null.
    QmbDib out = reinterpret_cast<QmbDib>(1);
    EXPECT_EQ(mirror(nullptr, &out, 2), QMB_E_BAD_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(freeDib(nullptr), QMB_E_BAD_ARGUMENT);
    const std::string fax = WriteFax(dir);
    QmbDib dib = nullptr;
    ASSERT_EQ(toDib(fax.c_str(), 1, &dib), QMB_OK);
    EXPECT_EQ(mirror(dib, &out, 3), QMB_E_BAD_ARGUMENT);
    EXPECT_EQ(mirror(dib, nullptr, 2), QMB_E_BAD_ARGUMENT);
    // Pages count from 1, so page 0 is refused as a bad page.
    EXPECT_EQ(toDib(fax.c_str(), 0, &out), QMB_E_BAD_PAGE);
    EXPECT_EQ(toDib(fax.c_str(), 1, nullptr), QMB_E_BAD_ARGUMENT);
    EXPECT_EQ(freeDib(dib), QMB_OK);
}

TEST_F(Component, ColourPagesConvertByLuminance) {
    PixPtr pix(pixCreate(3, 1, 32));
    const int rgb[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int x = 0; x < 3; ++x) {
        l_uint32 v = 0;
        composeRGBPixel(rgb[x][0], rgb[x][1], rgb[x][2], &v);
        pixSetPixel(pix.get(), x, 0, v);
    }
    const std::string path = dir.File("rgb.png");
    ASSERT_EQ(pixWrite(path.c_str(), pix.get(), IFF_PNG), 0);
    // Colour pages are rendered as 8-bit grey; the grey conversion then has
    // nothing to change and hands back the same bitmap.
    QmbDib dib = nullptr, g = nullptr;
    ASSERT_EQ(toDib(path.c_str(), 1, &dib), QMB_OK);
    QmbDibHeader h;
    std::memcpy(&h, dib, sizeof(h));
    EXPECT_EQ(h.biBitCount, 8);
    // Each weighted sum rounds to the nearest level: 76.2 gives 76, 149.7 gives 150 and 29.1 gives
    // 29.
    EXPECT_EQ(Index(dib, 0, 0), 76u);   // 0.299 x 255
    EXPECT_EQ(Index(dib, 1, 0), 150u);  // 0.587 x 255
    EXPECT_EQ(Index(dib, 2, 0), 29u);   // 0.114 x 255
    ASSERT_EQ(grey(dib, &g, 8), QMB_OK);
    EXPECT_EQ(g, dib);
    QmbDib unused = nullptr;
    EXPECT_EQ(grey(dib, &unused, 4), QMB_E_BAD_ARGUMENT);
    EXPECT_EQ(unused, nullptr);
    EXPECT_EQ(freeDib(dib), QMB_OK);
    // g is the same handle as dib, and each free of it is expected to report success.
    EXPECT_EQ(freeDib(g), QMB_OK);
}

}  // namespace

namespace {

// With RTLD_NOLOAD, dlopen returns a handle only when the library is already in the process and
// never loads it; the dlclose drops the reference that this dlopen added.
bool PdfModuleLoaded() {
    const std::string path = imgtest::ProgramDirectory() + "DPL/libQMBPDF.so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
}

// The PDF renderer comes with the first PDF, and goes with the component.
TEST_F(Component, PdfModuleLoadsWithTheFirstPdfOnly) {
    PixPtr pix = imgtest::GreyPix(30, 20, [](int x, int) { return 8 * x; });
    const std::string png = dir.File("p.png"), pdf = dir.File("p.pdf");
    ASSERT_EQ(pixWrite(png.c_str(), pix.get(), IFF_PNG), 0);
    // At 72 pixels per inch each of the 30 pixels is one point, so the page is 30 points wide.
    ASSERT_EQ(pixConvertToPdf(pix.get(), L_FLATE_ENCODE, 0, pdf.c_str(), 0, 0, 72, "p", nullptr, 0),
              0);
    int32_t block[QMB_PROPERTY_WORDS];
    ASSERT_EQ(getProperty(png.c_str(), 1, block), QMB_OK);
    EXPECT_FALSE(PdfModuleLoaded());
    ASSERT_EQ(getProperty(pdf.c_str(), 1, block), QMB_OK);
    // 30 / 72 x 300 gives 125 pixels.
    EXPECT_EQ(block[QMB_PROP_WIDTH], 125);  // 30 points at 300 dpi
    EXPECT_TRUE(PdfModuleLoaded());
    // Closing the component must take the PDF module with it; clearing lib_ stops TearDown from
    // closing the library a second time.
    dlclose(lib_);
    lib_ = nullptr;
    EXPECT_FALSE(PdfModuleLoaded());
}

// A program that exits with a PDF still open in the component exits cleanly:
// the open document goes before the PDF renderer's own statics do.
TEST_F(Component, ExitWithAPdfStillOpenIsClean) {
    PixPtr pix = imgtest::GreyPix(30, 20, [](int x, int) { return 8 * x; });
    const std::string pdf = dir.File("open.pdf");
    ASSERT_EQ(pixConvertToPdf(pix.get(), L_FLATE_ENCODE, 0, pdf.c_str(), 0, 0, 72, "p", nullptr, 0),
              0);
    // In the threadsafe style the child re-executes the test program and runs only this test, so
    // it gets its own SetUp and its own loaded copy of the component.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int32_t block[QMB_PROPERTY_WORDS];
            std::exit(getProperty(pdf.c_str(), 1, block) == QMB_OK ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
