// The two modes of bcrDecodeSymbols behind the exported entry.
#pragma once

#include <cstdint>
#include <vector>

#include "bcr_types.h"
#include "decoder/DecodedRecord.h"

class bcrCImagePyramid;

namespace bcr {

// True when the region's sides do not cross, its kind is 'L' or 'M' and its
// level lies in 0..4.
bool IsValidRegion(const bcrDetectedInfo& region);

// Region mode: decodes one region read from the pyramid's images. Appends the
// records to `results`; BCR_OK with records, BCR_NOT_FOUND nothing decoded,
// a negative error.
int32_t DecodeRegionMode(const bcrDetectedInfo& region, const std::vector<int32_t>& codes,
                         uint32_t options, bcrCImagePyramid* pyramid,
                         std::vector<DecodedRecord>& results);

// Whole-image mode: searches the image (or the rectangle from corner 0 to
// corner 2 when it is not all zero) and decodes everything found: BCR_OK
// with records appended (also when a stop ended the search after some were
// read), BCR_NOT_FOUND, or a negative error. Throws std::bad_alloc.
int32_t DecodeWholeImage(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                         const bcrDetectedInfo& area, const std::vector<int32_t>& codes,
                         uint32_t options, std::vector<DecodedRecord>& results);

}  // namespace bcr
