/*
 * Reads TIFF pages from bytes in memory into packed two-level or grey bitmaps through libtiff.
 * TiffDirectoryChain walks the directory chain once, when constructed, counting the pages and
 * keeping every 16th directory's offset, so Offset reaches any page in at most 15 steps.
 * TiffFile::Take opens libtiff over a MemorySource whose rewritten header names that page's
 * directory as the first, so libtiff sees a file whose first page is the one asked for. Inspect
 * reads a page's fields and resolution and gives the handle back for reuse. Render, given the
 * sizes Inspect reported, takes a handle for the same page, picks the one-bit, scan-line or RGBA
 * path, and then closes the handle. The idle handles are shared between threads under a mutex, and
 * at most eight are kept.
 */
#include "imaging/TiffPages.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "imaging/Dib.h"

namespace qmb {

namespace {

// ---- The directory chain ----------------------------------------------------

uint64_t ReadUnsigned(const uint8_t* p, int bytes, bool bigEndian) {
    // Builds the value most significant byte first: little-endian takes the bytes from the last
    // back to the first, so the bytes 2A 00 read as 2 little-endian bytes give 42.
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint64_t b = p[bigEndian ? i : bytes - 1 - i];
        v = (v << 8) | b;
    }
    return v;
}

// ---- libtiff over the bytes in memory --------------------------------------

// The file as libtiff reads it for one page: the bytes of the file, except
// that its header names that page's directory as the first. libtiff then
// reads that directory alone, as it reads the first page of any file.
struct MemorySource {
    const uint8_t* data;
    uint64_t size;
    uint64_t pos;
    // A copy of the file's first bytes with the first-directory offset replaced; headerBytes is 8
    // for classic TIFF and 16 for BigTIFF.
    uint8_t header[16];
    uint64_t headerBytes;
};

// Copies up to n bytes from pos, then overlays whatever part falls inside the rewritten header, so
// a read of 8 bytes at 0 in a classic file returns all 8 from header; reads at or past the end
// return 0.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
    MemorySource* s = static_cast<MemorySource*>(h);
    if (n <= 0 || s->pos >= s->size) return 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), s->size - s->pos);
    std::memcpy(buf, s->data + s->pos, count);
    if (s->pos < s->headerBytes) {
        const uint64_t fromHeader = std::min(count, s->headerBytes - s->pos);
        std::memcpy(buf, s->header + s->pos, fromHeader);
    }
    s->pos += count;
    return static_cast<tmsize_t>(count);
}

// Stores v least significant byte first, into the last position for big-endian and the first for
// little-endian, the inverse of ReadUnsigned.
void WriteUnsigned(uint8_t* p, int bytes, bool bigEndian, uint64_t v) {
    for (int i = 0; i < bytes; ++i) {
        p[bigEndian ? bytes - 1 - i : i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}
// The file is opened read-only; any write reports no bytes written.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
// Moves pos from the start, the current position or the end and returns it; a pos past the end
// makes MemRead return 0.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    MemorySource* s = static_cast<MemorySource*>(h);
    const uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    s->pos = base + off;
    return s->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemorySource*>(h)->size; }
// Hands libtiff the caller's bytes as a mapping of the whole file; MemUnmap has nothing to release
// because the bytes belong to the caller.
int MemMap(thandle_t h, void** base, toff_t* size) {
    MemorySource* s = static_cast<MemorySource*>(h);
    *base = const_cast<uint8_t*>(s->data);
    *size = s->size;
    return 1;
}
void MemUnmap(thandle_t, void*, toff_t) {}

// Error and warning handler that drops libtiff's messages; Take registers it for every handle.
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The fields of one page that decide how it is read.
struct PageFields {
    uint32_t width = 0, height = 0;
    uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, compression = 1;
    uint16_t alpha = EXTRASAMPLE_UNSPECIFIED;  // the kind of the first extra sample
    bool tiled = false;
};

// Fails when the width, height or photometric interpretation is missing; the other fields take
// libtiff's defaults for an absent tag, and only the first extra sample's kind is kept.
bool ReadFields(TIFF* tif, PageFields& f) {
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height) ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric)) {
        return false;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &f.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
    uint16_t extra = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds) && extra > 0) f.alpha = kinds[0];
    f.tiled = TIFFIsTiled(tif) != 0;
    return true;
}

