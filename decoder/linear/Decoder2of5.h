// Industrial 2 of 5 (BCR_SYM_IND2OF5, "Industrial 2 of 5") and Interleaved 2
// of 5 (BCR_SYM_ITF, "Interleaved 2 of 5") decoders.
//
// Guard scores 0..63. Option: checkOption, the check mode 0..9 (others make
// Decode return BCR_ERR_INVALID_ARG). The character count is the number of data digits
// (Industrial) or digit pairs (Interleaved).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "decoder/linear/Cipher2of5.h"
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

    // What both decoders check before reading characters: the cipher's check
    // mode (BCR_ERR_INVALID_ARG when unknown), an edge count above minCount
    // that leaves `remainder` modulo 10, and the list in the reading
    // direction (*directed). 0, kNotThisKind, BCR_ERR_NO_MEMORY.
    int32_t BeginDecode(bcrCCipher2of5Base& cipher, const int32_t* positions, int32_t count,
                        int32_t minCount, int32_t remainder, const int32_t** directed,
                        std::vector<int32_t>& widths, std::string& text);
    // What both decoders do after reading `characters` characters: the stop
    // pattern's score must be positive, its widths are appended, the module
    // spread is checked and the cipher turns the widths into text. 0,
    // kNotThisKind, or the cipher's status.
    int32_t FinishDecode(bcrCCipher2of5Base& cipher, int32_t stopScore,
                         std::initializer_list<int32_t> stopWidths, int32_t characters,
                         std::vector<int32_t>& widths, std::string& text);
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

private:
    // Score of a guard of two wide bars and one narrow bar between two
    // narrow spaces s1, s2 (the start and the stop differ in the bars' order).
    int32_t WideGuardScore(double wide1, double wide2, double narrow, double s1, double s2);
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
