#include "imaging/Codecs.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace qmb {

namespace {

// ---- PNG -------------------------------------------------------------------

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
    PngSource* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->size - src->pos) png_error(png, "truncated");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Everything the decode allocates, freed on every exit (also after a
// longjmp, which skips destructors: hence no C++ objects in that frame).
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t* pixels = nullptr;
    png_bytep* rows = nullptr;
    PIX* pix = nullptr;
};

void FreePngState(PngState& s, bool keepPix) {
    if (s.png != nullptr) png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
    std::free(s.pixels);
    std::free(s.rows);
    if (!keepPix && s.pix != nullptr) pixDestroy(&s.pix);
}

uint32_t OnWhite(uint32_t v, uint32_t alpha) {
    return (v * alpha + 255u * (255u - alpha) + 127u) / 255u;
}

// Decodes into s.pix; returns false on any error. Runs under setjmp.
bool PngDecodeInto(PngState& s, const uint8_t* data, size_t size) {
    PngSource src{data, size, 0};
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (s.png == nullptr) return false;
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) return false;
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &src, PngRead);
    png_read_info(s.png, s.info);
    const png_uint_32 w = png_get_image_width(s.png, s.info);
    const png_uint_32 h = png_get_image_height(s.png, s.info);
    const int depth = png_get_bit_depth(s.png, s.info);
    const int type = png_get_color_type(s.png, s.info);
    if (depth == 16) png_set_strip_16(s.png);
    if (depth < 8) png_set_packing(s.png);  // one sample a byte, values unscaled
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    const size_t channels = png_get_channels(s.png, s.info);
    const size_t rowBytes = png_get_rowbytes(s.png, s.info);
    if (rowBytes < channels * w) return false;
    s.pixels = static_cast<uint8_t*>(std::malloc(rowBytes * h));
    s.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (s.pixels == nullptr || s.rows == nullptr) return false;
    for (png_uint_32 y = 0; y < h; ++y) s.rows[y] = s.pixels + rowBytes * y;
    png_read_image(s.png, s.rows);

    const bool palette = type == PNG_COLOR_TYPE_PALETTE;
    const bool colour = (type & PNG_COLOR_MASK_COLOR) && !palette;
    const int pixDepth = colour ? 32 : (depth == 16 ? 8 : depth);
    s.pix = pixCreate(static_cast<l_int32>(w), static_cast<l_int32>(h), pixDepth);
    if (s.pix == nullptr) return false;
    if (palette) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(s.png, s.info, &entries, &count) == 0 || count <= 0) return false;
        PIXCMAP* cmap = pixcmapCreate(depth);
        for (int i = 0; i < count && i < (1 << depth); ++i) {
            pixcmapAddColor(cmap, entries[i].red, entries[i].green, entries[i].blue);
        }
        pixSetColormap(s.pix, cmap);
    }
    const l_int32 wpl = pixGetWpl(s.pix);
    l_uint32* out = pixGetData(s.pix);
    const uint32_t maxIndex =
        palette ? static_cast<uint32_t>(pixcmapGetCount(pixGetColormap(s.pix)) - 1) : 255u;
    for (png_uint_32 y = 0; y < h; ++y) {
        const uint8_t* in = s.rows[y];
        l_uint32* line = out + static_cast<size_t>(y) * wpl;
        for (png_uint_32 x = 0; x < w; ++x) {
            const uint8_t* p = in + x * channels;
            if (colour) {
                uint32_t r = p[0], g = p[1], b = p[2];
                if (channels == 4) r = OnWhite(r, p[3]), g = OnWhite(g, p[3]), b = OnWhite(b, p[3]);
                line[x] = (r << L_RED_SHIFT) | (g << L_GREEN_SHIFT) | (b << L_BLUE_SHIFT);
                continue;
            }
            uint32_t v = p[0];
            if (channels == 2) v = OnWhite(v, p[1]);
            if (palette && v > maxIndex) v = 0;  // an index beyond the table
            switch (pixDepth) {
                case 1:
                    // PNG grey: 0 is black; the page convention here: 1 is black.
                    if (palette ? v != 0 : v == 0) SET_DATA_BIT(line, x);
                    break;
                case 2:
                    SET_DATA_DIBIT(line, x, v);
                    break;
                case 4:
                    SET_DATA_QBIT(line, x, v);
                    break;
                default:
                    SET_DATA_BYTE(line, x, v);
                    break;
            }
        }
    }
    png_uint_32 xres = 0, yres = 0;
    int unit = 0;
    if (png_get_pHYs(s.png, s.info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER) {
        pixSetResolution(s.pix, static_cast<l_int32>(xres * 0.0254 + 0.5),
                         static_cast<l_int32>(yres * 0.0254 + 0.5));
    }
    png_read_end(s.png, nullptr);
    return true;
}

// ---- JPEG ------------------------------------------------------------------

constexpr long kJpegMemoryLimit = 1536L << 20;  // enough for the largest page allowed

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int warnings;
};

void JpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}
void JpegEmit(j_common_ptr cinfo, int level) {
    if (level < 0) ++reinterpret_cast<JpegErrors*>(cinfo->err)->warnings;
}
void JpegSilent(j_common_ptr) {}

struct JpegState {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    bool created = false;
    uint8_t* row = nullptr;
    PIX* pix = nullptr;
};

