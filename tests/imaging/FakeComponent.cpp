// A scripted stand-in for the page-image component, for the failure paths of
// page acquisition. It renders a 6 x 4 8-bit page (row y filled with 10 y)
// and counts the bitmaps it hands out and takes back. Built three times: in
// full, without QmbImgMirrorDIB (FAKE_WITHOUT_MIRROR) and without
// QmbImgMonoToGrayscaleDIB (FAKE_WITHOUT_MONO).
#include <cstdlib>
#include <cstring>

#include "imaging/QmbImgApi.h"

// Marks each entry point extern "C" with default visibility, so its name stays unmangled and
// visible from the shared object even when symbols default to hidden.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The answers every entry point gives. FakeReset restores the defaults shown and FakeSet writes
// them by name; a nonzero code makes its call fail before any bitmap is made.
struct Script {
    int32_t modeValue = 0;    // returned by the query of mode 101
    int32_t modeSetCode = 0;  // returned when mode 101 is set
    int32_t propertyCode = 0;
    // Written into the property block by QmbImgGetProperty, and only when propertyCode is 0.
    int32_t pages = 1;
    int32_t bits = 8;
    int32_t xdpi = 150;
    int32_t toDibCode = 0;
    int32_t mirrorCode = 0;
    // Shared by QmbImgMonoToGrayscaleDIB and QmbImgGrayscaleDIB, so one nonzero value fails both
    // conversions.
    int32_t greyCode = 0;
    int32_t freeCode = 0;        // returned by every QmbFreeDIB (the bitmap is freed anyway)
    int32_t tableEntries = 256;  // colour-table entries of the grey bitmap
    int32_t greyBits = 8;        // depth written into the grey bitmap's header
};

Script g_script;
// Raised by MakeDib only when the allocation succeeds, and lowered by QmbFreeDIB for each non-null
// pointer, so 0 after a path means the counts of handed-out and freed bitmaps match.
int g_live = 0;  // bitmaps handed out and not yet freed
int g_monoCalls = 0;
// x, y and bits of the last mono call, read back as monoX, monoY and monoBits.
int32_t g_monoArgs[3] = {0, 0, 0};
int g_greyCalls = 0;
int32_t g_greyArg = 0;
int g_mirrorMode = 0;
// Recorded by QmbImgToDIB before its failure check, so a failing call still shows which page was
// asked for.
int32_t g_lastPage = 0;

// Allocates one zeroed block: header, then 4 bytes per table entry, then 4 rows. With 256 entries
// that is sizeof(QmbDibHeader) + 1024 + 32 bytes. The table stays all zero, and a failed
// allocation returns null without being counted.
QmbDib MakeDib(int32_t bits, uint32_t entries) {
    const int32_t w = 6, h = 4;
    // Six 8-bit pixels rounded up to a multiple of 4 bytes; the memset below fills the padding
    // too.
    const size_t stride = 8;
    const size_t size = sizeof(QmbDibHeader) + 4 * entries + stride * h;
    uint8_t* block = static_cast<uint8_t*>(std::calloc(1, size));
    if (block == nullptr) return nullptr;
    QmbDibHeader hdr{};
    hdr.biSize = 40;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biPlanes = 1;
    // The depth comes from the caller (greyBits for the grey calls), while the rows below are
    // always laid out as 8-bit, so a test can hand out a header whose depth disagrees with its
    // data.
    hdr.biBitCount = static_cast<uint16_t>(bits);
    // 256 entries are written as 0 and other counts as they are. With tableEntries 16, biClrUsed
    // is 16 and the rows start 64 bytes after the header.
    hdr.biClrUsed = entries == 256 ? 0 : entries;
    std::memcpy(block, &hdr, sizeof(hdr));
    uint8_t* rows = block + sizeof(hdr) + 4 * entries;
    // Row y gets 10 * y, so rows 0 to 3 hold 0, 10, 20 and 30.
    for (int32_t y = 0; y < h; ++y) std::memset(rows + y * stride, 10 * y, stride);
    ++g_live;
    return block;
}

}  // namespace

