/*
 * Implements the grey image: owned buffers recycled per thread, deep and region copies,
 * whole-buffer fills, quarter-turn rotations, scan-line triangle fills, bilinear line and
 * rectangle sampling, scaling, and several histograms filled through bcrCHistogram. Every owned
 * buffer comes from NewBuffer and goes back through FreeBuffer, and capacity_ holds the buffer's
 * real size so FreeBuffer can keep it as the thread's spare. CopyRegion and the rotations build
 * their result in a local image and move it in only on success, so a failure leaves the image as
 * it was. ExtractRectangle, ScaleBilinear and the histograms poll bcrPollCancel once per row or
 * segment.
 */
#include "decoder/detect/GreyImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/Histogram.h"

namespace {

// A buffer of at least kSpareMin bytes that an image lets go of is kept by
// its thread (the largest one, up to kSpareMax) for the next image it fits:
// the levels of the next page then land on memory already mapped rather
// than on fresh pages that fault in one by one.
constexpr size_t kSpareMin = size_t{1} << 20;
constexpr size_t kSpareMax = size_t{64} << 20;

// The one buffer a thread keeps for reuse, with its real size in bytes.
struct SpareBuffer {
    uint8_t* pixels = nullptr;
    size_t bytes = 0;
    ~SpareBuffer();
};

thread_local SpareBuffer tSpare;
// Set once the thread's spare is gone (thread exit): buffers freed after
// that go straight back to the heap.
thread_local bool tSpareGone = false;

SpareBuffer::~SpareBuffer() {
    delete[] pixels;
    pixels = nullptr;
    bytes = 0;
    // Later frees on this thread then delete directly rather than storing into the destroyed
    // spare.
    tSpareGone = true;
}

// A buffer of at least `bytes`, its size in *capacity; null when memory
// runs out. The spare is taken when it is no more than twice the size.
uint8_t* NewBuffer(size_t bytes, size_t* capacity) {
    // Example: a 3 MiB request takes a 4 MiB spare (4 / 2 <= 3) but not an 8 MiB one, which would
    // waste more than half of it. The caller records the spare's full size as its capacity, so the
    // buffer can become the spare again when freed.
    if (bytes >= kSpareMin && !tSpareGone && tSpare.pixels != nullptr && tSpare.bytes >= bytes &&
        tSpare.bytes / 2 <= bytes) {
        uint8_t* pixels = tSpare.pixels;
        *capacity = tSpare.bytes;
        tSpare.pixels = nullptr;
        tSpare.bytes = 0;
        return pixels;
    }
    *capacity = bytes;
    // Below kSpareMin, or with no fitting spare, a fresh buffer of exactly bytes; nothrow makes
    // failure show as null instead of an exception.
    return new (std::nothrow) uint8_t[bytes];
}

void FreeBuffer(uint8_t* pixels, size_t capacity) {
    // A buffer of 1 to 64 MiB replaces the spare when it is at least as large: the swap puts the
    // old spare (or null) into pixels, so the delete below frees the smaller one. Any other buffer
    // is simply deleted.
    if (pixels != nullptr && capacity >= kSpareMin && capacity <= kSpareMax && !tSpareGone &&
        capacity >= tSpare.bytes) {
        std::swap(pixels, tSpare.pixels);
        tSpare.bytes = capacity;
    }
    delete[] pixels;
}

}  // namespace

bcrCGreyImage::~bcrCGreyImage() { Reset(); }

// The members start at their defaults, so the Reset in the move assignment has nothing to free.
bcrCGreyImage::bcrCGreyImage(bcrCGreyImage&& other) noexcept { *this = std::move(other); }

