/*
 * Allocates, inspects, frees and transforms packed bitmaps. Each bitmap is one block holding an
 * information header, a colour table of blue-green-red-reserved entries and pixel rows padded to 4
 * bytes. A hidden BlockPrefix in front of each block holds a magic value, the size in use and a
 * reference count. AllocateDibWithRoom sets the prefix, ViewDib checks it and lays out a DibView,
 * and ShareDib and FreeDib move the count; the last FreeDib hands the block to a process-wide
 * BlockPool that keeps large blocks for reuse. The conversions view the source, then either share
 * it when nothing changes or fill a new bitmap row by row.
 */
#include "imaging/Dib.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace qmb {

namespace {

// Every block starts with this prefix; the handle points just behind it, at
// the information header.
struct BlockPrefix {
    // kLiveMagic while handles exist and kDeadMagic once freed; ViewDib and FreeDib refuse any
    // other value.
    uint64_t magic;
    uint64_t size;      // bytes in use behind the prefix
    uint64_t capacity;  // bytes allocated behind the prefix
    int64_t refs;       // handles held by callers (atomic access)
};
// The prefix is 32 bytes, a multiple of 16, so the header behind it keeps the alignment of the
// block start.
static_assert(sizeof(BlockPrefix) % 16 == 0, "the header stays aligned");
constexpr uint64_t kLiveMagic = 0x51424d4449424c4bull;  // a live bitmap
constexpr uint64_t kDeadMagic = 0x51424d4449424644ull;  // a freed bitmap

// Steps back from a handle to its prefix; valid only for handles made by AllocateDibWithRoom.
BlockPrefix* PrefixOf(QmbDib dib) {
    return reinterpret_cast<BlockPrefix*>(static_cast<uint8_t*>(dib) - sizeof(BlockPrefix));
}

// Freed blocks of at least kPooledBytes wait here for the next bitmap of a
// size they hold: a batch of pages reuses memory that is already mapped
// instead of faulting in (and the kernel clearing) fresh pages per page.
// Bounded in count and bytes; a block too large for a request by more than
// half is not handed out for it, and a request that no block fits frees the
// oldest one, so pages of changing sizes do not pile blocks up.
constexpr uint64_t kPooledBytes = 256u << 10;
// At most eight blocks and 1.5 GiB in total are kept pooled.
constexpr size_t kPoolBlocks = 8;
constexpr uint64_t kPoolBytes = 1536ull << 20;

// Guarded by mutex_. free_ is ordered oldest first, so DropOldest removes the front.
class BlockPool {
public:
    // Runs at process exit through Pool's static, releasing every pooled block.
    ~BlockPool() {
        for (BlockPrefix* b : free_) Release(b);
    }
    // A block of at least `size` bytes behind its prefix; null when memory
    // is short. Large blocks are mapped directly, so that freeing one gives
    // its memory back instead of leaving a hole in the heap.
    BlockPrefix* Take(uint64_t size) {
        if (size >= kPooledBytes) {
            std::lock_guard<std::mutex> lock(mutex_);
            size_t best = free_.size();
            for (size_t i = 0; i < free_.size(); ++i) {
                const uint64_t cap = free_[i]->capacity;
                // Best fit within half again the request. Example: for 1 MiB, blocks of 1 to 1.5
                // MiB qualify and the smallest of them wins; a 2 MiB block is passed over.
                if (cap >= size && cap - size <= size / 2 &&
                    (best == free_.size() || cap < free_[best]->capacity)) {
                    best = i;
                }
            }
            if (best < free_.size()) {
                BlockPrefix* b = free_[best];
                free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(best));
                // A taken block keeps its capacity and old contents; only bytes_ stops counting
                // it.
                bytes_ -= b->capacity;
                return b;
            }
            // Pages of another size now: the oldest block goes rather than
            // staying beside the new one.
            DropOldest();
        }
        if (size < kPooledBytes) {
            BlockPrefix* b = static_cast<BlockPrefix*>(std::malloc(sizeof(BlockPrefix) + size));
            // A capacity below kPooledBytes is what marks a malloc block for Release.
            if (b != nullptr) b->capacity = size;
            return b;
        }
        // Rounds prefix plus size up to whole 4096-byte pages. Example: size 300000 plus the
        // 32-byte prefix is 300032, rounded to 303104, which leaves a capacity of 303072.
        const size_t mapped = (sizeof(BlockPrefix) + size + 4095) & ~static_cast<size_t>(4095);
        void* m =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return nullptr;
        BlockPrefix* b = static_cast<BlockPrefix*>(m);
        b->capacity = mapped - sizeof(BlockPrefix);
        return b;
    }
    void Give(BlockPrefix* b) {
        // Only mapped blocks no larger than the pool limit are kept; malloc blocks and oversize
        // ones are released at once.
        if (b->capacity >= kPooledBytes && b->capacity <= kPoolBytes) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Make room by dropping the oldest blocks.
            while (!free_.empty() &&
                   (free_.size() >= kPoolBlocks || bytes_ + b->capacity > kPoolBytes)) {
                DropOldest();
            }
            free_.push_back(b);
            bytes_ += b->capacity;
            return;
        }
        Release(b);
    }

