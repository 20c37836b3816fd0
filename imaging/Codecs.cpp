/*
 * Turns PNG, JPEG and PNM files held in memory into new bitmaps from AllocateDib, and reads their
 * headers and resolution without decoding the pixels. PNG and JPEG each decode in a *DecodeInto
 * function under setjmp. Every allocation sits in a plain state struct, so the public Decode
 * function can free it on any exit, including a longjmp out of the codec library; on failure the
 * bitmap is freed and the state's code is returned. PNM is parsed by hand: ReadPnmHeader finds
 * where the samples start, and PnmRows walks them through PnmSamples. Colour is reduced to grey
 * with Luminance, and alpha is laid over white with OnWhite.
 */
#include "imaging/Codecs.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
// after <cstdio>: it needs FILE
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>

#include "imaging/Dib.h"

namespace qmb {

namespace {

// Reads a big-endian 32-bit value, which is how PNG stores chunk lengths and IHDR fields; p must
// have four readable bytes.
uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Clears the bits of the last byte of a 1-bit row that lie beyond the page.
void MaskSpareBits(uint8_t* row, int32_t width) {
    // Example: width 13 leaves 13 % 8 = 5 pixels in the last byte, so spare is 3 and that byte is
    // ANDed with 0xf8 (0xff << 3 cut to a byte), clearing its low three bits. A width that is a
    // multiple of 8 gives spare 0 and leaves the row as it is.
    const int32_t spare = (8 - width % 8) % 8;
    if (spare > 0)
        row[(width - 1) / 8] = static_cast<uint8_t>(row[(width - 1) / 8] & (0xff << spare));
}

// ---- PNG -------------------------------------------------------------------

struct PngSource {
    // The in-memory stream that libpng reads through PngRead; pos never passes size.
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
    PngSource* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // A request past the end raises a libpng error, and PngError turns that into a longjmp back to
    // PngDecodeInto. The subtraction cannot wrap because pos stays at most size.
    if (n > src->size - src->pos) png_error(png, "truncated");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

// libpng's error callback must not return: jumping to the struct's jump buffer makes the setjmp in
// PngDecodeInto answer non-zero. Warnings are dropped.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Everything the decode allocates, freed on every exit (also after a
// longjmp, which skips destructors: hence no C++ objects in that frame).
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t* scratch = nullptr;  // rows in the decoder's format, when not decoded in place
    png_bytep* rows = nullptr;   // row pointers of an interlaced page
    QmbDib dib = nullptr;
    // Stays QMB_E_CORRUPT unless an allocation fails, so every libpng error and every failed size
    // check reports damage.
    int32_t code = QMB_E_CORRUPT;
};

// Grey levels of the palette entries laid over white; indices beyond the
// table show entry 0.
void PaletteGreys(png_structp png, png_infop info, uint8_t greys[256]) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
    for (int i = 0; i < 256; ++i) {
        // Example: with a 2-entry palette, indices 2..255 take the grey of entry 0, so stray
        // indices in the data still give a defined grey.
        if (i >= count) {
            greys[i] = greys[0];
            continue;
        }
        // Entries past the tRNS list are opaque.
        const uint32_t a = i < alphaCount ? alpha[i] : 255u;
        greys[i] = Luminance(OnWhite(entries[i].red, a), OnWhite(entries[i].green, a),
                             OnWhite(entries[i].blue, a));
    }
}

// One decoded row of grey-alpha, colour or colour-alpha samples to grey.
void PngRowToGrey(const uint8_t* in, uint8_t* out, int32_t width, size_t channels) {
    for (int32_t x = 0; x < width; ++x, in += channels) {
        // After png_set_strip_16 every sample is one byte: 2 channels are grey and alpha, 3 are
        // red, green and blue, and the remaining case (4) adds alpha.
        if (channels == 2) {
            out[x] = static_cast<uint8_t>(OnWhite(in[0], in[1]));
        } else if (channels == 3) {
            out[x] = Luminance(in[0], in[1], in[2]);
        } else {
            out[x] = Luminance(OnWhite(in[0], in[3]), OnWhite(in[1], in[3]), OnWhite(in[2], in[3]));
        }
    }
}

// Fills the new bitmap's table. 8-bit pages get the grey ramp and 1-bit grey pages get black and
// white. For 1-bit palette pages, entries 0 and 1 come from the palette laid over white. Returns
// false when a palette page has no palette.
bool PngSetUpTable(PngState& s, int32_t bits, int type) {
    DibView v;
    ViewDib(s.dib, v);
    if (bits == 8) {
        SetGreyRamp(v);
        return true;
    }
    if (type != PNG_COLOR_TYPE_PALETTE) {  // 1-bit grey: 0 is black
        SetTableEntry(v, 0, 0, 0, 0);
        SetTableEntry(v, 1, 255, 255, 255);
        return true;
    }
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(s.png, s.info, &entries, &count) == 0 || count <= 0) return false;
    uint8_t greys[256];
    PaletteGreys(s.png, s.info, greys);
    for (int i = 0; i < 2; ++i) {
        // A one-entry palette leaves index 1 showing entry 0.
        const int e = i < count ? i : 0;
        uint32_t a = 255;
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_valid(s.png, s.info, PNG_INFO_tRNS))
            png_get_tRNS(s.png, s.info, &alpha, &alphaCount, nullptr);
        if (e < alphaCount) a = alpha[e];
        SetTableEntry(v, static_cast<uint32_t>(i), static_cast<uint8_t>(OnWhite(entries[e].red, a)),
                      static_cast<uint8_t>(OnWhite(entries[e].green, a)),
                      static_cast<uint8_t>(OnWhite(entries[e].blue, a)));
    }
    return true;
}

