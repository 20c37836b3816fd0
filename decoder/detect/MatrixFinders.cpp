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

// The least and the greatest of 16 bytes.
uint8_t Lowest16(const uint8_t* values) {
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 8));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 4));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 2));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 1));
    return static_cast<uint8_t>(_mm_cvtsi128_si32(v) & 0xFF);
#else
    return *std::min_element(values, values + 16);
#endif
}

uint8_t Highest16(const uint8_t* values) {
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
    return static_cast<uint8_t>(_mm_cvtsi128_si32(v) & 0xFF);
#else
    return *std::max_element(values, values + 16);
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

// Column by column over the 16 rows of a block row first (a plain loop the
// compiler turns into vector minima and maxima), then across each block's
// 16 columns.
int32_t bcrCBlockRanges::Build(const bcrCGreyImage& image) {
    const int32_t width = image.Width(), height = image.Height();
    columns_ = (width + kBlock - 1) / kBlock;
    rows_ = (height + kBlock - 1) / kBlock;
    try {
        low_.assign(size_t(columns_) * rows_, 255);
        high_.assign(low_.size(), 0);
        std::vector<uint8_t> columnLow(size_t(columns_) * kBlock), columnHigh(columnLow.size());
        for (int32_t blockRow = 0; blockRow < rows_; ++blockRow) {
            if ((blockRow * kBlock) % kRowsPerPoll == 0 && bcrPollCancel() != 0)
                return BCR_ERR_CANCELLED;
            std::fill(columnLow.begin(), columnLow.end(), 255);
            std::fill(columnHigh.begin(), columnHigh.end(), 0);
            uint8_t* __restrict lows = columnLow.data();
            uint8_t* __restrict highs = columnHigh.data();
            const int32_t yEnd = std::min(height, (blockRow + 1) * kBlock);
            for (int32_t y = blockRow * kBlock; y < yEnd; ++y) {
                const uint8_t* __restrict pixels = image.Row(y);
                for (int32_t x = 0; x < width; ++x) {
                    lows[x] = std::min(lows[x], pixels[x]);
                    highs[x] = std::max(highs[x], pixels[x]);
                }
            }
            uint8_t* blockLow = &low_[size_t(blockRow) * columns_];
            uint8_t* blockHigh = &high_[size_t(blockRow) * columns_];
            for (int32_t block = 0; block < columns_; ++block) {
                const int32_t x0 = block * kBlock, x1 = std::min(width, x0 + kBlock);
                if (x1 - x0 == kBlock) {
                    blockLow[block] = Lowest16(lows + x0);
                    blockHigh[block] = Highest16(highs + x0);
                    continue;
                }
                uint8_t darkest = 255, lightest = 0;
                for (int32_t x = x0; x < x1; ++x) {
                    darkest = std::min(darkest, lows[x]);
                    lightest = std::max(lightest, highs[x]);
                }
                blockLow[block] = darkest;
                blockHigh[block] = lightest;
            }
        }
    } catch (const std::bad_alloc&) {
        *this = bcrCBlockRanges();
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}

int32_t FindMatrixCandidates(const bcrCGreyImage& image, int32_t level, uint32_t families,
                             std::vector<bcrDetectedInfo>& out) {
    if (image.IsEmpty() || (families & BCR_FINDER_ALL) == 0) return 0;
    try {
        bcrCBlockRanges blocks;
        int32_t status = blocks.Build(image);
        if (status != 0) return status;
        for (const auto& finder : kFinders) {
            if ((families & finder.family) == 0) continue;
            status = finder.find(image, blocks, level, out);
            if (status < 0) return status;
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        }
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}