private:
    // Capacity alone tells the two kinds apart: malloc blocks hold less than kPooledBytes, and
    // mapped ones at least the size asked for, which was at least kPooledBytes.
    static void Release(BlockPrefix* b) {
        if (b->capacity < kPooledBytes) {
            std::free(b);
        } else {
            ::munmap(b, sizeof(BlockPrefix) + b->capacity);
        }
    }
    void DropOldest() {  // with the mutex held
        if (free_.empty()) return;
        bytes_ -= free_.front()->capacity;
        Release(free_.front());
        free_.erase(free_.begin());
    }

    std::mutex mutex_;
    std::vector<BlockPrefix*> free_;
    uint64_t bytes_ = 0;
};

// Built on its first use, which C++ runs once even under concurrent first calls; one pool serves
// every thread.
BlockPool& Pool() {
    static BlockPool pool;
    return pool;
}

// The table size that a biClrUsed of 0 stands for at each depth; 24-bit bitmaps have no table.
uint32_t DefaultEntries(int32_t bits) {
    switch (bits) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        default:
            return 0;
    }
}

// 1-bit pixels are stored most significant bit first and 4-bit pixels high nibble first. Example:
// x = 3 at 1 bit reads bit 4 of byte 0.
uint32_t PixelIndex(const uint8_t* row, int32_t x, int32_t bits) {
    switch (bits) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case 4:
            return (x & 1) ? (row[x >> 1] & 0x0f) : (row[x >> 1] >> 4);
        default:
            return row[x];
    }
}

// Grey levels of the table entries (256 values; missing entries are black).
std::vector<uint8_t> TableGreys(const DibView& v) {
    std::vector<uint8_t> greys(256, 0);
    for (uint32_t i = 0; i < v.tableEntries && i < 256; ++i) {
        const uint8_t* e = v.table + 4 * i;
        // Entries are stored blue, green, red.
        greys[i] = Luminance(e[2], e[1], e[0]);
    }
    return greys;
}

// 1-bit rows to grey levels: each byte of eight pixels becomes eight grey
// bytes through a table of the 256 possible bytes.
class OneBitExpander {
public:
    // greys holds the levels of index 0 and index 1; table_[byte][b] becomes the grey of pixel b
    // of that byte.
    explicit OneBitExpander(const uint8_t greys[2]) {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            for (uint32_t b = 0; b < 8; ++b) table_[byte][b] = greys[(byte >> (7 - b)) & 1u];
        }
    }
    void Row(const uint8_t* s, uint8_t* d, int32_t width) const {
        const int32_t whole = width / 8;
        for (int32_t k = 0; k < whole; ++k, d += 8) std::memcpy(d, table_[s[k]], 8);
        // The partial last byte copies only the pixels inside the width. Example: width 13 copies
        // 8 pixels from byte 0, then 5 from byte 1.
        if (width % 8 != 0) std::memcpy(d, table_[s[whole]], static_cast<size_t>(width % 8));
    }

private:
    uint8_t table_[256][8];
};

// An 8-bit grey copy of any bitmap of 1, 4, 8 or 24 bits per pixel, in one
// pass, rows in the same order.
int32_t ToGrey(const DibView& src, QmbDib* out) {
    // The copy keeps the source resolution and gets a grey ramp, so each pixel byte is its own
    // grey level.
    QmbDib dib = AllocateDib(src.width, src.height, 8, 256, src.header->biXPelsPerMeter,
                             src.header->biYPelsPerMeter);
    if (dib == nullptr) return QMB_E_NO_MEMORY;
    DibView dst;
    ViewDib(dib, dst);
    SetGreyRamp(dst);
    std::vector<uint8_t> greys;
    if (src.bits != 24) greys = TableGreys(src);
    std::unique_ptr<OneBitExpander> expander;
    if (src.bits == 1) expander.reset(new OneBitExpander(greys.data()));
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = src.rows + static_cast<size_t>(y) * src.stride;
        uint8_t* d = dst.rows + static_cast<size_t>(y) * dst.stride;
        if (src.bits == 24) {
            // 24-bit pixels are stored blue, green, red.
            for (int32_t x = 0; x < src.width; ++x, s += 3) d[x] = Luminance(s[2], s[1], s[0]);
        } else if (src.bits == 1) {
            expander->Row(s, d, src.width);
        } else {
            for (int32_t x = 0; x < src.width; ++x) d[x] = greys[PixelIndex(s, x, src.bits)];
        }
    }
    *out = dib;
    return QMB_OK;
}

}  // namespace

