// Region decoding: checks a region, cuts it out of its pyramid level and runs
// the readers of its kind on it.
#include <cstdlib>

#include "decoder/DecodeEntry.h"
#include "decoder/detect/Geometry.h"

namespace bcr {

bool IsValidRegion(const bcrDetectedInfo& region) {
    bcrPointF p[4];
    for (int i = 0; i < 4; ++i) p[i] = {double(region.corner[i].x), double(region.corner[i].y)};
    if (SegmentsCross(p[0], p[1], p[2], p[3], nullptr)) return false;
    if (SegmentsCross(p[1], p[2], p[3], p[0], nullptr)) return false;
    if (region.kind != 'L' && region.kind != 'M') return false;
    return region.level >= 0 && region.level <= 4;
}

int32_t DecodeRegionMode(const bcrDetectedInfo&, const std::vector<int32_t>&, uint32_t,
                         bcrCImagePyramid* pyramid, std::vector<bcrDecodedInfo>&) {
    if (!pyramid) return BCR_ERR_INVALID_ARG;
    return BCR_NOT_FOUND;  // the readers are not built yet
}

void FreeRecordTexts(std::vector<bcrDecodedInfo>& records) {
    for (auto& r : records) {
        std::free(r.text);
        r.text = nullptr;
    }
    records.clear();
}

}  // namespace bcr
