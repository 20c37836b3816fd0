// Codabar decoder (BCR_SYM_CODABAR, "Codabar").
//
// Edge lists of 8 edges a character (seven elements and the gap), at least
// three characters. Guard score 0..128. Option: checkOption, the check mode
// 0..15 (11..15 make Decode return BCR_ERR_INVALID_ARG). The character count is the number of
// characters between start and stop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/DecoderBase1D.h"

class bcrCDecoderCodabar : public bcrCDecoderBase1D {
public:
    bcrCDecoderCodabar();

    int32_t Orient(const int32_t* positions, int32_t count) override;
    int32_t Decode(const int32_t* positions, int32_t count, const int32_t* strengths,
                   const uint8_t* polarities, std::vector<int32_t>& widths,
                   std::string& text) override;

    // Score 0..128 of the seven elements on edges e[0..7] as a start/stop
    // character (a, b, c or d); 0 when they fail. Sets elementWidths and
    // moduleWidth.
    int32_t StartStopScore(const int32_t* e);
    // The data-character test on edges e[0..7]: 64 when it passes (with
    // elementWidths and moduleWidth), else 0.
    int32_t DataScore(const int32_t* e);
};
