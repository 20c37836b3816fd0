// The second look at a small image: when a read of an image below about one
// megapixel finds nothing, the image is read again enlarged 2 (then 3) times,
// then stretched to twice its width and four times its height, each time
// framed by a quiet zone of its own light level, so that modules of one pixel
// or less, symbols touching the image edge, bars a few pixels tall and PDF417
// rows of one module can be read. After those, an image inside a uniform
// frame (grey paper in a white border) is read with the frame cut off, at its
// own size and doubled, in a quiet zone of the grey beside its content. Used
// by the whole-image decode of the decoder library and by the detector
// library's read loop; header-only so that both libraries build it in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "bcr_types.h"

namespace bcr {

// Images of at most this many pixels get the enlarged retries; the larger
// factors only those of at most kRetryTripleMaxPixels.
constexpr int64_t kRetryMaxPixels = 1000000;
constexpr int64_t kRetryTripleMaxPixels = 360000;
// Quiet zone added around the enlarged copy, in pixels of the copy.
constexpr int32_t kRetryPad = 32;

// Enlargement factors across and down.
struct RetryScale {
    int32_t x = 1, y = 1;
};

// The copy: pixel (x, y) of the original maps to
// ((x - cutX + 0.5) * scale.x - 0.5 + padX, (y - cutY + 0.5) * scale.y - 0.5 + padY).
struct RetryImage {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;  // stride = width
    RetryScale scale;
    int32_t padX = 0, padY = 0;  // in pixels of the copy
    int32_t cutX = 0, cutY = 0;  // columns and rows of frame cut off the original

    // A point of the copy in original-image coordinates, clamped to w x h.
    bcrPoint ToOriginal(bcrPoint p, int32_t w, int32_t h) const {
        const double x = (p.x - padX + 0.5) / scale.x - 0.5 + cutX;
        const double y = (p.y - padY + 0.5) / scale.y - 0.5 + cutY;
        return {std::clamp(int32_t(x + 0.5), 0, std::max(w - 1, 0)),
                std::clamp(int32_t(y + 0.5), 0, std::max(h - 1, 0))};
    }
};

// Rows and columns of even grey (a range of at most kFlatRange) at the image's
// edges are frame or quiet zone; the copy keeps up to kQuietKept pixels of
// them next to the content, where they hold the grey around the symbol.
constexpr int32_t kFlatRange = 12;
constexpr int32_t kQuietKept = 8;

struct ContentBox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the part of the image copied
    int32_t quiet = -1;  // grey around the content, -1 when it touches every edge
};

inline ContentBox FindContent(const uint8_t* px, int32_t w, int32_t h, int32_t stride) {
    auto at = [&](int32_t x, int32_t y) { return int32_t(px[intptr_t(y) * stride + x]); };
    // Range of a row piece (vertical false) or column piece (vertical true).
    auto range = [&](bool vertical, int32_t k, int32_t a, int32_t b, int32_t* lo, int32_t* hi) {
        *lo = 255;
        *hi = 0;
        for (int32_t i = a; i < b; ++i) {
            const int32_t v = vertical ? at(k, i) : at(i, k);
            *lo = std::min(*lo, v);
            *hi = std::max(*hi, v);
        }
    };
    auto flat = [&](bool vertical, int32_t k, int32_t a, int32_t b) {
        int32_t lo, hi;
        range(vertical, k, a, b, &lo, &hi);
        return hi - lo <= kFlatRange;
    };
    ContentBox c{0, 0, w, h, -1};
    while (c.y0 < c.y1 && flat(false, c.y0, 0, w)) ++c.y0;
    while (c.y1 > c.y0 && flat(false, c.y1 - 1, 0, w)) --c.y1;
    while (c.x0 < c.x1 && flat(true, c.x0, c.y0, c.y1)) ++c.x0;
    while (c.x1 > c.x0 && flat(true, c.x1 - 1, c.y0, c.y1)) --c.x1;
    if (c.x1 - c.x0 < 8 || c.y1 <= c.y0) return c;
    // The grey just outside the content: the mean of the rows and columns
    // that touch it.
    int64_t sum = 0, count = 0;
    auto add = [&](bool vertical, int32_t k, int32_t a, int32_t b) {
        for (int32_t i = a; i < b; ++i, ++count) sum += vertical ? at(k, i) : at(i, k);
    };
    if (c.y0 > 0) add(false, c.y0 - 1, c.x0, c.x1);
    if (c.y1 < h) add(false, c.y1, c.x0, c.x1);
    if (c.x0 > 0) add(true, c.x0 - 1, c.y0, c.y1);
    if (c.x1 < w) add(true, c.x1, c.y0, c.y1);
    if (count == 0) return c;
    c.quiet = int32_t(sum / count);
    // Keep the quiet zone next to the content while it holds that grey.
    auto near = [&](bool vertical, int32_t k, int32_t a, int32_t b) {
        int32_t lo, hi;
        range(vertical, k, a, b, &lo, &hi);
        return lo >= c.quiet - kFlatRange && hi <= c.quiet + kFlatRange;
    };
    for (int32_t i = 0; i < kQuietKept && c.y0 > 0 && near(false, c.y0 - 1, c.x0, c.x1); ++i)
        --c.y0;
    for (int32_t i = 0; i < kQuietKept && c.y1 < h && near(false, c.y1, c.x0, c.x1); ++i) ++c.y1;
    for (int32_t i = 0; i < kQuietKept && c.x0 > 0 && near(true, c.x0 - 1, c.y0, c.y1); ++i) --c.x0;
    for (int32_t i = 0; i < kQuietKept && c.x1 < w && near(true, c.x1, c.y0, c.y1); ++i) ++c.x1;
    return c;
}

