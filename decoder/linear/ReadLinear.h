// The linear reader: reads Code 39, Code 128, EAN-13, EAN-8, Codabar and the
// two 2 of 5 codes in a region image of kind 'L' (bars vertical, scanned
// along x) and reports the symbol's corners in reading order.
#pragma once

#include <cstdint>
#include <string>

#include "decoder/ReaderBase.h"
#include "decoder/linear/LinearEngine.h"

class bcrCReadLinear : public bcrCReaderBase {
public:
    bcrCReadLinear() = default;
    ~bcrCReadLinear() override;

    // 0 decoded, BCR_NOT_FOUND no code requested, kNotThisKind nothing
    // decoded, BCR_ERR_NO_MEMORY, BCR_ERR_CANCELLED.
    int32_t Read(ReadJob& job) override;

    int32_t leftOffset = 0;   // columns cut off at the left by CropToSymbol
    int32_t rightMargin = 0;  // columns cut off at the right
    bcrCLinearEngine engine;

private:
    int32_t ReadImage(ReadJob& job);
    // The engine's options from the reader's option bits.
    void ApplyOptions();
    // The engine's decode methods in turn on the working image (the region
    // image cropped to the symbol, or the region image itself) and on the
    // region image, until one decodes: 0 with the code, name and text, a
    // positive status when none did, negative errors. Sets leftOffset and
    // rightMargin for the image that was read.
    int32_t DecodeAttempts(const bcrCGreyImage& image, const bcrCGreyImage& work, bool isCropped,
                           int32_t threshold, int32_t cropLeft, int32_t cropRight, int32_t* code,
                           const char** name, std::string* text);
    void RefineCorners(ReadJob& job, int32_t width, int32_t height);
};

// The factory registered for the linear selector.
bcrCReaderBase* bcrNewReadLinear();
