#include "decoder/detect/MatrixFinders.h"

#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoder/detect/Cancellation.h"
#include "decoder/detect/DataMatrixFinder.h"
#include "decoder/detect/QrFinder.h"

namespace {

// The finders, run in this order, each with the family it serves.
const struct {
    uint32_t family;
    bcrMatrixFinder find;
} kFinders[] = {
    {BCR_FINDER_QR, FindQrCandidates},
    {BCR_FINDER_DATAMATRIX, FindDataMatrixCandidates},
};

constexpr int32_t kRowsPerPoll = 64;

constexpr int32_t kBlock = bcrCBlockRanges::kBlock;

// The darkest and the lightest grey of the pixels x0 .. x1-1 of rows
// y0 .. y1-1.
void BlockRange(const bcrCGreyImage& image, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                uint8_t* darkest, uint8_t* lightest) {
    uint8_t low = 255, high = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* pixels = image.Row(y);
        for (int32_t x = x0; x < x1; ++x) {
            low = std::min(low, pixels[x]);
            high = std::max(high, pixels[x]);
        }
    }
    *darkest = low;
    *lightest = high;
}

// The ranges of the first `count` blocks of the block row over rows
// y0 .. y1-1, each block 16 pixels wide; returns how many it measured.
int32_t FullBlockRanges(const bcrCGreyImage& image, int32_t count, int32_t y0, int32_t y1,
                        uint8_t* lows, uint8_t* highs) {
#if defined(__SSE2__)
    // Down the 16 columns of a block in registers, then across its lanes.
    const intptr_t stride = image.Stride();
    const uint8_t* top = image.Row(y0);
    for (int32_t block = 0; block < count; ++block) {
        const uint8_t* pixels = top + block * kBlock;
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        __m128i high = low;
        for (int32_t y = y0 + 1; y < y1; ++y) {
            pixels += stride;
            const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
            low = _mm_min_epu8(low, values);
            high = _mm_max_epu8(high, values);
        }
        low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
        high = _mm_max_epu8(high, _mm_srli_si128(high, 8));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
        high = _mm_max_epu8(high, _mm_srli_si128(high, 4));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 2));
        high = _mm_max_epu8(high, _mm_srli_si128(high, 2));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 1));
        high = _mm_max_epu8(high, _mm_srli_si128(high, 1));
        lows[block] = static_cast<uint8_t>(_mm_cvtsi128_si32(low) & 0xFF);
        highs[block] = static_cast<uint8_t>(_mm_cvtsi128_si32(high) & 0xFF);
    }
    return count;
#else
    (void)image, (void)count, (void)y0, (void)y1, (void)lows, (void)highs;
    return 0;
#endif
}

}  // namespace

uint32_t MatrixFinderFamilies(const std::vector<int32_t>& codes) {
    uint32_t families = 0;
    for (int32_t code : codes) {
        if (code == BCR_SYM_QR) families |= BCR_FINDER_QR;
        if (code == BCR_SYM_DATAMATRIX) families |= BCR_FINDER_DATAMATRIX;
    }
    return families;
}

int32_t bcrCBlockRanges::Prepare(const bcrCGreyImage& image) {
    columns_ = (image.Width() + kBlock - 1) / kBlock;
    rows_ = (image.Height() + kBlock - 1) / kBlock;
    try {
        low_.assign(size_t(columns_) * rows_, 255);
        high_.assign(low_.size(), 0);
    } catch (const std::bad_alloc&) {
        *this = bcrCBlockRanges();
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}

// The full blocks of a block row in vector registers, a partial block
// pixel by pixel.
void bcrCBlockRanges::MeasureRow(const bcrCGreyImage& image, int32_t blockRow) {
    const int32_t width = image.Width();
    const int32_t y0 = blockRow * kBlock, y1 = std::min(image.Height(), y0 + kBlock);
    uint8_t* blockLow = &low_[size_t(blockRow) * columns_];
    uint8_t* blockHigh = &high_[size_t(blockRow) * columns_];
    int32_t block = FullBlockRanges(image, width / kBlock, y0, y1, blockLow, blockHigh);
    for (; block < columns_; ++block)
        BlockRange(image, block * kBlock, std::min(width, (block + 1) * kBlock), y0, y1,
                   &blockLow[block], &blockHigh[block]);
}

int32_t bcrCBlockRanges::Build(const bcrCGreyImage& image) {
    const int32_t status = Prepare(image);
    if (status != 0) return status;
    for (int32_t blockRow = 0; blockRow < rows_; ++blockRow) {
        if ((blockRow * kBlock) % kRowsPerPoll == 0 && bcrPollCancel() != 0)
            return BCR_ERR_CANCELLED;
        MeasureRow(image, blockRow);
    }
    return 0;
}

int32_t FindMatrixCandidates(const bcrCGreyImage& image, int32_t level, uint32_t families,
                             std::vector<bcrDetectedInfo>& out, const bcrCBlockRanges* blocks) {
    if (image.IsEmpty() || (families & BCR_FINDER_ALL) == 0) return 0;
    try {
        bcrCBlockRanges measured;
        if (blocks == nullptr || !blocks->Fits(image)) {
            const int32_t status = measured.Build(image);
            if (status != 0) return status;
            blocks = &measured;
        }
        for (const auto& finder : kFinders) {
            if ((families & finder.family) == 0) continue;
            const int32_t status = finder.find(image, *blocks, level, out);
            if (status < 0) return status;
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        }
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}
