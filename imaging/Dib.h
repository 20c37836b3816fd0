// Packed device-independent bitmaps: allocation behind an opaque handle and
// the operations the component exports (mirror, grey conversion, zoom).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/QmbImgApi.h"

namespace qmb {

// A checked view of a packed bitmap held by a handle.
struct DibView {
    QmbDibHeader* header = nullptr;
    uint8_t* table = nullptr;  // colour table, 4 bytes per entry (blue, green, red, 0)
    uint32_t tableEntries = 0;
    uint8_t* rows = nullptr;  // bottom row first
    size_t stride = 0;        // bytes per row
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
};

// Bytes per row of a bitmap of `width` pixels at `bits` per pixel.
size_t DibStride(int32_t width, int32_t bits);

// Allocates a packed bitmap with its header filled in; null when the size is
// outside the limits or memory is short. `tableEntries` entries of colour
// table follow the header. The table and the pixels are NOT cleared (the
// caller writes every row); only the last 4 bytes of each row (where the
// padding lies) are zeroed. Blocks come from a small pool of freed ones, so
// a batch of pages of one size does not fault in fresh memory per page.
QmbDib AllocateDib(int32_t width, int32_t height, int32_t bits, uint32_t tableEntries,
                   int32_t pelsPerMeterX, int32_t pelsPerMeterY);

// As AllocateDib, with at least `room` bytes for the pixel area (room for a
// decoder's own data before it lays the rows out there); with a `room` the
// rows are not touched at all: the caller writes every byte, padding too.
QmbDib AllocateDibWithRoom(int32_t width, int32_t height, int32_t bits, uint32_t tableEntries,
                           int32_t pelsPerMeterX, int32_t pelsPerMeterY, size_t room);

// The row of `view` that shows page row `y` (0 = top) of a bottom-up bitmap.
inline uint8_t* BottomUpRow(const DibView& view, int32_t y) {
    return view.rows + static_cast<size_t>(view.height - 1 - y) * view.stride;
}

// Fills `view` from a handle made by AllocateDib; false for anything else
// (null, a freed handle, an inconsistent header).
bool ViewDib(QmbDib dib, DibView& view);

// Drops one reference to a handle made by AllocateDib (the block returns to
// the pool with the last one); false when it is not one.
bool FreeDib(QmbDib dib);

// One more reference to the same bitmap: a conversion that has nothing to
// change hands back its source this way.
void ShareDib(QmbDib dib);

// True for an 8-bit bitmap whose colour table maps every index to the grey
// level of the same value.
bool IsGreyRamp(const DibView& view);

// Sets entry `i` of the colour table.
void SetTableEntry(DibView& view, uint32_t i, uint8_t red, uint8_t green, uint8_t blue);

// Fills a 256-entry table whose index equals the grey level.
void SetGreyRamp(DibView& view);

// The grey level of a colour: 0.299 R + 0.587 G + 0.114 B, rounded.
inline uint8_t Luminance(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

// A sample of opacity `alpha` (0..255) laid over white.
inline uint32_t OnWhite(uint32_t v, uint32_t alpha) {
    return (v * alpha + 255u * (255u - alpha) + 127u) / 255u;
}

// The exported operations (codes of QmbImgApi.h).
int32_t MirrorDib(QmbDib dib, QmbDib* out, int32_t mode);
int32_t GreyDib(QmbDib dib, QmbDib* out, int32_t bits);
int32_t MonoToGreyDib(QmbDib dib, QmbDib* out, int32_t xPercent, int32_t yPercent, int32_t bits);
int32_t ZoomDib(QmbDib dib, QmbDib* out, int32_t xPercent, int32_t yPercent);

}  // namespace qmb
