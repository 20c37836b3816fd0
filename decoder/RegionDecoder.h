// Region decoding: one candidate region becomes decoded records. The region
// is checked, cut out of its pyramid level as an upright grey image with a
// margin, read by the readers that fit its kind and the wanted codes, and the
// reader's corners are mapped back to full-resolution page coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "bcr_types.h"
#include "decoder/ReadJob.h"
#include "decoder/ReaderBase.h"

class bcrCImagePyramid;

class bcrCRegionDecoder {
public:
    bcrCRegionDecoder() = default;
    bcrCRegionDecoder(const bcrCRegionDecoder&) = delete;
    bcrCRegionDecoder& operator=(const bcrCRegionDecoder&) = delete;

    // Margin around the region in the region image, pixels.
    static constexpr int32_t kMargin = 27;

    // Decodes one region (corners in level-0 pixels) read from the pyramid:
    // BCR_OK with at least one record appended to `results`, BCR_NOT_FOUND
    // nothing decoded, BCR_ERR_INVALID_ARG null pyramid, BCR_ERR_NO_MEMORY a
    // region image that cannot be made (or that would hold more than 64
    // times its level with the margin), BCR_ERR_CANCELLED stopped while
    // cutting it out, and the negative statuses of the stacked and matrix
    // readers (the linear reader's errors count as nothing read).
    int32_t DecodeRegion(const bcrDetectedInfo& region, std::vector<bcr::DecodedRecord>& results,
                         const std::vector<int32_t>& codes, uint32_t options,
                         bcrCImagePyramid* pyramid);

    // Pieces of the region decode, public for tests.
    // Cuts the region (this->region, at its level) out into job.regionImage:
    // BCR_OK, BCR_ERR_NO_MEMORY when the image cannot be made,
    // BCR_ERR_CANCELLED when a stop was seen while resampling.
    int32_t ExtractRegionImage();
    // Maps job.corners back to the page and fills job.result's corners and
    // angle.
    void MapResult();

    int32_t selector = BCR_READER_LINEAR;  // 0 linear, 1 stacked, 2 matrix
    ReadJob job;
    uint32_t options = 0;
    bcrDetectedInfo region{};  // corners at region.level once DecodeRegion converted them
    uint8_t retry = 0;
    bcrCImagePyramid* pyramid = nullptr;
    std::vector<bcr::DecodedRecord> results;
    std::vector<int32_t> linearCodes;
    std::vector<int32_t> stackedCodes;
    std::vector<int32_t> matrixCodes;
    int32_t regionImageHeight = 0;  // height the reader saw (for the mirror back)

private:
    // The readers the region's kind and the codes ask for, each through
    // RunReader; BCR_OK or the first negative status.
    int32_t RunReaders();
    // One reader (its selector) on the region cut out again, `retry` set as
    // given; its record, if any, appended to `results`. BCR_OK, or a
    // negative status of the cut-out or the reader.
    int32_t RunReader(int32_t readerSelector, uint8_t retryFromFinerLevel);
};

// True when the corners 0-1-2-3 do not cross themselves, kind is 'L' or 'M'
// and level lies in 0..4.
bool IsValidRegion(const bcrDetectedInfo& region);
