// EAN-13 and EAN-8 ciphers (ISO/IEC 15420 character sets A, B and C, guard
// patterns, first-digit parity and modulo 10 check digit). Add-on symbols, UPC-A
// and UPC-E are not interpreted.
//
// Element widths are in modules (1..4), reading order, bars positive, spaces
// negative: start guard (3), left characters (4 each), centre guard (5), right
// characters (4 each), end guard (3); 59 elements for EAN-13, 43 for EAN-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/Cipher1D.h"

class bcrCCipherEAN : public bcrCCipher1D {
public:
    // halfCharacters: 6 for EAN-13, 4 for EAN-8.
    explicit bcrCCipherEAN(int32_t halfCharacters);

    // Digits without the check digit (12 for EAN-13, 7 for EAN-8, else kNotEncodable);
    // the check digit is appended and the whole symbol written as widths.
    int32_t Encode(const char* text, int32_t length, std::vector<int32_t>& widths) override;
    // Exactly 59 (or 43) widths: 0 with all 13 (or 8) digits, check digit
    // included; kNotThisKind for bad guards, signs, characters, parity or check digit.
    int32_t Decode(const int32_t* widths, int32_t count, std::string& text) override;

    // The 5-bit keys (middle five of the seven modules, module 2 as the high
    // bit) of the left then the right characters, 2 x halfCharacters of them:
    // 0 with the text, or kNotThisKind (unknown key, no first digit, wrong check digit).
    int32_t DecodeKeys(const int32_t* keys, int32_t count, std::string& text);

    // Key of one character from its four widths in modules (absolute values;
    // the first element is a bar when startsWithBar), or -1 when a width lies
    // outside 1..4 or they do not add up to 7.
    static int32_t KeyOfWidths(const int32_t* widths4, bool startsWithBar);

    const int32_t halfCharacters;

    // Character tables, digit 0..9, four widths first element first: set A
    // (set C has the same widths, starting with a bar) and set B.
    static const uint8_t kWidthsA[10][4];
    static const uint8_t kWidthsB[10][4];
    // Left key table: digit (set A), 10 + digit (set B), or -1 for no
    // character. Right key table: the digit of a set C key or of the
    // complement of a set B key, or -1.
    static int32_t LeftKeyEntry(int32_t key);
    static int32_t RightKeyEntry(int32_t key);
    // First digit of EAN-13 from the parity pattern of the six left
    // characters (bit 5 the first character, 1 for set B); -1 for none.
    static int32_t FirstDigitOfParity(int32_t parity);
    // Parity pattern of a first digit 0..9.
    static int32_t ParityOfFirstDigit(int32_t digit);
};

class bcrCCipherEan13 : public bcrCCipherEAN {
public:
    bcrCCipherEan13() : bcrCCipherEAN(6) {}
};

class bcrCCipherEan8 : public bcrCCipherEAN {
public:
    bcrCCipherEan8() : bcrCCipherEAN(4) {}
};
