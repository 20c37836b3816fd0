#include "decoder/detect/ImagePyramid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/LevelConversion.h"
#include "decoder/detect/MatrixFinders.h"
#include "decoder/detect/Tile.h"
#include "decoder/detect/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// 1-2-1 sums of eight output columns of one input row: r[2i] + 2 r[2i+1] +
// r[2i+2] for i = 0..7 (reads r[0..17]).
inline __m128i RowBinomial(const uint8_t* r, __m128i lowBytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 2));
    const __m128i even = _mm_and_si128(v, lowBytes);
    const __m128i odd = _mm_srli_epi16(v, 8);
    const __m128i next = _mm_and_si128(w, lowBytes);
    return _mm_add_epi16(_mm_add_epi16(even, next), _mm_add_epi16(odd, odd));
}

// Sums of horizontal pairs of eight output columns: r[2i] + r[2i+1].
inline __m128i RowPairs(const uint8_t* r, __m128i lowBytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    return _mm_add_epi16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8));
}
#endif

#if BCR_WIDE_VECTORS
// The 256-bit loops: each does what it can of a row in whole steps and
// returns where it stopped; the 128-bit and plain loops below finish it.

// Sixteen sums per step (input columns 2i .. 2i + 33): r[2i] + 2 r[2i + 1]
// in one multiply-add of byte pairs, then r[2i + 2].
BCR_TARGET_WIDE int32_t HorizontalBinomialWide(const uint8_t* r, int32_t inWidth, uint16_t* sums,
                                               int32_t outWidth) {
    const __m256i weights = _mm256_set1_epi16(0x0201);
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    int32_t i = 0;
    for (; i + 16 <= outWidth && 2 * i + 34 <= inWidth; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 2 * i));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 2 * i + 2));
        const __m256i sum =
            _mm256_add_epi16(_mm256_maddubs_epi16(v, weights), _mm256_and_si256(w, lowBytes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), sum);
    }
    return i;
}

// Bytes of two registers of sixteen 16-bit values, in order.
BCR_TARGET_WIDE inline __m256i PackInOrder(__m256i lo, __m256i hi) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

BCR_TARGET_WIDE inline __m256i VerticalSixteen(const uint16_t* a, const uint16_t* b,
                                               const uint16_t* c) {
    const __m256i sum = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c))),
        _mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 1));
    return _mm256_srli_epi16(sum, 4);
}

BCR_TARGET_WIDE int32_t VerticalBinomialWide(const uint16_t* a, const uint16_t* b,
                                             const uint16_t* c, uint8_t* out, int32_t outWidth) {
    int32_t i = 0;
    for (; i + 32 <= outWidth; i += 32) {
        const __m256i lo = VerticalSixteen(a + i, b + i, c + i);
        const __m256i hi = VerticalSixteen(a + i + 16, b + i + 16, c + i + 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), PackInOrder(lo, hi));
    }
    return i;
}

// Sums of 2 x 2 blocks of sixteen output columns from 32 bytes of rows a, b.
BCR_TARGET_WIDE inline __m256i BoxSixteen(const uint8_t* a, const uint8_t* b) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i top =
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), ones);
    const __m256i bottom =
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), ones);
    return _mm256_srli_epi16(_mm256_add_epi16(top, bottom), 2);
}

BCR_TARGET_WIDE int32_t BoxRowWide(const uint8_t* a, const uint8_t* b, int32_t inWidth,
                                   uint8_t* out, int32_t outWidth) {
    int32_t i = 0;
    for (; i + 32 <= outWidth && 2 * i + 64 <= inWidth; i += 32) {
        const int32_t x = 2 * i;
        const __m256i lo = BoxSixteen(a + x, b + x), hi = BoxSixteen(a + x + 32, b + x + 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), PackInOrder(lo, hi));
    }
    return i;
}
#endif

// Horizontal 1-2-1 sums of one input row around its odd columns:
// sums[i] = r[2i] + 2 r[2i + 1] + r[2i + 2] for i < outWidth.
void HorizontalBinomial(const uint8_t* r, int32_t inWidth, uint16_t* sums, int32_t outWidth,
                        bool wide) {
    int32_t i = 0;
#if BCR_WIDE_VECTORS
    if (wide) i = HorizontalBinomialWide(r, inWidth, sums, outWidth);
#endif
    (void)wide;
#if defined(__SSE2__)
    // Eight sums read input columns 2i .. 2i + 17.
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (; i + 8 <= outWidth && 2 * i + 18 <= inWidth; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), RowBinomial(r + 2 * i, lowBytes));
#endif
    (void)inWidth;
    for (; i < outWidth; ++i) {
        const int32_t x = 2 * i;
        sums[i] = static_cast<uint16_t>(r[x] + 2 * r[x + 1] + r[x + 2]);
    }
}

