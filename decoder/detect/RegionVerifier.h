// Candidate verification and splitting: the candidate box is scanned on its
// output level along both axes, an activity profile per axis shows where the
// bar/space or module structure is present, and each combination of an active
// stretch along one axis with one along the other becomes a quadrilateral.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/detect/Candidate.h"
#include "decoder/detect/Geometry.h"
#include "decoder/detect/GreyImage.h"

class bcrCRegionVerifier {
public:
    int32_t kind = 3;                      // 0 linear, 2 matrix, 3 unset
    const bcrCGreyImage* image = nullptr;  // the output level
    bcrCCandidate* candidate = nullptr;
    int32_t edgeThreshold = -1;         // G of the detection level
    int32_t window = 0;                 // W
    int32_t halfWindow = 0;             // h
    std::vector<int32_t> profiles[2];   // activity along axis A and axis B
    std::vector<int32_t> stretches[2];  // start, end pairs per axis

    // Verifies the candidate and appends its quadrilaterals (at the output
    // level). 0 verified, 1 rejected (the candidate is marked
    // BCR_REJECT_VERIFY and gets no quadrilaterals), -4 when kind, image or
    // G is unset, -14 cancelled.
    int32_t Verify(bcrCCandidate& candidate);

    // Activity profile over the base points, scanning each along the cross
    // offsets. 0 or -14.
    int32_t Profile(const std::vector<bcrPointI>& base, const std::vector<bcrPointI>& offsets,
                    std::vector<int32_t>& profile);
    // Active stretches of a profile as start, end pairs; false when none.
    bool Stretches(const std::vector<int32_t>& profile, std::vector<int32_t>& out) const;
    // Share of the quadrilateral's in-image pixels on the rarer side of their
    // Otsu threshold (0 .. 0.5; 0 when none is in the image). Verification
    // drops matrix quadrilaterals whose share is too small for modules that
    // are about half dark. 0, -2, -14.
    int32_t InkShare(const bcrQuadI& q, double* share) const;

private:
    // Reads the in-image part of the scan line from b into line_ point by
    // point: false when none of it, or more than one piece, is inside.
    bool GatherClipped(bcrPointI b, const std::vector<bcrPointI>& offsets, int32_t* first,
                       int32_t* last);
    std::vector<uint8_t> line_;
    std::vector<intptr_t> address_;
    std::vector<int64_t> edge_, dark_, light_;
};
