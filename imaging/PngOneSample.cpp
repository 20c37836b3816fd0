// The common scanned page: a non-interlaced PNG of one sample per pixel
// (grey or palette, 1 to 8 bits). Its zlib stream is inflated in one call
// with libdeflate (much faster than a streaming inflate) and unfiltered row
// by row straight into the bitmap. Anything unexpected is left to libpng.
#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/Codecs.h"
#include "imaging/Dib.h"

namespace qmb {

namespace {

uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

struct Chunks {
    const uint8_t* palette = nullptr;  // PLTE entries, 3 bytes each
    uint32_t paletteCount = 0;
    const uint8_t* alpha = nullptr;  // tRNS of a palette
    uint32_t alphaCount = 0;
    std::vector<std::pair<const uint8_t*, size_t>> image;  // the IDAT chunks
};

// True for a chunk that libpng must understand to read the file (an upper
// case first letter).
bool IsCritical(const uint8_t* type) { return type[0] >= 'A' && type[0] <= 'Z'; }

// Takes a PLTE or tRNS chunk met before the image data. False for what
// libpng does not take as it stands (a second PLTE or tRNS, a tRNS before
// the palette or with more entries than it, an empty or overlong one):
// those files are left to libpng, so both paths read a file alike.
bool TakeTableChunk(const uint8_t* type, const uint8_t* body, uint32_t length, bool palette,
                    Chunks& c) {
    if (std::memcmp(type, "PLTE", 4) == 0) {
        if (c.palette != nullptr || length % 3 != 0 || length == 0 || length > 768) return false;
        c.palette = body;
        c.paletteCount = length / 3;
        return true;
    }
    if (c.alpha != nullptr || length == 0) return false;
    if (palette && (c.palette == nullptr || length > c.paletteCount)) return false;
    c.alpha = body;
    c.alphaCount = length;
    return true;
}

// Walks the chunks up to IEND, checking every CRC; false when
// anything is out of the ordinary: then libpng reads the file, and what it
// makes of chunks out of order (a palette or transparency after the image
// data, twice, ...) is what the page shows.
bool ReadChunks(const uint8_t* data, size_t size, bool palette, Chunks& c) {
    constexpr size_t kHeaderEnd = 8 + 25;  // the signature and IHDR (read before)
    size_t pos = 8;
    bool imageDataEnded = false;
    while (true) {
        if (size - pos < 12) return false;
        const uint32_t length = Be32(data + pos);
        if (length > size - pos - 12) return false;
        const uint8_t* type = data + pos + 4;
        const uint8_t* body = type + 4;
        if (libdeflate_crc32(0, type, length + 4) != Be32(body + length)) return false;
        if (pos < kHeaderEnd) {
            pos = kHeaderEnd;
            continue;
        }
        const bool imageData = std::memcmp(type, "IDAT", 4) == 0;
        const bool table = std::memcmp(type, "PLTE", 4) == 0 || std::memcmp(type, "tRNS", 4) == 0;
        if (std::memcmp(type, "IEND", 4) == 0) return !c.image.empty();
        if (imageData) {
            if (imageDataEnded) return false;  // image data in two runs
            c.image.emplace_back(body, length);
        } else if (table) {
            if (!c.image.empty() || !TakeTableChunk(type, body, length, palette, c)) return false;
        } else if (IsCritical(type)) {
            return false;  // a second IHDR, or a critical chunk libpng does not know
        }
        imageDataEnded = imageDataEnded || (!imageData && !c.image.empty());
        pos += 12 + static_cast<size_t>(length);
    }
}

inline uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the filter of one row (one byte a pixel or less: the left
// neighbour is the previous byte). False for an unknown filter.
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            for (size_t i = 1; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
            return true;
        case 2:
            if (prior != nullptr)
                for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
            return true;
        case 3:
            for (size_t i = 0; i < bytes; ++i) {
                const int left = i > 0 ? row[i - 1] : 0, up = prior ? prior[i] : 0;
                row[i] = static_cast<uint8_t>(row[i] + ((left + up) >> 1));
            }
            return true;
        case 4:
            for (size_t i = 0; i < bytes; ++i) {
                const int left = i > 0 ? row[i - 1] : 0, up = prior ? prior[i] : 0;
                const int upLeft = (i > 0 && prior) ? prior[i - 1] : 0;
                row[i] = static_cast<uint8_t>(row[i] + Paeth(left, up, upLeft));
            }
            return true;
        default:
            return false;
    }
}

// The grey level of every sample value (palette entries laid over white;
// indices beyond the table show entry 0).
void SampleGreys(const PngHeader& h, const Chunks& c, uint8_t greys[256]) {
    const uint32_t top = (1u << h.depth) - 1u;
    for (uint32_t v = 0; v < 256; ++v) {
        if (h.colourType == 0) {
            greys[v] = static_cast<uint8_t>(std::min(v, top) * 255u / top);
            continue;
        }
        const uint32_t e = v < c.paletteCount ? v : 0;
        const uint32_t a = e < c.alphaCount ? c.alpha[e] : 255u;
        const uint8_t* rgb = c.palette + 3 * e;
        greys[v] = Luminance(OnWhite(rgb[0], a), OnWhite(rgb[1], a), OnWhite(rgb[2], a));
    }
}

// One unfiltered row into the bitmap's row.
void StoreRow(const uint8_t* in, uint8_t* out, const PngHeader& h, int32_t bits, size_t bytes,
              const uint8_t greys[256]) {
    if (bits == 1) {
        std::memcpy(out, in, bytes);
        const int32_t spare = (8 - h.width % 8) % 8;
        if (spare > 0) out[bytes - 1] = static_cast<uint8_t>(out[bytes - 1] & (0xff << spare));
        return;
    }
    if (h.depth == 8 && h.colourType == 0) {  // grey bytes are the levels
        std::memcpy(out, in, static_cast<size_t>(h.width));
        return;
    }
    if (h.depth == 8) {
        for (int32_t x = 0; x < h.width; ++x) out[x] = greys[in[x]];
        return;
    }
    const int32_t perByte = 8 / h.depth;
    const uint32_t mask = (1u << h.depth) - 1u;
    for (int32_t x = 0; x < h.width; ++x) {
        const int32_t shift = 8 - h.depth * (x % perByte + 1);
        out[x] = greys[(in[x / perByte] >> shift) & mask];
    }
}

struct MappedBytes {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    bool Map() {
        void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
        return bytes != nullptr;
    }
    ~MappedBytes() {
        if (bytes != nullptr) ::munmap(bytes, size);
    }
};

struct Inflater {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Inflater() {
        if (d != nullptr) libdeflate_free_decompressor(d);
    }
};

// The image data as one run of bytes: copied end to end when in several
// chunks (into mapped memory, given back at once, not left in the heap).
bool JoinImageData(const Chunks& chunks, MappedBytes& joined, const uint8_t** stream,
                   size_t* streamBytes) {
    *stream = chunks.image[0].first;
    *streamBytes = chunks.image[0].second;
    if (chunks.image.size() == 1) return true;
    for (const auto& part : chunks.image) joined.size += part.second;
    if (!joined.Map()) return false;
    size_t at = 0;
    for (const auto& part : chunks.image) {
        std::memcpy(joined.bytes + at, part.first, part.second);
        at += part.second;
    }
    *stream = joined.bytes;
    *streamBytes = joined.size;
    return true;
}

// Inflates the stream into `raw` (rows of a filter byte and `rowBytes`
// bytes) and unfilters every row where it lies; false on any surprise.
bool InflateRows(const uint8_t* stream, size_t streamBytes, uint8_t* raw, size_t rowBytes,
                 int32_t height) {
    Inflater inflater;
    if (inflater.d == nullptr) return false;
    const size_t inflated = (rowBytes + 1) * static_cast<size_t>(height);
    size_t got = 0;
    if (libdeflate_zlib_decompress(inflater.d, stream, streamBytes, raw, inflated, &got) !=
            LIBDEFLATE_SUCCESS ||
        got != inflated) {
        return false;
    }
    const uint8_t* prior = nullptr;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = raw + static_cast<size_t>(y) * (rowBytes + 1);
        if (!Unfilter(row[0], row + 1, prior, rowBytes)) return false;
        prior = row + 1;
    }
    return true;
}

// Lays the unfiltered rows out as the bitmap's rows in the same memory:
// first to stride `v.stride` top row first (moving towards the start of the
// block they go first to last, moving towards its end last to first, so no
// row is written over before it is read), then bottom row first.
void LayOutRows(const PngHeader& h, int32_t bits, size_t rowBytes, const uint8_t greys[256],
                DibView& v) {
    uint8_t* raw = v.rows;
    const size_t stride = v.stride;
    const size_t outBytes = bits == 1 ? rowBytes : static_cast<size_t>(h.width);
    std::vector<uint8_t> line(std::max(rowBytes, stride));
    const bool forward = stride <= rowBytes + 1;
    for (int32_t k = 0; k < h.height; ++k) {
        const int32_t y = forward ? k : h.height - 1 - k;
        std::memcpy(line.data(), raw + static_cast<size_t>(y) * (rowBytes + 1) + 1, rowBytes);
        uint8_t* out = raw + static_cast<size_t>(y) * stride;
        StoreRow(line.data(), out, h, bits, rowBytes, greys);
        std::memset(out + outBytes, 0, stride - outBytes);
    }
    for (int32_t top = 0, bottom = h.height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = raw + static_cast<size_t>(top) * stride;
        uint8_t* b = raw + static_cast<size_t>(bottom) * stride;
        std::memcpy(line.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, line.data(), stride);
    }
}

}  // namespace