// Whether the content box leaves a frame worth cutting off: at least 4 pixels
// on some side and content of at least 16 x 8 pixels.
inline bool Framed(const ContentBox& c, int32_t w, int32_t h) {
    if (c.quiet < 0 || c.x1 - c.x0 < 16 || c.y1 - c.y0 < 8) return false;
    return c.x0 >= 4 || c.y0 >= 4 || w - c.x1 >= 4 || h - c.y1 >= 4;
}

// One retry: the enlargement, and whether the copy is made of the content
// box (the frame cut off) or of the whole image.
struct RetryStep {
    RetryScale scale;
    bool cropped = false;
    bool closeGaps = false;   // light lines one pixel high filled from above and below
    int32_t pad = kRetryPad;  // quiet zone around the copy, pixels of the copy
};

// The retries for an image of w x h, in order: 2 x 2, 3 x 3 and 2 x 4 of the
// whole image (only 2 x 2 above kRetryTripleMaxPixels), then, when it has a
// frame, its content at its own size and 2 x 2, last the whole image at its
// own size with light lines of one pixel closed (PDF417 rows printed with
// white gaps between them); none above kRetryMaxPixels.
inline std::vector<RetryStep> RetrySteps(int32_t w, int32_t h, bool framed) {
    const int64_t area = int64_t(w) * h;
    if (w < 8 || h < 1 || area > kRetryMaxPixels) return {};
    std::vector<RetryStep> steps{{{2, 2}, false}};
    if (area <= kRetryTripleMaxPixels) {
        steps.push_back({{3, 3}, false});
        steps.push_back({{2, 4}, false});
    }
    if (framed) {
        steps.push_back({{1, 1}, true});
        steps.push_back({{2, 2}, true});
    }
    // Detection weighs the dark share of the symbol's tiles: no frame here,
    // where the closed gaps leave the rows' own balance.
    steps.push_back({{1, 1}, false, true, 0});
    return steps;
}

// The grey of the image's quiet zone: the mean of the light pixels (above the
// midpoint of the darkest and lightest few per cent), or of the dark ones when
// dark pixels cover most of the image's outermost rows and columns (a symbol
// printed light on dark).
inline int32_t QuietZoneGrey(const uint8_t* px, int32_t w, int32_t h, int32_t stride) {
    int64_t hist[256] = {};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) ++hist[px[intptr_t(y) * stride + x]];
    const int64_t total = int64_t(w) * h, tail = std::max<int64_t>(total / 50, 1);
    int32_t lo = 0, hi = 255;
    for (int64_t n = 0; lo < 255 && (n += hist[lo]) < tail;) ++lo;
    for (int64_t n = 0; hi > 0 && (n += hist[hi]) < tail;) --hi;
    const int32_t mid = (lo + hi) / 2;
    int64_t border = 0, darkBorder = 0;
    auto look = [&](int32_t x, int32_t y) {
        ++border;
        if (px[intptr_t(y) * stride + x] <= mid) ++darkBorder;
    };
    for (int32_t x = 0; x < w; ++x) look(x, 0), look(x, h - 1);
    for (int32_t y = 0; y < h; ++y) look(0, y), look(w - 1, y);
    const bool darkQuiet = 4 * darkBorder > 3 * border;
    int64_t sum = 0, count = 0;
    for (int32_t v = 0; v < 256; ++v)
        if ((v > mid) != darkQuiet) sum += hist[v] * v, count += hist[v];
    return count > 0 ? int32_t(sum / count) : mid;
}

