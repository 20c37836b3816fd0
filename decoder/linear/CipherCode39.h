// Code 39 cipher (ISO/IEC 16388): 43 data characters and the start/stop
// character '*', nine elements each (three wide) with a narrow gap between
// characters; optional full-ASCII interpretation and modulo 43 check
// character. Widths are 1 (narrow) and 2 (wide), spaces negative.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/Cipher1D.h"

class bcrCCipherCode39 : public bcrCCipher1D {
public:
    bcrCCipherCode39() = default;

    // '*' + text + check character (when checkCharacter) + '*'. With full
    // ASCII every byte below 128 is encoded, through a shift pair where
    // needed; without it only the 43 characters. Others: kNotEncodable; empty:
    // BCR_ERR_INVALID_ARG.
    int32_t Encode(const char* text, int32_t length, std::vector<int32_t>& widths) override;
    // Count above 28 and 9 modulo 10: 0 with the text, or kNotThisKind.
    int32_t Decode(const int32_t* widths, int32_t count, std::string& text) override;

    // Character value 0..43 ('*' = 43) of nine widths (1 narrow, 2 wide,
    // signs ignored), or -1.
    static int32_t ValueOfWidths(const int32_t* widths9);
    // The nine widths (1 or 2) of a value 0..43; false outside.
    static bool WidthsOfValue(int32_t value, int32_t* widths9);
    // The character of a value 0..43.
    static char CharacterOf(int32_t value);
    // The value of a character, or -1.
    static int32_t ValueOf(char c);
    // Full-ASCII table entry 0..146: the byte, or -1 (no character).
    static int32_t FullAsciiEntry(int32_t entry);

    uint8_t fullAscii = 1;
    uint8_t checkCharacter = 0;  // modulo 43 check character required and removed
};
