// The 8-bit grey image used by every stage: one byte per pixel, row-major,
// owning or borrowing its pixel buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/detect/Geometry.h"

class bcrCHistogram;

class bcrCGreyImage {
public:
    bcrCGreyImage() = default;
    ~bcrCGreyImage();
    bcrCGreyImage(const bcrCGreyImage&) = delete;
    bcrCGreyImage& operator=(const bcrCGreyImage&) = delete;
    bcrCGreyImage(bcrCGreyImage&& other) noexcept;
    bcrCGreyImage& operator=(bcrCGreyImage&& other) noexcept;

    // Sizes and pixel access.
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Stride() const { return stride_; }
    bool IsBorrowed() const { return borrowed_; }
    bool IsEmpty() const { return pixels_ == nullptr || width_ <= 0 || height_ <= 0; }
    uint8_t* Pixels() { return pixels_; }
    const uint8_t* Pixels() const { return pixels_; }
    uint8_t* Row(int32_t y) { return pixels_ + static_cast<intptr_t>(y) * stride_; }
    const uint8_t* Row(int32_t y) const { return pixels_ + static_cast<intptr_t>(y) * stride_; }
    // Pixel (x, y) without bounds check.
    uint8_t At(int32_t x, int32_t y) const { return Row(y)[x]; }

    // Owned w x h buffer (contents undefined); stride w, or w rounded up to a
    // multiple of 4 when align is set. Frees an owned buffer first. Large
    // buffers are recycled within a thread (one kept for the next image).
    // 0, BCR_ERR_INVALID_ARG for w or h <= 0, BCR_ERR_NO_MEMORY when memory
    // runs out (the image is then empty).
    int32_t Allocate(int32_t w, int32_t h, bool align);
    // Borrows a buffer that stays the owner's (never freed here).
    void Wrap(uint8_t* pixels, int32_t w, int32_t h, int32_t stride);
    // Frees an owned buffer; the image becomes empty.
    void Reset();

    // This image becomes a copy of src's x0 <= x < x1, y0 <= y < y1, with x0, y0
    // raised to 0 and x1, y1 lowered to at most width - 1, height - 1.
    // 0, BCR_ERR_INVALID_ARG for an empty src or an empty rectangle,
    // BCR_ERR_NO_MEMORY on memory failure.
    int32_t CopyRegion(const bcrCGreyImage& src, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Deep copy of other's buffer (stride x height bytes) and sizes; owned afterwards.
    int32_t Assign(const bcrCGreyImage& other);

    // Every byte of the buffer (stride x height) becomes v / is complemented.
    void Fill(uint8_t v);
    void Invert();

    // Replace the image by its rotation (aligned stride); 0, BCR_ERR_NO_MEMORY,
    // BCR_ERR_INVALID_ARG when empty.
    int32_t RotateClockwise();         // out(x, y) = in(y, h-1-x)
    int32_t Rotate180();               // out(x, y) = in(w-1-x, h-1-y)
    int32_t RotateCounterClockwise();  // out(x, y) = in(w-1-y, x)

    // Scan-line fills; rows outside the image are skipped, spans clipped to the
    // width (right end exclusive). 0, or BCR_ERR_FAILED for an empty image.
    int32_t FillTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         uint8_t v);
    // Filled as triangles (P0, P2, P3) and (P0, P1, P2).
    int32_t FillQuadrilateral(bcrPointI p0, bcrPointI p1, bcrPointI p2, bcrPointI p3, uint8_t v);

    // Grey profile along (x0, y0)-(x1, y1) in steps of one pixel, bilinear in
    // 1/1024 fixed point; the first sample is one step after (x0, y0). Samples
    // outside [0, w-1) x [0, h-1) get `outside` (clamped to 0..255); a short
    // segment repeats its last sample up to len; a zero-length segment gives
    // the pixel at (x0, y0). 0, BCR_ERR_INVALID_ARG for an empty image, null
    // out or len <= 0.
    int32_t SampleLine(double x0, double y0, double x1, double y1, uint8_t* out, int32_t len,
                       int32_t outside) const;
    // dst: width |P0P1|, height |P0P2| (rounded); row r samples P0P1 moved r
    // unit steps towards P2, written from dst's bottom row upwards.
    // 0, BCR_ERR_INVALID_ARG for an empty image or a side shorter than half a
    // pixel, BCR_ERR_NO_MEMORY, BCR_ERR_CANCELLED.
    int32_t ExtractRectangle(bcrCGreyImage& dst, bcrPointF p0, bcrPointF p1, bcrPointF p2,
                             int32_t outside) const;
    // dst becomes this image scaled by factor (bilinear). 0,
    // BCR_ERR_INVALID_ARG for factor <= 0, an empty image or a result side of
    // 4 or less, BCR_ERR_NO_MEMORY, BCR_ERR_CANCELLED.
    int32_t ScaleBilinear(bcrCGreyImage& dst, double factor) const;

    // Histograms (the 256-bin histogram is resized and cleared unless keep is
    // set). Rectangle bounds clamped as in CopyRegion. 0, BCR_ERR_NO_MEMORY,
    // BCR_ERR_INVALID_ARG, BCR_ERR_CANCELLED.
    int32_t GreyHistogram(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bcrCHistogram& hist,
                          bool keep) const;
    // Every step-th pixel of every step-th row of the whole image.
    int32_t SampledGreyHistogram(int32_t step, bcrCHistogram& hist, bool keep) const;
    // Pixels on the Bresenham segments joining the runs P0->P1 and P3->P2.
    int32_t QuadrilateralHistogram(bcrPointI p0, bcrPointI p1, bcrPointI p2, bcrPointI p3,
                                   bcrCHistogram& hist, bool keep) const;
    // 4097-bin histogram (0..4096) of max(|gx|,|gy|) + min(|gx|,|gy|)/2 over
    // every second row and column, border r, greys lo..hi (magnitudes above
    // 4096, possible only for r > 10, are not counted). 0, BCR_ERR_NO_MEMORY,
    // BCR_ERR_INVALID_ARG, BCR_ERR_CANCELLED.
    int32_t GradientHistogram(int32_t lo, int32_t hi, bcrCHistogram& hist, int32_t r) const;

private:
    bool borrowed_ = false;
    uint8_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    size_t capacity_ = 0;  // bytes of an owned buffer
};
