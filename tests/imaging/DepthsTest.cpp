// Every depth and kind of pixel a PNG, TIFF, BMP, GIF or PNM can carry,
// written with the codec libraries themselves (libpng, libtiff, Leptonica),
// read through page acquisition to the grey levels the test works out on its
// own: two-level pages stay 1 bit to acquisition, every other page is 8-bit
// grey.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <csetjmp>
#include <functional>

#include "bcr_types.h"
#include "imaging/acquire/PageAcquisition.h"
#include "tests/imaging/ImagingTestUtil.h"

namespace {

using imgtest::PixPtr;

// Each 1-bit row of 13 pixels fills 2 bytes, leaving 3 spare bits.
constexpr int kW = 13, kH = 7;  // odd: padded rows, spare bits in 1-bit rows

// Sample `c` of pixel (x, y) at `depth` bits.
uint32_t Sample(int x, int y, int c, int depth) {
    // Sixteen-bit samples use larger multipliers so that they spread across 0..65535.
    if (depth == 16) return (x * 7919u + y * 10477u + c * 33331u) % 65536u;
    // Lower depths wrap to their range. At 1 bit, (0, 0) gives 0 and (1, 0) gives 37 % 2 = 1; at 8
    // bits, (2, 1) gives 74 + 101 = 175. Each channel c adds 59 x c, so the channels of one pixel
    // differ.
    return (x * 37u + y * 101u + c * 59u) % (1u << depth);
}

// The same sample scaled to 8 bits as the readers scale it: low depths
// stretched to 0..255, 16 bits keep their high byte.
uint32_t Scaled(uint32_t v, int depth) {
    // Integer division truncates: a 4-bit 11 gives 11 x 255 / 15 = 187, a 2-bit 3 gives 255, and a
    // 16-bit 0x1234 gives 0x12.
    return depth == 16 ? v >> 8 : v * 255u / ((1u << depth) - 1u);
}

uint32_t Lum(uint32_t r, uint32_t g, uint32_t b) {
    // The weights are in thousandths, and adding 500 rounds to the nearest level: pure red 255
    // gives (76245 + 500) / 1000 = 76.
    return (299 * r + 587 * g + 114 * b + 500) / 1000;
}
// Lays value v with alpha a over a white background, rounded. An alpha of 255 keeps v, an alpha of
// 0 gives 255, and v 0 at alpha 128 gives (32385 + 127) / 255 = 127.
uint32_t OverWhite(uint32_t v, uint32_t a) { return (v * a + 255 * (255 - a) + 127) / 255; }

// Palette entry `i`: a colour, not a grey.
struct Rgb {
    uint32_t r, g, b;
};
Rgb Entry(uint32_t i) {
    // Entry 0 is (20, 200, 0) and entry 1 is (73, 41, 31).
    return {(i * 53u + 20u) % 256u, (i * 97u + 200u) % 256u, (i * 31u) % 256u};
}

// Holds what one acquisition gave: status stays -100 until Acquire returns, bits is the stored
// depth, and grey holds the page's levels.
struct Read {
    int32_t status = -100, bits = 0;
    std::vector<uint8_t> grey;  // kW x kH, top row first
};

// Reads page 1 through PageAcquisition and keeps the status and stored bits even when the read
// fails. On success it copies the rows out top row first and then calls Finish.
Read AcquireAll(const std::string& path) {
    bcr::PageAcquisition a;
    Read r;
    int32_t info = 0;
    r.status = a.Acquire(path.c_str(), 1, &info);
    // The depth is taken before the status check, so a failed read still reports its depth.
    r.bits = a.StoredBits();
    if (r.status != BCR_OK) return r;
    EXPECT_EQ(a.Width(), kW);
    EXPECT_EQ(a.Height(), kH);
    // Both loops are clipped to the smaller of the expected and actual sizes. A page of the wrong
    // size is then reported by the EXPECTs above without reading past either buffer.
    for (int y = 0; y < std::min(kH, a.Height()); ++y) {
        // Rows are Stride bytes apart, which can exceed the width, so each row is copied on its
        // own.
        const uint8_t* row = a.Pixels() + static_cast<size_t>(y) * a.Stride();
        r.grey.insert(r.grey.end(), row, row + std::min(kW, a.Width()));
    }
    EXPECT_EQ(a.Finish(), BCR_OK);
    return r;
}

// Describes one case of the table: the file to write, the depth acquisition should report, and the
// grey level expected at each pixel.
struct DepthCase {
    std::string name;  // also the file name
    std::function<void(const std::string&)> write;
    int32_t bits;  // property word 3: 1 or 8
    std::function<uint32_t(int, int)> expected;
    // The largest absolute difference allowed between the level read and the level expected.
    int tolerance = 0;
};

// Writes the case's file, acquires it and compares every pixel. It reports the worst difference
// with its position instead of one failure per pixel.
void Check(const imgtest::ScratchDir& dir, const DepthCase& c) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    c.write(path);
    const Read r = AcquireAll(path);
    ASSERT_EQ(r.status, BCR_OK);
    EXPECT_EQ(r.bits, c.bits);
    // The size is asserted first so that the loop below never indexes past the end of grey.
    ASSERT_EQ(r.grey.size(), static_cast<size_t>(kW * kH));
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int d =
                std::abs(static_cast<int>(r.grey[y * kW + x]) - static_cast<int>(c.expected(x, y)));
            // Only a strictly larger difference replaces the record, so a tie keeps the first
            // position in row order.
            if (d > worst) worst = d, wx = x, wy = y;
        }
    }
    EXPECT_LE(worst, c.tolerance) << "at (" << wx << "," << wy << ")";
}