bcrCGreyImage& bcrCGreyImage::operator=(bcrCGreyImage&& other) noexcept {
    if (this != &other) {
        // The current buffer is released first (possibly into the spare); the source is then left
        // empty and unborrowed, so its destructor frees nothing.
        Reset();
        borrowed_ = other.borrowed_;
        pixels_ = other.pixels_;
        width_ = other.width_;
        height_ = other.height_;
        stride_ = other.stride_;
        capacity_ = other.capacity_;
        other.borrowed_ = false;
        other.pixels_ = nullptr;
        other.width_ = other.height_ = other.stride_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

void bcrCGreyImage::Reset() {
    // A borrowed buffer belongs to its owner and is only forgotten here.
    if (!borrowed_) FreeBuffer(pixels_, capacity_);
    borrowed_ = false;
    pixels_ = nullptr;
    width_ = height_ = stride_ = 0;
    capacity_ = 0;
}

int32_t bcrCGreyImage::Allocate(int32_t w, int32_t h, bool align) {
    // Reset comes before validation, so any failure below leaves the image empty rather than
    // holding its old pixels.
    Reset();
    if (w <= 0 || h <= 0) return BCR_ERR_INVALID_ARG;
    // Example: w = 5 with align gives stride 8, w = 8 stays 8; the int64 arithmetic keeps w + 3
    // from overflowing near INT32_MAX, and the next check then rejects such a stride.
    const int64_t stride = align ? ((static_cast<int64_t>(w) + 3) & ~int64_t{3}) : w;
    if (stride > INT32_MAX) return BCR_ERR_INVALID_ARG;
    const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(h);
    if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return BCR_ERR_NO_MEMORY;
    size_t capacity = 0;
    pixels_ = NewBuffer(static_cast<size_t>(bytes), &capacity);
    if (pixels_ == nullptr) return BCR_ERR_NO_MEMORY;
    capacity_ = capacity;
    width_ = w;
    height_ = h;
    stride_ = static_cast<int32_t>(stride);
    return 0;
}

// The sizes are taken as given without checks; because borrowed_ is set, Reset and the destructor
// only drop the pointer.
void bcrCGreyImage::Wrap(uint8_t* pixels, int32_t w, int32_t h, int32_t stride) {
    Reset();
    pixels_ = pixels;
    width_ = w;
    height_ = h;
    stride_ = stride;
    borrowed_ = true;
}

int32_t bcrCGreyImage::CopyRegion(const bcrCGreyImage& src, int32_t x0, int32_t y0, int32_t x1,
                                  int32_t y1) {
    // Example: bounds (10, 20, 50, 60) on a large enough source copy columns 10..49 of rows 20..59
    // into a 40 x 40 image.
    if (src.IsEmpty()) return BCR_ERR_INVALID_ARG;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, src.width_ - 1);
    y1 = std::min(y1, src.height_ - 1);
    if (x1 <= x0 || y1 <= y0) return BCR_ERR_INVALID_ARG;
    // Built in a local image and moved in at the end, so src may be this image itself and a
    // failure leaves this image unchanged.
    bcrCGreyImage copy;
    const int32_t st = copy.Allocate(x1 - x0, y1 - y0, true);
    if (st != 0) return st;
    for (int32_t y = y0; y < y1; ++y) std::memcpy(copy.Row(y - y0), src.Row(y) + x0, x1 - x0);
    *this = std::move(copy);
    return 0;
}

int32_t bcrCGreyImage::Assign(const bcrCGreyImage& other) {
    // Self-assignment does nothing for an owned buffer; a borrowed image goes on to copy its
    // borrowed pixels into a buffer of its own.
    if (&other == this) {
        if (!borrowed_) return 0;
    }
    // The source counts as empty without looking at its width, and the result is then an empty
    // image.
    if (other.pixels_ == nullptr || other.height_ <= 0 || other.stride_ <= 0) {
        Reset();
        return 0;
    }
    const size_t bytes = static_cast<size_t>(other.stride_) * static_cast<size_t>(other.height_);
    size_t capacity = 0;
    // The new buffer is filled before Reset, so when other is this image its pixels are still
    // there to copy, and on allocation failure this image keeps its old contents.
    uint8_t* p = NewBuffer(bytes, &capacity);
    if (p == nullptr) return BCR_ERR_NO_MEMORY;
    // The whole stride x height block is copied, padding included, and the source stride is kept.
    std::memcpy(p, other.pixels_, bytes);
    const int32_t w = other.width_, h = other.height_, s = other.stride_;
    Reset();
    pixels_ = p;
    width_ = w;
    height_ = h;
    stride_ = s;
    capacity_ = capacity;
    return 0;
}

void bcrCGreyImage::Fill(uint8_t v) {
    if (pixels_ && height_ > 0 && stride_ > 0) {
        std::memset(pixels_, v, static_cast<size_t>(stride_) * static_cast<size_t>(height_));
    }
}

void bcrCGreyImage::Invert() {
    if (!pixels_ || height_ <= 0 || stride_ <= 0) return;
    const size_t n = static_cast<size_t>(stride_) * static_cast<size_t>(height_);
    for (size_t i = 0; i < n; ++i) pixels_[i] = static_cast<uint8_t>(255 - pixels_[i]);
}

int32_t bcrCGreyImage::RotateClockwise() {
    if (IsEmpty()) return BCR_ERR_INVALID_ARG;
    bcrCGreyImage out;
    // Width and height swap: a source w wide and h high gives a result h wide and w high.
    const int32_t st = out.Allocate(height_, width_, true);
    if (st != 0) return st;
    // out(x, y) = in(y, h - 1 - x).
    for (int32_t y = 0; y < out.height_; ++y) {
        uint8_t* dst = out.Row(y);
        // Example with a source 3 wide and 2 high: out(0, 0) = in(0, 1), so the bottom-left pixel
        // becomes the top-left, and out(1, 0) = in(0, 0).
        for (int32_t x = 0; x < out.width_; ++x) dst[x] = At(y, height_ - 1 - x);
    }
    *this = std::move(out);
    return 0;
}

int32_t bcrCGreyImage::Rotate180() {
    if (IsEmpty()) return BCR_ERR_INVALID_ARG;
    bcrCGreyImage out;
    const int32_t st = out.Allocate(width_, height_, true);
    if (st != 0) return st;
    for (int32_t y = 0; y < height_; ++y) {
        // Row y of the result is source row h - 1 - y read backwards.
        const uint8_t* src = Row(height_ - 1 - y);
        uint8_t* dst = out.Row(y);
        for (int32_t x = 0; x < width_; ++x) dst[x] = src[width_ - 1 - x];
    }
    *this = std::move(out);
    return 0;
}

int32_t bcrCGreyImage::RotateCounterClockwise() {
    if (IsEmpty()) return BCR_ERR_INVALID_ARG;
    bcrCGreyImage out;
    const int32_t st = out.Allocate(height_, width_, true);
    if (st != 0) return st;
    // out(x, y) = in(w - 1 - y, x).
    for (int32_t y = 0; y < out.height_; ++y) {
        uint8_t* dst = out.Row(y);
        // Example with a source 3 wide and 2 high: out(0, 0) = in(2, 0), so the top-right pixel
        // becomes the top-left.
        for (int32_t x = 0; x < out.width_; ++x) dst[x] = At(width_ - 1 - y, x);
    }
    *this = std::move(out);
    return 0;
}

namespace {

// x where the edge (xa, ya)-(xb, yb) meets row y (ya != yb), rounded half
// away from zero.
int64_t EdgeX(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t y) {
    // The sign of den is moved into num so the division always has a positive divisor. Example:
    // edge (0, 0)-(3, 2) at y = 1 gives num 3, den 2, q = (6 + 2) / 4 = 2, so the exact 1.5
    // becomes x = 2; with (0, 0)-(-3, 2), num is -3 and x = -2.
    int64_t num = (y - ya) * (xb - xa), den = yb - ya;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const int64_t q = (2 * std::llabs(num) + den) / (2 * den);
    return xa + (num < 0 ? -q : q);
}

}  // namespace

int32_t bcrCGreyImage::FillTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                    int32_t y2, uint8_t v) {
    if (IsEmpty()) return BCR_ERR_FAILED;
    const int64_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    // Rows are limited to the image before the loop, so rows above or below it are never visited;
    // columns are clipped per span later.
    const int64_t yTop = std::max<int64_t>(std::min({ys[0], ys[1], ys[2]}), 0);
    const int64_t yBottom = std::min<int64_t>(std::max({ys[0], ys[1], ys[2]}), height_ - 1);
    for (int64_t y = yTop; y <= yBottom; ++y) {
        int64_t left = INT64_MAX, right = INT64_MIN;
        for (int e = 0; e < 3; ++e) {
            const int64_t xa = xs[e], ya = ys[e], xb = xs[(e + 1) % 3], yb = ys[(e + 1) % 3];
            // Only edges whose y range contains the row take part; a horizontal edge lying on the
            // row contributes both of its ends.
            if (y < std::min(ya, yb) || y > std::max(ya, yb)) continue;
            if (ya == yb) {
                left = std::min({left, xa, xb});
                right = std::max({right, xa, xb});
            } else {
                const int64_t x = EdgeX(xa, ya, xb, yb, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (left > right) continue;
        left = std::max<int64_t>(left, 0);
        // After clipping, right serves as an exclusive end. Example: triangle (0, 0), (4, 0), (0,
        // 4) fills x 0..3 on row 0 and, with EdgeX giving 3 and 0 on row 1, x 0..2 there.
        right = std::min<int64_t>(right, width_);
        if (left < right) std::memset(Row(static_cast<int32_t>(y)) + left, v, right - left);
    }
    return 0;
}

int32_t bcrCGreyImage::FillQuadrilateral(bcrPointI p0, bcrPointI p1, bcrPointI p2, bcrPointI p3,
                                         uint8_t v) {
    if (IsEmpty()) return BCR_ERR_FAILED;
    // The quadrilateral is split along the diagonal P0P2. FillTriangle fails only on an empty
    // image, which is already ruled out, so its results are not checked.
    FillTriangle(p0.x, p0.y, p2.x, p2.y, p3.x, p3.y, v);
    FillTriangle(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, v);
    return 0;
}

namespace {

// Positions carry 10 fractional bits; two weights multiplied carry 20, which the bilinear sum
// later shifts away.
constexpr int64_t kOne = 1024;  // 10-bit fixed point
constexpr int64_t kRoundBilinear = 0x82400;

// Nearest whole number of 1/1024 steps.
int64_t ToFixed(double v) { return static_cast<int64_t>(std::llround(v * kOne)); }

}  // namespace

int32_t bcrCGreyImage::SampleLine(double x0, double y0, double x1, double y1, uint8_t* out,
                                  int32_t len, int32_t outside) const {
    if (IsEmpty() || out == nullptr || len <= 0) return BCR_ERR_INVALID_ARG;
    // Non-finite or very large end points are rejected before anything is converted to integers.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
        std::fabs(x0) > 1e8 || std::fabs(y0) > 1e8 || std::fabs(x1) > 1e8 || std::fabs(y1) > 1e8) {
        return BCR_ERR_INVALID_ARG;
    }
    const uint8_t outsideValue = static_cast<uint8_t>(std::clamp(outside, 0, 255));
    const double dx = x1 - x0, dy = y1 - y0;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Samples are one pixel apart, so their count is the whole number of pixels in the segment,
    // capped at len. Example: length 5.7 with len 8 gives 5 samples at distances 1..5, and
    // out[5..7] repeat out[4].
    const int64_t steps = std::min<int64_t>(static_cast<int64_t>(length), len);
    if (steps == 0) {
        // A segment shorter than one step: the pixel at (x0, y0).
        const int64_t ix = static_cast<int64_t>(std::floor(x0)),
                      iy = static_cast<int64_t>(std::floor(y0));
        const uint8_t value = (ix >= 0 && ix < width_ && iy >= 0 && iy < height_)
                                  ? At(static_cast<int32_t>(ix), static_cast<int32_t>(iy))
                                  : outsideValue;
        std::fill(out, out + len, value);
        return 0;
    }
    // Each position is rounded to 1/1024 pixel on its own, so that long lines
    // do not accumulate the rounding of the step.
    const double ux = dx / length, uy = dy / length;
    const int64_t limitX = static_cast<int64_t>(width_ - 1) * kOne;
    const int64_t limitY = static_cast<int64_t>(height_ - 1) * kOne;
    for (int64_t k = 1; k <= steps; ++k) {
        const int64_t fx = ToFixed(x0 + k * ux), fy = ToFixed(y0 + k * uy);
        // Each sample reads its right and lower neighbours, so positions at or past width - 1 or
        // height - 1 count as outside. Example: width 10 gives limitX 9216, so x = 8.999 is
        // interpolated but x = 9.0 is not.
        if (fx < 0 || fy < 0 || fx >= limitX || fy >= limitY) {
            out[k - 1] = outsideValue;
            continue;
        }
        // The integer part picks the top-left pixel; the low 10 bits are the weights towards the
        // right and lower neighbours.
        const int32_t ix = static_cast<int32_t>(fx >> 10), iy = static_cast<int32_t>(fy >> 10);
        const int64_t wx = fx & (kOne - 1), wy = fy & (kOne - 1);
        const uint8_t* r0 = Row(iy) + ix;
        const uint8_t* r1 = r0 + stride_;
        // The four weight products add up to 2^20, so sum is the interpolated grey scaled by 2^20.
        const int64_t sum = r0[0] * (kOne - wx) * (kOne - wy) + r0[1] * wx * (kOne - wy) +
                            r1[0] * (kOne - wx) * wy + r1[1] * wx * wy;
        out[k - 1] = static_cast<uint8_t>(std::min<int64_t>((sum + kRoundBilinear) >> 20, 255));
    }
    // steps is at least 1 here, so out[steps - 1] exists; it pads every slot after the last
    // sample.
    std::fill(out + steps, out + len, out[steps - 1]);
    return 0;
}

int32_t bcrCGreyImage::ExtractRectangle(bcrCGreyImage& dst, bcrPointF p0, bcrPointF p1,
                                        bcrPointF p2, int32_t outside) const {
    // dst must differ from this image, because Allocate on dst would free the source pixels before
    // they are read.
    if (IsEmpty() || &dst == this) return BCR_ERR_INVALID_ARG;
    const double ax = p1.x - p0.x, ay = p1.y - p0.y;
    const double bx = p2.x - p0.x, by = p2.y - p0.y;
    const double la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
    if (!std::isfinite(la) || !std::isfinite(lb) || la > 1e6 || lb > 1e6) {
        return BCR_ERR_INVALID_ARG;
    }
    // Sides are rounded to whole pixels. Example: |P0P1| = 9.6 gives w = 10, but each row's
    // segment is still 9.6 long, so SampleLine takes 9 samples and repeats the last one.
    const int32_t w = static_cast<int32_t>(la + 0.5), h = static_cast<int32_t>(lb + 0.5);
    if (w <= 0 || h <= 0) return BCR_ERR_INVALID_ARG;
    int32_t st = dst.Allocate(w, h, true);
    if (st != 0) return st;
    // Unit vector along P0P2; lb is at least 0.5 here because h > 0.
    const double ux = bx / lb, uy = by / lb;
    for (int32_t r = 0; r < h; ++r) {
        // On cancellation or a sampling error, dst keeps its allocation with only some rows
        // written.
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        st = SampleLine(p0.x + r * ux, p0.y + r * uy, p1.x + r * ux, p1.y + r * uy,
                        dst.Row(h - 1 - r), w, outside);
        if (st != 0) return st;
    }
    return 0;
}

int32_t bcrCGreyImage::ScaleBilinear(bcrCGreyImage& dst, double factor) const {
    if (!(factor > 0) || IsEmpty() || &dst == this) return BCR_ERR_INVALID_ARG;
    // Sizes are rounded to nearest; the 1e6 limit is checked before the int32 conversion.
    const double nwD = factor * width_ + 0.5, nhD = factor * height_ + 0.5;
    if (nwD > 1e6 || nhD > 1e6) return BCR_ERR_INVALID_ARG;
    const int32_t nw = static_cast<int32_t>(nwD), nh = static_cast<int32_t>(nhD);
    if (nw <= 4 || nh <= 4) return BCR_ERR_INVALID_ARG;
    int32_t st = dst.Allocate(nw, nh, true);
    if (st != 0) return st;
    // Source distance between neighbouring output pixels; sx and sy advance by repeated addition,
    // so the rounding of fx and fy accumulates along a row or column.
    const double fx = static_cast<double>(width_) / nw, fy = static_cast<double>(height_) / nh;
    // v carries over between pixels: where the 2 x 2 neighbourhood is not fully inside the source
    // (its last row or column), the output repeats the last interpolated value, or 128 before any.
    // Example: width 100 and factor 2 give nw 200 and fx 0.5; outputs 198 and 199 map to x0 = 99
    // and repeat output 197.
    double v = 128;
    double sy = 0;
    for (int32_t j = 0; j < nh; ++j, sy += fy) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        uint8_t* out = dst.Row(j);
        const int32_t y0 = static_cast<int32_t>(sy);
        const double dy = sy - y0;
        const bool rowInside = y0 >= 0 && y0 + 1 < height_;
        double sx = 0;
        for (int32_t i = 0; i < nw; ++i, sx += fx) {
            const int32_t x0 = static_cast<int32_t>(sx);
            const double dx = sx - x0;
            if (rowInside && x0 >= 0 && x0 + 1 < width_) {
                const uint8_t* r0 = Row(y0) + x0;
                const uint8_t* r1 = r0 + stride_;
                v = r0[0] * (1 - dx) * (1 - dy) + r0[1] * dx * (1 - dy) + r1[0] * (1 - dx) * dy +
                    r1[1] * dx * dy;
            }
            out[i] = v > 255 ? 255 : static_cast<uint8_t>(v + 0.5);
        }
    }
    return 0;
}

namespace {

int32_t PrepareGreyHistogram(bcrCHistogram& hist, bool keep) {
    // With keep, a histogram that already has 256 bins keeps its counts; any other size is resized
    // to bins 0..255 and zeroed, even when keep is set.
    if (keep && hist.LastBin() == 255) return 0;
    return hist.Resize(255, 0);
}

}  // namespace

int32_t bcrCGreyImage::GreyHistogram(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                     bcrCHistogram& hist, bool keep) const {
    // The histogram is prepared before the empty-image check, so it is cleared even when the call
    // then fails.
    int32_t st = PrepareGreyHistogram(hist, keep);
    if (st != 0) return st;
    if (IsEmpty()) return BCR_ERR_INVALID_ARG;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width_ - 1);
    y1 = std::min(y1, height_ - 1);
    // Four interleaved count tables keep runs of equal pixels from stalling
    // on one counter.
    int32_t counts[4][256] = {};
    // End bounds are exclusive and capped as in CopyRegion; an empty range leaves every count at
    // zero.
    for (int32_t y = y0; y < y1; ++y) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const uint8_t* row = Row(y);
        int32_t x = x0;
        for (; x + 4 <= x1; x += 4) {
            ++counts[0][row[x]];
            ++counts[1][row[x + 1]];
            ++counts[2][row[x + 2]];
            ++counts[3][row[x + 3]];
        }
        // Columns left over after the last group of four.
        for (; x < x1; ++x) ++counts[0][row[x]];
    }
    for (int32_t i = 0; i < 256; ++i) {
        // The four tables are summed per grey level before they reach hist.
        hist.Increment(i, counts[0][i] + counts[1][i] + counts[2][i] + counts[3][i]);
    }
    return 0;
}