// Only untiled, single-sample, one-bit grey pages keep one bit per pixel; Inspect and Render both
// use this test, so the bits reported and the bits rendered agree, and every other page becomes
// 8-bit grey.
bool IsOneBit(const PageFields& f) {
    return f.bps == 1 && f.spp == 1 && !f.tiled &&
           (f.photometric == PHOTOMETRIC_MINISWHITE || f.photometric == PHOTOMETRIC_MINISBLACK);
}

// Layouts read scan line by scan line; everything else goes through
// libtiff's RGBA reader, band by band.
bool ReadByScanLine(const PageFields& f) {
    // Tiled, planar-separate and old-style JPEG pages go through RenderRgba instead.
    if (f.tiled || f.planar != PLANARCONFIG_CONTIG || f.compression == COMPRESSION_OJPEG)
        return false;
    const bool greyDepth = f.bps == 1 || f.bps == 2 || f.bps == 4 || f.bps == 8 || f.bps == 16;
    switch (f.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            // Two samples means grey plus an extra sample, read only at 8 or 16 bits.
            return greyDepth && (f.spp == 1 || (f.spp == 2 && f.bps >= 8));
        case PHOTOMETRIC_PALETTE:
            return f.spp == 1 && f.bps <= 8 && greyDepth;
        case PHOTOMETRIC_RGB:
            return (f.spp == 3 || f.spp == 4) && (f.bps == 8 || f.bps == 16);
        case PHOTOMETRIC_YCBCR:  // JPEG pages, converted to RGB by the codec
            return f.compression == COMPRESSION_JPEG && f.spp == 3 && f.bps == 8;
        default:
            return false;
    }
}

// Sample `i` of a scan line, scaled to 8 bits.
inline uint32_t Sample8(const uint8_t* line, size_t i, uint16_t bps) {
    // 16-bit samples keep their high byte; 1, 2 and 4-bit samples are scaled to 0..255, so with 4
    // bits sample 3 is the low nibble of line[1] and each step is worth 17, 15 giving 255.
    switch (bps) {
        case 8:
            return line[i];
        case 16:
            return static_cast<uint32_t>(reinterpret_cast<const uint16_t*>(line)[i] >> 8);
        default: {
            const size_t bit = i * bps;
            const uint32_t v = (line[bit / 8] >> (8 - bps - bit % 8)) & ((1u << bps) - 1u);
            return v * 255u / ((1u << bps) - 1u);
        }
    }
}

// Raw sample `i` (a palette index) of a scan line of `bps` <= 8 bits.
inline uint32_t Index(const uint8_t* line, size_t i, uint16_t bps) {
    // The same bit extraction as Sample8, unscaled, so a 2-bit index stays within 0..3 for the
    // grey table.
    if (bps == 8) return line[i];
    const size_t bit = i * bps;
    return (line[bit / 8] >> (8 - bps - bit % 8)) & ((1u << bps) - 1u);
}

// A colour sample of opacity `a` over white, as stored with or without the
// colour already multiplied by the opacity.
inline uint32_t OverWhite(uint32_t v, uint32_t a, bool premultiplied) {
    // When premultiplied, the white left uncovered, 255 - a, is added to the sample and capped at
    // 255: v 100 with a 200 gives 155.
    return premultiplied ? std::min<uint32_t>(255u, v + 255u - a) : OnWhite(v, a);
}

