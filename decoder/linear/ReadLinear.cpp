/*
 * Reads a linear symbol from a region image. It estimates the module width and grey threshold,
 * crops the image to the bar pattern, and rejects images that are too narrow or vary too much
 * vertically. It then runs a fixed series of engine decode attempts until one succeeds, fills the
 * result record and turns the engine's symbol extent into four located corners. leftOffset and
 * rightMargin are state shared between steps: DecodeAttempts sets them for the image actually
 * read, and RefineCorners adds leftOffset to the engine's extent to get region-image columns. Read
 * turns a failed allocation anywhere below into BCR_ERR_NO_MEMORY.
 */
#include "decoder/linear/ReadLinear.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "bcr_types.h"
#include "decoder/Locator.h"
#include "decoder/Status.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/detect/ModuleEstimator.h"

// Gives null instead of throwing when allocation fails.
bcrCReaderBase* bcrNewReadLinear() { return new (std::nothrow) bcrCReadLinear(); }

bcrCReadLinear::~bcrCReadLinear() = default;

int32_t bcrCReadLinear::Read(ReadJob& j) {
    try {
        return ReadImage(j);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t bcrCReadLinear::ReadImage(ReadJob& j) {
    // No requested codes means there is nothing to look for. A zero engine.valid means the engine
    // could not set itself up.
    if (!codes || codes->empty()) return BCR_NOT_FOUND;
    if (!engine.valid) return BCR_ERR_NO_MEMORY;
    // Options go to the engine before any decoder runs, so each read uses the current option bits.
    ApplyOptions();

    const bcrCGreyImage& image = j.regionImage;
    if (image.IsEmpty()) return bcr::kNotThisKind;
    const int32_t W = image.Width(), H = image.Height();

    // Region analysis: module width and grey threshold.
    bcrCModuleEstimator estimator;
    double moduleWidth = 0;
    int32_t st = estimator.EstimateImage(image, &moduleWidth, 15);
    // Any nonzero estimator status ends the read as it is.
    if (st != 0) return st;
    const int32_t threshold = estimator.threshold;
    engine.moduleWidth = moduleWidth;

    bcrCGreyImage cropped;
    st = engine.CropToSymbol(image, moduleWidth, threshold, cropped, &leftOffset, &rightMargin);
    // Negative statuses are errors. A positive status means no bar pattern was found, so the whole
    // region image is read with zero offsets.
    if (st < 0) return st;
    const bcrCGreyImage* work = &cropped;
    if (st != 0) {
        work = &image;
        leftOffset = rightMargin = 0;
    }
    // Saved because attempts 3 and 5 zero the offsets and attempt 4 has to restore them.
    const int32_t cropLeft = leftOffset, cropRight = rightMargin;
    // A working image less than half as wide as it is tall is rejected, e.g. 40 by 100 gives 0.4.
    if (double(work->Width()) / work->Height() < 0.5) return bcr::kNotThisKind;
    double ratio = 0;
    st = engine.VerticalVariationRatio(work->Pixels(), work->Height(), work->Width(),
                                       work->Stride(), &ratio);
    // The engine already fails ratios above 0.25. The ratio is kept for the symbology check after
    // decoding.
    if (st != 0) return st;
    engine.SetAllowedCodes(codes->data(), static_cast<int32_t>(codes->size()));

    int32_t code = 0;
    const char* name = nullptr;
    std::string text;
    const int32_t result = DecodeAttempts(image, *work, work == &cropped, threshold, cropLeft,
                                          cropRight, &code, &name, &text);
    // Errors pass through unchanged, and any positive status is reported as kNotThisKind.
    if (result < 0) return result;
    if (result != 0) return bcr::kNotThisKind;
    // A ratio in (0.15, 0.25] still lets Code 128 and EAN results through but rejects these four
    // symbologies.
    if (ratio > 0.15 && (code == BCR_SYM_CODE39 || code == BCR_SYM_CODABAR || code == BCR_SYM_ITF ||
                         code == BCR_SYM_IND2OF5))
        return bcr::kNotThisKind;

    bcr::DecodedRecord& r = j.result;
    r.symbology = code;
    r.variant = 0;
    r.text = text;
    r.symbolInfo[0] = 0;
    r.symbolInfo[1] = 0;
    r.symbolInfo[2] = 1;
    r.symbolInfo[3] = engine.characterCount;
    // Only Code 128 supplies an append flag and an FNC1 position; other codes report 0.
    r.appendFlag = code == BCR_SYM_CODE128 ? engine.code128AppendFlag : 0;
    r.fnc1Mode = code == BCR_SYM_CODE128 ? engine.code128Fnc1Position : 0;
    r.appendCount = 1;
    r.appendIndex = 1;
    r.appendFileId = 0;
    r.appendParity = 0;
    // Uses the extent and direction that the successful decode left in the engine.
    RefineCorners(j, W, H);
    return 0;
}

void bcrCReadLinear::ApplyOptions() {
    engine.code128FunctionBytes = (options & BCR_OPT_CODE128_FNC_BYTES) ? 1 : 0;
    engine.code39FullAscii = (options & BCR_OPT_CODE39_NO_FULL_ASCII) ? 0 : 1;
    engine.code39Check = (options & BCR_OPT_CODE39_CHECK) ? 1 : 0;
    engine.codabarCheckMode =
        int32_t((options & BCR_OPT_CODABAR_CHECK) >> BCR_OPT_CODABAR_CHECK_SHIFT);
    engine.ind2of5CheckMode =
        int32_t((options & BCR_OPT_IND2OF5_CHECK) >> BCR_OPT_IND2OF5_CHECK_SHIFT);
    engine.itfCheckMode = int32_t((options & BCR_OPT_ITF_CHECK) >> BCR_OPT_ITF_CHECK_SHIFT);
}

int32_t bcrCReadLinear::DecodeAttempts(const bcrCGreyImage& image, const bcrCGreyImage& work,
                                       bool isCropped, int32_t threshold, int32_t cropLeft,
                                       int32_t cropRight, int32_t* code, const char** name,
                                       std::string* text) {
    int32_t result = bcr::kNotThisKind;
    // Six attempts in a fixed order, with cancellation polled before each. The loop stops at the
    // first result of 0 or below, meaning decoded or an error.
    for (int32_t attempt = 0; attempt < 6; ++attempt) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        switch (attempt) {
            case 0:
                // Smoothing is switched on here and only switched off in attempt 2, so attempt 1
                // and every later attempt run without it only after attempt 2.
                engine.smoothingWanted = 1;
                engine.localBinarisation = 0;
                result = engine.DecodeBandProfile(work.Pixels(), work.Height(), work.Width(),
                                                  work.Stride(), threshold, code, name, text);
                break;
            case 1:
                result = engine.DecodeScanLines(work.Pixels(), work.Height(), work.Width(),
                                                work.Stride(), code, name, text);
                break;
            case 2:
                engine.smoothingWanted = 0;
                result = engine.DecodeBandProfile(work.Pixels(), work.Height(), work.Width(),
                                                  work.Stride(), threshold, code, name, text);
                break;
            case 3:
                // This attempt reads the uncropped region image, so the offsets must be 0. Local
                // binarisation is switched off again right after.
                leftOffset = rightMargin = 0;
                engine.localBinarisation = 1;
                result = engine.DecodeBandProfile(image.Pixels(), image.Height(), image.Width(),
                                                  image.Stride(), threshold, code, name, text);
                engine.localBinarisation = 0;
                break;
            case 4:
                // Blur and uneven light: edges from the gradient, no threshold.
                leftOffset = isCropped ? cropLeft : 0;
                rightMargin = isCropped ? cropRight : 0;
                result = engine.DecodeGradientProfile(work.Pixels(), work.Height(), work.Width(),
                                                      work.Stride(), code, name, text);
                break;
            default:
                leftOffset = rightMargin = 0;
                // On an uncropped read this would repeat attempt 4, so it is skipped and attempt
                // 4's status stands.
                if (!isCropped) break;
                result = engine.DecodeGradientProfile(image.Pixels(), image.Height(), image.Width(),
                                                      image.Stride(), code, name, text);
                break;
        }
        if (result <= 0) break;
    }
    // When every attempt fails, this is the last attempt's positive status.
    return result;
}

void bcrCReadLinear::RefineCorners(ReadJob& j, int32_t W, int32_t H) {
    const bool backward = engine.reversed != 0;
    bcrPointF c[4];
    // The start rectangle is the whole region, listed from the reading start. A backward read
    // starts at the bottom-right.
    if (!backward) {
        c[0] = {0, 0};
        c[1] = {double(W - 1), 0};
        c[2] = {double(W - 1), double(H - 1)};
        c[3] = {0, double(H - 1)};
    } else {
        c[0] = {double(W - 1), double(H - 1)};
        c[1] = {0, double(H - 1)};
        c[2] = {0, 0};
        c[3] = {double(W - 1), 0};
    }
    // The symbol's ends in region-image columns; a backward read starts at
    // the symbol's right end.
    const double left = leftOffset + engine.extentStartX;
    const double right = leftOffset + engine.extentEndX;
    // Example: leftOffset 10 and an extent of 5..205 give left 15 and right 215; a backward read
    // then has start 215 and end 15.
    const double start = backward ? right : left;
    const double end = backward ? left : right;
    c[0].x = start;
    c[1].x = end;
    c[2].x = end;
    c[3].x = start;

    bcrCLocator locator;
    locator.symbology = j.result.symbology;
    locator.characterCount = engine.characterCount;
    locator.sideFlag = engine.reversed;
    locator.moduleSize = engine.moduleWidth;
    // end falls below start only on a backward read.
    if (end < start) {
        // Locate on the image turned by 180 degrees, where the symbol runs
        // left to right, and map back.
        bcrCGreyImage turned;
        // If the copy or the rotation fails, the corners stay unrefined: the extent columns over
        // the full region height.
        if (turned.Assign(j.regionImage) == 0 && turned.Rotate180() == 0) {
            bcrPointF t[4];
            // Turning by 180 degrees maps x to W-1-x and y to H-1-y, e.g. with W = 300, x = 215
            // becomes 84. The same map is applied again afterwards to bring the corners back.
            for (int i = 0; i < 4; ++i) t[i] = {W - 1 - c[i].x, H - 1 - c[i].y};
            locator.LocateLinear(turned, t);
            for (int i = 0; i < 4; ++i) c[i] = {W - 1 - t[i].x, H - 1 - t[i].y};
        }
    } else {
        locator.LocateLinear(j.regionImage, c);
    }
    for (int i = 0; i < 4; ++i) {
        j.corners[i] = c[i];
        // Adding 0.5 and then truncating rounds to the nearest pixel for non-negative coordinates.
        j.result.corner[i].x = static_cast<int32_t>(c[i].x + 0.5);
        j.result.corner[i].y = static_cast<int32_t>(c[i].y + 0.5);
    }
}
