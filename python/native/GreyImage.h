// An image in memory as the grey page the readers take: 8-bit grey rows are
// used where they lie; colour, alpha and scattered samples are converted
// with the page-image component's own rounding, so that an array and the file
// it came from give the same page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bcrpy {

// Where the samples of an image lie (strides in bytes, any sign).
struct PixelLayout {
    const uint8_t* data = nullptr;
    ptrdiff_t height = 0;
    ptrdiff_t width = 0;
    ptrdiff_t channels = 1;  // 1 grey, 3 colour, 4 colour and alpha
    ptrdiff_t rowStride = 0;
    ptrdiff_t pixelStride = 1;
    ptrdiff_t sampleStride = 1;
    bool bgr = false;  // colour samples in blue, green, red order
};

class GreyImage {
public:
    explicit GreyImage(const PixelLayout& layout);
    const uint8_t* Pixels() const { return pixels_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Stride() const { return stride_; }
    // True when the image's own rows are the page (nothing was converted).
    bool Borrowed() const { return converted_.empty(); }

private:
    void Convert(const PixelLayout& layout);

    std::vector<uint8_t> converted_;
    const uint8_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
};

}  // namespace bcrpy
