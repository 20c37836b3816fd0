// Industrial 2 of 5 and Interleaved 2 of 5 ciphers: digits of five elements,
// two of them wide (patterns 6 '0', 17 '1', 9 '2', 24 '3', 5 '4', 20 '5',
// 12 '6', 3 '7', 18 '8', 10 '9'; first element = 16, wide = 1). Widths are 1
// (narrow) and 2 (wide), spaces negative.
//
// Check modes (the option value): 0 none, 1 the modulo 10 weights 3/1 check
// (check-digit mode 7), 2..9 the check-digit algorithms; others BCR_ERR_INVALID_ARG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/linear/Cipher1D.h"

// Digit of a 5-bit pattern, or -1; pattern of a digit.
int32_t TwoOfFiveDigit(int32_t pattern);
int32_t TwoOfFivePattern(int32_t digit);

class bcrCCipher2of5Base : public bcrCCipher1D {
public:
    // 0 / BCR_ERR_INVALID_ARG as above.
    int32_t SetCheckMode(int32_t value);
    int32_t checkMode = 0;  // 0 or a check-digit mode 2..9

protected:
    // Verifies and removes the check digit of `digits` when a check mode is
    // set: 0, kNotThisKind (wrong or missing), negative errors.
    int32_t VerifyCheck(std::string& digits) const;
    // Appends the check digit of the check mode, if any: 0 or CheckDigit's
    // status.
    int32_t AppendCheckDigit(std::string& digits) const;
    // Verifies the check digit, then hands the digits out as the text (and
    // lastText): 0 or VerifyCheck's status.
    int32_t Deliver(std::string& digits, std::string& text);
};

// Industrial 2 of 5: the digits in the bars, every space narrow. Start wide
// bar, space, wide bar, space, narrow bar, space; stop wide bar, space,
// narrow bar, space, wide bar.
class bcrCCipher2of5 : public bcrCCipher2of5Base {
public:
    int32_t Encode(const char* text, int32_t length, std::vector<int32_t>& widths) override;
    // Count above 20 and 1 modulo 10.
    int32_t Decode(const int32_t* widths, int32_t count, std::string& text) override;
};

// Interleaved 2 of 5: digit pairs, the first in the bars and the second in
// the spaces. Start four narrow elements; stop wide bar, narrow space,
// narrow bar.
class bcrCCipherInterleaved2of5 : public bcrCCipher2of5Base {
public:
    // Odd digit counts get a leading '0' (with a check mode: so that digits
    // and check digit together are even).
    int32_t Encode(const char* text, int32_t length, std::vector<int32_t>& widths) override;
    // Count above 16 and 7 modulo 10.
    int32_t Decode(const int32_t* widths, int32_t count, std::string& text) override;
};