// Decodes into s.dib; false on any error (s.code says which). Runs under
// setjmp.
bool PngDecodeInto(PngState& s, const uint8_t* data, size_t size, int32_t ppmX, int32_t ppmY) {
    PngSource src{data, size, 0};
    // PngError and PngWarning replace libpng's own handlers, so no message is printed and errors
    // come back through setjmp.
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (s.png == nullptr) return false;
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) return false;
    // The jump point is set only once both structs exist; an earlier failure returns directly and
    // leaves in PngState whatever was created.
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &src, PngRead);
    png_read_info(s.png, s.info);
    PngHeader header;
    header.width = static_cast<int32_t>(png_get_image_width(s.png, s.info));
    header.height = static_cast<int32_t>(png_get_image_height(s.png, s.info));
    header.depth = png_get_bit_depth(s.png, s.info);
    header.colourType = png_get_color_type(s.png, s.info);
    const int32_t w = header.width, h = header.height;
    const int type = header.colourType;
    const int32_t bits = PngRenderBits(header);
    // These calls shape the rows that libpng hands out. 16-bit samples are cut to 8 bits, grey
    // below 8 bits is scaled to 8, and palette indices below 8 bits are unpacked to one byte each.
    // 1-bit pages stay packed, like the bitmap's own 1-bit rows.
    if (header.depth == 16) png_set_strip_16(s.png);
    if (bits == 8 && type == PNG_COLOR_TYPE_GRAY && header.depth < 8)
        png_set_expand_gray_1_2_4_to_8(s.png);
    if (bits == 8 && type == PNG_COLOR_TYPE_PALETTE && header.depth < 8) png_set_packing(s.png);
    // Returns the number of passes: 1 for a plain page, 7 for an Adam7-interlaced one.
    const int passes = png_set_interlace_handling(s.png);
    // Must follow every png_set_* transform, so that channels and rowBytes below describe the
    // transformed rows.
    png_read_update_info(s.png, s.info);
    const size_t channels = png_get_channels(s.png, s.info);
    const size_t rowBytes = png_get_rowbytes(s.png, s.info);

    s.dib = AllocateDib(w, h, bits, bits == 1 ? 2 : 256, ppmX, ppmY);
    if (s.dib == nullptr) {
        s.code = QMB_E_NO_MEMORY;
        return false;
    }
    DibView v;
    ViewDib(s.dib, v);
    if (!PngSetUpTable(s, bits, type)) return false;
    // In place, libpng writes straight into the bitmap row (1-bit pages, and pages with one byte
    // per pixel). Otherwise rows of 2 to 4 channels go to scratch and are converted.
    const bool inPlace = bits == 1 || channels == 1;  // the decoder's rows are the bitmap's
    // In place, the decoder's row must fit the bitmap row; when converting, it must hold every
    // channel of every pixel. Example: a 100-pixel RGBA page needs rowBytes of at least 4 * 100 =
    // 400. Either check failing counts as damage.
    if (inPlace ? rowBytes > v.stride : rowBytes < channels * static_cast<size_t>(w)) return false;
    if (!inPlace) {
        // An interlaced page needs every row kept between passes; a plain one reuses a single row.
        const size_t scratchRows = passes > 1 ? static_cast<size_t>(h) : 1u;
        s.scratch = static_cast<uint8_t*>(std::malloc(rowBytes * scratchRows));
        if (s.scratch == nullptr) {
            s.code = QMB_E_NO_MEMORY;
            return false;
        }
    }
    auto target = [&](int32_t y) {
        return inPlace ? BottomUpRow(v, y) : s.scratch + (passes > 1 ? rowBytes * y : 0);
    };
    if (passes > 1) {  // every pass adds to rows that hold the earlier passes
        s.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(h)));
        if (s.rows == nullptr) {
            s.code = QMB_E_NO_MEMORY;
            return false;
        }
        // The row pointers are fixed before png_read_image, which runs all passes over them; the
        // loop below then converts each finished row.
        for (int32_t y = 0; y < h; ++y) s.rows[y] = target(y);
        png_read_image(s.png, s.rows);
    }
    uint8_t greys[256];
    // Palette greys are needed only for 8-bit palette pages, whose index bytes are replaced in
    // place below.
    if (type == PNG_COLOR_TYPE_PALETTE && bits == 8) PaletteGreys(s.png, s.info, greys);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = target(y);
        // Only plain pages are read row by row here; interlaced rows were already filled above.
        if (passes == 1) png_read_row(s.png, row, nullptr);
        if (bits == 1) {
            MaskSpareBits(row, w);
        } else if (!inPlace) {
            PngRowToGrey(row, BottomUpRow(v, y), w, channels);
        } else if (type == PNG_COLOR_TYPE_PALETTE) {
            // Each index byte becomes its grey in place, which matches the grey ramp table set
            // earlier.
            for (int32_t x = 0; x < w; ++x) row[x] = greys[row[x]];
        }
    }
    // Reads the chunks after the image data; an error there still longjmps and fails the whole
    // decode.
    png_read_end(s.png, nullptr);
    return true;
}