size_t DibStride(int32_t width, int32_t bits) {
    // Each row is padded to whole 4-byte words. Example: width 10 at 24 bits is 240 bits, and (240
    // + 31) / 32 = 8 words, so 32 bytes; at 1 bit the same width gives 4 bytes.
    return ((static_cast<size_t>(bits) * static_cast<size_t>(width) + 31) / 32) * 4;
}

QmbDib AllocateDib(int32_t width, int32_t height, int32_t bits, uint32_t tableEntries,
                   int32_t pelsPerMeterX, int32_t pelsPerMeterY) {
    return AllocateDibWithRoom(width, height, bits, tableEntries, pelsPerMeterX, pelsPerMeterY, 0);
}

// room asks for a pixel area larger than the rows need; when room is non-zero, the caller also
// writes the padding.
QmbDib AllocateDibWithRoom(int32_t width, int32_t height, int32_t bits, uint32_t tableEntries,
                           int32_t pelsPerMeterX, int32_t pelsPerMeterY, size_t room) {
    if (width <= 0 || height <= 0 || width > QMB_MAX_SIDE || height > QMB_MAX_SIDE) return nullptr;
    // The pixel count is checked in 64 bits, so the product cannot overflow.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > QMB_MAX_PIXELS)
        return nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return nullptr;
    if (tableEntries > 256) return nullptr;
    const size_t stride = DibStride(width, bits);
    const size_t image = stride * static_cast<size_t>(height);
    const size_t table = 4 * static_cast<size_t>(tableEntries);
    // Sized for the header, the table, and the larger of the pixel rows and room.
    const size_t size = sizeof(QmbDibHeader) + table + std::max(image, room);
    // A pooled block may still hold an earlier bitmap's pixels: only the padding is cleared below,
    // so callers must write every pixel.
    BlockPrefix* prefix = Pool().Take(size);
    if (prefix == nullptr) return nullptr;
    prefix->magic = kLiveMagic;
    prefix->size = size;
    // One reference, held by the caller.
    __atomic_store_n(&prefix->refs, 1, __ATOMIC_RELAXED);
    QmbDib dib = reinterpret_cast<uint8_t*>(prefix) + sizeof(BlockPrefix);
    QmbDibHeader header{};
    header.biSize = sizeof(QmbDibHeader);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(bits);
    header.biCompression = 0;
    header.biSizeImage = static_cast<uint32_t>(image);
    header.biXPelsPerMeter = pelsPerMeterX;
    header.biYPelsPerMeter = pelsPerMeterY;
    // A full table is recorded as 0; ViewDib turns 0 back into DefaultEntries.
    header.biClrUsed = (tableEntries == DefaultEntries(bits)) ? 0 : tableEntries;
    header.biClrImportant = 0;
    std::memcpy(dib, &header, sizeof(header));
    if (room != 0) return dib;  // the caller writes the pixel area, padding included
    uint8_t* rows = static_cast<uint8_t*>(dib) + sizeof(header) + table;
    // Clears the last 4 bytes of each row, which cover its padding of fewer than 4 bytes. Example:
    // stride 32 clears bytes 28..31 of every row.
    for (int32_t y = 0; y < height; ++y) std::memset(rows + (y + 1) * stride - 4, 0, 4);
    return dib;
}

