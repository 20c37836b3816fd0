// The pass loop: a page is searched on pyramid levels 4, 3, 2, 1. On each
// pass every search (one for both kinds, or one per kind) detects regions
// with the records decoded since the previous detection painted out, then
// decodes its regions. A small image that read nothing is read once more
// enlarged. Whole-image reading in the decoder library and the detector
// library's read (through the exports of both libraries) run this one loop;
// the source is compiled into each library.
//
// Usage:
//     class Steps : public bcr::PassSteps { ... Detect, Decode ... };
//     Steps steps(...);
//     int32_t status = bcr::RunPasses(steps, searches, options, records, &regions);
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bcr_types.h"
#include "decoder/DecodedRecord.h"

namespace bcr {

// One detection of a pass: the kinds it looks for and the codes its regions
// are decoded for.
struct PassSearch {
    bool linear = false;
    bool matrix = false;
    std::vector<int32_t> codes;
};

// The detection and the region decoding the loop drives.
class PassSteps {
public:
    virtual ~PassSteps() = default;
    // Detects the regions of `search` on `pass` with the records in
    // `painted` painted out. BCR_OK and BCR_NOT_FOUND go on with the regions
    // appended, if any; any other status ends the loop.
    virtual int32_t Detect(const PassSearch& search, int32_t pass,
                           const std::vector<bcrDecodedInfo>& painted,
                           std::vector<bcrDetectedInfo>& regions) = 0;
    // True when the read is to stop; asked after every detection.
    virtual bool StopRequested() { return false; }
    // Decodes one region for the search's codes: BCR_OK with records
    // appended, a positive status when nothing was read, a negative one ends
    // the loop.
    virtual int32_t Decode(const PassSearch& search, const bcrDetectedInfo& region,
                           std::vector<DecodedRecord>& records) = 0;
};

// Runs passes 4, 3, 2, 1 of the searches in their order. Records are appended
// to `results` as they are decoded, the regions detected to `regions` (when
// not null). Without BCR_OPT_READ_ALL a search stops at its first region that
// decodes, and the loop after the pass in which one did. BCR_OK, or the
// status that ended the loop (the records decoded until then are kept).
int32_t RunPasses(PassSteps& steps, const std::vector<PassSearch>& searches, uint32_t options,
                  std::vector<DecodedRecord>& results, std::vector<bcrDetectedInfo>* regions);

// Reads one image (pixels, width, height, stride), appending its records and
// regions in that image's coordinates; BCR_OK or a status that ends the
// retries.
using ImageRead = std::function<int32_t(const uint8_t* pixels, int32_t width, int32_t height,
                                        int32_t stride, std::vector<DecodedRecord>& results,
                                        std::vector<bcrDetectedInfo>* regions)>;

// Reads a small image again enlarged and framed by a quiet zone (see
// RetryImage.h), step after step until one reads something; records and
// regions come back in the coordinates of `pixels`. `poll` (may be null) is
// asked while the copies are made. BCR_OK, or the status that ended it.
int32_t RetryEnlarged(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                      int32_t (*poll)(), const ImageRead& readImage,
                      std::vector<DecodedRecord>& results, std::vector<bcrDetectedInfo>* regions);

// Moves every corner by (dx, dy).
void ShiftCorners(std::vector<DecodedRecord>& records, int32_t dx, int32_t dy);
void ShiftCorners(std::vector<bcrDetectedInfo>& regions, int32_t dx, int32_t dy);

}  // namespace bcr