bool JpegDecodeInto(JpegState& s, const uint8_t* data, size_t size) {
    s.cinfo.err = jpeg_std_error(&s.errors.base);
    s.errors.base.error_exit = JpegErrorExit;
    s.errors.base.emit_message = JpegEmit;
    s.errors.base.output_message = JpegSilent;
    s.errors.warnings = 0;
    if (setjmp(s.errors.jump)) return false;
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    // Progressive files keep every coefficient of the page: bounded, so a
    // damaged header cannot make the decoder take more.
    s.cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return false;
    const bool grey = s.cinfo.num_components == 1;
    if (!grey && s.cinfo.jpeg_color_space != JCS_YCbCr && s.cinfo.jpeg_color_space != JCS_RGB)
        return false;
    s.cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&s.cinfo);
    const JDIMENSION w = s.cinfo.output_width, h = s.cinfo.output_height;
    const int comps = s.cinfo.output_components;
    s.pix = pixCreate(static_cast<l_int32>(w), static_cast<l_int32>(h), grey ? 8 : 32);
    s.row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * comps));
    if (s.pix == nullptr || s.row == nullptr) return false;
    const l_int32 wpl = pixGetWpl(s.pix);
    l_uint32* out = pixGetData(s.pix);
    while (s.cinfo.output_scanline < h) {
        JSAMPROW rows[1] = {s.row};
        const JDIMENSION y = s.cinfo.output_scanline;
        if (jpeg_read_scanlines(&s.cinfo, rows, 1) != 1) return false;
        l_uint32* line = out + static_cast<size_t>(y) * wpl;
        for (JDIMENSION x = 0; x < w; ++x) {
            if (grey) {
                SET_DATA_BYTE(line, x, s.row[x]);
            } else {
                const uint8_t* p = s.row + 3 * x;
                line[x] = (static_cast<l_uint32>(p[0]) << L_RED_SHIFT) |
                          (static_cast<l_uint32>(p[1]) << L_GREEN_SHIFT) |
                          (static_cast<l_uint32>(p[2]) << L_BLUE_SHIFT);
            }
        }
        if (s.errors.warnings > 0) return false;  // damaged data
    }
    jpeg_finish_decompress(&s.cinfo);
    return s.errors.warnings == 0;
}

}  // namespace

bool ReadJpegHeader(const uint8_t* data, size_t size, JpegHeader& header) {
    JpegState s;
    s.cinfo.err = jpeg_std_error(&s.errors.base);
    s.errors.base.error_exit = JpegErrorExit;
    s.errors.base.emit_message = JpegEmit;
    s.errors.base.output_message = JpegSilent;
    s.errors.warnings = 0;
    bool ok = false;
    if (setjmp(s.errors.jump) == 0) {
        jpeg_create_decompress(&s.cinfo);
        s.created = true;
        jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
        if (jpeg_read_header(&s.cinfo, TRUE) == JPEG_HEADER_OK) {
            header.width = static_cast<int32_t>(s.cinfo.image_width);
            header.height = static_cast<int32_t>(s.cinfo.image_height);
            header.components = s.cinfo.num_components;
            const double perInch = s.cinfo.density_unit == 1   ? 1.0
                                   : s.cinfo.density_unit == 2 ? 2.54
                                                               : 0.0;
            header.xdpi = static_cast<int32_t>(s.cinfo.X_density * perInch + 0.5);
            header.ydpi = static_cast<int32_t>(s.cinfo.Y_density * perInch + 0.5);
            ok = true;
        }
    }
    if (s.created) jpeg_destroy_decompress(&s.cinfo);
    return ok;
}

void ReadPngResolution(const uint8_t* data, size_t size, int32_t* xdpi, int32_t* ydpi) {
    *xdpi = *ydpi = 0;
    auto be32 = [data](size_t at) {
        return (static_cast<uint32_t>(data[at]) << 24) |
               (static_cast<uint32_t>(data[at + 1]) << 16) |
               (static_cast<uint32_t>(data[at + 2]) << 8) | data[at + 3];
    };
    size_t pos = 8;  // after the signature
    while (pos + 8 <= size) {
        const uint32_t length = be32(pos);
        if (length > size - pos - 8) return;
        if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) return;
        if (std::memcmp(data + pos + 4, "pHYs", 4) == 0 && length == 9) {
            if (data[pos + 16] == 1) {  // pixels per metre
                *xdpi = static_cast<int32_t>(be32(pos + 8) * 0.0254 + 0.5);
                *ydpi = static_cast<int32_t>(be32(pos + 12) * 0.0254 + 0.5);
            }
            return;
        }
        pos += 12 + static_cast<size_t>(length);
    }
}

PIX* DecodePng(const uint8_t* data, size_t size) {
    PngState s;
    const bool ok = PngDecodeInto(s, data, size);
    FreePngState(s, ok);
    return ok ? s.pix : nullptr;
}

PIX* DecodeJpeg(const uint8_t* data, size_t size, bool* unsupported) {
    *unsupported = false;
    JpegState s;
    const bool ok = JpegDecodeInto(s, data, size);
    if (!ok && s.created && s.cinfo.num_components > 1 && s.cinfo.jpeg_color_space != JCS_YCbCr &&
        s.cinfo.jpeg_color_space != JCS_RGB) {
        *unsupported = true;  // CMYK and other colour spaces
    }
    if (s.created) jpeg_destroy_decompress(&s.cinfo);
    std::free(s.row);
    if (!ok && s.pix != nullptr) pixDestroy(&s.pix);
    return ok ? s.pix : nullptr;
}

}  // namespace qmb
