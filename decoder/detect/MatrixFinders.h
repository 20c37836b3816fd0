// Matrix finders: a second source of matrix candidates beside the tiles. Each
// finder looks for the structure one matrix family announces itself by (QR
// finder patterns, the Data Matrix L) and reports the symbols it sees as 'M'
// regions that the matrix reader verifies, cuts out and reads like any other.
#pragma once

#include <cstdint>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/GreyImage.h"

// A finder looks at one grey pyramid level and appends 'M' candidate regions
// (bcrDetectedInfo, corners in LEVEL-0 pixels, level = the level searched).
// 0, -2 or -14.
using bcrMatrixFinder = int32_t (*)(const bcrCGreyImage& image, int32_t level,
                                    std::vector<bcrDetectedInfo>& out);

// Runs every finder of the table on `level`, in table order; 0, -2 or -14
// (the first error ends the run; what was appended stays).
int32_t FindMatrixCandidates(const bcrCGreyImage& image, int32_t level,
                             std::vector<bcrDetectedInfo>& out);
