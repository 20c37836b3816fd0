/*
 * Measures the darkest and lightest grey of each 16 x 16 block of a grey image and runs the QR and
 * Data Matrix finders over those ranges. Block ranges are built one row at a time: Start sizes the
 * tables, then AddRow or AddRows folds each row into per-column minima and maxima. Each time a
 * block row is complete, FinishBlockRow reduces those columns to one range per block.
 * FindMatrixCandidates reuses ranges the caller already built when they fit the image, otherwise
 * builds its own, then runs each requested finder in table order and counts its runs.
 */
#include "decoder/detect/MatrixFinders.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoder/detect/ByteLanes.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/DataMatrixFinder.h"
#include "decoder/detect/QrFinder.h"
#include "decoder/detect/WideVectors.h"

namespace {

// The finders, run in this order, each with the family it serves.
const struct {
    uint32_t family;
    bcrMatrixFinder find;
} kFinders[] = {
    {BCR_FINDER_QR, FindQrCandidates},
    {BCR_FINDER_DATAMATRIX, FindDataMatrixCandidates},
};

// Build checks for cancellation once every this many rows, not on every row.
constexpr int32_t kRowsPerPoll = 64;

// Runs of each finder, in table order.
std::atomic<uint64_t> finderRuns[2];

// The block side, 16 pixels, which is also the width of one SSE2 register of bytes.
constexpr int32_t kBlock = bcrCBlockRanges::kBlock;

#if BCR_WIDE_VECTORS
// The column ranges of 32 pixels a step; returns where it stopped.
BCR_TARGET_WIDE int32_t ColumnRangesWide(const uint8_t* pixels, int32_t width, uint8_t* lows,
                                         uint8_t* highs) {
    int32_t x = 0;
    // Stops at the last whole 32-pixel step and returns that column, so the 16-pixel and scalar
    // loops of the caller finish the row from there.
    for (; x + 32 <= width; x += 32) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x));
        __m256i* low = reinterpret_cast<__m256i*>(lows + x);
        __m256i* high = reinterpret_cast<__m256i*>(highs + x);
        _mm256_storeu_si256(low, _mm256_min_epu8(_mm256_loadu_si256(low), values));
        _mm256_storeu_si256(high, _mm256_max_epu8(_mm256_loadu_si256(high), values));
    }
    return x;
}
#endif

#if BCR_WIDE_VECTORS
// The column ranges of two rows, 32 pixels a step: started from them when
// `start` is set, else widened by them; returns where it stopped.
BCR_TARGET_WIDE int32_t ColumnRangesOfTwoWide(const uint8_t* first, const uint8_t* second,
                                              int32_t width, bool start, uint8_t* lows,
                                              uint8_t* highs) {
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + x));
        __m256i low = _mm256_min_epu8(a, b), high = _mm256_max_epu8(a, b);
        __m256i* lowAt = reinterpret_cast<__m256i*>(lows + x);
        __m256i* highAt = reinterpret_cast<__m256i*>(highs + x);
        // On the first rows of a block row the stored column ranges are stale, so they are
        // overwritten instead of being widened.
        if (!start) {
            low = _mm256_min_epu8(low, _mm256_loadu_si256(lowAt));
            high = _mm256_max_epu8(high, _mm256_loadu_si256(highAt));
        }
        _mm256_storeu_si256(lowAt, low);
        _mm256_storeu_si256(highAt, high);
    }
    return x;
}

// The darkest and lightest of each full block's 16 column ranges: pairs of
// columns first, then the least of eight 16-bit values in one instruction
// (the lightest as the least of the complements).
BCR_TARGET_WIDE void AcrossBlocksWide(const uint8_t* lows, const uint8_t* highs, int32_t blocks,
                                      uint8_t* darkest, uint8_t* lightest) {
    // Keeps the low byte of each 16-bit lane, giving eight values in the 0..255 range that
    // _mm_minpos_epu16 can compare.
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i ones = _mm_set1_epi8(-1);
    for (int32_t block = 0; block < blocks; ++block) {
        const size_t x = size_t(block) * kBlock;
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lows + x));
        // The highs are complemented so their maximum can be found as a minimum: max(h) = 255 -
        // min(255 - h).
        __m128i high =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(highs + x)), ones);
        // Shifting each 16-bit lane right by 8 puts the odd column under the even one, so the low
        // byte holds the lesser of each pair of columns.
        low = _mm_and_si128(_mm_min_epu8(low, _mm_srli_epi16(low, 8)), lowBytes);
        high = _mm_and_si128(_mm_min_epu8(high, _mm_srli_epi16(high, 8)), lowBytes);
        // _mm_minpos_epu16 leaves the least 16-bit value in the low bits; after the mask it fits
        // in a byte.
        darkest[block] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(low)));
        lightest[block] = static_cast<uint8_t>(~_mm_cvtsi128_si32(_mm_minpos_epu16(high)));
    }
}
#endif