// ---- JPEG ------------------------------------------------------------------

constexpr long kJpegMemoryLimit = 1536L << 20;  // enough for the largest page allowed

// jpeg_error_mgr comes first, so the cinfo->err pointer the library keeps can be cast back to the
// whole struct in the handlers below.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int warnings;
};

void JpegErrorExit(j_common_ptr cinfo) {
    // error_exit must not return; it jumps to the setjmp of whichever decode or header read is
    // running.
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}
void JpegEmit(j_common_ptr cinfo, int level) {
    // Negative levels are warnings about corrupt data that the decoder worked around; positive
    // levels are trace messages and are ignored.
    if (level < 0) ++reinterpret_cast<JpegErrors*>(cinfo->err)->warnings;
}
void JpegSilent(j_common_ptr) {}

struct JpegState {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    // True once jpeg_create_decompress has run, so cleanup destroys only what exists, even after a
    // longjmp.
    bool created = false;
    uint8_t* row = nullptr;  // one CMYK row
    QmbDib dib = nullptr;
    int32_t code = QMB_E_CORRUPT;
};

// Must run before jpeg_create_decompress, which already reports through cinfo.err.
void JpegQuiet(JpegState& s) {
    s.cinfo.err = jpeg_std_error(&s.errors.base);
    s.errors.base.error_exit = JpegErrorExit;
    s.errors.base.emit_message = JpegEmit;
    s.errors.base.output_message = JpegSilent;
    s.errors.warnings = 0;
}

