// Matrix finders: a second source of matrix candidates beside the tiles. Each
// finder looks for the structure one matrix family announces itself by (QR
// finder patterns, the Data Matrix L) and reports the symbols it sees as 'M'
// regions that the matrix reader verifies, cuts out and reads like any other.
// A finder runs only when its family is asked for; the finders of one level
// share one pass over the image that measures the grey range of its blocks.
#pragma once

#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bcr_types.h"
#include "decoder/detect/GreyImage.h"

// The families the finders serve, as bits.
constexpr uint32_t BCR_FINDER_QR = 1u;          // QR Code and Micro QR
constexpr uint32_t BCR_FINDER_DATAMATRIX = 2u;  // Data Matrix
constexpr uint32_t BCR_FINDER_ALL = BCR_FINDER_QR | BCR_FINDER_DATAMATRIX;

// The finder families of a list of symbology codes (BCR_SYM_*).
uint32_t MatrixFinderFamilies(const std::vector<int32_t>& codes);

// The darkest and the lightest grey of every square block of 16 x 16 pixels
// of one image, blocks row by row (the last row and column may be partial).
class bcrCBlockRanges {
public:
    static constexpr int32_t kBlock = 16;

    // BCR_OK, BCR_ERR_NO_MEMORY (the ranges stay empty), BCR_ERR_CANCELLED.
    int32_t Build(const bcrCGreyImage& image);
    // Build in steps, for a pass that reads the image for its own ends and
    // measures each block row while its pixels are at hand: Prepare sizes
    // the ranges for `image` (BCR_OK, or BCR_ERR_NO_MEMORY and the ranges
    // stay empty), MeasureRow measures one block row (0 .. Rows() - 1).
    int32_t Prepare(const bcrCGreyImage& image);
    void MeasureRow(const bcrCGreyImage& image, int32_t blockRow);
    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rows_; }
    const std::vector<uint8_t>& Low() const { return low_; }
    const std::vector<uint8_t>& High() const { return high_; }
    // Whether the ranges were built for an image of this size.
    bool Fits(const bcrCGreyImage& image) const {
        return columns_ == (image.Width() + kBlock - 1) / kBlock &&
               rows_ == (image.Height() + kBlock - 1) / kBlock && !low_.empty();
    }

private:
    int32_t columns_ = 0, rows_ = 0;
    std::vector<uint8_t> low_, high_;
};

// Bit i set when pixels[i] < limit, for i in 0 .. 15.
inline uint32_t bcrDarkMask16(const uint8_t* pixels, uint8_t limit) {
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i values =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), bias);
    const __m128i limits = _mm_set1_epi8(static_cast<char>(limit ^ 0x80));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(values, limits)));
#else
    uint32_t mask = 0;
    for (int32_t i = 0; i < 16; ++i) mask |= (pixels[i] < limit ? 1u : 0u) << i;
    return mask;
#endif
}

// A finder looks at one grey pyramid level, given the grey ranges of its
// blocks, and appends 'M' candidate regions (bcrDetectedInfo, corners in
// LEVEL-0 pixels, level = the level searched). BCR_OK, BCR_ERR_NO_MEMORY or
// BCR_ERR_CANCELLED; BCR_ERR_INVALID_ARG when `blocks` belong to an image of
// another size.
using bcrMatrixFinder = int32_t (*)(const bcrCGreyImage& image, const bcrCBlockRanges& blocks,
                                    int32_t level, std::vector<bcrDetectedInfo>& out);

// Runs the finders of the families in `families` on `level`, in table order
// (QR, then Data Matrix); BCR_OK, BCR_ERR_NO_MEMORY or BCR_ERR_CANCELLED
// (the first error ends the run; what was appended stays). The blocks are
// measured here unless `blocks` holds the ranges of an image of this size
// (the caller's word that they are this image's).
int32_t FindMatrixCandidates(const bcrCGreyImage& image, int32_t level, uint32_t families,
                             std::vector<bcrDetectedInfo>& out,
                             const bcrCBlockRanges* blocks = nullptr);