// ---- PNG through libpng ------------------------------------------------------

struct PngKind {
    // type is the PNG colour type (0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA), and depth
    // is its bits per sample.
    int type, depth;
    bool interlaced = false;
    int paletteSize = 0;
    int transparent = 0;    // palette entries with an alpha below 255
    int filters = 0;        // PNG_FILTER_* the writer may use, 0 for its choice
    size_t chunkBytes = 0;  // image data split into chunks of this size, 0 for one
};

// Gives the samples per pixel for each PNG colour type; a palette pixel carries a single index.
int Channels(int type) { return type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4; }

uint32_t PngSample(const PngKind& k, int x, int y, int c) {
    const uint32_t v = Sample(x, y, c, k.depth);
    // Palette indices wrap to the palette size: with 11 entries, a sample of 13 becomes index 2.
    return k.type == 3 ? v % static_cast<uint32_t>(k.paletteSize) : v;
}

// Entry 0 gets alpha 30 and entry 1 gets alpha 100.
uint32_t PaletteAlpha(uint32_t i) { return (i * 70u + 30u) % 256u; }

// Writes a kW x kH PNG of PngSample values with libpng. It returns false when the file cannot be
// opened or libpng fails.
bool WritePngFile(const std::string& path, const PngKind& k) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<uint8_t>> rows(kH);
    // libpng reports a write error by jumping back here, where the write structures are freed and
    // the file is closed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kW, kH, k.depth, k.type,
                 k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;
    for (int i = 0; i < k.paletteSize; ++i) {
        const Rgb e = Entry(static_cast<uint32_t>(i));
        palette.push_back(
            {static_cast<png_byte>(e.r), static_cast<png_byte>(e.g), static_cast<png_byte>(e.b)});
        // Only the first `transparent` entries get an alpha; entries past the end of tRNS read as
        // opaque.
        if (i < k.transparent) alpha.push_back(static_cast<png_byte>(PaletteAlpha(i)));
    }
    if (k.type == 3) png_set_PLTE(png, info, palette.data(), k.paletteSize);
    if (k.filters != 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, k.filters);
    // The buffer size bounds how much compressed data libpng gathers before it writes an IDAT
    // chunk, so 16 gives many small chunks.
    if (k.chunkBytes != 0) png_set_compression_buffer_size(png, k.chunkBytes);
    // tRNS is set only when some entry is transparent, so other files carry no tRNS chunk.
    if (!alpha.empty()) png_set_tRNS(png, info, alpha.data(), k.transparent, nullptr);
    png_write_info(png, info);
    const int channels = Channels(k.type);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < kH; ++y) {
        std::vector<uint8_t>& row = rows[y];
        // The packed row length rounds up to whole bytes: 13 two-bit grey pixels need 26 bits,
        // which is 4 bytes.
        row.assign((static_cast<size_t>(kW) * channels * k.depth + 7) / 8, 0);
        for (int x = 0; x < kW; ++x) {
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = PngSample(k, x, y, c);
                const size_t i = static_cast<size_t>(x) * channels + c;
                if (k.depth == 16) {
                    // Sixteen-bit samples are stored high byte first, as PNG stores them.
                    row[2 * i] = static_cast<uint8_t>(v >> 8);
                    row[2 * i + 1] = static_cast<uint8_t>(v);
                } else if (k.depth == 8) {
                    row[i] = static_cast<uint8_t>(v);
                } else {
                    const size_t bit = i * k.depth;
                    // Sub-byte samples fill each byte from its high end. At 2 bits, sample 1
                    // starts at bit 2 and is shifted left by 8 - 2 - 2 = 4.
                    row[bit / 8] |= static_cast<uint8_t>(v << (8 - k.depth - bit % 8));
                }
            }
        }
        pointers.push_back(row.data());
    }
    // When the file is interlaced, libpng splits the full rows into the Adam7 passes itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// Works out the grey level the test expects: samples are scaled to 8 bits, alpha is laid over