// One row of CMYK samples to grey. Files with the Adobe marker store the
// inks inverted (255 = no ink), as the decoder hands them out.
void CmykRowToGrey(const uint8_t* in, uint8_t* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        uint32_t c = in[0], m = in[1], y = in[2], k = in[3];
        // Non-Adobe samples are flipped to the same convention (255 = no ink), so each channel
        // times k / 255 is the light left. Example: k = 0 (full black ink) gives 0 whatever c, m
        // and y are; c = 128 with m = y = k = 255 gives a red value of 128.
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[x] = Luminance(c * k / 255u, m * k / 255u, y * k / 255u);
    }
}

bool JpegDecodeInto(JpegState& s, const uint8_t* data, size_t size, int32_t ppmX, int32_t ppmY) {
    JpegQuiet(s);
    // A longjmp from any later libjpeg call lands here; cleanup is left to DecodeJpeg.
    if (setjmp(s.errors.jump)) return false;
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    // Progressive files keep every coefficient of the page: bounded, so a
    // damaged header cannot make the decoder take more.
    s.cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return false;
    const J_COLOR_SPACE space = s.cinfo.jpeg_color_space;
    const bool ink = space == JCS_CMYK || space == JCS_YCCK;
    // One-component files pass whatever their colour space. Files with more components must be
    // YCbCr, RGB, CMYK or YCCK.
    if (s.cinfo.num_components != 1 && space != JCS_YCbCr && space != JCS_RGB && !ink) {
        s.code = QMB_E_UNSUPPORTED;
        return false;
    }
    // Grey straight from the decoder: YCbCr gives its luma without the
    // chroma being converted at all.
    s.cinfo.out_color_space = ink ? JCS_CMYK : JCS_GRAYSCALE;
    jpeg_start_decompress(&s.cinfo);
    const JDIMENSION w = s.cinfo.output_width, h = s.cinfo.output_height;
    s.dib = AllocateDib(static_cast<int32_t>(w), static_cast<int32_t>(h), 8, 256, ppmX, ppmY);
    // CMYK rows need a 4-byte-per-pixel buffer before conversion; grey rows go straight into the
    // bitmap.
    if (ink) s.row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * 4));
    if (s.dib == nullptr || (ink && s.row == nullptr)) {
        s.code = QMB_E_NO_MEMORY;
        return false;
    }
    DibView v;
    ViewDib(s.dib, v);
    SetGreyRamp(v);
    // output_scanline counts the rows handed out so far, so it is both the loop limit and the row
    // index y.
    while (s.cinfo.output_scanline < h) {
        const int32_t y = static_cast<int32_t>(s.cinfo.output_scanline);
        JSAMPROW rows[1] = {ink ? s.row : BottomUpRow(v, y)};
        if (jpeg_read_scanlines(&s.cinfo, rows, 1) != 1) return false;
        if (ink) CmykRowToGrey(s.row, BottomUpRow(v, y), w, s.cinfo.saw_Adobe_marker);
        // Checked after every row, so a damaged page stops at its first warning.
        if (s.errors.warnings > 0) return false;  // damaged data
    }
    jpeg_finish_decompress(&s.cinfo);
    // jpeg_finish_decompress can still warn, for example about data after the last row.
    return s.errors.warnings == 0;
}

// ---- PNM -------------------------------------------------------------------

