#include "decoder/detect/MatrixFinders.h"

#include <new>

#include "decoder/detect/Cancellation.h"
#include "decoder/detect/DataMatrixFinder.h"
#include "decoder/detect/QrFinder.h"

namespace {

// The finders, run in this order.
const bcrMatrixFinder kFinders[] = {
    FindQrCandidates,
    FindDataMatrixCandidates,
};

}  // namespace

int32_t FindMatrixCandidates(const bcrCGreyImage& image, int32_t level,
                             std::vector<bcrDetectedInfo>& out) {
    if (image.IsEmpty()) return 0;
    try {
        for (bcrMatrixFinder finder : kFinders) {
            const int32_t status = finder(image, level, out);
            if (status < 0) return status;
            if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        }
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}
