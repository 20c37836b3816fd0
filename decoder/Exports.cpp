// The decoder library's exported functions. Nothing but these six functions
// is visible outside the library, and no exception leaves them.
#include <vector>

#include "decoder/DecodeEntry.h"
#include "decoder/DecodedRecord.h"
#include "decoder/ExportLayer.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/ImageSize.h"
#include "parvel.h"

// extern "C" keeps the exported names unmangled for C callers.
#define BCR_EXPORT extern "C" __attribute__((visibility("default")))

BCR_EXPORT int32_t bcrDecodeSymbols(const uint8_t* pixels, int32_t width, int32_t height,
                                    int32_t stride, const int32_t* codes, int32_t codeCount,
                                    bcrDetectedInfo region, uint32_t options,
                                    bcrDecodedInfo** outList, int32_t* outCount, void* context) {
    // The outputs are checked first and then cleared, so every later failure leaves the caller
    // with a null list and a zero count.
    if (!outList || !outCount) return BCR_ERR_INVALID_ARG;
    *outList = nullptr;
    *outCount = 0;
    if (!pixels || width <= 0 || height <= 0 || stride <= 0 || stride < width || !codes ||
        codeCount <= 0)
        return BCR_ERR_INVALID_ARG;
    // A too-small image returns BCR_NOT_FOUND before anything is allocated.
    if (TooSmallForSymbols(width, height)) return BCR_NOT_FOUND;
    // Everything that may throw runs inside the guard, so an allocation failure becomes
    // BCR_ERR_NO_MEMORY.
    return bcr::GuardExport([&]() -> int32_t {
        if (!bcr::IsValidRegion(region)) return BCR_ERR_INVALID_ARG;
        for (int32_t i = 0; i < codeCount; ++i)
            if (codes[i] < BCR_SYM_PDF417 || codes[i] > BCR_SYM_QR) return BCR_ERR_UNSUPPORTED;
        const std::vector<int32_t> wanted(codes, codes + codeCount);
        std::vector<bcr::DecodedRecord> records;
        int32_t status;
        // A non-null context is taken to be an image pyramid and selects region mode, which reads
        // the pyramid rather than `pixels`.
        if (context) {
            status = bcr::DecodeRegionMode(region, wanted, options,
                                           static_cast<bcrCImagePyramid*>(context), records);
        } else {
            status = bcr::DecodeWholeImage(pixels, width, height, stride, region, wanted, options,
                                           records);
        }
        // Negative statuses are passed through. Otherwise ExportRecords decides the result from
        // the records alone: none gives BCR_NOT_FOUND.
        if (status < 0) return status;
        return bcr::ExportRecords(records, outList, outCount);
    });
}

// Lists made by ExportRecords in this library are to be freed here, because their array and texts
// were malloc'd by it.
BCR_EXPORT int32_t bcrDeleteDecodedInfoList(bcrDecodedInfo* list, int32_t count) {
    return bcr::DeleteExportedRecords(list, count);
}

BCR_EXPORT int32_t bcrGetDecodedTextMarks(const bcrDecodedInfo* record, bcrEciMark* marks,
                                          int32_t capacity, uint32_t* flags) {
    return bcr::ReadTextMarks(record, marks, capacity, flags);
}

// These act only on this library's own control state, not on the detector library's.
BCR_EXPORT int32_t Suspend(int32_t ms) { return bcr::SuspendControl(bcr::LibraryControl(), ms); }
BCR_EXPORT int32_t Resume(void) { return bcr::ResumeControl(bcr::LibraryControl()); }
BCR_EXPORT int32_t Terminate(void) { return bcr::TerminateControl(bcr::LibraryControl()); }
