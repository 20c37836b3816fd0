// Whole-image decoding: the decoder's own pyramid, detection passes and
// region decodes.
#include "decoder/DecodeEntry.h"

namespace bcr {

int32_t DecodeWholeImage(const uint8_t*, int32_t, int32_t, int32_t, const bcrDetectedInfo&,
                         const std::vector<int32_t>&, uint32_t, std::vector<bcrDecodedInfo>&) {
    return BCR_NOT_FOUND;  // the detection passes are not built yet
}

}  // namespace bcr
