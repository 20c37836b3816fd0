// The linear reader: reads Code 39, Code 128, EAN-13, EAN-8, Codabar and the
// two 2 of 5 codes in a region image of kind 'L' (bars vertical, scanned
// along x) and reports the symbol's corners in reading order.
#pragma once

#include <cstdint>

#include "decoder/ReaderBase.h"
#include "decoder/linear/LinearEngine.h"

class bcrCReadLinear : public bcrCReaderBase {
public:
    bcrCReadLinear() = default;
    ~bcrCReadLinear() override;

    // 0 decoded, 1 no code requested, 2 nothing decoded, -2 out of memory,
    // -14 cancelled.
    int32_t Read(ReadJob& job) override;

    int32_t leftOffset = 0;   // columns cut off at the left by CropToSymbol
    int32_t rightMargin = 0;  // columns cut off at the right
    bcrCLinearEngine engine;

private:
    int32_t ReadImage(ReadJob& job);
    void RefineCorners(ReadJob& job, int32_t width, int32_t height);
};

// The factory registered for the linear selector.
bcrCReaderBase* bcrNewReadLinear();