// Zeroes the live count without freeing anything, so tests read live before resetting.
FAKE_EXPORT void FakeReset() {
    g_script = Script();
    g_live = g_monoCalls = g_greyCalls = g_mirrorMode = 0;
    g_greyArg = g_lastPage = 0;
    std::memset(g_monoArgs, 0, sizeof(g_monoArgs));
}
// Exact-match lookup over the table; an unknown key changes nothing and reports nothing.
FAKE_EXPORT void FakeSet(const char* key, int32_t value) {
    struct {
        const char* name;
        int32_t* field;
    } fields[] = {
        {"modeValue", &g_script.modeValue},
        {"modeSetCode", &g_script.modeSetCode},
        {"propertyCode", &g_script.propertyCode},
        {"pages", &g_script.pages},
        {"bits", &g_script.bits},
        {"xdpi", &g_script.xdpi},
        {"toDibCode", &g_script.toDibCode},
        {"mirrorCode", &g_script.mirrorCode},
        {"greyCode", &g_script.greyCode},
        {"freeCode", &g_script.freeCode},
        {"tableEntries", &g_script.tableEntries},
        {"greyBits", &g_script.greyBits},
    };
    for (auto& f : fields) {
        if (std::strcmp(f.name, key) == 0) *f.field = value;
    }
}
// Here "greyBits" returns the argument last passed to QmbImgGrayscaleDIB, not the header depth
// that FakeSet's "greyBits" sets. Unknown keys give -1.
FAKE_EXPORT int32_t FakeGet(const char* key) {
    if (std::strcmp(key, "live") == 0) return g_live;
    if (std::strcmp(key, "monoCalls") == 0) return g_monoCalls;
    if (std::strcmp(key, "monoX") == 0) return g_monoArgs[0];
    if (std::strcmp(key, "monoY") == 0) return g_monoArgs[1];
    if (std::strcmp(key, "monoBits") == 0) return g_monoArgs[2];
    if (std::strcmp(key, "greyCalls") == 0) return g_greyCalls;
    if (std::strcmp(key, "greyBits") == 0) return g_greyArg;
    if (std::strcmp(key, "mirrorMode") == 0) return g_mirrorMode;
    if (std::strcmp(key, "modeValue") == 0) return g_script.modeValue;
    if (std::strcmp(key, "lastPage") == 0) return g_lastPage;
    return -1;
}

// Any mode but 101 gets 2. A value of -1 is a query. Any other value is stored only when
// modeSetCode is 0, and that code is returned either way: with modeSetCode 5, QmbMode(101, 3)
// returns 5 and modeValue keeps its old value.
FAKE_EXPORT int32_t QmbMode(int32_t mode, int32_t value) {
    if (mode != 101) return 2;
    if (value == -1) return g_script.modeValue;
    if (g_script.modeSetCode == 0) g_script.modeValue = value;
    return g_script.modeSetCode;
}

// A failing code leaves the block untouched.
FAKE_EXPORT int32_t QmbImgGetProperty(const char*, int32_t, int32_t* block) {
    if (g_script.propertyCode != 0) return g_script.propertyCode;
    block[QMB_PROP_PAGES] = g_script.pages;
    block[QMB_PROP_BITS] = g_script.bits;
    block[QMB_PROP_XDPI] = g_script.xdpi;
    return 0;
}

// Clears *out first, so a failure always leaves null. A success is always an 8-bit, 256-entry
// bitmap, whatever bits is scripted to.
FAKE_EXPORT int32_t QmbImgToDIB(const char*, int32_t page, QmbDib* out) {
    *out = nullptr;
    g_lastPage = page;
    if (g_script.toDibCode != 0) return g_script.toDibCode;
    *out = MakeDib(8, 256);
    return 0;
}

#ifndef FAKE_WITHOUT_MIRROR
// The source is not consumed. A success adds a second live bitmap, so the caller must free both to
// bring live back down.
FAKE_EXPORT int32_t QmbImgMirrorDIB(QmbDib, QmbDib* out, int32_t mode) {
    *out = nullptr;
    g_mirrorMode = mode;
    if (g_script.mirrorCode != 0) return g_script.mirrorCode;
    *out = MakeDib(8, 256);
    return 0;
}
#endif

#ifndef FAKE_WITHOUT_MONO
// Counts every call, failures included. The result's header depth and table size come from the
// script.
FAKE_EXPORT int32_t QmbImgMonoToGrayscaleDIB(QmbDib, QmbDib* out, int32_t x, int32_t y,
                                             int32_t bits) {
    *out = nullptr;
    ++g_monoCalls;
    g_monoArgs[0] = x;
    g_monoArgs[1] = y;
    g_monoArgs[2] = bits;
    if (g_script.greyCode != 0) return g_script.greyCode;
    *out = MakeDib(g_script.greyBits, static_cast<uint32_t>(g_script.tableEntries));
    return 0;
}
#endif

// Follows the mono conversion but records only the requested depth.
FAKE_EXPORT int32_t QmbImgGrayscaleDIB(QmbDib, QmbDib* out, int32_t bits) {
    *out = nullptr;
    ++g_greyCalls;
    g_greyArg = bits;
    if (g_script.greyCode != 0) return g_script.greyCode;
    *out = MakeDib(g_script.greyBits, static_cast<uint32_t>(g_script.tableEntries));
    return 0;
}

// Null returns 2 and leaves the count alone. Otherwise the block is freed and counted down before
// freeCode is returned, so a nonzero freeCode still lowers live.
FAKE_EXPORT int32_t QmbFreeDIB(QmbDib dib) {
    if (dib == nullptr) return 2;
    std::free(dib);
    --g_live;
    return g_script.freeCode;
}

// Always fails with 2 and a null result, and makes no bitmap.
FAKE_EXPORT int32_t QmbImgZoomDIB(QmbDib, QmbDib* out, int32_t, int32_t) {
    *out = nullptr;
    return 2;
}
