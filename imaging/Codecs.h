// PNG and JPEG decoding that keeps every message of the codec libraries to
// itself (damaged files fail quietly instead of writing to standard error).
#pragma once

#include <leptonica/allheaders.h>

#include <cstddef>
#include <cstdint>

namespace qmb {

// A PNG as a pix of its own depth: palette images keep their indices and
// table (1, 2, 4 or 8 bits), grey images their depth (16 bits become 8;
// 1-bit pages have 1 = black), colour images 32 bits. Alpha is laid over
// white. Null when the data is damaged or memory is short.
PIX* DecodePng(const uint8_t* data, size_t size);

// A baseline or progressive JPEG as an 8-bit grey or 32-bit colour pix;
// null when the data is damaged (any warning of the decoder counts), with
// `unsupported` set when the file uses a colour space other than grey,
// YCbCr or RGB.
PIX* DecodeJpeg(const uint8_t* data, size_t size, bool* unsupported);

struct JpegHeader {
    int32_t width = 0, height = 0, components = 0, xdpi = 0, ydpi = 0;
};
// The size, components and resolution (dpi, 0 when not given in inches or
// centimetres) of a JPEG; false when the header is damaged.
bool ReadJpegHeader(const uint8_t* data, size_t size, JpegHeader& header);

// The resolution in a PNG's pHYs chunk (dpi; 0 when absent or unitless).
void ReadPngResolution(const uint8_t* data, size_t size, int32_t* xdpi, int32_t* ydpi);

}  // namespace qmb
