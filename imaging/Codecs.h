// PNG and JPEG pages decoded straight into the rows of a packed bitmap, each
// row in its final place (bottom-up), colour converted to grey on the way.
// The codec libraries' messages stay inside: damaged files fail with a code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/QmbImgApi.h"

namespace qmb {

struct PngHeader {
    int32_t width = 0, height = 0, depth = 0, colourType = 0;
};
// The IHDR chunk of a PNG; false when it is missing or damaged.
bool ReadPngHeader(const uint8_t* data, size_t size, PngHeader& header);

// The depth a PNG page is rendered at: 1 for 1-bit grey and 1-bit palette
// pages, 8 (grey) for every other kind and depth.
int32_t PngRenderBits(const PngHeader& header);

// Decodes a PNG into a new bitmap of PngRenderBits bits: 1-bit pages keep
// their two colours in the table; all others become 8-bit grey (palette
// entries and colours by luminance, 2-, 4- and 16-bit samples scaled to 8,
// alpha laid over white). A code of QmbImgApi.h.
int32_t DecodePng(const uint8_t* data, size_t size, int32_t pelsPerMeterX, int32_t pelsPerMeterY,
                  QmbDib* out);

// DecodeOneSamplePng's answer for a PNG it leaves to libpng.
constexpr int32_t kPngNotOneSample = -1;

// The fast path of DecodePng for non-interlaced grey and palette PNGs of 1
// to 8 bits: kPngNotOneSample when the file is not of that kind or holds
// anything unusual (DecodePng then reads it with libpng), else a code.
int32_t DecodeOneSamplePng(const uint8_t* data, size_t size, int32_t pelsPerMeterX,
                           int32_t pelsPerMeterY, QmbDib* out);

// Decodes a baseline or progressive JPEG into a new 8-bit grey bitmap (grey,
// YCbCr, RGB, CMYK and YCCK files; any warning of the decoder counts as
// damage). QMB_E_UNSUPPORTED for other colour spaces.
int32_t DecodeJpeg(const uint8_t* data, size_t size, int32_t pelsPerMeterX, int32_t pelsPerMeterY,
                   QmbDib* out);

struct JpegHeader {
    int32_t width = 0, height = 0, components = 0, xdpi = 0, ydpi = 0;
};
// The size, components and resolution (dpi, 0 when not given in inches or
// centimetres) of a JPEG; false when the header is damaged.
bool ReadJpegHeader(const uint8_t* data, size_t size, JpegHeader& header);

struct PnmHeader {
    int32_t kind = 0;  // 1 to 6, the digit after 'P'
    int32_t width = 0, height = 0;
    uint32_t maxval = 1;
    size_t dataOffset = 0;  // the first byte of the samples
};
// The header of a PBM, PGM or PPM (plain or raw); false when it is damaged or
// another kind (such as PAM).
bool ReadPnmHeader(const uint8_t* data, size_t size, PnmHeader& header);

// Decodes a PNM into a new bitmap: bitmaps (P1, P4) as 1 bit with 1 black,
// grey and colour maps as 8-bit grey, samples of any maxval scaled to 0..255.
int32_t DecodePnm(const uint8_t* data, size_t size, QmbDib* out);

// The resolution in a PNG's pHYs chunk (dpi; 0 when absent or unitless).
void ReadPngResolution(const uint8_t* data, size_t size, int32_t* xdpi, int32_t* ydpi);

}  // namespace qmb