// Reads the samples of a PNM one after the other, plain (decimal text) or
// raw (one or two bytes, most significant first).
class PnmSamples {
public:
    PnmSamples(const uint8_t* data, size_t size, size_t pos, bool plain, bool twoBytes)
        : data_(data), size_(size), pos_(pos), plain_(plain), twoBytes_(twoBytes) {}
    // Raw samples are one byte, or two big-endian bytes when maxval is above 255. Plain samples
    // first skip white space and # comments (to the end of the line), fail on any other byte or at
    // the end of the data, then read a decimal number.
    bool Next(uint32_t& v) {
        if (!plain_) {
            const size_t n = twoBytes_ ? 2 : 1;
            if (size_ - pos_ < n) return false;
            v = twoBytes_ ? (static_cast<uint32_t>(data_[pos_]) << 8) | data_[pos_ + 1]
                          : data_[pos_];
            pos_ += n;
            return true;
        }
        while (pos_ < size_ && !IsDigit(data_[pos_])) {
            if (data_[pos_] == '#') {
                while (pos_ < size_ && data_[pos_] != '\n') ++pos_;
            } else if (!IsSpace(data_[pos_])) {
                return false;
            } else {
                ++pos_;
            }
        }
        if (pos_ >= size_) return false;
        v = 0;
        // The loop stops as soon as v passes 65535, so a long run of digits cannot overflow.
        // Example: "70000" reaches 70000 on its fifth digit and fails.
        while (pos_ < size_ && IsDigit(data_[pos_]) && v <= 65535u)
            v = v * 10 + (data_[pos_++] - '0');
        return v <= 65535u;
    }
    // One digit of a plain bitmap, where "01" is two pixels.
    bool NextBit(uint32_t& v) {
        // Only 0 and 1 count as samples, so "01" needs no space between pixels. Any byte other
        // than white space or # fails.
        while (pos_ < size_ && data_[pos_] != '0' && data_[pos_] != '1') {
            if (!IsSpace(data_[pos_]) && data_[pos_] != '#') return false;
            if (data_[pos_] == '#') {
                while (pos_ < size_ && data_[pos_] != '\n') ++pos_;
            } else {
                ++pos_;
            }
        }
        if (pos_ >= size_) return false;
        v = data_[pos_++] - '0';
        return true;
    }
    static bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
    static bool IsSpace(uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

private:
    const uint8_t* data_;
    size_t size_, pos_;
    bool plain_, twoBytes_;
};

// Fills the bitmap rows from the samples after the header. P4 rows are copied as packed bits, and
// P1 bits are ORed into cleared bytes. P2, P3, P5 and P6 samples are scaled to 0..255, with colour
// reduced by Luminance. Returns QMB_E_CORRUPT at the first missing or bad sample.
int32_t PnmRows(const uint8_t* data, size_t size, const PnmHeader& h, DibView& v) {
    // Kinds 1 to 3 are plain text; 4 to 6 are raw.
    const bool plain = h.kind <= 3;
    PnmSamples samples(data, size, h.dataOffset, plain, h.maxval > 255);
    const int32_t channels = (h.kind == 3 || h.kind == 6) ? 3 : 1;
    for (int32_t y = 0; y < h.height; ++y) {
        uint8_t* row = BottomUpRow(v, y);
        if (h.kind == 4) {  // packed bits, 1 is black, as the bitmap keeps them
            const size_t bytes = (static_cast<size_t>(h.width) + 7) / 8;
            const size_t at = h.dataOffset + bytes * static_cast<size_t>(y);
            // Checks that the row lies inside the data without forming an offset past size.
            if (at > size || size - at < bytes) return QMB_E_CORRUPT;
            std::memcpy(row, data + at, bytes);
            MaskSpareBits(row, h.width);
            continue;
        }
        // P1 pixels are ORed in, so the row's bytes start cleared.
        if (h.kind == 1) std::memset(row, 0, (static_cast<size_t>(h.width) + 7) / 8);
        for (int32_t x = 0; x < h.width; ++x) {
            uint32_t s[3] = {0, 0, 0};
            for (int32_t c = 0; c < channels; ++c) {
                const bool ok = h.kind == 1 ? samples.NextBit(s[c]) : samples.Next(s[c]);
                if (!ok) return QMB_E_CORRUPT;
                // Clamps to maxval and scales with rounding. Example: maxval 1023 and sample 512
                // give (512 * 255 + 511) / 1023 = 128. For P1, maxval is 1, so a 1 becomes 255 and
                // a 0 stays 0.
                s[c] = (std::min(s[c], h.maxval) * 255u + h.maxval / 2) / h.maxval;
            }
            if (h.kind == 1) {
                // A 1 in P1 means black, which is table entry 1 set by DecodePnm; pixels fill each
                // byte most significant bit first.
                if (s[0] != 0) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
            } else {
                row[x] = channels == 3 ? Luminance(s[0], s[1], s[2]) : static_cast<uint8_t>(s[0]);
            }
        }
    }
    return QMB_OK;
}

}  // namespace

