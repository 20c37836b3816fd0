// Industrial 2 of 5 (BCR_SYM_IND2OF5, "Industrial 2 of 5") and Interleaved 2
// of 5 (BCR_SYM_ITF, "Interleaved 2 of 5") decoders.
//
// Guard scores 0..63. Option: checkOption, the check mode 0..9 (others make
// Decode return -4). The character count is the number of data digits
// (Industrial) or digit pairs (Interleaved).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/DecoderBase1D.h"

class bcrCDecoder2of5Family : public bcrCDecoderBase1D {
public:
    using bcrCDecoderBase1D::bcrCDecoderBase1D;

protected:
    // Classifies five widths (w[0], w[step], ...) with two wide: the 5-bit
    // pattern (first = 16), or -1 outside the tolerances; narrowMean receives
    // the mean width of the three narrow elements.
    int32_t ClassifyFive(const int32_t* w, int32_t step, double* narrowMean) const;
    bool Balanced(double a, double b) const;
};

class bcrCDecoder2of5 : public bcrCDecoder2of5Family {
public:
    bcrCDecoder2of5();

    int32_t Orient(const int32_t* positions, int32_t count) override;
    int32_t Decode(const int32_t* positions, int32_t count, const int32_t* strengths,
                   const uint8_t* polarities, std::vector<int32_t>& widths,
                   std::string& text) override;

    // Scores 0..63 of the start (edges e[0..5]) and stop (e[0..5]) patterns;
    // 0 when they fail. Set moduleWidth.
    int32_t StartScore(const int32_t* e);
    int32_t StopScore(const int32_t* e);
};

class bcrCDecoderInterleaved2of5 : public bcrCDecoder2of5Family {
public:
    bcrCDecoderInterleaved2of5();

    int32_t Orient(const int32_t* positions, int32_t count) override;
    int32_t Decode(const int32_t* positions, int32_t count, const int32_t* strengths,
                   const uint8_t* polarities, std::vector<int32_t>& widths,
                   std::string& text) override;

    // Scores 0..63 of the start (edges e[0..4]) and stop (e[0..3]) patterns.
    int32_t StartScore(const int32_t* e);
    int32_t StopScore(const int32_t* e);
};