// The column ranges of two rows, started from them or widened by them.
void ColumnRangesOfTwo(const uint8_t* first, const uint8_t* second, int32_t width, bool wide,
                       bool start, uint8_t* lows, uint8_t* highs) {
    int32_t x = 0;
#if BCR_WIDE_VECTORS
    // The AVX2 path returns the first column it did not handle, and the loops below carry on from
    // there.
    if (wide) x = ColumnRangesOfTwoWide(first, second, width, start, lows, highs);
#endif
    (void)wide;
#if defined(__SSE2__)
    // SSE2 handles the 16-pixel chunks that remain, and the scalar loop below does any last
    // columns.
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + x));
        __m128i low = _mm_min_epu8(a, b), high = _mm_max_epu8(a, b);
        __m128i* lowAt = reinterpret_cast<__m128i*>(lows + x);
        __m128i* highAt = reinterpret_cast<__m128i*>(highs + x);
        if (!start) {
            low = _mm_min_epu8(low, _mm_loadu_si128(lowAt));
            high = _mm_max_epu8(high, _mm_loadu_si128(highAt));
        }
        _mm_storeu_si128(lowAt, low);
        _mm_storeu_si128(highAt, high);
    }
#endif
    // Scalar tail, and the whole row when no vector path is compiled in.
    for (; x < width; ++x) {
        const uint8_t low = std::min(first[x], second[x]), high = std::max(first[x], second[x]);
        lows[x] = start ? low : std::min(lows[x], low);
        highs[x] = start ? high : std::max(highs[x], high);
    }
}

// Each column's darkest and lightest grey so far, with one more row.
void ColumnRanges(const uint8_t* pixels, int32_t width, bool wide, uint8_t* lows, uint8_t* highs) {
    int32_t x = 0;
#if BCR_WIDE_VECTORS
    if (wide) x = ColumnRangesWide(pixels, width, lows, highs);
#endif
    (void)wide;
#if defined(__SSE2__)
    // Same chain as in ColumnRangesOfTwo: 32-pixel steps, then 16-pixel steps, then single pixels.
    for (; x + 16 <= width; x += 16) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
        __m128i* low = reinterpret_cast<__m128i*>(lows + x);
        __m128i* high = reinterpret_cast<__m128i*>(highs + x);
        _mm_storeu_si128(low, _mm_min_epu8(_mm_loadu_si128(low), values));
        _mm_storeu_si128(high, _mm_max_epu8(_mm_loadu_si128(high), values));
    }
#endif
    for (; x < width; ++x) {
        lows[x] = std::min(lows[x], pixels[x]);
        highs[x] = std::max(highs[x], pixels[x]);
    }
}

// The darkest and the lightest of `count` column ranges.
void Across(const uint8_t* lows, const uint8_t* highs, int32_t count, uint8_t* darkest,
            uint8_t* lightest) {
#if defined(__SSE2__)
    // A full 16-column block fits in one register and is reduced by bcrLaneRange; a partial last
    // block (for example 4 columns of a 100-wide image) takes the loop.
    if (count == kBlock) {
        bcrLaneRange(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lows)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(highs)), darkest, lightest);
        return;
    }
#endif
    // Starting from 255 and 0 means any column's range replaces them.
    uint8_t low = 255, high = 0;
    for (int32_t x = 0; x < count; ++x) {
        low = std::min(low, lows[x]);
        high = std::max(high, highs[x]);
    }
    *darkest = low;
    *lightest = high;
}

}  // namespace

uint64_t MatrixFinderRuns(uint32_t family) {
    // Indices into finderRuns follow kFinders, so a family is found by its table slot; a family
    // not in the table reads 0.
    for (size_t i = 0; i < sizeof kFinders / sizeof kFinders[0]; ++i)
        if (kFinders[i].family == family) return finderRuns[i].load(std::memory_order_relaxed);
    return 0;
}

uint32_t MatrixFinderFamilies(const std::vector<int32_t>& codes) {
    uint32_t families = 0;
    // Codes other than QR and Data Matrix add nothing, and a repeated code sets the same bit
    // again.
    for (int32_t code : codes) {
        if (code == BCR_SYM_QR) families |= BCR_FINDER_QR;
        if (code == BCR_SYM_DATAMATRIX) families |= BCR_FINDER_DATAMATRIX;
    }
    return families;
}

int32_t bcrCBlockRanges::Start(int32_t width, int32_t height) {
    *this = bcrCBlockRanges();
    // The reset above runs first, so a rejected size also leaves the ranges empty, and Fits stays
    // false.
    if (width <= 0 || height <= 0) return BCR_ERR_INVALID_ARG;
    try {
        // Ceiling division on each side: a 100 x 40 image has 7 block columns and 3 block rows,
        // which makes 21 blocks.
        const size_t blocks =
            size_t((width + kBlock - 1) / kBlock) * ((height + kBlock - 1) / kBlock);
        // The block tables start at the empty range; the column buffers need no start value
        // because the first row of each block row overwrites them.
        low_.assign(blocks, 255);
        high_.assign(blocks, 0);
        columnLow_.resize(size_t(width));
        columnHigh_.resize(size_t(width));
    } catch (const std::bad_alloc&) {
        *this = bcrCBlockRanges();
        return BCR_ERR_NO_MEMORY;
    }
    // The sizes are stored only after every allocation has succeeded.
    width_ = width;
    height_ = height;
    columns_ = (width + kBlock - 1) / kBlock;
    rows_ = (height + kBlock - 1) / kBlock;
    wide_ = bcrWideVectors();
    return 0;
}