// white, and colour is reduced by Lum.
uint32_t PngExpected(const PngKind& k, int x, int y) {
    auto s = [&](int c) { return Scaled(PngSample(k, x, y, c), k.depth); };
    switch (k.type) {
        case 0:
            return s(0);
        case 4:
            return OverWhite(s(0), s(1));
        case 2:
            return Lum(s(0), s(1), s(2));
        case 6:
            // Each colour channel is laid over white on its own before the weighting.
            return Lum(OverWhite(s(0), s(3)), OverWhite(s(1), s(3)), OverWhite(s(2), s(3)));
        default: {
            // The default case is the palette type: the index picks a colour and, for the first
            // `transparent` entries, an alpha as well.
            const uint32_t i = PngSample(k, x, y, 0);
            const Rgb e = Entry(i);
            const uint32_t a = static_cast<int>(i) < k.transparent ? PaletteAlpha(i) : 255u;
            return Lum(OverWhite(e.r, a), OverWhite(e.g, a), OverWhite(e.b, a));
        }
    }
}

TEST(EveryDepth, PngOfEveryKindAndDepth) {
    imgtest::ScratchDir dir;
    const struct {
        const char* name;
        PngKind kind;
    } kinds[] = {
        {"grey1.png", {0, 1}},
        {"grey2.png", {0, 2}},
        {"grey4.png", {0, 4}},
        {"grey8.png", {0, 8}},
        {"grey16.png", {0, 16}},
        {"grey-alpha8.png", {4, 8}},
        {"grey-alpha16.png", {4, 16}},
        {"palette1.png", {3, 1, false, 2}},
        {"palette2.png", {3, 2, false, 3}},
        {"palette4.png", {3, 4, false, 11}},
        {"palette8.png", {3, 8, false, 200}},
        {"palette4-transparent.png", {3, 4, false, 16, 5}},
        {"rgb8.png", {2, 8}},
        {"rgb16.png", {2, 16}},
        {"rgba8.png", {6, 8}},
        {"rgba16.png", {6, 16}},
        {"interlaced-grey8.png", {0, 8, true}},
        {"interlaced-palette2.png", {3, 2, true, 4}},
        {"interlaced-rgba8.png", {6, 8, true}},
        // Every row filter, and the image data in many small chunks.
        {"grey8-sub.png", {0, 8, false, 0, 0, PNG_FILTER_SUB, 16}},
        {"grey8-up.png", {0, 8, false, 0, 0, PNG_FILTER_UP, 16}},
        {"grey8-average.png", {0, 8, false, 0, 0, PNG_FILTER_AVG, 16}},
        {"grey8-paeth.png", {0, 8, false, 0, 0, PNG_FILTER_PAETH, 16}},
        {"grey4-paeth.png", {0, 4, false, 0, 0, PNG_FILTER_PAETH}},
        {"palette8-average.png", {3, 8, false, 200, 0, PNG_FILTER_AVG}},
    };
    for (const auto& k : kinds) {
        const PngKind kind = k.kind;
        // Any 1-bit kind, including the two-entry palette, is expected to stay 1 bit; every other
        // kind is expected as 8-bit grey.
        const bool oneBit = kind.depth == 1;
        Check(dir, {k.name, [kind](const std::string& p) { ASSERT_TRUE(WritePngFile(p, kind)); },
                    oneBit ? 1 : 8, [kind](int x, int y) { return PngExpected(kind, x, y); }});
    }
}

// ---- PNG chunks out of order, read as libpng reads them -----------------------

struct Chunk {
    std::string type;
    std::vector<uint8_t> body;
};

