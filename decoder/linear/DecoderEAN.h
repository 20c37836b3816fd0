// EAN-13 (BCR_SYM_EAN13, "EAN-13") and EAN-8 (BCR_SYM_EAN8, "EAN-8") decoders.
//
// Orient needs exactly 60 edges (EAN-13) or 44 (EAN-8), tests the start,
// centre and end guards, then tries a full Decode forwards and backwards;
// a decodable symbol has guard score 64. Decode returns all digits, check
// digit included; the character count is 12 (EAN-13) or 8 (EAN-8).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/DecoderBase1D.h"

class bcrCDecoderEAN : public bcrCDecoderBase1D {
public:
    bcrCDecoderEAN(int32_t symbology, const char* symbologyName, int32_t halfCharacters);

    int32_t Orient(const int32_t* positions, int32_t count) override;
    int32_t Decode(const int32_t* positions, int32_t count, const int32_t* strengths,
                   const uint8_t* polarities, std::vector<int32_t>& widths,
                   std::string& text) override;

    const int32_t halfCharacters;  // 6 (EAN-13) or 4 (EAN-8)
    int32_t EdgeCount() const { return 8 * halfCharacters + 12; }

    // Per character of the last Decode: widths in modules, confidence (16.16
    // fixed point, 65536 = 1.0) and 5-bit key.
    int32_t characterWidths[12][4] = {};
    int32_t characterConfidence[12] = {};
    int32_t characterKeys[12] = {};

private:
    bool GuardsPass(const int32_t* p) const;
    // Measures one character from its five edges against set A / C (setB
    // false) or set B; 0 with its widths and key, kNotThisKind when nothing
    // matches.
    int32_t MeasureCharacter(const int32_t* e, bool rightHalf, int32_t index);
    std::vector<int32_t> scratchWidths_;
    std::string scratchText_;
};

class bcrCDecoderEan13 : public bcrCDecoderEAN {
public:
    bcrCDecoderEan13();
};

class bcrCDecoderEan8 : public bcrCDecoderEAN {
public:
    bcrCDecoderEan8();
};