// Fills all 256 greys, so any index a line holds maps to a value: indices at or past 2^bps use
// entry 0.
bool PaletteGreys(TIFF* tif, uint16_t bps, uint8_t greys[256]) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return false;
    const uint32_t n = 1u << bps;
    // Some writers store 8-bit values in the 16-bit table.
    uint32_t top = 0;
    for (uint32_t i = 0; i < n; ++i) top = std::max<uint32_t>(top, std::max({r[i], g[i], b[i]}));
    // With every value below 256 the table is used as it stands; otherwise each 16-bit value keeps
    // its high byte.
    const int shift = top < 256 ? 0 : 8;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t e = i < n ? i : 0;
        greys[i] = Luminance(r[e] >> shift, g[e] >> shift, b[e] >> shift);
    }
    return true;
}

// One scan line to grey levels.
void LineToGrey(const uint8_t* line, uint8_t* out, const PageFields& f, const uint8_t* greys) {
    // The extra sample counts as premultiplied opacity only when its kind says so; otherwise
    // OverWhite takes its other path.
    const bool premultiplied = f.alpha == EXTRASAMPLE_ASSOCALPHA;
    for (uint32_t x = 0; x < f.width; ++x) {
        // Index of the pixel's first sample: with 3 samples per pixel, pixel x starts at sample
        // 3x.
        const size_t i = static_cast<size_t>(x) * f.spp;
        uint32_t v;
        if (f.photometric == PHOTOMETRIC_PALETTE) {
            v = greys[Index(line, i, f.bps)];
        } else if (f.spp >= 3) {
            uint32_t r = Sample8(line, i, f.bps), g = Sample8(line, i + 1, f.bps),
                     b = Sample8(line, i + 2, f.bps);
            // A fourth sample is opacity: each colour is put over white before the grey is taken.
            if (f.spp == 4) {
                const uint32_t a = Sample8(line, i + 3, f.bps);
                r = OverWhite(r, a, premultiplied);
                g = OverWhite(g, a, premultiplied);
                b = OverWhite(b, a, premultiplied);
            }
            v = Luminance(r, g, b);
        } else {
            v = Sample8(line, i, f.bps);
            // Min-is-white is turned around before the opacity is applied, so the blend sees 0 as
            // black and 255 as white.
            if (f.photometric == PHOTOMETRIC_MINISWHITE) v = 255u - v;
            if (f.spp == 2) v = OverWhite(v, Sample8(line, i + 1, f.bps), premultiplied);
        }
        out[x] = static_cast<uint8_t>(v);
    }
}

// Reads each scan line straight into its bitmap row and lets the two-entry table give the bits
// their meaning, so no pixel is converted.
int32_t RenderOneBit(TIFF* tif, const PageFields& f, DibView& v) {
    // Fax pages are mostly min-is-white: 0 white, 1 black.
    const bool whiteIsZero = f.photometric == PHOTOMETRIC_MINISWHITE;
    SetTableEntry(v, 0, whiteIsZero ? 255 : 0, whiteIsZero ? 255 : 0, whiteIsZero ? 255 : 0);
    SetTableEntry(v, 1, whiteIsZero ? 0 : 255, whiteIsZero ? 0 : 255, whiteIsZero ? 0 : 255);
    // TIFFReadScanline writes a whole scan line into the row, so a line longer than the padded row
    // is refused.
    if (static_cast<size_t>(TIFFScanlineSize64(tif)) > v.stride) return QMB_E_CORRUPT;
    // Bits past the width in a row's last byte are cleared: for width 10, spare is 6 and last is
    // 1, and row[1] keeps only its top two bits (mask 0xC0).
    const int32_t spare = (8 - static_cast<int32_t>(f.width % 8)) % 8;
    const size_t last = (f.width - 1) / 8;
    for (uint32_t y = 0; y < f.height; ++y) {
        uint8_t* row = BottomUpRow(v, static_cast<int32_t>(y));
        if (TIFFReadScanline(tif, row, y, 0) < 0) return QMB_E_CORRUPT;
        if (spare > 0) row[last] = static_cast<uint8_t>(row[last] & (0xff << spare));
    }
    return QMB_OK;
}