// Rejects null, freed or unknown blocks, unknown depths, tables over 256 entries, and any header
// whose rows would run past the block's size. The view points into the block, so it stays valid
// only while a reference is held.
bool ViewDib(QmbDib dib, DibView& view) {
    if (dib == nullptr) return false;
    const BlockPrefix* prefix = PrefixOf(dib);
    if (prefix->magic != kLiveMagic || prefix->size < sizeof(QmbDibHeader)) return false;
    QmbDibHeader* h = static_cast<QmbDibHeader*>(dib);
    if (h->biSize != sizeof(QmbDibHeader) || h->biWidth <= 0 || h->biHeight <= 0) return false;
    const int32_t bits = h->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
    const uint32_t entries = h->biClrUsed != 0 ? h->biClrUsed : DefaultEntries(bits);
    const size_t stride = DibStride(h->biWidth, bits);
    const size_t need = sizeof(QmbDibHeader) + 4 * static_cast<size_t>(entries) +
                        stride * static_cast<size_t>(h->biHeight);
    if (entries > 256 || need > prefix->size) return false;
    view.header = h;
    view.table = static_cast<uint8_t*>(dib) + sizeof(QmbDibHeader);
    view.tableEntries = entries;
    view.rows = view.table + 4 * static_cast<size_t>(entries);
    view.stride = stride;
    view.width = h->biWidth;
    view.height = h->biHeight;
    view.bits = bits;
    return true;
}

bool FreeDib(QmbDib dib) {
    if (dib == nullptr) return false;
    BlockPrefix* prefix = PrefixOf(dib);
    if (prefix->magic != kLiveMagic) return false;
    // Earlier references leave the block alone; only the last one marks it dead and gives it to
    // the pool. ACQ_REL orders every holder's writes before the block is reused.
    if (__atomic_sub_fetch(&prefix->refs, 1, __ATOMIC_ACQ_REL) > 0) return true;
    prefix->magic = kDeadMagic;
    Pool().Give(prefix);
    return true;
}

// No magic check here, so dib must be live. Each ShareDib needs its own FreeDib.
void ShareDib(QmbDib dib) { __atomic_add_fetch(&PrefixOf(dib)->refs, 1, __ATOMIC_RELAXED); }

bool IsGreyRamp(const DibView& view) {
    if (view.bits != 8 || view.tableEntries != 256) return false;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* e = view.table + 4 * i;
        // Compares blue, green and red only; the reserved byte is ignored.
        if (e[0] != i || e[1] != i || e[2] != i) return false;
    }
    return true;
}

void SetTableEntry(DibView& view, uint32_t i, uint8_t red, uint8_t green, uint8_t blue) {
    // Indices beyond the table are ignored, so SetGreyRamp can run over a table of any size.
    if (i >= view.tableEntries) return;
    uint8_t* e = view.table + 4 * i;
    e[0] = blue;
    e[1] = green;
    e[2] = red;
    e[3] = 0;
}

void SetGreyRamp(DibView& view) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t g = static_cast<uint8_t>(i);
        SetTableEntry(view, i, g, g, g);
    }
}

// Mode 1 reverses each row left to right; mode 2 reverses the order of the rows. A bitmap one
// pixel wide (mode 1) or one pixel high (mode 2) is returned shared rather than copied.
int32_t MirrorDib(QmbDib dib, QmbDib* out, int32_t mode) {
    if (out == nullptr) return QMB_E_BAD_ARGUMENT;
    *out = nullptr;
    DibView src;
    if (!ViewDib(dib, src) || (mode != 1 && mode != 2)) return QMB_E_BAD_ARGUMENT;
    if ((mode == 2 ? src.height : src.width) == 1) {  // nothing to mirror
        ShareDib(dib);
        *out = dib;
        return QMB_OK;
    }
    const QmbDibHeader* h = src.header;
    QmbDib copy = AllocateDib(src.width, src.height, src.bits, src.tableEntries, h->biXPelsPerMeter,
                              h->biYPelsPerMeter);
    if (copy == nullptr) return QMB_E_NO_MEMORY;
    DibView dst;
    ViewDib(copy, dst);
    // Copies biClrUsed as stored, so the copy records its table size the same way as the source.
    dst.header->biClrUsed = h->biClrUsed;
    std::memcpy(dst.table, src.table, 4 * static_cast<size_t>(src.tableEntries));
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = src.rows + static_cast<size_t>(y) * src.stride;
        if (mode == 2) {
            std::memcpy(dst.rows + static_cast<size_t>(src.height - 1 - y) * dst.stride, s,
                        src.stride);
            continue;
        }
        uint8_t* d = dst.rows + static_cast<size_t>(y) * dst.stride;
        // Cleared first because 1-bit and 4-bit pixels are ORed in, and the padding must end up
        // zero.
        std::memset(d, 0, dst.stride);
        const int32_t w = src.width;
        if (src.bits == 24) {
            for (int32_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 3 * (w - 1 - x), 3);
        } else if (src.bits == 8) {
            for (int32_t x = 0; x < w; ++x) d[x] = s[w - 1 - x];
        } else {
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t v = PixelIndex(s, w - 1 - x, src.bits);
                if (src.bits == 1) {
                    // Example: at 1 bit with width 10, destination x = 0 takes source pixel 9 into
                    // bit 7 of byte 0.
                    d[x >> 3] = static_cast<uint8_t>(d[x >> 3] | (v << (7 - (x & 7))));
                } else {
                    d[x >> 1] = static_cast<uint8_t>(d[x >> 1] | ((x & 1) ? v : (v << 4)));
                }
            }
        }
    }
    *out = copy;
    return QMB_OK;
}