// Splits a PNG into its chunks after the 8-byte signature. Each chunk is a 4-byte big-endian
// length, a 4-byte type, the body and a 4-byte CRC, hence the 12 added to the length. The CRC is
// dropped, and JoinChunks writes a new one.
std::vector<Chunk> SplitChunks(const std::vector<uint8_t>& png) {
    std::vector<Chunk> chunks;
    // A tail shorter than a chunk's 12 fixed bytes ends the loop.
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const size_t length = (size_t{png[pos]} << 24) | (size_t{png[pos + 1]} << 16) |
                              (size_t{png[pos + 2]} << 8) | png[pos + 3];
        chunks.push_back(
            {std::string(png.begin() + pos + 4, png.begin() + pos + 8),
             std::vector<uint8_t>(png.begin() + pos + 8, png.begin() + pos + 8 + length)});
        pos += 12 + length;
    }
    return chunks;
}

// Rebuilds a PNG from the chunks in their current order, so edited and moved chunks get valid
// lengths and CRCs.
std::vector<uint8_t> JoinChunks(const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    auto be32 = [&png](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<uint8_t>(v >> shift));
    };
    for (const Chunk& c : chunks) {
        be32(static_cast<uint32_t>(c.body.size()));
        const size_t typeAt = png.size();
        png.insert(png.end(), c.type.begin(), c.type.end());
        png.insert(png.end(), c.body.begin(), c.body.end());
        // Under the PNG format the CRC covers the type and the body but not the length.
        be32(static_cast<uint32_t>(crc32(0, &png[typeAt], static_cast<uInt>(4 + c.body.size()))));
    }
    return png;
}

// Returns the index of the first chunk of the given type; when there is none, it marks the test
// failed and returns 0.
size_t FindChunk(const std::vector<Chunk>& chunks, const std::string& type) {
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type) return i;
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// Moves the chunk of `type` to just before IEND.
void MoveToEnd(std::vector<Chunk>& chunks, const std::string& type) {
    // The chunk is copied before it is erased, then inserted just ahead of the last chunk, which
    // in a file from WritePngFile is IEND.
    const Chunk moved = chunks[FindChunk(chunks, type)];
    chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(FindChunk(chunks, type)));
    chunks.insert(chunks.end() - 1, moved);
}

// The grey levels libpng itself makes of a PNG (its simplified reader to
// RGBA, laid over white here as the component lays colours and alpha); empty
// when libpng refuses the file.
std::vector<uint8_t> LibpngGreys(const std::vector<uint8_t>& png) {
    // libpng's simplified reader needs the version field set and every other field zeroed before
    // the call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    // With the format set to RGBA, PNG_IMAGE_SIZE gives four bytes for every pixel at the minimum
    // row stride.
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    std::vector<uint8_t> greys;
    // Each 4-byte RGBA pixel becomes one grey level, computed as PngExpected treats colour with
    // alpha.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const uint32_t a = rgba[i + 3];
        greys.push_back(static_cast<uint8_t>(
            Lum(OverWhite(rgba[i], a), OverWhite(rgba[i + 1], a), OverWhite(rgba[i + 2], a))));
    }
    return greys;
}

