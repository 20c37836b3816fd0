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

// Allocates a zeroed packed bitmap with its header filled in; null when the
// size is outside the limits or memory is short. `tableEntries` entries of
// colour table follow the header.
QmbDib AllocateDib(int32_t width, int32_t height, int32_t bits, uint32_t tableEntries,
                   int32_t pelsPerMeterX, int32_t pelsPerMeterY);

// Fills `view` from a handle made by AllocateDib; false for anything else
// (null, a freed handle, an inconsistent header).
bool ViewDib(QmbDib dib, DibView& view);

// Frees a handle made by AllocateDib; false when it is not one.
bool FreeDib(QmbDib dib);

// Sets entry `i` of the colour table.
void SetTableEntry(DibView& view, uint32_t i, uint8_t red, uint8_t green, uint8_t blue);

// Fills a 256-entry table whose index equals the grey level.
void SetGreyRamp(DibView& view);

// The exported operations (codes of QmbImgApi.h).
int32_t MirrorDib(QmbDib dib, QmbDib* out, int32_t mode);
int32_t GreyDib(QmbDib dib, QmbDib* out, int32_t bits);
int32_t MonoToGreyDib(QmbDib dib, QmbDib* out, int32_t xPercent, int32_t yPercent, int32_t bits);
int32_t ZoomDib(QmbDib dib, QmbDib* out, int32_t xPercent, int32_t yPercent);

}  // namespace qmb