// One output row of level 1 from the horizontal sums of three input rows
// (weights 1, 2, 1): out[i] = (a[i] + 2 b[i] + c[i]) / 16.
void VerticalBinomial(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint8_t* out,
                      int32_t outWidth, bool wide) {
    int32_t i = 0;
#if BCR_WIDE_VECTORS
    if (wide) i = VerticalBinomialWide(a, b, c, out, outWidth);
#endif
    (void)wide;
#if defined(__SSE2__)
    auto eight = [&](int32_t at) {
        auto load = [](const uint16_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(load(a + at), load(c + at)),
                                          _mm_slli_epi16(load(b + at), 1));
        return _mm_srli_epi16(sum, 4);
    };
    for (; i + 16 <= outWidth; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(eight(i), eight(i + 8)));
#endif
    for (; i < outWidth; ++i) out[i] = static_cast<uint8_t>((a[i] + 2 * b[i] + c[i]) >> 4);
}

// One output row of a further level: means of 2 x 2 blocks of rows a, b.
void BoxRow(const uint8_t* a, const uint8_t* b, int32_t inWidth, uint8_t* out, int32_t outWidth,
            bool wide) {
    int32_t i = 0;
#if BCR_WIDE_VECTORS
    if (wide) i = BoxRowWide(a, b, inWidth, out, outWidth);
#endif
    (void)wide;
#if defined(__SSE2__)
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (; i + 16 <= outWidth && 2 * i + 32 <= inWidth; i += 16) {
        const int32_t x = 2 * i;
        __m128i lo = _mm_add_epi16(RowPairs(a + x, lowBytes), RowPairs(b + x, lowBytes));
        __m128i hi = _mm_add_epi16(RowPairs(a + x + 16, lowBytes), RowPairs(b + x + 16, lowBytes));
        lo = _mm_srli_epi16(lo, 2);
        hi = _mm_srli_epi16(hi, 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < outWidth; ++i) {
        const int32_t x = 2 * i;
        out[i] = static_cast<uint8_t>((a[x] + a[x + 1] + b[x] + b[x + 1]) >> 2);
    }
}

// After row `row` of level k was made: the rows of the levels above that
// it completes (level k + 1's row row / 2 once both its rows exist).
void ReduceUpwards(bcrCGreyImage* levels, int32_t levelCount, int32_t k, int32_t row, bool wide) {
    for (; k + 1 < levelCount && (row & 1) == 1; ++k, row /= 2) {
        bcrCGreyImage& next = levels[k + 1];
        if (next.IsEmpty() || row / 2 >= next.Height()) return;
        BoxRow(levels[k].Row(row - 1), levels[k].Row(row), levels[k].Width(), next.Row(row / 2),
               next.Width(), wide);
    }
}

constexpr int32_t kRowsPerPoll = 64;
// How many rows of level 0 ahead of the ones being reduced are asked for.
constexpr int32_t kRowsAhead = 9;

// Asks the cache for one row while the rows before it are worked on: the
// page comes from memory as a steady stream rather than in stalls.
void Prefetch(const uint8_t* row, int32_t width) {
#if defined(__SSE2__)
    for (int32_t x = 0; x < width; x += 64)
        _mm_prefetch(reinterpret_cast<const char*>(row + x), _MM_HINT_T0);
#else
    (void)row, (void)width;
#endif
}

// Level stamps, unique within the process; the top bit keeps them apart
// from small numbers.
std::atomic<uint64_t> gLastStamp{0};

uint64_t NewStamp() {
    return (gLastStamp.fetch_add(1, std::memory_order_relaxed) + 1) | (uint64_t{1} << 63);
}

}  // namespace

