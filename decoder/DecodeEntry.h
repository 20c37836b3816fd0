// The two modes of bcrDecodeSymbols behind the exported entry.
#pragma once

#include <cstdint>
#include <vector>

#include "bcr_types.h"

class bcrCImagePyramid;

namespace bcr {

// True when the region's sides do not cross, its kind is 'L' or 'M' and its
// level lies in 0..4.
bool IsValidRegion(const bcrDetectedInfo& region);

// Region mode: decodes one region read from the pyramid's images. Appends the
// records to `results`; 0 with records, 1 nothing decoded, negative error.
int32_t DecodeRegionMode(const bcrDetectedInfo& region, const std::vector<int32_t>& codes,
                         uint32_t options, bcrCImagePyramid* pyramid,
                         std::vector<bcrDecodedInfo>& results);

// Whole-image mode: searches the image (or the rectangle from corner 0 to
// corner 2 when it is not all zero) and decodes everything found.
int32_t DecodeWholeImage(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                         const bcrDetectedInfo& area, const std::vector<int32_t>& codes,
                         uint32_t options, std::vector<bcrDecodedInfo>& results);

// Frees the texts of records that will not be handed to a caller.
void FreeRecordTexts(std::vector<bcrDecodedInfo>& records);

}  // namespace bcr
