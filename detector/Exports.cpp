// The detector library's exported functions. Nothing but these eight
// functions is visible outside the library, and no exception leaves them.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "decoder/DecodedRecord.h"
#include "decoder/ExportLayer.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/Detector.h"
#include "decoder/detect/ImagePyramid.h"
#include "decoder/detect/ImageSize.h"
#include "detector/ReadLoop.h"
#include "fennick.h"

// Gives each export C linkage, so its symbol keeps its plain name, and default visibility, which
// holds whatever visibility the rest of the library is built with.
#define BCR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A rectangle that is not all zero must lie inside the page with x0 < x1 and
// y0 < y1.
bool BadRectangle(int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // An all-zero rectangle means the whole page. Otherwise both corners must be inside the page,
    // so on a 100 x 50 page (0, 0, 99, 49) passes but (0, 0, 100, 50) fails, and so does (10, 5,
    // 10, 20) because x0 is not below x1.
    if (x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0) return false;
    return x0 < 0 || x0 >= width || y0 < 0 || y0 >= height || x1 < 0 || x1 >= width || y1 < 0 ||
           y1 >= height || x0 >= x1 || y0 >= y1;
}

// Resets the shared control state that Suspend, Resume and Terminate act on, so stop or pause
// flags left from an earlier call cannot affect the next read.
void ClearFlags() {
    bcr::ControlState& c = bcr::LibraryControl();
    c.stopped.store(0, std::memory_order_relaxed);
    c.paused.store(0, std::memory_order_relaxed);
    c.pauseMs.store(0, std::memory_order_relaxed);
}

int32_t Detect(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool linear,
               bool matrix, uint32_t families, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               uint32_t options, bcrDetectedInfo** outList, int32_t* outCount,
               const bcrDecodedInfo* decoded, int32_t decodedCount, int32_t pass, void* holder) {
    // `holder` points to a slot that keeps the image pyramid between passes. The pyramid is stored
    // in the slot before Build, so the slot owns it even when Build fails, and
    // bcrDeleteDetectedInfoList frees it. Later calls with the same slot reuse it and never
    // rebuild it from their own pixels or rectangle.
    void** slot = static_cast<void**>(holder);
    if (!*slot) {
        auto* pyramid = new (std::nothrow) bcrCImagePyramid();
        if (!pyramid) return BCR_ERR_NO_MEMORY;
        *slot = pyramid;
        const int32_t status = pyramid->Build(pixels, width, height, stride, x0, y0, x1, y1);
        if (status != 0) return status;
    }
    auto* pyramid = static_cast<bcrCImagePyramid*>(*slot);
    const std::vector<bcrDecodedInfo> decodedCopy(decoded, decoded + decodedCount);
    std::vector<bcrDetectedInfo> regions;
    bcrCDetector detector;
    detector.options = options;
    detector.finderFamilies = families;
    const int32_t status = detector.DetectPass(linear, matrix, pass, regions, decodedCopy.data(),
                                               decodedCount, pyramid);
    if (status != 0) return status;
    // With no region found, the list stays null and the count stays 0, as the caller set them.
    if (regions.empty()) return BCR_NOT_FOUND;
    // Allocated with malloc because bcrDeleteDetectedInfoList releases the list with std::free.
    // Both outputs are written only once the copy has succeeded.
    auto* list =
        static_cast<bcrDetectedInfo*>(std::malloc(regions.size() * sizeof(bcrDetectedInfo)));
    if (!list) return BCR_ERR_NO_MEMORY;
    std::memcpy(list, regions.data(), regions.size() * sizeof(bcrDetectedInfo));
    *outList = list;
    *outCount = static_cast<int32_t>(regions.size());
    return BCR_OK;
}

int32_t Read(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
             const int32_t* codes, int32_t codeCount, uint32_t options, int32_t x0, int32_t y0,
             int32_t x1, int32_t y1, bcrDecodedInfo** outList, int32_t* outCount) {
    bcrReaderState state;
    state.options = options;
    // Codes are checked and split before the image arguments, so an unsupported code is reported
    // even when the pixels are also invalid.
    if (!codes || codeCount <= 0) return BCR_ERR_INVALID_ARG;
    int32_t status = SplitCodes(state, codes, codeCount);
    if (status != 0) return status;
    if (!pixels || width <= 0 || height <= 0 || stride <= 0 || stride < width)
        return BCR_ERR_INVALID_ARG;
    if (BadRectangle(width, height, x0, y0, x1, y1)) return BCR_ERR_INVALID_ARG;
    state.pixels = pixels;
    state.width = width;
    state.height = height;
    state.stride = stride;
    state.x0 = x0;
    state.y0 = y0;
    state.x1 = x1;
    state.y1 = y1;
    status = ReadLoop(state, &bcrPollCancel);
    if (status != 0) return status;
    status = bcr::ExportRecords(state.results, outList, outCount);
    // The flags are cleared again only after a read that succeeded and exported its records.
    if (status == BCR_OK) ClearFlags();
    return status;
}

}  // namespace