int32_t ReduceBinomial(const bcrCGreyImage& src, bcrCGreyImage& dst) {
    dst.Reset();
    if (src.IsEmpty()) return BCR_ERR_INVALID_ARG;
    // An even size first drops its last row or column; the output pixel (i, j)
    // is the 3 x 3 binomial mean around input pixel (2i + 1, 2j + 1).
    const int32_t ow = (src.Width() - 1) / 2, oh = (src.Height() - 1) / 2;
    if (ow <= 0 || oh <= 0) return 0;  // an empty level
    // The horizontal sums of each input row are made once: an even row
    // serves the output rows above and below it.
    std::vector<uint16_t> sums;
    try {
        sums.resize(3 * static_cast<size_t>(ow));
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    const int32_t st = dst.Allocate(ow, oh, true);
    if (st != 0) return st;
    uint16_t* top = sums.data();
    uint16_t* middle = top + ow;
    uint16_t* bottom = middle + ow;
    const bool wide = bcrWideVectors();
    HorizontalBinomial(src.Row(0), src.Width(), top, ow, wide);
    for (int32_t j = 0; j < oh; ++j) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        HorizontalBinomial(src.Row(2 * j + 1), src.Width(), middle, ow, wide);
        HorizontalBinomial(src.Row(2 * j + 2), src.Width(), bottom, ow, wide);
        VerticalBinomial(top, middle, bottom, dst.Row(j), ow, wide);
        std::swap(top, bottom);
    }
    return 0;
}

int32_t ReduceBox(const bcrCGreyImage& src, bcrCGreyImage& dst) {
    dst.Reset();
    if (src.IsEmpty()) return BCR_ERR_INVALID_ARG;
    const int32_t ow = src.Width() / 2, oh = src.Height() / 2;
    if (ow <= 0 || oh <= 0) return 0;  // an empty level
    const int32_t st = dst.Allocate(ow, oh, true);
    if (st != 0) return st;
    const bool wide = bcrWideVectors();
    for (int32_t j = 0; j < oh; ++j) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const uint8_t* a = src.Row(2 * j);
        BoxRow(a, a + src.Stride(), src.Width(), dst.Row(j), ow, wide);
    }
    return 0;
}

bcrCImagePyramid::bcrCImagePyramid() = default;
bcrCImagePyramid::~bcrCImagePyramid() = default;

bcrTileScratch* bcrCImagePyramid::ScanScratch() {
    if (!scanScratch_) scanScratch_.reset(new (std::nothrow) bcrTileScratch());
    return scanScratch_.get();
}

int32_t bcrCImagePyramid::Build(const bcrCGreyImage* image, int32_t x0, int32_t y0, int32_t x1,
                                int32_t y1) {
    scanScratch_.reset();
    blockRanges_.reset();
    for (bcrCGreyImage& level : levels_) level.Reset();
    for (uint64_t& stamp : stamps_) stamp = NewStamp();
    built_ = 0;
    carried_[kSlotLinear] = carried_[kSlotMatrix] = 0;
    carriedRegions_[kSlotLinear].clear();
    carriedRegions_[kSlotMatrix].clear();
    if (image == nullptr || image->IsEmpty() || image->Stride() < image->Width())
        return BCR_ERR_INVALID_ARG;
    if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= image->Width() || y1 >= image->Height()) {
        return BCR_ERR_INVALID_ARG;
    }
    if (x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0) {
        // The request's image itself, borrowed: it is never written here.
        levels_[0].Wrap(const_cast<uint8_t*>(image->Pixels()), image->Width(), image->Height(),
                        image->Stride());
    } else {
        const int32_t st = levels_[0].CopyRegion(*image, x0, y0, x1, y1);
        if (st != 0) return st;
    }
    built_ = 1;
    const int32_t st = ReduceLevels();
    if (st != 0) return st;
    built_ = kLevelCount;
    return 0;
}