int32_t DecodeOneSamplePng(const uint8_t* data, size_t size, int32_t ppmX, int32_t ppmY,
                           QmbDib* out) {
    PngHeader h;
    if (!ReadPngHeader(data, size, h) || (h.colourType != 0 && h.colourType != 3) || h.depth > 8 ||
        data[26] != 0 || data[27] != 0 || data[28] != 0) {
        return kPngNotOneSample;
    }
    Chunks chunks;
    if (!ReadChunks(data, size, h.colourType == 3, chunks) ||
        (h.colourType == 3 && chunks.palette == nullptr))
        return kPngNotOneSample;
    const uint8_t* stream = nullptr;
    size_t streamBytes = 0;
    MappedBytes joined;
    if (!JoinImageData(chunks, joined, &stream, &streamBytes)) return QMB_E_NO_MEMORY;
    // The stream is inflated into the bitmap's own block (made large enough)
    // and laid out there: the page never needs a second page-sized buffer.
    const int32_t bits = PngRenderBits(h);
    const size_t rowBytes = (static_cast<size_t>(h.width) * h.depth + 7) / 8;
    const size_t room =
        std::max(DibStride(h.width, bits), rowBytes + 1) * static_cast<size_t>(h.height);
    QmbDib dib =
        AllocateDibWithRoom(h.width, h.height, bits, bits == 1 ? 2 : 256, ppmX, ppmY, room);
    if (dib == nullptr) return QMB_E_NO_MEMORY;
    DibView v;
    ViewDib(dib, v);
    if (!InflateRows(stream, streamBytes, v.rows, rowBytes, h.height)) {
        FreeDib(dib);
        return kPngNotOneSample;
    }
    uint8_t greys[256];
    SampleGreys(h, chunks, greys);
    if (bits == 1) {
        SetTableEntry(v, 0, greys[0], greys[0], greys[0]);
        SetTableEntry(v, 1, greys[1], greys[1], greys[1]);
    } else {
        SetGreyRamp(v);
    }
    LayOutRows(h, bits, rowBytes, greys, v);
    *out = dib;
    return QMB_OK;
}

}  // namespace qmb
