// Micro QR Code, versions M1 to M4: one finder pattern, timing patterns on
// the top row and left column, one format-information copy, a single
// Reed-Solomon block and four-bit last data codewords in M1 and M3.
#pragma once

#include "decoder/qr/CipherQR.h"

// One level of a Micro QR version (one block).
struct QRMicroLevel {
    int32_t dataCodewords;  // 0: the level does not exist in this version
    int32_t ecCodewords;
};

// One version: size, total codewords, whether the last data codeword holds
// only four bits, levels L, M, Q and the character-count widths (numeric,
// alphanumeric, byte, kanji; 0 = mode absent).
struct QRMicroVersion {
    int32_t version;
    int32_t size;
    int32_t totalCodewords;
    bool shortLastData;
    QRMicroLevel levels[3];
    int32_t countWidths[4];
};

// M1 to M4 in order (ISO/IEC 18004 Micro QR error-correction characteristics).
extern const QRMicroVersion kQRMicroVersions[4];

class bcrCCipherQRMicro : public bcrCCipherQR {
public:
    // Starting size 11 x 11 at level L; `valid` tells whether it succeeded.
    bcrCCipherQRMicro();

    int32_t SetupVersion(int32_t rowCount, int32_t columnCount, char level) override;
    // The layout depends on the level (M3's four-bit codeword moves), so
    // selecting a level also rebuilds the layout.
    int32_t SetLevel(char level) override;
    int32_t BuildLayout() override;
    int32_t CorrectCodewords(const uint8_t* codewords, const int32_t* confidences, int32_t count,
                             std::vector<uint8_t>& data) override;

protected:
    // Bits 14-12 symbol number (must agree with the size), bits 11-10 mask.
    int32_t InterpretFormat(int32_t word, char* levelOut, int32_t* maskOut) override;
};