// Palettes and transparency before, after and twice around the image data,
// and the other arrangements libpng does not take as they stand: the page
// reads as libpng reads the file (or fails where libpng fails), whichever of
// the component's two PNG paths would read it.
TEST(EveryDepth, PngChunksOutOfOrderReadAsLibpngReadsThem) {
    imgtest::ScratchDir dir;
    // palette4 has 16 colours, the first 5 of them partly transparent; palette8 has 200 opaque
    // colours.
    const PngKind palette4 = {3, 4, false, 16, 5}, palette8 = {3, 8, false, 200}, grey8 = {0, 8};
    // Sixteen RGB entries of equal bytes, the same size as palette4's own palette.
    const Chunk otherPalette = {"PLTE", std::vector<uint8_t>(48, 0x40)};
    // Sixteen zero alphas, which make every entry of palette4 fully transparent.
    const Chunk clearAlpha = {"tRNS", std::vector<uint8_t>(16, 0)};
    const struct {
        const char* name;
        PngKind kind;
        std::function<void(std::vector<Chunk>&)> edit;
    } cases[] = {
        {"as written", palette4, [](std::vector<Chunk>&) {}},
        {"tRNS after IDAT", palette4, [](std::vector<Chunk>& c) { MoveToEnd(c, "tRNS"); }},
        {"second tRNS", palette4,
         [&](std::vector<Chunk>& c) { c.insert(c.begin() + FindChunk(c, "IDAT"), clearAlpha); }},
        {"second tRNS after IDAT", palette4,
         [&](std::vector<Chunk>& c) { c.insert(c.end() - 1, clearAlpha); }},
        {"tRNS before PLTE", palette4,
         [](std::vector<Chunk>& c) {
             // The swap puts tRNS ahead of PLTE while each chunk keeps its content.
             std::swap(c[FindChunk(c, "PLTE")], c[FindChunk(c, "tRNS")]);
         }},
        {"tRNS longer than PLTE", palette8,
         [](std::vector<Chunk>& c) {
             // The 201 alpha entries are one more than the 200 colours in the palette.
             c.insert(c.begin() + FindChunk(c, "IDAT"), {"tRNS", std::vector<uint8_t>(201, 9)});
         }},
        {"PLTE after IDAT", palette4, [](std::vector<Chunk>& c) { MoveToEnd(c, "PLTE"); }},
        {"second PLTE", palette4,
         [&](std::vector<Chunk>& c) { c.insert(c.begin() + FindChunk(c, "tRNS"), otherPalette); }},
        {"second PLTE after IDAT", palette4,
         [&](std::vector<Chunk>& c) { c.insert(c.end() - 1, otherPalette); }},
        {"grey with PLTE after IDAT", grey8,
         [&](std::vector<Chunk>& c) { c.insert(c.end() - 1, otherPalette); }},
        {"IDAT in two runs", grey8,
         [](std::vector<Chunk>& c) {
             // The single IDAT keeps its first 10 bytes, and the rest goes into a second IDAT
             // placed behind a tEXt chunk, so the image data no longer runs unbroken.
             Chunk& data = c[FindChunk(c, "IDAT")];
             Chunk second = {"IDAT", std::vector<uint8_t>(data.body.begin() + 10, data.body.end())};
             data.body.resize(10);
             c.insert(c.end() - 1, {{"tEXt", {'a', 0, 'b'}}, second});
         }},
        {"unknown critical chunk", grey8,
         [](std::vector<Chunk>& c) {
             // In PNG, a chunk type whose first letter is upper case is critical; this one goes
             // right after IHDR.
             c.insert(c.begin() + 1, {"ZZZZ", {1, 2, 3}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".png");
        ASSERT_TRUE(WritePngFile(path, c.kind));
        // The written file is split, edited, rejoined and written back over itself, and the same
        // bytes go to libpng for the expected levels.
        std::vector<Chunk> chunks = SplitChunks(imgtest::ReadBytes(path));
        c.edit(chunks);
        const std::vector<uint8_t> png = JoinChunks(chunks);
        imgtest::WriteBytes(path, png);
        const std::vector<uint8_t> expected = LibpngGreys(png);
        const Read r = AcquireAll(path);
        // When libpng refuses the edited file, acquisition must fail with this status too.
        if (expected.empty()) {
            EXPECT_EQ(r.status, BCR_ERR_IMAGE_GROUP2);
            continue;
        }
        ASSERT_EQ(r.status, BCR_OK);
        // The whole page is compared at once, top row first, with no tolerance.
        EXPECT_EQ(r.grey, expected);
    }
}

// ---- TIFF through libtiff ----------------------------------------------------

struct TiffKind {
    // photometric, bits per sample and samples per pixel, in the form the TIFF tags take them.
    uint16_t photometric, bps, spp;
    uint16_t alpha = 0;  // EXTRASAMPLE_* of a fourth (or second) sample, 0 for none
    bool tiled = false, separate = false;
};

bool WriteTiffFile(const std::string& path, const TiffKind& k) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, k.spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 k.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (k.alpha != 0) {
        uint16_t kind = k.alpha;
        // EXTRASAMPLES takes a count and an array; here the one entry describes the last sample.
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    std::vector<uint16_t> map[3];
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        // The colour map has a full 2 to the bits-per-sample entries. Multiplying by 257 spreads 8
        // bits over libtiff's 16-bit map values, so 255 becomes 65535.
        for (uint32_t i = 0; i < (1u << k.bps); ++i) {
            const Rgb e = Entry(i);
            map[0].push_back(static_cast<uint16_t>(e.r * 257));
            map[1].push_back(static_cast<uint16_t>(e.g * 257));
            map[2].push_back(static_cast<uint16_t>(e.b * 257));
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    // Contiguous data is one plane of spp samples per pixel; separate data is spp planes of one
    // sample each.
    const int planes = k.separate ? k.spp : 1, perPlane = k.separate ? 1 : k.spp;
    auto pack = [&](std::vector<uint8_t>& buf, size_t i, uint32_t v) {
        if (k.bps == 16) {
            // Sixteen-bit samples are stored in the machine's own byte order, which libtiff
            // records in the file.
            reinterpret_cast<uint16_t*>(buf.data())[i] = static_cast<uint16_t>(v);
        } else if (k.bps == 8) {
            buf[i] = static_cast<uint8_t>(v);
        } else {
            const size_t bit = i * k.bps;
            // Sub-byte samples pack from the high bits, as in WritePngFile.
            buf[bit / 8] |= static_cast<uint8_t>(v << (8 - k.bps - bit % 8));
        }
    };
    bool ok = true;
    if (k.tiled) {  // one 16 x 16 tile holding the whole page
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        // The tile holds 16 x 16 pixels of spp samples at bps bits each, which is 768 bytes for
        // 8-bit RGB.
        std::vector<uint8_t> tile(static_cast<size_t>(16 * 16 * k.spp * k.bps / 8), 0);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                for (int c = 0; c < k.spp; ++c)
                    pack(tile, (static_cast<size_t>(y) * 16 + x) * k.spp + c,
                         Sample(x, y, c, k.bps));
            }
        }
        // Tile coordinates 0, 0 and plane 0 name the only tile.
        ok = TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0) >= 0;
    } else {
        for (int plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < kH; ++y) {
                // Each buffer is this plane's packed row plus two spare bytes. It is zeroed so
                // that the bits pack ORs in start from clear.
                std::vector<uint8_t> line(static_cast<size_t>(kW * perPlane * k.bps + 7) / 8 + 2,
                                          0);
                for (int x = 0; x < kW; ++x) {
                    for (int c = 0; c < perPlane; ++c)
                        pack(line, static_cast<size_t>(x) * perPlane + c,
                             Sample(x, y, plane + c, k.bps));
                }
                ok =
                    ok && TIFFWriteScanline(tif, line.data(), y, static_cast<uint16_t>(plane)) >= 0;
            }
        }
    }
    TIFFClose(tif);
    return ok;
}

