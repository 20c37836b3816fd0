// Code 128 decoder (BCR_SYM_CODE128, "Code 128").
//
// Orient needs an edge count of 2 modulo 6 and at least 20; it measures the
// start character and the stop pattern in both directions and always returns
// 0 for a valid count, with guard score 0 when neither direction has them
// (scores 0..65536, the mean confidence of start and stop). After a
// successful Decode, appendFlag and fnc1Position hold the symbol's FNC2 append
// flag and FNC1 position; the character count includes start, check and stop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/DecoderBase1D.h"

class bcrCDecoderCode128 : public bcrCDecoderBase1D {
public:
    bcrCDecoderCode128();

    int32_t Orient(const int32_t* positions, int32_t count) override;
    int32_t Decode(const int32_t* positions, int32_t count, const int32_t* strengths,
                   const uint8_t* polarities, std::vector<int32_t>& widths,
                   std::string& text) override;

    // Measures the character on edges e[0..6] (e[7] too when `stop`): 0 with
    // its value, confidence (16.16) and widths in elementWidths, or
    // kNotThisKind.
    // Without `stop` only the values 0..105 are accepted; with it only 106.
    int32_t MeasureCharacter(const int32_t* e, bool stop, int32_t* value, int32_t* confidence);

private:
    std::vector<int32_t> values_;
};
