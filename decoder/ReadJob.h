// The job record of one reader attempt on one region: the region image cut
// out by the region decoder, the transform back to the page, the corners the
// reader reports and the record under construction.
#pragma once

#include <cstdint>
#include <memory>

#include "bcr_types.h"
#include "decoder/DecodedRecord.h"
#include "decoder/detect/Geometry.h"
#include "decoder/detect/GreyImage.h"

// Base of whatever a reader wants to leave in the job for itself (a matrix
// reader's module grid, for example). Freed with the job.
struct bcrReaderPrivateData {
    virtual ~bcrReaderPrivateData() = default;
};

struct ReadJob {
    // Set to 1 before the reader runs; cleared when the reader reports nothing.
    uint8_t found = 0;
    // 1, or 2 when the region image was enlarged for a retry.
    int32_t scale = 1;
    // The region cut out upright with a 27-pixel margin.
    bcrCGreyImage regionImage;
    // The rotation (radians) removed when the region was cut out.
    double angle = 0;
    // Position of the region image's pixel (0, 0) in the rotated page frame,
    // plus one.
    int32_t originX = 0;
    int32_t originY = 0;
    // The symbol's corners in region-image coordinates, written by the reader
    // (clockwise, corner 0 at the reading start).
    bcrPointF corners[4];

    // Reader data.
    uint8_t polarity = 0;   // 1 light modules on dark
    int32_t rotation = 0;   // quarter turns found by a demodulation
    double moduleSize = 0;  // module pitch, pixels
    std::unique_ptr<bcrReaderPrivateData> readerData;

    // A second image a reader may leave (freed by the framework).
    std::unique_ptr<bcrCGreyImage> symbolImage;

    // The record under construction. On entry its integer corners hold the
    // symbol box inside the region image: (left, top), (right, top),
    // (right, bottom), (left, bottom).
    bcr::DecodedRecord result;
};