// The first row of a block row starts each column's range; the last one
// ends the block row.
void bcrCBlockRanges::AddRow(const uint8_t* pixels) {
    // Rows past the image height are ignored, as the header promises.
    if (added_ >= height_) return;
    // The first row of each block row copies its pixels into both column buffers, so the next rows
    // widen ranges that cover only this block row.
    if (added_ % kBlock == 0) {
        std::memcpy(columnLow_.data(), pixels, size_t(width_));
        std::memcpy(columnHigh_.data(), pixels, size_t(width_));
    } else {
        ColumnRanges(pixels, width_, wide_, columnLow_.data(), columnHigh_.data());
    }
    ++added_;
    // With height 40 this finishes block rows after rows 16, 32 and 40, so the last, partial block
    // row is stored too.
    if (added_ % kBlock == 0 || added_ == height_) FinishBlockRow();
}

void bcrCBlockRanges::AddRows(const uint8_t* first, const uint8_t* second) {
    // Both rows in one block row: their ranges first, then the columns'.
    if (added_ % kBlock == kBlock - 1 || added_ + 2 > height_) {
        // Two rows that would straddle a block boundary, or that go past the height, fall back to
        // single rows so the block row ends at the right place.
        AddRow(first);
        AddRow(second);
        return;
    }
    // The first row of the pair is also the first of its block row exactly when added_ is a
    // multiple of 16; then the pair starts the column ranges.
    ColumnRangesOfTwo(first, second, width_, wide_, added_ % kBlock == 0, columnLow_.data(),
                      columnHigh_.data());
    added_ += 2;
    if (added_ % kBlock == 0 || added_ == height_) FinishBlockRow();
}

void bcrCBlockRanges::FinishBlockRow() {
    // added_ - 1 is the last row added, so this is the index of the first block of the block row
    // it belongs to.
    const size_t first = size_t((added_ - 1) / kBlock) * columns_;
    int32_t block = 0;
#if BCR_WIDE_VECTORS
    if (wide_) {
        // Only whole blocks go to the AVX2 reduction; the loop below takes the partial last block,
        // for example block 6 of a 100-wide image with 4 columns.
        block = width_ / kBlock;
        AcrossBlocksWide(columnLow_.data(), columnHigh_.data(), block, &low_[first], &high_[first]);
    }
#endif
    for (; block < columns_; ++block) {
        const int32_t x = block * kBlock;
        // The count is clamped so the last block reads no column past width_.
        Across(&columnLow_[size_t(x)], &columnHigh_[size_t(x)], std::min(kBlock, width_ - x),
               &low_[first + block], &high_[first + block]);
    }
}

int32_t bcrCBlockRanges::Build(const bcrCGreyImage& image) {
    const int32_t status = Start(image.Width(), image.Height());
    if (status != 0) return status;
    for (int32_t y = 0; y < height_; ++y) {
        // Cancellation is polled before row 0 and then every 64 rows; a cancelled build leaves
        // added_ short of the height, so Fits rejects it.
        if (y % kRowsPerPoll == 0 && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        AddRow(image.Row(y));
    }
    return 0;
}

int32_t FindMatrixCandidates(const bcrCGreyImage& image, int32_t level, uint32_t families,
                             std::vector<bcrDetectedInfo>& out, const bcrCBlockRanges* blocks) {
    // An empty image, or family bits that match no finder, finds nothing and is not an error.
    if (image.IsEmpty() || (families & BCR_FINDER_ALL) == 0) return 0;
    try {
        bcrCBlockRanges measured;
        // Ranges that are absent, from an image of another size, or not yet complete are measured
        // again here; the local copy lives until the finders are done.
        if (blocks == nullptr || !blocks->Fits(image)) {
            const int32_t status = measured.Build(image);
            if (status != 0) return status;
            blocks = &measured;
        }
        for (size_t i = 0; i < sizeof kFinders / sizeof kFinders[0]; ++i) {
            const auto& finder = kFinders[i];
            if ((families & finder.family) == 0) continue;
            // Counted before the finder runs, so a run that fails still counts.
            finderRuns[i].fetch_add(1, std::memory_order_relaxed);
            const int32_t status = finder.find(image, *blocks, level, out);
            // Only a negative status ends the loop; candidates already appended stay in out.
            if (status < 0) return status;
            // Polled after each finder, so a cancel stops the next finder from starting.
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        }
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}
