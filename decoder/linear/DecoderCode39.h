// Code 39 decoder (BCR_SYM_CODE39, "Code 39").
//
// Edge lists of 10 edges a character (nine elements and the gap), at least
// three characters. The guard score is 0..128 (128 for perfect start and stop
// characters). Options: fullAscii and checkOption (non-zero: the modulo 43
// check character is required and removed). The character count includes
// the start and stop characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/DecoderBase1D.h"

class bcrCDecoderCode39 : public bcrCDecoderBase1D {
public:
    bcrCDecoderCode39();

    int32_t Orient(const int32_t* positions, int32_t count) override;
    int32_t Decode(const int32_t* positions, int32_t count, const int32_t* strengths,
                   const uint8_t* polarities, std::vector<int32_t>& widths,
                   std::string& text) override;

    // Score 0..128 of nine elements (edges e[0..9]) as the '*' pattern, 0
    // when they fail.
    int32_t StartStopScore(const int32_t* e);
    // Classifies the nine elements on edges e[0..9] into elementWidths (1 or
    // 2) and sets moduleWidth; false outside the tolerances.
    bool ClassifyCharacter(const int32_t* e);

private:
    // Wide/narrow by a histogram threshold over the whole symbol.
    int32_t ClassifyGlobally(const int32_t* q, int32_t count, std::vector<int32_t>& widths);
    std::vector<int32_t> work_;
};