// Reads line by line into one scratch buffer and converts each line into its row; the loop stops
// at the first failed read, and the buffer is freed on every path once allocated.
int32_t RenderScanLines(TIFF* tif, const PageFields& f, DibView& v) {
    uint8_t greys[256] = {0};
    if (f.photometric == PHOTOMETRIC_PALETTE && !PaletteGreys(tif, f.bps, greys))
        return QMB_E_CORRUPT;
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    // Bytes one line's samples need: width 100 with 3 samples of 16 bits gives (4800 + 7) / 8 =
    // 600; a shorter line size from libtiff is refused before LineToGrey reads a line.
    const size_t need = (static_cast<size_t>(f.width) * f.spp * f.bps + 7) / 8;
    if (lineBytes <= 0 || static_cast<size_t>(lineBytes) < need) return QMB_E_CORRUPT;
    uint8_t* line = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(lineBytes)));
    if (line == nullptr) return QMB_E_NO_MEMORY;
    int32_t status = QMB_OK;
    for (uint32_t y = 0; y < f.height && status == QMB_OK; ++y) {
        if (TIFFReadScanline(tif, line, y, 0) < 0) {
            status = QMB_E_CORRUPT;
        } else {
            LineToGrey(line, BottomUpRow(v, static_cast<int32_t>(y)), f, greys);
        }
    }
    std::free(line);
    return status;
}

// Any other layout libtiff reads (tiles, separate planes, CMYK, Lab, ...):
// through its RGBA reader in bands of whole strips or tiles.
int32_t RenderRgba(TIFF* tif, const PageFields& f, DibView& v) {
    char message[1024];
    TIFFRGBAImage img;
    // Layouts the RGBA reader refuses give QMB_E_UNSUPPORTED rather than QMB_E_CORRUPT.
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&img, tif, 0, message))
        return QMB_E_UNSUPPORTED;
    // Asks for rows top first, matching the y that BottomUpRow takes on the other paths.
    img.req_orientation = ORIENTATION_TOPLEFT;
    uint32_t unit = 0;
    if (f.tiled) {
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    }
    // A missing tile length leaves 0, which is raised to 1; a unit is never taller than the page.
    unit = std::max<uint32_t>(1u, std::min(unit, f.height));
    // A band is a whole number of units near 64 rows: 8-row strips give 64-row bands, while
    // 100-row strips give 100-row bands, each capped at the page height.
    const uint32_t band = std::min(f.height, unit * std::max<uint32_t>(1u, 64u / unit));
    uint32_t* raster =
        static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * f.width * static_cast<size_t>(band)));
    int32_t status = raster == nullptr ? QMB_E_NO_MEMORY : QMB_OK;
    for (uint32_t y0 = 0; y0 < f.height && status == QMB_OK; y0 += band) {
        const uint32_t rows = std::min(band, f.height - y0);
        img.row_offset = static_cast<int>(y0);
        img.col_offset = 0;
        // Each band is decoded from row y0 into the raster's first `rows` rows.
        if (!TIFFRGBAImageGet(&img, raster, f.width, rows)) {
            status = QMB_E_CORRUPT;
            break;
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t* p = raster + static_cast<size_t>(r) * f.width;
            uint8_t* out = BottomUpRow(v, static_cast<int32_t>(y0 + r));
            for (uint32_t x = 0; x < f.width; ++x) {
                const uint32_t a = TIFFGetA(p[x]);  // colours come premultiplied
                out[x] = Luminance(OverWhite(TIFFGetR(p[x]), a, true),
                                   OverWhite(TIFFGetG(p[x]), a, true),
                                   OverWhite(TIFFGetB(p[x]), a, true));
            }
        }
    }
    // Runs on success and failure alike, so the state set up by TIFFRGBAImageBegin is always
    // released.
    std::free(raster);
    TIFFRGBAImageEnd(&img);
    return status;
}

// Absent, non-positive, NaN and above-a-million resolutions give 0; a centimetre unit is turned
// into inches, so 118.11 per centimetre gives 300, and any other unit is taken as per inch.
int32_t Dpi(TIFF* tif, ttag_t tag) {
    float res = 0;
    if (!TIFFGetField(tif, tag, &res) || !(res > 0) || res > 1e6f) return 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    return static_cast<int32_t>(std::lround(unit == RESUNIT_CENTIMETER ? res * 2.54 : res));
}

}  // namespace

