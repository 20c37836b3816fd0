// The decoder library's exported functions. Nothing but these five functions
// is visible outside the library, and no exception leaves them.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "decoder/DecodeEntry.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/ImageSize.h"
#include "parvel.h"

#define BCR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Moves the records into one new array owned by this library (freed by
// bcrDeleteDecodedInfoList); the texts move with them.
int32_t HandOver(std::vector<bcrDecodedInfo>& records, bcrDecodedInfo** outList,
                 int32_t* outCount) {
    if (records.empty()) return BCR_NOT_FOUND;
    auto* list = static_cast<bcrDecodedInfo*>(std::malloc(records.size() * sizeof(bcrDecodedInfo)));
    if (!list) {
        bcr::FreeRecordTexts(records);
        return BCR_ERR_NO_MEMORY;
    }
    std::memcpy(list, records.data(), records.size() * sizeof(bcrDecodedInfo));
    *outList = list;
    *outCount = static_cast<int32_t>(records.size());
    records.clear();
    return BCR_OK;
}

}  // namespace

BCR_EXPORT int32_t bcrDecodeSymbols(const uint8_t* pixels, int32_t width, int32_t height,
                                    int32_t stride, const int32_t* codes, int32_t codeCount,
                                    bcrDetectedInfo region, uint32_t options,
                                    bcrDecodedInfo** outList, int32_t* outCount, void* context) {
    if (!outList || !outCount) return BCR_ERR_INVALID_ARG;
    *outList = nullptr;
    *outCount = 0;
    if (!pixels || width <= 0 || height <= 0 || stride <= 0 || stride < width || !codes ||
        codeCount <= 0)
        return BCR_ERR_INVALID_ARG;
    if (TooSmallForSymbols(width, height)) return BCR_NOT_FOUND;
    std::vector<bcrDecodedInfo> records;
    try {
        if (!bcr::IsValidRegion(region)) return BCR_ERR_INVALID_ARG;
        for (int32_t i = 0; i < codeCount; ++i)
            if (codes[i] < BCR_SYM_PDF417 || codes[i] > BCR_SYM_QR) return BCR_ERR_UNSUPPORTED;
        const std::vector<int32_t> wanted(codes, codes + codeCount);
        int32_t status;
        if (context) {
            status = bcr::DecodeRegionMode(region, wanted, options,
                                           static_cast<bcrCImagePyramid*>(context), records);
        } else {
            status = bcr::DecodeWholeImage(pixels, width, height, stride, region, wanted, options,
                                           records);
        }
        if (status < 0) {
            bcr::FreeRecordTexts(records);
            return status;
        }
        return HandOver(records, outList, outCount);
    } catch (const std::bad_alloc&) {
        bcr::FreeRecordTexts(records);
        return BCR_ERR_NO_MEMORY;
    } catch (...) {
        bcr::FreeRecordTexts(records);
        return BCR_ERR_FAILED;
    }
}

BCR_EXPORT int32_t bcrDeleteDecodedInfoList(bcrDecodedInfo* list, int32_t count) {
    if (count < 0 || (!list && count != 0)) return BCR_ERR_INVALID_ARG;
    for (int32_t i = 0; i < count; ++i) std::free(list[i].text);
    std::free(list);
    return BCR_OK;
}

BCR_EXPORT int32_t Suspend(int32_t ms) { return bcr::SuspendControl(bcr::LibraryControl(), ms); }
BCR_EXPORT int32_t Resume(void) { return bcr::ResumeControl(bcr::LibraryControl()); }
BCR_EXPORT int32_t Terminate(void) { return bcr::TerminateControl(bcr::LibraryControl()); }
