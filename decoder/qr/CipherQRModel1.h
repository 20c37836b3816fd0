// QR Code Model 1, versions 1 to 14: no alignment patterns and no version
// information, extension patterns along the right and bottom edges, its own
// codeword placement and non-interleaved blocks.
#pragma once

#include "decoder/qr/CipherQR.h"

// Block structure of one level: every block of the level has the same size.
struct QRModel1Level {
    int32_t blocks;
    int32_t dataPerBlock;
    int32_t ecPerBlock;
};

// One version: symbol codewords (the placement's capacity) and levels L, M,
// Q, H. Where the blocks cover fewer codewords than the symbol holds, the
// rest are unused.
struct QRModel1Version {
    int32_t version;
    int32_t totalCodewords;
    QRModel1Level levels[4];
};

// Versions 1 to 14 in order (ISO/IEC 18004:2000 Model 1 error-correction
// characteristics).
extern const QRModel1Version kQRModel1Versions[14];

class bcrCCipherQRModel1 : public bcrCCipherQR {
public:
    // Starting size 21 x 21 at level L; `valid` tells whether it succeeded.
    bcrCCipherQRModel1();

    int32_t SetupVersion(int32_t rowCount, int32_t columnCount, char level) override;
    int32_t SetLevel(char level) override;
    int32_t BuildLayout() override;
    int32_t CorrectCodewords(const uint8_t* codewords, const int32_t* confidences, int32_t count,
                             std::vector<uint8_t>& data) override;
};