uint32_t TiffExpected(const TiffKind& k, int x, int y) {
    auto s = [&](int c) { return Scaled(Sample(x, y, c, k.bps), k.bps); };
    // A palette pixel takes its level from the colour map, so the index is not scaled.
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        const Rgb e = Entry(Sample(x, y, 0, k.bps));
        return Lum(e.r, e.g, e.b);
    }
    // MINISWHITE stores 0 as white, so the level is inverted: a full 8-bit 255 reads as 0.
    if (k.photometric == PHOTOMETRIC_MINISWHITE) return 255 - s(0);
    // A second sample on a grey page is its alpha.
    if (k.photometric == PHOTOMETRIC_MINISBLACK) return k.spp == 2 ? OverWhite(s(0), s(1)) : s(0);
    // A fourth sample on an RGB page is alpha, laid over white channel by channel.
    if (k.spp == 4) return Lum(OverWhite(s(0), s(3)), OverWhite(s(1), s(3)), OverWhite(s(2), s(3)));
    return Lum(s(0), s(1), s(2));
}

TEST(EveryDepth, TiffOfEveryKindAndDepth) {
    imgtest::ScratchDir dir;
    const struct {
        const char* name;
        TiffKind kind;
        // The tolerance is the largest difference allowed; only the planar RGBA file gets 1.
        int tolerance;
    } kinds[] = {
        {"black1.tif", {PHOTOMETRIC_MINISBLACK, 1, 1}, 0},
        {"white1.tif", {PHOTOMETRIC_MINISWHITE, 1, 1}, 0},
        {"grey2.tif", {PHOTOMETRIC_MINISBLACK, 2, 1}, 0},
        {"grey4.tif", {PHOTOMETRIC_MINISBLACK, 4, 1}, 0},
        {"grey8.tif", {PHOTOMETRIC_MINISBLACK, 8, 1}, 0},
        {"grey16.tif", {PHOTOMETRIC_MINISBLACK, 16, 1}, 0},
        {"white8.tif", {PHOTOMETRIC_MINISWHITE, 8, 1}, 0},
        {"grey-alpha8.tif", {PHOTOMETRIC_MINISBLACK, 8, 2, EXTRASAMPLE_UNASSALPHA}, 0},
        {"palette2.tif", {PHOTOMETRIC_PALETTE, 2, 1}, 0},
        {"palette4.tif", {PHOTOMETRIC_PALETTE, 4, 1}, 0},
        {"palette8.tif", {PHOTOMETRIC_PALETTE, 8, 1}, 0},
        {"rgb8.tif", {PHOTOMETRIC_RGB, 8, 3}, 0},
        {"rgb16.tif", {PHOTOMETRIC_RGB, 16, 3}, 0},
        {"rgba8.tif", {PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA}, 0},
        // Through libtiff's RGBA reader, which multiplies by the alpha first.
        {"tiled-rgb8.tif", {PHOTOMETRIC_RGB, 8, 3, 0, true}, 0},
        {"planes-rgb8.tif", {PHOTOMETRIC_RGB, 8, 3, 0, false, true}, 0},
        {"planes-rgba8.tif", {PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA, false, true}, 1},
        {"tiled-grey8.tif", {PHOTOMETRIC_MINISBLACK, 8, 1, 0, true}, 0},
    };
    for (const auto& k : kinds) {
        const TiffKind kind = k.kind;
        const bool oneBit = kind.bps == 1;
        Check(dir, {k.name, [kind](const std::string& p) { ASSERT_TRUE(WriteTiffFile(p, kind)); },
                    oneBit ? 1 : 8, [kind](int x, int y) { return TiffExpected(kind, x, y); },
                    k.tolerance});
    }
}

