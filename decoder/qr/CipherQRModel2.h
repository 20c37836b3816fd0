// QR Code Model 2, versions 1 to 40.
#pragma once

#include "decoder/qr/CipherQR.h"

// Block structure of one error-correction level: check codewords per block,
// then the two block groups (count, data codewords per block); group 2 is
// empty or holds one data codeword more per block than group 1.
struct QRModel2Level {
    int32_t ecPerBlock;
    int32_t blocks1;
    int32_t data1;
    int32_t blocks2;
    int32_t data2;
};

// One version: total codewords, remainder bits, levels L, M, Q, H and the
// alignment pattern centre coordinates.
struct QRModel2Version {
    int32_t version;
    int32_t totalCodewords;
    int32_t remainderBits;
    QRModel2Level levels[4];
    int32_t alignmentCount;
    int32_t alignment[7];
};

// Versions 1 to 40 in order (ISO/IEC 18004 error-correction characteristics
// and alignment pattern positions).
extern const QRModel2Version kQRModel2Versions[40];

class bcrCCipherQRModel2 : public bcrCCipherQR {
public:
    // Starting size 21 x 21 at level L; `valid` tells whether it succeeded.
    bcrCCipherQRModel2();

    int32_t SetupVersion(int32_t rowCount, int32_t columnCount, char level) override;
    int32_t SetLevel(char level) override;
    int32_t BuildLayout() override;
    int32_t CorrectCodewords(const uint8_t* codewords, const int32_t* confidences, int32_t count,
                             std::vector<uint8_t>& data) override;
};