// Every 16th directory's offset is kept: a page's directory is at most 15
// steps along the chain from the one kept before it.
constexpr int32_t kCheckpointStep = 16;

// Handles kept open between the property and the render call of a page.
constexpr size_t kIdleHandles = 8;

// Needs at least 8 bytes, II or MM byte order, and version 42, or version 43 with 16 bytes;
// otherwise status_ keeps its QMB_E_CORRUPT default and Pages() is 0. The first directory's offset
// follows the version: 4 bytes at 4, or 8 bytes at 8 for BigTIFF.
TiffDirectoryChain::TiffDirectoryChain(const uint8_t* data, size_t size)
    : data_(data), size_(size) {
    if (size < 8) return;
    bigEndian_ = data[0] == 'M' && data[1] == 'M';
    if (!bigEndian_ && !(data[0] == 'I' && data[1] == 'I')) return;
    const uint64_t version = Read(2, 2);
    bigTiff_ = version == 43;
    if (version != 42 && !(bigTiff_ && size >= 16)) return;
    status_ = Walk(Read(bigTiff_ ? 8 : 4, bigTiff_ ? 8 : 4));
}

uint64_t TiffDirectoryChain::Read(uint64_t at, int bytes) const {
    return ReadUnsigned(data_ + at, bytes, bigEndian_);
}

// A classic directory is a 2-byte count, 12-byte entries and a 4-byte next offset (BigTIFF: 8, 20
// and 8), so one at offset 100 with 3 entries needs 100 + 2 + 36 <= size - 4, a file of at least
// 142 bytes. Offset 0 marks the chain's end and is refused, as is a count above 65535.
bool TiffDirectoryChain::Fits(uint64_t offset) const {
    const int countBytes = bigTiff_ ? 8 : 2, word = bigTiff_ ? 8 : 4;
    const uint64_t entryBytes = bigTiff_ ? 20 : 12;
    if (offset == 0 || size_ < static_cast<size_t>(countBytes + word) ||
        offset > size_ - countBytes) {
        return false;
    }
    const uint64_t entries = Read(offset, countBytes);
    return entries <= 0xffff && offset + countBytes + entries * entryBytes <= size_ - word;
}

// Reads the word after the entries; an offset that does not fit ends the chain as 0, so a bad link
// shortens the page count rather than failing the file.
uint64_t TiffDirectoryChain::Next(uint64_t offset) const {
    const int countBytes = bigTiff_ ? 8 : 2, word = bigTiff_ ? 8 : 4;
    const uint64_t entryBytes = bigTiff_ ? 20 : 12;
    const uint64_t next = Read(offset + countBytes + Read(offset, countBytes) * entryBytes, word);
    return Fits(next) ? next : 0;
}

// Brent's cycle finding along the chain: the walker goes from directory to
// directory while a marker waits at positions 1, 2, 4, 8, ...; meeting the
// marker again means a loop of the length walked since it was set. A chain
// of at most QMB_MAX_PAGES distinct directories ends or meets the marker
// within four times that many steps.
int32_t TiffDirectoryChain::Walk(uint64_t first) {
    if (!Fits(first)) return QMB_E_CORRUPT;
    const uint64_t stepLimit = 4ull * QMB_MAX_PAGES + 4;
    // The walker starts one step ahead, so position counts the directories passed: when walker is
    // 0 the chain held `position` directories, 1 for a single-page file.
    uint64_t marker = first, walker = Next(first);
    uint64_t position = 1, sinceMarker = 1, markerGap = 1;
    uint64_t distinct = 0;
    checkpoints_.push_back(first);
    while (distinct == 0) {
        if (walker == 0) {
            distinct = position;
        } else if (walker == marker) {
            // sinceMarker is then the loop's length: for A, B, C and back to B, the walker meets
            // the marker at B with length 2, LoopStart gives 1, and the file has 3 pages.
            distinct = LoopStart(first, sinceMarker) + sinceMarker;
        } else {
            // At position 16 the walker is on directory 17, so checkpoints_ collects pages 1, 17,
            // 33, ... in order.
            if (position % kCheckpointStep == 0 && position < QMB_MAX_PAGES)
                checkpoints_.push_back(walker);
            if (sinceMarker == markerGap) {
                marker = walker;
                markerGap *= 2;
                sinceMarker = 0;
            }
            walker = Next(walker);
            ++position;
            ++sinceMarker;
            // A chain that neither ends nor meets the marker within stepLimit steps is too long to
            // count.
            if (position > stepLimit) return QMB_E_FILE_TOO_BIG;
        }
    }
    if (distinct > QMB_MAX_PAGES) return QMB_E_FILE_TOO_BIG;
    pages_ = static_cast<int32_t>(distinct);
    // Keeps ceil(distinct / 16) checkpoints, dropping any taken while circling a loop.
    checkpoints_.resize((distinct + kCheckpointStep - 1) / kCheckpointStep);
    checkpoints_.shrink_to_fit();
    return QMB_OK;
}