int32_t GreyDib(QmbDib dib, QmbDib* out, int32_t bits) {
    if (out == nullptr) return QMB_E_BAD_ARGUMENT;
    *out = nullptr;
    DibView src;
    if (!ViewDib(dib, src) || bits != 8) return QMB_E_BAD_ARGUMENT;
    if (src.bits == 1) return QMB_E_DEPTH;  // 1-bit pages go through the mono conversion
    if (IsGreyRamp(src)) {                  // already grey: the same bitmap once more
        ShareDib(dib);
        *out = dib;
        return QMB_OK;
    }
    return ToGrey(src, out);
}

int32_t MonoToGreyDib(QmbDib dib, QmbDib* out, int32_t xPercent, int32_t yPercent, int32_t bits) {
    if (out == nullptr) return QMB_E_BAD_ARGUMENT;
    *out = nullptr;
    DibView src;
    // Only same-size conversion (100 %, 100 %) to 8 bits is offered.
    if (!ViewDib(dib, src) || xPercent != 100 || yPercent != 100 || bits != 8) {
        return QMB_E_BAD_ARGUMENT;
    }
    if (src.bits != 1) return QMB_E_DEPTH;
    return ToGrey(src, out);
}

int32_t ZoomDib(QmbDib dib, QmbDib* out, int32_t xPercent, int32_t yPercent) {
    if (out == nullptr) return QMB_E_BAD_ARGUMENT;
    *out = nullptr;
    DibView src;
    if (!ViewDib(dib, src) || xPercent < 1 || yPercent < 1 || xPercent > 1000 || yPercent > 1000) {
        return QMB_E_BAD_ARGUMENT;
    }
    if (src.bits != 8 && src.bits != 24) return QMB_E_DEPTH;
    if (xPercent == 100 && yPercent == 100) {  // nothing to scale
        ShareDib(dib);
        *out = dib;
        return QMB_OK;
    }
    // Scaled sizes are truncated but kept at least 1, and checked in 64 bits before narrowing.
    // Example: width 1000 at 50 % gives 500; width 50 at 1 % gives 1.
    const int64_t w64 = std::max<int64_t>(1, static_cast<int64_t>(src.width) * xPercent / 100);
    const int64_t h64 = std::max<int64_t>(1, static_cast<int64_t>(src.height) * yPercent / 100);
    if (w64 > QMB_MAX_SIDE || h64 > QMB_MAX_SIDE || w64 * h64 > QMB_MAX_PIXELS)
        return QMB_E_TOO_LARGE;
    const int32_t w = static_cast<int32_t>(w64), h = static_cast<int32_t>(h64);
    QmbDib zoomed = AllocateDib(w, h, src.bits, src.tableEntries, src.header->biXPelsPerMeter,
                                src.header->biYPelsPerMeter);
    if (zoomed == nullptr) return QMB_E_NO_MEMORY;
    DibView dst;
    ViewDib(zoomed, dst);
    dst.header->biClrUsed = src.header->biClrUsed;
    std::memcpy(dst.table, src.table, 4 * static_cast<size_t>(src.tableEntries));
    // Only 8 and 24 bits reach this point, so each pixel is 1 or 3 whole bytes.
    const int32_t bytes = src.bits / 8;
    for (int32_t y = 0; y < h; ++y) {  // nearest neighbour
        // Picks the nearest source row by truncation. Example: with 1000 rows shrunk to 500, row y
        // reads source row 2y; when enlarging, source rows repeat.
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * src.height / h);
        const uint8_t* s = src.rows + static_cast<size_t>(sy) * src.stride;
        uint8_t* d = dst.rows + static_cast<size_t>(y) * dst.stride;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * src.width / w);
            std::memcpy(d + bytes * x, s + bytes * sx, static_cast<size_t>(bytes));
        }
    }
    *out = zoomed;
    return QMB_OK;
}

}  // namespace qmb
