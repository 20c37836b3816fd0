// Codabar cipher: 16 data characters "0123456789-$:/.+" and the start/stop
// characters a, b, c, d, seven elements each (two widths) with a narrow gap
// between characters. Widths are 1 (narrow) and 2 (wide), spaces negative.
// Texts include the start and stop characters in lower case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/Cipher1D.h"

class bcrCCipherCodabar : public bcrCCipher1D {
public:
    bcrCCipherCodabar() = default;

    // startCharacter + text (data characters only, else kNotEncodable) + check character
    // of the check mode + stopCharacter. BCR_ERR_INVALID_ARG for an empty text.
    int32_t Encode(const char* text, int32_t length, std::vector<int32_t>& widths) override;
    // Count above 22 and 7 modulo 8: 0 with the text, or kNotThisKind.
    int32_t Decode(const int32_t* widths, int32_t count, std::string& text) override;

    // 0: no check; 1 (stored as 10): modulo 16; 2..9: the check-digit
    // algorithms over the data converted to digits; 10 stays. Others: BCR_ERR_INVALID_ARG.
    int32_t SetCheckMode(int32_t value);

    // Value 0..19 of a 7-bit pattern (first element = 64, 1 = wide), or -1.
    static int32_t ValueOfPattern(int32_t pattern);
    // The pattern of a value 0..19, or -1.
    static int32_t PatternOfValue(int32_t value);
    // Value of a character ("0123456789-$:/.+abcd", start/stop in either
    // case), or -1.
    static int32_t ValueOf(char c);

    int32_t checkMode = 0;
    char startCharacter = 'a';
    char stopCharacter = 'b';

private:
    // The check character for data values (without start and stop).
    int32_t CheckValue(const std::vector<int32_t>& data, int32_t first, int32_t end,
                       int32_t startValue, int32_t stopValue, int32_t* value) const;
};