// Reads the magic, width, height and, for P2, P3, P5 and P6, maxval; each field may follow white
// space or # comments. Bitmaps keep the maxval of 1 set in the initial fields.
bool ReadPnmHeader(const uint8_t* data, size_t size, PnmHeader& header) {
    if (size < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '6') return false;
    header.kind = data[1] - '0';
    const bool bitmap = header.kind == 1 || header.kind == 4;
    uint32_t fields[3] = {0, 0, 1};  // width, height, maxval
    size_t p = 2;
    for (int i = 0; i < (bitmap ? 2 : 3); ++i) {
        while (p < size && !PnmSamples::IsDigit(data[p])) {  // white space and comments
            if (data[p] == '#') {
                while (p < size && data[p] != '\n') ++p;
            } else if (!PnmSamples::IsSpace(data[p])) {
                return false;
            } else {
                ++p;
            }
        }
        if (p >= size) return false;
        // Numbers past 32 bits stay past the limits: they never wrap.
        uint64_t v = 0;
        for (; p < size && PnmSamples::IsDigit(data[p]); ++p)
            v = std::min<uint64_t>(v * 10 + (data[p] - '0'), 0x7fffffffu);
        fields[i] = static_cast<uint32_t>(v);
    }
    // One white-space character ends the header.
    if (fields[2] == 0 || fields[2] > 65535 || p >= size || !PnmSamples::IsSpace(data[p]))
        return false;
    header.width = static_cast<int32_t>(fields[0]);
    header.height = static_cast<int32_t>(fields[1]);
    header.maxval = fields[2];
    // The samples start right after the single white-space byte that ends the header, so raw data
    // whose first byte is a white-space value is not skipped.
    header.dataOffset = p + 1;
    return true;
}

// Allocates the bitmap before reading any sample and frees it if PnmRows fails. The resolution is
// set to 0, since PNM carries none.
int32_t DecodePnm(const uint8_t* data, size_t size, QmbDib* out) {
    PnmHeader h;
    if (!ReadPnmHeader(data, size, h)) return QMB_E_CORRUPT;
    const int32_t bits = (h.kind == 1 || h.kind == 4) ? 1 : 8;
    QmbDib dib = AllocateDib(h.width, h.height, bits, bits == 1 ? 2 : 256, 0, 0);
    if (dib == nullptr) return QMB_E_NO_MEMORY;
    DibView v;
    ViewDib(dib, v);
    if (bits == 1) {
        // Entry 0 is white and entry 1 is black, as in PBM; the PNG 1-bit grey table uses the
        // opposite order.
        SetTableEntry(v, 0, 255, 255, 255);
        SetTableEntry(v, 1, 0, 0, 0);
    } else {
        SetGreyRamp(v);
    }
    const int32_t status = PnmRows(data, size, h, v);
    if (status != QMB_OK) {
        FreeDib(dib);
        return status;
    }
    *out = dib;
    return QMB_OK;
}

bool ReadPngHeader(const uint8_t* data, size_t size, PngHeader& header) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // 29 bytes cover the 8-byte signature, the IHDR length and type, and its 13 data bytes; the
    // CRC is not read. IHDR must be the first chunk and have length 13.
    if (size < 29 || std::memcmp(data, kSignature, 8) != 0) return false;
    if (Be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    const uint32_t w = Be32(data + 16), h = Be32(data + 20);
    const int depth = data[24], type = data[25];
    const bool depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    // Colour types: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha.
    const bool typeOk = type == 0 || type == 2 || type == 3 || type == 4 || type == 6;
    if (!depthOk || !typeOk || w > 0x7fffffffu || h > 0x7fffffffu) return false;
    header.width = static_cast<int32_t>(w);
    header.height = static_cast<int32_t>(h);
    header.depth = depth;
    header.colourType = type;
    return true;
}