// Fills light lines of one pixel (scaled) between darker rows of the copy's
// image area: every pixel becomes the darkest of itself and the pixels
// scale.y above and below. 0 or BCR_ERR_CANCELLED.
inline int32_t CloseLightGaps(RetryImage& out, int32_t tall, int32_t wide, int32_t (*poll)()) {
    const int32_t reach = out.scale.y;
    std::vector<uint8_t> before(out.pixels.begin() + ptrdiff_t(out.padY) * out.width,
                                out.pixels.begin() + ptrdiff_t(out.padY + tall) * out.width);
    for (int32_t Y = 0; Y < tall; ++Y) {
        if (poll && poll() != 0) return BCR_ERR_CANCELLED;
        uint8_t* dst = &out.pixels[size_t(Y + out.padY) * size_t(out.width) + size_t(out.padX)];
        for (int32_t k = std::max(0, Y - reach); k <= std::min(tall - 1, Y + reach); ++k) {
            const uint8_t* src = &before[size_t(k) * size_t(out.width) + size_t(out.padX)];
            for (int32_t X = 0; X < wide; ++X) dst[X] = std::min(dst[X], src[X]);
        }
    }
    return 0;
}

// Makes the enlarged, framed copy of the content box of the w x h image at
// px: 0, BCR_ERR_NO_MEMORY, or BCR_ERR_CANCELLED when poll (called once per
// row of the copy) reports a stop.
inline int32_t MakeRetryImage(const uint8_t* px, int32_t w, int32_t h, int32_t stride,
                              const ContentBox& content, const RetryStep& step, int32_t (*poll)(),
                              RetryImage& out) {
    const RetryScale scale = step.scale;
    out.cutX = content.x0;
    out.cutY = content.y0;
    px += intptr_t(content.y0) * stride + content.x0;
    w = content.x1 - content.x0;
    h = content.y1 - content.y0;
    if (w < 1 || h < 1) return BCR_ERR_NO_MEMORY;
    out.scale = scale;
    out.padX = step.pad;
    out.padY = step.pad;
    out.width = w * scale.x + 2 * out.padX;
    out.height = h * scale.y + 2 * out.padY;
    const uint8_t quiet =
        uint8_t(content.quiet >= 0 ? content.quiet : QuietZoneGrey(px, w, h, stride));
    try {
        out.pixels.assign(size_t(out.width) * size_t(out.height), quiet);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    // Bilinear samples at ((X + 0.5) / scale - 0.5) with clamped borders; the
    // weights are in 1/256.
    const int32_t wide = w * scale.x, tall = h * scale.y;
    std::vector<int32_t> x0(static_cast<size_t>(wide)), fx(static_cast<size_t>(wide));
    for (int32_t X = 0; X < wide; ++X) {
        const double sx = std::clamp((X + 0.5) / scale.x - 0.5, 0.0, double(w - 1));
        x0[size_t(X)] = std::min(int32_t(sx), std::max(w - 2, 0));
        fx[size_t(X)] = int32_t((sx - x0[size_t(X)]) * 256 + 0.5);
    }
    for (int32_t Y = 0; Y < tall; ++Y) {
        if (poll && poll() != 0) return BCR_ERR_CANCELLED;
        const double sy = std::clamp((Y + 0.5) / scale.y - 0.5, 0.0, double(h - 1));
        const int32_t y0 = std::min(int32_t(sy), std::max(h - 2, 0));
        const int32_t fy = int32_t((sy - y0) * 256 + 0.5);
        const uint8_t* a = px + intptr_t(y0) * stride;
        const uint8_t* b = h > 1 ? a + stride : a;
        uint8_t* dst = &out.pixels[size_t(Y + out.padY) * size_t(out.width) + size_t(out.padX)];
        for (int32_t X = 0; X < wide; ++X) {
            const int32_t i = x0[size_t(X)], j = w > 1 ? i + 1 : i, f = fx[size_t(X)];
            const int32_t top = a[i] * (256 - f) + a[j] * f;
            const int32_t bottom = b[i] * (256 - f) + b[j] * f;
            dst[X] = uint8_t((top * (256 - fy) + bottom * fy + 32768) >> 16);
        }
    }
    if (step.closeGaps) return CloseLightGaps(out, tall, wide, poll);
    return 0;
}

}  // namespace bcr
