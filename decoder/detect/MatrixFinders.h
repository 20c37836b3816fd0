// Matrix finders: a second source of matrix candidates beside the tiles. Each
// finder looks for the structure one matrix family announces itself by (QR
// finder patterns, the Data Matrix L) and reports the symbols it sees as 'M'
// regions that the matrix reader verifies, cuts out and reads like any other.
// A finder runs only when its family is asked for; the finders of one level
// share one pass over the image that measures the grey range of its blocks.
#pragma once

#include <cstddef>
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

// What a finder may hold for one image, and where it gave up. A finder
// keeps its runs, components, zones and candidates within `budget` bytes
// (0: one byte per pixel of the image searched, a grey image's size, and
// at least a few megabytes for a small image); what
// would not fit is given up (a stretch of rows, or the candidates past the
// budget) and the search goes on. `givenUp` counts the times it happened.
struct bcrFinderMemory {
    size_t budget = 0;
    int32_t givenUp = 0;
};

// The darkest and the lightest grey of every square block of 16 x 16 pixels
// of one image, blocks row by row (the last row and column may be partial).
class bcrCBlockRanges {
public:
    static constexpr int32_t kBlock = 16;

    // BCR_OK, BCR_ERR_NO_MEMORY (the ranges stay empty), BCR_ERR_CANCELLED.
    int32_t Build(const bcrCGreyImage& image);
    // Build row by row, for a pass that reads the image for its own ends:
    // Start sizes the ranges for an image of width x height (BCR_OK, or
    // BCR_ERR_NO_MEMORY and the ranges stay empty; BCR_ERR_INVALID_ARG for
    // a side <= 0), AddRow takes the image's rows 0, 1, ... in order (width
    // pixels each, further rows ignored). The ranges are complete with the
    // last row.
    int32_t Start(int32_t width, int32_t height);
    void AddRow(const uint8_t* pixels);
    // Two rows in a row: the same as AddRow(first), AddRow(second).
    void AddRows(const uint8_t* first, const uint8_t* second);

    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rows_; }
    const std::vector<uint8_t>& Low() const { return low_; }
    const std::vector<uint8_t>& High() const { return high_; }
    // Whether the ranges are complete and were built for an image of this size.
    bool Fits(const bcrCGreyImage& image) const {
        return width_ == image.Width() && height_ == image.Height() && added_ == height_ &&
               !low_.empty();
    }

private:
    // Stores the ranges of the block row whose last row was just added.
    void FinishBlockRow();

    int32_t columns_ = 0, rows_ = 0;
    int32_t width_ = 0, height_ = 0, added_ = 0;
    bool wide_ = false;
    std::vector<uint8_t> low_, high_;
    // The darkest and lightest grey of each column over the rows of the
    // present block row added so far.
    std::vector<uint8_t> columnLow_, columnHigh_;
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

// How many times the finder of `family` (one BCR_FINDER_* bit) has run in
// this copy of the engine, over all threads: what tests watch to see which
// finders a read runs.
uint64_t MatrixFinderRuns(uint32_t family);

// Runs the finders of the families in `families` on `level`, in table order
// (QR, then Data Matrix); BCR_OK, BCR_ERR_NO_MEMORY or BCR_ERR_CANCELLED
// (the first error ends the run; what was appended stays). The blocks are
// measured here unless `blocks` holds the ranges of an image of this size
// (the caller's word that they are this image's).
int32_t FindMatrixCandidates(const bcrCGreyImage& image, int32_t level, uint32_t families,
                             std::vector<bcrDetectedInfo>& out,
                             const bcrCBlockRanges* blocks = nullptr);
