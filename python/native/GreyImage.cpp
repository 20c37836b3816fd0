/*
 * Builds the 8-bit grey page the readers take from a PixelLayout. The constructor first checks
 * whether the caller's rows are already one-byte grey with a usable row stride. If they are, the
 * page points straight into the caller's memory, so that memory must outlive the object. Any other
 * layout is converted row by row with RowToGrey into an owned, tightly packed buffer.
 */
#include "python/native/GreyImage.h"

#include "imaging/Dib.h"

namespace bcrpy {

namespace {

bool RowsUsable(const PixelLayout& layout) {
    // A negative row stride fails the check against the positive width, so flipped grey images are
    // copied. The INT32_MAX bound keeps the stride within the int32 range that Stride() returns.
    return layout.channels == 1 && layout.pixelStride == 1 && layout.rowStride >= layout.width &&
           layout.rowStride <= INT32_MAX;
}

// One row of samples to grey levels.
void RowToGrey(const PixelLayout& layout, const uint8_t* in, uint8_t* out) {
    const ptrdiff_t step = layout.pixelStride, s = layout.sampleStride;
    // BGR order swaps the red and blue offsets, while green always sits one sample stride in. For
    // example, with bgr set and s = 1, red is 2 and blue is 0.
    const ptrdiff_t red = layout.bgr ? 2 * s : 0, blue = layout.bgr ? 0 : 2 * s;
    if (layout.channels == 1) {
        for (ptrdiff_t x = 0; x < layout.width; ++x, in += step) out[x] = in[0];
    } else if (layout.channels == 3) {
        for (ptrdiff_t x = 0; x < layout.width; ++x, in += step)
            out[x] = qmb::Luminance(in[red], in[s], in[blue]);
    } else {
        for (ptrdiff_t x = 0; x < layout.width; ++x, in += step) {
            // The fourth sample is alpha. Each colour sample is passed through qmb::OnWhite with
            // it before Luminance.
            const uint32_t alpha = in[3 * s];
            out[x] = qmb::Luminance(qmb::OnWhite(in[red], alpha), qmb::OnWhite(in[s], alpha),
                                    qmb::OnWhite(in[blue], alpha));
        }
    }
}

}  // namespace

GreyImage::GreyImage(const PixelLayout& layout)
    : width_(static_cast<int32_t>(layout.width)), height_(static_cast<int32_t>(layout.height)) {
    if (RowsUsable(layout)) {
        pixels_ = layout.data;
        stride_ = static_cast<int32_t>(layout.rowStride);
        return;
    }
    Convert(layout);
}

void GreyImage::Convert(const PixelLayout& layout) {
    // The converted rows are packed, so the stride equals the width. For example, 640 x 480 gives
    // 307200 bytes.
    stride_ = width_;
    converted_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (ptrdiff_t y = 0; y < layout.height; ++y) {
        // The input row address uses the signed row stride, so bottom-up layouts are read in their
        // own order.
        RowToGrey(layout, layout.data + y * layout.rowStride,
                  converted_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_));
    }
    pixels_ = converted_.data();
}

}  // namespace bcrpy
