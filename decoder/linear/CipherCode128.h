// Code 128 cipher (ISO/IEC 15417): symbol values 0..106 in three code sets,
// start characters 103 (A), 104 (B), 105 (C), stop 106, modulo 103 check
// character and the function characters FNC1..FNC4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/Cipher1D.h"

class bcrCCipherCode128 : public bcrCCipher1D {
public:
    bcrCCipherCode128() = default;

    // With function bytes on, "&&" stands for '&' and "&1".."&4" for
    // FNC1..FNC4 (another byte after '&': kNotEncodable). Bytes above 127:
    // kNotEncodable; empty text: BCR_ERR_INVALID_ARG. The FNC1 position and append flag below add
    // FNC1 (first or second data character) and a final FNC2.
    int32_t Encode(const char* text, int32_t length, std::vector<int32_t>& widths) override;
    // Widths of the whole symbol (6 per character, 7 for the stop), count
    // 1 modulo 6 and above 6: 0 with the text, or kNotThisKind.
    int32_t Decode(const int32_t* widths, int32_t count, std::string& text) override;

    // Symbol values from the start to the stop, at least 3: 0 with the text
    // (start, check and stop not included), or kNotThisKind. Sets fnc1Position and
    // appendFlag.
    int32_t DecodeValues(const int32_t* values, int32_t count, std::string& text);
    // The symbol values for a text, start to stop; statuses as Encode.
    int32_t EncodeValues(const char* text, int32_t length, std::vector<int32_t>& values);

    // Pattern of a value as widths, bar first: six digits for 0..105, seven
    // for the stop 106; null outside 0..106.
    static const char* Pattern(int32_t value);
    // Value of the 9 middle modules of an 11-module character (bars as
    // ones), or 255.
    static int32_t ValueOfMiddleModules(int32_t bits9);
    // Value (0..106) whose five sums of adjacent element pairs are t[0..4],
    // or -1.
    static int32_t ValueOfSimilarEdges(const int32_t* t5);

    static constexpr int32_t kStartA = 103;
    static constexpr int32_t kStartB = 104;
    static constexpr int32_t kStartC = 105;
    static constexpr int32_t kStop = 106;

    uint8_t functionBytes = 0;  // function characters visible as bytes 29, 129, 130, 131
    uint8_t appendFlag = 0;     // FNC2 as the last data character
    int32_t fnc1Position = 0;   // FNC1 as the first (1) or second (2) data character
};