// ---- BMP, GIF and PNM through Leptonica -----------------------------------------

// A pix of `depth` bits with Sample values, and a colour table of colours
// when `palette` is set.
PixPtr SamplePix(int depth, bool palette) {
    // Builds a kW x kH pix at the given depth.
    PixPtr pix(pixCreate(kW, kH, depth));
    if (palette) {
        // The colour map has 2 to the depth entries, each a colour from Entry.
        PIXCMAP* cmap = pixcmapCreate(depth);
        for (uint32_t i = 0; i < (1u << depth); ++i) {
            const Rgb e = Entry(i);
            pixcmapAddColor(cmap, e.r, e.g, e.b);
        }
        pixSetColormap(pix.get(), cmap);
    }
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // At 32 bits, the three channels are 8-bit samples composed into one RGB word. Other
            // depths write the Sample value itself, which is an index when a palette is set.
            l_uint32 v = Sample(x, y, 0, depth == 32 ? 8 : depth);
            if (depth == 32)
                composeRGBPixel(Sample(x, y, 0, 8), Sample(x, y, 1, 8), Sample(x, y, 2, 8), &v);
            pixSetPixel(pix.get(), x, y, v);
        }
    }
    return pix;
}

// Gives the level expected from a palette page: the entry's colour reduced by Lum.
uint32_t PaletteExpected(int depth, int x, int y) {
    const Rgb e = Entry(Sample(x, y, 0, depth));
    return Lum(e.r, e.g, e.b);
}

// A plain (text) PNM of Sample values at `depth` bits with the given maxval
// (P1 when `kind` is 1, P2 grey, P3 colour), a comment in its header.
void WritePlainPnm(const std::string& path, int kind, int depth, uint32_t maxval) {
    // The 13 7 in the header is kW by kH.
    std::string text = "P" + std::to_string(kind) + "\n# written by hand\n13 7\n";
    // Plain PBM has no maxval line.
    if (kind != 1) text += std::to_string(maxval) + "\n";
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int c = 0; c < (kind == 3 ? 3 : 1); ++c)
                text +=
                    std::to_string(Sample(x, y, c, depth) % (maxval + 1)) + (kind == 1 ? "" : " ");
        }
        text += "\n";
    }
    imgtest::WriteText(path, text);
}

uint32_t PlainExpected(int x, int y, int c, int depth, uint32_t maxval) {
    // Stretches 0..maxval to 0..255, rounded to nearest: with maxval 11, a value of 5 gives (1275
    // + 5) / 11 = 116.
    return ((Sample(x, y, c, depth) % (maxval + 1)) * 255 + maxval / 2) / maxval;
}

