// Check-digit algorithms over decimal data (ASCII '0'..'9'), shared by the
// Codabar, 2 of 5 and EAN ciphers.
//
//   2  the digits read as one decimal number, modulo 7
//   3  7 - (number modulo 7), 0 when the remainder is 0
//   4  digit sum modulo 9
//   5  9 - (digit sum modulo 9), 0 when the remainder is 0
//   6  modulo 10 with doubling of the rightmost and every second digit (Luhn)
//   7  modulo 10 with weights 3, 1, 3, ... from the rightmost digit (EAN)
//   8  modulo 11 with weights 2..7 from the rightmost digit
//   9  modulo 11 with the weights 2, 6, 3, 5, 4, 8, 7, 10, 9, 5, 3, 6 and the
//      second weight set 9, 5, 8, 6, 7, 3, 4, 10, 2, 6, 8, 5 when the first
//      gives 10
#pragma once

#include <cstdint>

// The check digit of `count` data digits (without the check digit) as an
// ASCII digit in *check. 0; BCR_ERR_INVALID_ARG for a byte other than a
// digit or a null pointer; kUnknownCheckMode for a mode without an
// algorithm; BCR_ERR_NO_MEMORY.
int32_t CheckDigit(int32_t mode, const char* digits, int32_t count, char* check);

// True when mode has an algorithm above.
bool CheckDigitModeKnown(int32_t mode);
