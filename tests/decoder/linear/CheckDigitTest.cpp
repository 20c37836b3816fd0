// Check-digit algorithms against published examples and values computed
// independently (Python integers for the long modulo 7 numbers).
#include <gtest/gtest.h>

#include <string>

#include "decoder/linear/CheckDigit.h"

namespace {

struct CheckCase {
    int32_t mode;
    const char* digits;
    char check;
};

const CheckCase kCases[] = {
    // Modulo 7 over the whole number, far beyond 64 bits.
    {2, "945807302157368193036426212997220033224538323640562241549909", '3'},
    {2, "1234567890123456789012345", '2'},
    {2, "6", '6'},
    {2, "7", '0'},
    {3, "945807302157368193036426212997220033224538323640562241549909", '4'},
    {3, "7", '0'},
    {3, "6", '1'},
    // Digit sum modulo 9.
    {4, "1234", '1'},
    {4, "123456789", '0'},
    {5, "1234", '8'},
    {5, "123456789", '0'},
    // Luhn: the published example 7992739871 -> 3.
    {6, "7992739871", '3'},
    {6, "0", '0'},
    // EAN weights 3, 1 from the right: 400638133393 -> 1, 1234567 -> 0.
    {7, "400638133393", '1'},
    {7, "1234567", '0'},
    {7, "978020137962", '4'},
    // Modulo 11, weights 2..7; a remainder of 0 or 1 gives 0.
    {8, "98765432109876", '9'},
    {8, "31415926535", '2'},
    {8, "27182818284590", '0'},
    {8, "791900", '0'},
    // Modulo 11 with two weight sets; 815657 needs the second set.
    {9, "98765432109876", '8'},
    {9, "31415926535", '5'},
    {9, "815657", '1'},
    {9, "27182818284590", '0'},
};

TEST(CheckDigit, KnownExamples) {
    for (const CheckCase& c : kCases) {
        char check = 0;
        ASSERT_EQ(CheckDigit(c.mode, c.digits, static_cast<int32_t>(std::string(c.digits).size()),
                             &check),
                  0)
            << "mode " << c.mode << " " << c.digits;
        EXPECT_EQ(check, c.check) << "mode " << c.mode << " " << c.digits;
    }
}

TEST(CheckDigit, RejectsNonDigitsAndUnknownModes) {
    char check = 'x';
    EXPECT_EQ(CheckDigit(7, "12A4", 4, &check), -4);
    EXPECT_EQ(CheckDigit(2, "12 4", 4, &check), -4);
    EXPECT_EQ(CheckDigit(7, "1234", 4, nullptr), -4);
    for (int32_t mode : {0, 1, 10, -3}) EXPECT_EQ(CheckDigit(mode, "1234", 4, &check), -1) << mode;
    EXPECT_EQ(check, 'x');
}

}  // namespace