// The number of directories before a loop of `loopLength` directories: a
// walker that starts that far ahead meets one from the start where the
// loop begins.
uint64_t TiffDirectoryChain::LoopStart(uint64_t first, uint64_t loopLength) const {
    uint64_t behind = first, ahead = first;
    // ahead gets loopLength steps; then both advance together until they meet at the first looped
    // directory, counting the steps in `before`. For A, B, C, B, ahead starts at C and both reach
    // B after 1 step.
    for (uint64_t i = 0; i < loopLength; ++i) ahead = Next(ahead);
    uint64_t before = 0;
    for (; behind != ahead; ++before) {
        behind = Next(behind);
        ahead = Next(ahead);
    }
    return before;
}

// Starts at the checkpoint of the page's group of 16 and steps the rest: page 20 starts at page
// 17's directory and takes 3 steps.
uint64_t TiffDirectoryChain::Offset(int32_t page) const {
    uint64_t offset = checkpoints_[static_cast<size_t>((page - 1) / kCheckpointStep)];
    for (int32_t step = (page - 1) % kCheckpointStep; step > 0; --step) offset = Next(offset);
    return offset;
}

// Owns the MemorySource libtiff reads through for as long as tif is open; page is the key Take
// matches.
struct TiffFile::Handle {
    MemorySource source;
    TIFF* tif = nullptr;
    int32_t page = 0;
};

TiffFile::TiffFile(const uint8_t* data, size_t size)
    : data_(data), size_(size), chain_(data, size) {}

// Closes the idle handles only; a handle taken and not yet given back is not in idle_.
TiffFile::~TiffFile() {
    for (Handle* h : idle_) {
        TIFFClose(h->tif);
        delete h;
    }
}

TiffFile::Handle* TiffFile::Take(int32_t page) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Searches from the back, the most recently given handle first, and removes the match, so
        // no two threads hold one handle.
        for (size_t i = idle_.size(); i-- > 0;) {
            if (idle_[i]->page != page) continue;
            Handle* h = idle_[i];
            idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
            return h;
        }
    }
    Handle* h = new Handle;
    h->page = page;
    // Byte order and version (in BigTIFF, the 4 bytes after them too) are copied, and the
    // following word gets the page's directory offset.
    h->source = MemorySource{data_, size_, 0, {}, chain_.BigTiff() ? 16u : 8u};
    std::memcpy(h->source.header, data_, chain_.BigTiff() ? 8 : 4);
    const int word = chain_.BigTiff() ? 8 : 4;
    WriteUnsigned(h->source.header + word, word, chain_.BigEndian(), chain_.Offset(page));
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
    // libtiff refuses any single allocation above 1536 MiB.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(1536) << 20);
    h->tif = TIFFClientOpenExt("page", "r", &h->source, MemRead, MemWrite, MemSeek, MemClose,
                               MemSize, MemMap, MemUnmap, options);
    TIFFOpenOptionsFree(options);
    // A directory libtiff cannot open gives null, which both callers turn into QMB_E_CORRUPT.
    if (h->tif == nullptr) {
        delete h;
        return nullptr;
    }
    return h;
}