TEST(EveryDepth, BmpGifAndPnmOfEveryDepth) {
    imgtest::ScratchDir dir;
    // Returns a write function for the table that builds a SamplePix and lets Leptonica write it
    // in the given format.
    auto writer = [](int depth, bool palette, int format) {
        return [=](const std::string& p) {
            PixPtr pix = SamplePix(depth, palette);
            ASSERT_EQ(pixWrite(p.c_str(), pix.get(), format), 0);
        };
    };
    // Gives the expected level of the 32-bit pages, whose channels are Sample values at 8 bits.
    auto rgb = [](int x, int y) {
        return Lum(Sample(x, y, 0, 8), Sample(x, y, 1, 8), Sample(x, y, 2, 8));
    };
    auto mono = [](int x, int y) { return Sample(x, y, 0, 1) ? 0u : 255u; };  // 1 is black
    // Grey 8-bit pages read back their samples unchanged.
    auto grey8 = [](int x, int y) { return Sample(x, y, 0, 8); };
    const DepthCase cases[] = {
        {"mono.bmp", writer(1, false, IFF_BMP), 1, mono},
        {"palette4.bmp", writer(4, true, IFF_BMP), 8,
         [](int x, int y) { return PaletteExpected(4, x, y); }},
        {"palette8.bmp", writer(8, true, IFF_BMP), 8,
         [](int x, int y) { return PaletteExpected(8, x, y); }},
        {"grey8.bmp", writer(8, false, IFF_BMP), 8, grey8},
        {"rgb.bmp", writer(32, false, IFF_BMP), 8, rgb},
        {"palette2.gif", writer(2, true, IFF_GIF), 8,
         [](int x, int y) { return PaletteExpected(2, x, y); }},
        {"palette8.gif", writer(8, true, IFF_GIF), 8,
         [](int x, int y) { return PaletteExpected(8, x, y); }},
        {"mono.pbm", writer(1, false, IFF_PNM), 1, mono},
        {"grey.pgm", writer(8, false, IFF_PNM), 8, grey8},
        {"rgb.ppm", writer(32, false, IFF_PNM), 8, rgb},
        {"plain.pbm", [](const std::string& p) { WritePlainPnm(p, 1, 1, 1); }, 1, mono},
        {"plain.pgm", [](const std::string& p) { WritePlainPnm(p, 2, 4, 11); }, 8,
         [](int x, int y) { return PlainExpected(x, y, 0, 4, 11); }},
        {"plain.ppm", [](const std::string& p) { WritePlainPnm(p, 3, 16, 1000); }, 8,
         [](int x, int y) {
             return Lum(PlainExpected(x, y, 0, 16, 1000), PlainExpected(x, y, 1, 16, 1000),
                        PlainExpected(x, y, 2, 16, 1000));
         }},
    };
    // Each case runs through Check with the default tolerance of 0.
    for (const DepthCase& c : cases) Check(dir, c);
}

}  // namespace

namespace {

// Rows of every width modulo 4 (the bitmap's row padding against the PNG's
// filter byte) read back as Leptonica reads the same file.
TEST(EveryDepth, PngRowsOfEveryWidthModuloFour) {
    imgtest::ScratchDir dir;
    // Widths 12 to 15 cover every remainder modulo 4, and 64 and 67 add longer rows.
    for (int width : {12, 13, 14, 15, 64, 67}) {
        for (int depth : {1, 4, 8}) {
            SCOPED_TRACE(std::to_string(width) + " pixels, " + std::to_string(depth) + " bits");
            PixPtr pix(pixCreate(width, 9, depth));
            for (int y = 0; y < 9; ++y) {
                for (int x = 0; x < width; ++x)
                    pixSetPixel(pix.get(), x, y, Sample(x, y, 0, depth));
            }
            const std::string path = dir.File("w.png");
            ASSERT_EQ(pixWrite(path.c_str(), pix.get(), IFF_PNG), 0);
            // Leptonica's own reading of the file is the reference, so the expected levels are
            // what it reads back rather than the values it was given.
            PixPtr back(pixRead(path.c_str()));
            ASSERT_TRUE(back);
            bcr::PageAcquisition a;
            int32_t info = 0;
            ASSERT_EQ(a.Acquire(path.c_str(), 1, &info), BCR_OK);
            ASSERT_EQ(a.Width(), width);
            int wrong = 0;
            for (int y = 0; y < 9; ++y) {
                for (int x = 0; x < width; ++x) {
                    l_uint32 v = 0;
                    pixGetPixel(back.get(), x, y, &v);
                    // Leptonica keeps 1 as black for 1-bit pages.
                    const uint32_t grey = depth == 1 ? (v ? 0u : 255u) : Scaled(v, depth);
                    // Each mismatching pixel adds 1 through the bool.
                    wrong += a.Pixels()[static_cast<size_t>(y) * a.Stride() + x] != grey;
                }
            }
            EXPECT_EQ(wrong, 0);
            // Finish's status is not checked here.
            a.Finish();
        }
    }
}

}  // namespace