BCR_EXPORT int32_t bcrDetectSymbols(const uint8_t* pixels, int32_t width, int32_t height,
                                    int32_t stride, uint8_t linearWanted, uint8_t matrixWanted,
                                    int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                    uint32_t options, bcrDetectedInfo** outList, int32_t* outCount,
                                    const bcrDecodedInfo* decoded, int32_t decodedCount,
                                    int32_t pass, void* holder) {
    // The outputs are checked before they are reset, and every later failure leaves them null and
    // 0.
    if (!holder || !outList || !outCount) return BCR_ERR_INVALID_ARG;
    if ((!decoded && decodedCount != 0) || (!linearWanted && !matrixWanted))
        return BCR_ERR_INVALID_ARG;
    *outList = nullptr;
    *outCount = 0;
    if (!pixels || width <= 0 || height <= 0 || stride <= 0 || stride < width)
        return BCR_ERR_INVALID_ARG;
    // A page too small for any symbol is reported as not found before the rectangle and the
    // decoded count are checked.
    if (TooSmallForSymbols(width, height)) return BCR_NOT_FOUND;
    if (x0 < 0 || BadRectangle(width, height, x0, y0, x1, y1)) return BCR_ERR_INVALID_ARG;
    if (decodedCount < 0) return BCR_ERR_INVALID_ARG;
    return bcr::GuardExport([&] {
        // The matrix byte becomes a set of finder families. A byte without the named flag, or
        // without any family bit, asks for all of them.
        return Detect(pixels, width, height, stride, linearWanted != 0, matrixWanted != 0,
                      FinderFamiliesWanted(matrixWanted), x0, y0, x1, y1, options, outList,
                      outCount, decoded, decodedCount, pass, holder);
    });
}

BCR_EXPORT int32_t bcrDeleteDetectedInfoList(void* context, bcrDetectedInfo* list, int32_t count) {
    // `context` is the pyramid from the detect holder slot, and `list` is a detect result. Either
    // may be null, so the same call frees a list, a context, or both.
    if (count < 0 || (!list && count != 0)) return BCR_ERR_INVALID_ARG;
    if (list && count > 0) std::free(list);
    delete static_cast<bcrCImagePyramid*>(context);
    return BCR_OK;
}

BCR_EXPORT int32_t bcrReadSymbols(const uint8_t* pixels, int32_t width, int32_t height,
                                  int32_t stride, const int32_t* codes, int32_t codeCount,
                                  uint32_t options, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                  bcrDecodedInfo** outList, int32_t* outCount) {
    // The flags are cleared before any argument check, so even a call that is rejected resets
    // them.
    ClearFlags();
    if (!outList || !outCount) return BCR_ERR_INVALID_ARG;
    *outList = nullptr;
    *outCount = 0;
    return bcr::GuardExport([&] {
        return Read(pixels, width, height, stride, codes, codeCount, options, x0, y0, x1, y1,
                    outList, outCount);
    });
}

BCR_EXPORT int32_t bcrDeleteSymbolList(bcrDecodedInfo* list, int32_t count) {
    return bcr::DeleteExportedRecords(list, count);
}

BCR_EXPORT int32_t bcrGetSymbolTextMarks(const bcrDecodedInfo* record, bcrEciMark* marks,
                                         int32_t capacity, uint32_t* flags) {
    return bcr::ReadTextMarks(record, marks, capacity, flags);
}

// All three act on the same control state that ClearFlags resets.
BCR_EXPORT int32_t Suspend(int32_t ms) { return bcr::SuspendControl(bcr::LibraryControl(), ms); }
BCR_EXPORT int32_t Resume(void) { return bcr::ResumeControl(bcr::LibraryControl()); }
BCR_EXPORT int32_t Terminate(void) { return bcr::TerminateControl(bcr::LibraryControl()); }