// Level 1 row by row from level 0 as ReduceBinomial makes it, each further
// level's rows as soon as the two rows below them exist, and the block
// ranges of level 0 from each of its rows right after it was read: level 0
// is read once and the smaller levels while their rows are in the cache.
int32_t bcrCImagePyramid::ReduceLevels() {
    const bcrCGreyImage& page = levels_[0];
    // Level 1 drops an even last row or column; a level with a side of 0
    // stays empty, and so do the ones above it.
    int32_t width = (page.Width() - 1) / 2, height = (page.Height() - 1) / 2;
    for (int32_t k = 1; k < kLevelCount && width > 0 && height > 0; ++k) {
        const int32_t st = levels_[k].Allocate(width, height, true);
        if (st != 0) return st;
        width /= 2;
        height /= 2;
    }
    std::unique_ptr<bcrCBlockRanges> blocks(new (std::nothrow) bcrCBlockRanges());
    if (!blocks || blocks->Start(page.Width(), page.Height()) != 0) return BCR_ERR_NO_MEMORY;
    int32_t read = 0;  // rows of level 0 read
    bcrCGreyImage& first = levels_[1];
    if (!first.IsEmpty()) {
        const int32_t outWidth = first.Width();
        std::vector<uint16_t> sums;
        try {
            sums.resize(3 * static_cast<size_t>(outWidth));
        } catch (const std::bad_alloc&) {
            return BCR_ERR_NO_MEMORY;
        }
        uint16_t* top = sums.data();
        uint16_t* middle = top + outWidth;
        uint16_t* bottom = middle + outWidth;
        const bool wide = bcrWideVectors();
        HorizontalBinomial(page.Row(0), page.Width(), top, outWidth, wide);
        for (int32_t j = 0; j < first.Height(); ++j) {
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
            const uint8_t* even = page.Row(2 * j);
            if (2 * j + kRowsAhead + 1 < page.Height()) {
                Prefetch(page.Row(2 * j + kRowsAhead), page.Width());
                Prefetch(page.Row(2 * j + kRowsAhead + 1), page.Width());
            }
            HorizontalBinomial(even + page.Stride(), page.Width(), middle, outWidth, wide);
            // Row 2j, read last time, with row 2j + 1 (a block row starts
            // on an even row).
            blocks->AddRows(even, even + page.Stride());
            HorizontalBinomial(page.Row(2 * j + 2), page.Width(), bottom, outWidth, wide);
            VerticalBinomial(top, middle, bottom, first.Row(j), outWidth, wide);
            std::swap(top, bottom);
            ReduceUpwards(levels_, kLevelCount, 1, j, wide);
        }
        read = 2 * first.Height();
    }
    // The rows level 1 leaves out, or a page too small to reduce.
    for (; read < page.Height(); ++read) {
        if (read % kRowsPerPoll == 0 && bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        blocks->AddRow(page.Row(read));
    }
    blockRanges_ = std::move(blocks);
    return 0;
}

int32_t bcrCImagePyramid::Build(const uint8_t* pixels, int32_t width, int32_t height,
                                int32_t stride, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width) {
        Build(static_cast<const bcrCGreyImage*>(nullptr), 0, 0, 0, 0);
        return BCR_ERR_INVALID_ARG;
    }
    bcrCGreyImage page;
    page.Wrap(const_cast<uint8_t*>(pixels), width, height, stride);
    return Build(&page, x0, y0, x1, y1);
}

bcrCGreyImage* bcrCImagePyramid::Level(int32_t k) {
    return k >= 0 && k < built_ ? &levels_[k] : nullptr;
}

const bcrCGreyImage* bcrCImagePyramid::Level(int32_t k) const {
    return k >= 0 && k < built_ ? &levels_[k] : nullptr;
}

int32_t bcrCImagePyramid::PaintQuadrilateral(const bcrPointF corners[4], uint8_t v, int32_t b,
                                             int32_t first) {
    if (corners == nullptr || built_ == 0) return BCR_ERR_INVALID_ARG;
    if (b == -1) b = built_ - 1;
    if (first == -1) first = 0;
    if (b < 0 || b >= built_ || first < 0 || first > b) return BCR_ERR_INVALID_ARG;
    for (int32_t i = first; i <= b; ++i) {
        bcrCGreyImage& level = levels_[i];
        // Never paint into the caller's page.
        if (level.IsEmpty() || level.IsBorrowed()) continue;
        if (i == 0) blockRanges_.reset();
        stamps_[i] = NewStamp();
        bcrPointI p[4];
        for (int c = 0; c < 4; ++c) {
            const bcrPointF q = ToLevelF(corners[c].x, corners[c].y, b, i);
            if (!(std::fabs(q.x) < 1e9 && std::fabs(q.y) < 1e9)) return BCR_ERR_INVALID_ARG;
            p[c] = {static_cast<int32_t>(q.x + 0.5), static_cast<int32_t>(q.y + 0.5)};
        }
        level.FillQuadrilateral(p[0], p[1], p[2], p[3], v);
    }
    return 0;
}

int32_t bcrCImagePyramid::Carried(int32_t slot) const {
    return slot == kSlotLinear || slot == kSlotMatrix ? carried_[slot] : 0;
}

void bcrCImagePyramid::SetCarried(int32_t slot, int32_t value) {
    if (slot == kSlotLinear || slot == kSlotMatrix) carried_[slot] = value;
}