int32_t bcrCGreyImage::SampledGreyHistogram(int32_t step, bcrCHistogram& hist, bool keep) const {
    // A bad step returns before hist is touched.
    if (step <= 0) return BCR_ERR_INVALID_ARG;
    int32_t st = PrepareGreyHistogram(hist, keep);
    if (st != 0) return st;
    if (IsEmpty()) return BCR_ERR_INVALID_ARG;
    int32_t counts[256] = {};
    // Example: step 4 on a 10 x 10 image counts rows and columns 0, 4 and 8, nine pixels in all.
    for (int32_t y = 0; y < height_; y += step) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const uint8_t* row = Row(y);
        for (int32_t x = 0; x < width_; x += step) ++counts[row[x]];
    }
    for (int32_t i = 0; i < 256; ++i) hist.Increment(i, counts[i]);
    return 0;
}

int32_t bcrCGreyImage::QuadrilateralHistogram(bcrPointI p0, bcrPointI p1, bcrPointI p2,
                                              bcrPointI p3, bcrCHistogram& hist, bool keep) const {
    int32_t st = PrepareGreyHistogram(hist, keep);
    if (st != 0) return st;
    if (IsEmpty()) return BCR_ERR_INVALID_ARG;
    std::vector<bcrPointI> run1, run2;
    // LinePoints grows vectors and can throw bad_alloc, which becomes an error code here.
    try {
        LinePoints(run1, p0.x, p0.y, p1.x, p1.y, 1);
        // The second run goes from P3 to P2, so its points line up with those of the P0P1 run from
        // the same end.
        LinePoints(run2, p3.x, p3.y, p2.x, p2.y, 1);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    const int64_t len1 = static_cast<int64_t>(run1.size()),
                  len2 = static_cast<int64_t>(run2.size());
    // The longer run sets the number of segments, and both runs are indexed in proportion.
    // Example: lengths 11 and 6 give 11 segments, and segment 5 joins run1[5] with run2[5 * 6 / 11
    // = 2].
    const int64_t count = std::max(len1, len2);
    int32_t counts[256] = {};
    for (int64_t i = 0; i < count; ++i) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const bcrPointI a = run1[static_cast<size_t>(i * len1 / count)];
        const bcrPointI b = run2[static_cast<size_t>(i * len2 / count)];
        // Bresenham walk from a to b, counting the in-image pixels.
        const int64_t dx = std::llabs(static_cast<int64_t>(b.x) - a.x);
        const int64_t dy = -std::llabs(static_cast<int64_t>(b.y) - a.y);
        const int64_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
        // One error term covers every direction: each step moves in x, y or both. Pixels outside
        // the image are walked but not counted, and a pixel on two segments is counted once for
        // each.
        int64_t err = dx + dy, x = a.x, y = a.y;
        for (;;) {
            if (x >= 0 && x < width_ && y >= 0 && y < height_) {
                ++counts[At(static_cast<int32_t>(x), static_cast<int32_t>(y))];
            }
            if (x == b.x && y == b.y) break;
            const int64_t e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
    for (int32_t i = 0; i < 256; ++i) hist.Increment(i, counts[i]);
    return 0;
}

int32_t bcrCGreyImage::GradientHistogram(int32_t lo, int32_t hi, bcrCHistogram& hist,
                                         int32_t r) const {
    if (r <= 0 || IsEmpty()) return BCR_ERR_INVALID_ARG;
    // Bins 0..4096, always cleared: this histogram has no keep option.
    int32_t st = hist.Resize(4096, 0);
    if (st != 0) return st;
    std::vector<int32_t> counts(4097, 0);
    // Every second row and column at least r pixels from each border, so all r neighbours on every
    // side exist.
    for (int32_t y = r; y < height_ - r; y += 2) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const uint8_t* row = Row(y);
        for (int32_t x = r; x < width_ - r; x += 2) {
            const int32_t p = row[x];
            if (p < lo || p > hi) continue;
            int32_t gx = 0, gy = 0;
            for (int32_t k = 1; k <= r; ++k) {
                // gx sums right-minus-left differences at distances 1..r, gy above-minus-below;
                // each is at most 255 r in size.
                gx += row[x + k] - row[x - k];
                gy += row[x - static_cast<intptr_t>(k) * stride_] -
                      row[x + static_cast<intptr_t>(k) * stride_];
            }
            const int32_t ax = gx < 0 ? -gx : gx, ay = gy < 0 ? -gy : gy;
            // An octagonal approximation of the gradient length. Example: gx = 30, gy = -40 gives
            // 40 + 15 = 55 against the exact 50. The bound 1.5 x 255 r is 3825 at r = 10 and 4207
            // at r = 11.
            const int32_t m = std::max(ax, ay) + std::min(ax, ay) / 2;
            if (m <= 4096) ++counts[m];  // larger values fall outside the bins
        }
    }
    for (int32_t i = 0; i <= 4096; ++i) hist.Increment(i, counts[i]);
    return 0;
}