// A reusable handle goes at the back; past eight idle handles, the one at the front, the least
// recently given, is closed instead, with libtiff closed outside the lock.
void TiffFile::Give(Handle* h, bool reusable) {
    if (reusable) {
        Handle* oldest = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle_.push_back(h);
            if (idle_.size() <= kIdleHandles) return;
            oldest = idle_.front();
            idle_.erase(idle_.begin());
        }
        h = oldest;
    }
    TIFFClose(h->tif);
    delete h;
}

int32_t TiffFile::Inspect(int32_t page, PageProperties& props) {
    if (chain_.Status() != QMB_OK) return chain_.Status();
    // The page count is filled in even when the page number is refused.
    props.pages = Pages();
    if (page < 1 || page > Pages()) return QMB_E_BAD_PAGE;
    Handle* h = Take(page);
    if (h == nullptr) return QMB_E_CORRUPT;
    PageFields f;
    const bool ok = ReadFields(h->tif, f);
    if (ok) {
        props.xdpi = Dpi(h->tif, TIFFTAG_XRESOLUTION);
        props.ydpi = Dpi(h->tif, TIFFTAG_YRESOLUTION);
        // A resolution given for one axis only is used for both.
        if (props.ydpi == 0) props.ydpi = props.xdpi;
        if (props.xdpi == 0) props.xdpi = props.ydpi;
    }
    // A handle whose fields were read is kept for the Render call of the same page.
    Give(h, ok);
    if (!ok) return QMB_E_CORRUPT;
    const int32_t status = CheckPageSize(f.width, f.height);
    if (status != QMB_OK) return status;
    props.width = static_cast<int32_t>(f.width);
    props.height = static_cast<int32_t>(f.height);
    props.samples = f.spp;
    props.palette = f.photometric == PHOTOMETRIC_PALETTE ? 1 : 0;
    props.bits = IsOneBit(f) ? 1 : 8;
    return QMB_OK;
}

int32_t TiffFile::Render(int32_t page, const PageProperties& props, QmbDib* out) {
    Handle* h = Take(page);
    if (h == nullptr) return QMB_E_CORRUPT;
    PageFields f;
    // A directory whose size differs from props is treated as corrupt, so the bitmap allocated
    // from props matches what is read.
    if (!ReadFields(h->tif, f) || f.width != static_cast<uint32_t>(props.width) ||
        f.height != static_cast<uint32_t>(props.height)) {
        Give(h, false);
        return QMB_E_CORRUPT;
    }
    const int32_t bits = IsOneBit(f) ? 1 : 8;
    QmbDib dib = AllocateDib(props.width, props.height, bits, bits == 1 ? 2 : 256,
                             PelsPerMeter(props.xdpi), PelsPerMeter(props.ydpi));
    if (dib == nullptr) {
        Give(h, false);
        return QMB_E_NO_MEMORY;
    }
    DibView v;
    ViewDib(dib, v);
    int32_t status;
    if (bits == 1) {
        status = RenderOneBit(h->tif, f, v);
    } else {
        SetGreyRamp(v);
        // The JPEG codec is asked for RGB, so the page goes to the scan-line path as 8-bit RGB.
        if (f.photometric == PHOTOMETRIC_YCBCR && f.compression == COMPRESSION_JPEG) {
            TIFFSetField(h->tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            f.photometric = PHOTOMETRIC_RGB;
        }
        status = ReadByScanLine(f) ? RenderScanLines(h->tif, f, v) : RenderRgba(h->tif, f, v);
    }
    // A handle that has read the page's pixels is not used again.
    Give(h, false);
    if (status != QMB_OK) {
        // On failure the partly filled bitmap is freed and *out is left as the caller set it.
        FreeDib(dib);
        return status;
    }
    *out = dib;
    return QMB_OK;
}

}  // namespace qmb