int32_t PngRenderBits(const PngHeader& header) {
    // Only 1-bit grey and 1-bit palette pages stay packed at 1 bit.
    const bool oneBit = header.depth == 1 && (header.colourType == PNG_COLOR_TYPE_GRAY ||
                                              header.colourType == PNG_COLOR_TYPE_PALETTE);
    return oneBit ? 1 : 8;
}

int32_t DecodePng(const uint8_t* data, size_t size, int32_t ppmX, int32_t ppmY, QmbDib* out) {
    // DecodeOneSamplePng answers first; only its kPngNotOneSample sends the file on to libpng.
    const int32_t simple = DecodeOneSamplePng(data, size, ppmX, ppmY, out);
    if (simple != kPngNotOneSample) return simple;
    PngState s;
    const bool ok = PngDecodeInto(s, data, size, ppmX, ppmY);
    // Cleanup runs here, after the setjmp frame has returned, whether the decode succeeded or not;
    // the info struct is passed only when it was created.
    if (s.png != nullptr) png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
    std::free(s.scratch);
    std::free(s.rows);
    if (!ok) {
        if (s.dib != nullptr) FreeDib(s.dib);
        return s.code;
    }
    *out = s.dib;
    return QMB_OK;
}

int32_t DecodeJpeg(const uint8_t* data, size_t size, int32_t ppmX, int32_t ppmY, QmbDib* out) {
    JpegState s;
    const bool ok = JpegDecodeInto(s, data, size, ppmX, ppmY);
    // The decompressor is destroyed only after a successful create. Then the CMYK row buffer is
    // freed, and on failure so is the half-filled bitmap.
    if (s.created) jpeg_destroy_decompress(&s.cinfo);
    std::free(s.row);
    if (!ok) {
        if (s.dib != nullptr) FreeDib(s.dib);
        return s.code;
    }
    *out = s.dib;
    return QMB_OK;
}

// Reads only the header, with the same quiet error handlers as DecodeJpeg; a longjmp skips to
// cleanup with ok still false.
bool ReadJpegHeader(const uint8_t* data, size_t size, JpegHeader& header) {
    JpegState s;
    JpegQuiet(s);
    bool ok = false;
    if (setjmp(s.errors.jump) == 0) {
        jpeg_create_decompress(&s.cinfo);
        s.created = true;
        jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
        if (jpeg_read_header(&s.cinfo, TRUE) == JPEG_HEADER_OK) {
            header.width = static_cast<int32_t>(s.cinfo.image_width);
            header.height = static_cast<int32_t>(s.cinfo.image_height);
            header.components = s.cinfo.num_components;
            // density_unit 1 is dots per inch and 2 is dots per centimetre; any other value (such
            // as 0, aspect ratio only) gives 0 dpi. Example: 118 per centimetre * 2.54 = 299.72,
            // rounded to 300.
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
    // Walks chunks from just after the signature up to the first IDAT, before which pHYs must
    // appear. Each chunk is 4 length bytes, 4 type bytes, the data and a 4-byte CRC, hence the
    // step of 12 + length.
    size_t pos = 8;  // after the signature
    while (pos + 8 <= size) {
        const uint32_t length = Be32(data + pos);
        // The loop condition pos + 8 <= size keeps this subtraction from wrapping; a chunk longer
        // than the data left ends the walk.
        if (length > size - pos - 8) return;
        if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) return;
        if (std::memcmp(data + pos + 4, "pHYs", 4) == 0 && length == 9) {
            // Unit 1 is the metre. Example: 11811 pixels per metre * 0.0254 = 299.9994, rounded to
            // 300. A unitless pHYs leaves both values 0.
            if (data[pos + 16] == 1) {  // pixels per metre
                *xdpi = static_cast<int32_t>(Be32(data + pos + 8) * 0.0254 + 0.5);
                *ydpi = static_cast<int32_t>(Be32(data + pos + 12) * 0.0254 + 0.5);
            }
            return;
        }
        pos += 12 + static_cast<size_t>(length);
    }
}

}  // namespace qmb
