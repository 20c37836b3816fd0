// Big integers checked against cases computed once with another
// arbitrary-precision implementation (data/bigint_cases.txt).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/BigInt.h"

namespace {

// Value from optional '-' and hexadecimal digits, built through SetBytes.
bcrCBigInt FromHex(const std::string& text) {
    // Odd-length digits get a leading zero, then bytes are taken in pairs from the end, least
    // significant first: "-abc" becomes bytes 0xbc, 0x0a with sign -1.
    const bool negative = !text.empty() && text[0] == '-';
    std::string digits = text.substr(negative ? 1 : 0);
    if (digits.size() % 2) digits.insert(digits.begin(), '0');
    std::vector<uint8_t> le;
    // i steps down by 2 from an even length and stops at 0; empty digits give no bytes at all.
    for (size_t i = digits.size(); i >= 2; i -= 2) {
        le.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i - 2, 2), nullptr, 16)));
    }
    bcrCBigInt v;
    EXPECT_EQ(0, v.SetBytes(le.data(), negative ? -1 : 1, static_cast<int32_t>(le.size())));
    return v;
}

// Big-endian bytes become lowercase hex with leading zeros stripped but one digit kept, so zero
// prints as "0". A minus sign is added only for a nonzero negative value.
std::string ToHex(const bcrCBigInt& v) {
    std::vector<uint8_t> be;
    EXPECT_EQ(0, v.ToBytesBigEndian(be));
    std::string s;
    char buf[3];
    for (uint8_t b : be) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    s.erase(0, std::min(s.find_first_not_of('0'), s.size() - 1));
    return (v.Sign() < 0 && !v.IsZero() ? "-" : "") + s;
}

std::string DataPath(const char* name) { return std::string(BCR_IMAGE_TEST_DATA) + "/" + name; }

}  // namespace

// Each line of the case file is an operation and its hex operands, then the expected result, plus
// the remainder for div. Blank and # lines are skipped, and more than 100 cases must run.
TEST(BigInt, MatchesIndependentlyComputedCases) {
    std::ifstream in(DataPath("bigint_cases.txt"));
    ASSERT_TRUE(in) << DataPath("bigint_cases.txt");
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string op, a, b, c, d;
        // Fields that a line lacks stay empty.
        fields >> op >> a >> b >> c >> d;
        SCOPED_TRACE(line.substr(0, 120));
        bcrCBigInt r;
        if (op == "mul") {
            ASSERT_EQ(0, r.Multiply(FromHex(a), FromHex(b)));
            EXPECT_EQ(c, ToHex(r));
        } else if (op == "add") {
            ASSERT_EQ(0, r.Add(FromHex(a), FromHex(b)));
            EXPECT_EQ(c, ToHex(r));
        } else if (op == "sub") {
            ASSERT_EQ(0, r.Subtract(FromHex(a), FromHex(b)));
            EXPECT_EQ(c, ToHex(r));
        } else if (op == "shl") {
            // The shift count is decimal, not hex.
            ASSERT_EQ(0, r.ShiftLeft(FromHex(a), std::stoi(b)));
            EXPECT_EQ(c, ToHex(r));
        } else if (op == "div") {
            bcrCBigInt q, rem;
            ASSERT_EQ(0, bcrCBigInt::DivMod(FromHex(a), FromHex(b), &q, &rem));
            EXPECT_EQ(c, ToHex(q));
            EXPECT_EQ(d, ToHex(rem));
        } else if (op == "dec") {
            std::string text;
            // dec takes a hex value and expects decimal text; parse goes the other way.
            ASSERT_EQ(0, FromHex(a).ToDecimal(text));
            EXPECT_EQ(b, text);
        } else if (op == "parse") {
            ASSERT_EQ(0, r.ParseDecimal(a.c_str(), static_cast<int32_t>(a.size())));
            EXPECT_EQ(b, ToHex(r));
        } else {
            FAIL() << "unknown case " << op;
        }
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

// The same object serves as both operands and the result. (2^96 - 1) squared is 2^192 - 2^97 + 1,
// and v - v is zero with sign +1.
TEST(BigInt, OperandsMayAliasTheResult) {
    bcrCBigInt v = FromHex("ffffffffffffffffffffffff");
    ASSERT_EQ(0, v.Multiply(v, v));
    EXPECT_EQ("fffffffffffffffffffffffe000000000000000000000001", ToHex(v));
    ASSERT_EQ(0, v.Subtract(v, v));
    EXPECT_TRUE(v.IsZero());
    EXPECT_EQ(1, v.Sign());
    bcrCBigInt a = FromHex("123456789abcdef0123"), b = FromHex("fedcba987");
    // DivMod may write the quotient and remainder over its own inputs.
    ASSERT_EQ(0, bcrCBigInt::DivMod(a, b, &a, &b));
    EXPECT_EQ("1249249249", ToHex(a));
    EXPECT_EQ("98230aba4", ToHex(b));
}

// A zero divisor is refused with BCR_ERR_INVALID_ARG and neither output changes, for DivMod and
// for RemainderSmall alike.
TEST(BigInt, DivisionByZeroLeavesOutputsUntouched) {
    bcrCBigInt q(77), r(-5), zero;
    EXPECT_EQ(BCR_ERR_INVALID_ARG, bcrCBigInt::DivMod(bcrCBigInt(100), zero, &q, &r));
    EXPECT_TRUE(q.IsSmall(77));
    EXPECT_TRUE(r.IsSmall(-5));
    uint32_t m = 9;
    EXPECT_EQ(BCR_ERR_INVALID_ARG, bcrCBigInt(100).RemainderSmall(0, &m));
    EXPECT_EQ(9u, m);
}

TEST(BigInt, ParseDecimal) {
    struct Case {
        const char* text;
        int32_t n;
        int32_t status;
        const char* value;  // decimal, when status is 0
    } cases[] = {
        {"  123 45", 8, 0, "123"},  // stops at the first space after the digits
        {"123", 3, 0, "123"},
        {"98765", 3, 0, "987"},    // only n characters
        {"12a4", 4, -4, nullptr},  // another character where a digit is expected
        {"-12", 3, -4, nullptr},
        {"123", 0, -4, nullptr},
        {"   ", 3, -4, nullptr},  // no digit at all
        {"123456789012345678901234567890", 30, 0, "123456789012345678901234567890"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at 42 shows whether a failed parse changed the value; -4 is the status for
        // every failure case here.
        bcrCBigInt v(42);
        EXPECT_EQ(c.status, v.ParseDecimal(c.text, c.n));
        std::string text;
        ASSERT_EQ(0, v.ToDecimal(text));
        EXPECT_EQ(c.value ? c.value : "42", text);  // a failed parse keeps the value
    }
}

TEST(BigInt, WordsBytesAndSmallComparisons) {
    // The magnitude is kept in 32-bit words, low word first, with the sign apart. Word returns
    // magnitude words and refuses any index outside 0 to WordCount - 1.
    bcrCBigInt v = FromHex("-1122334455667788");
    EXPECT_EQ(2, v.WordCount());
    EXPECT_EQ(0x55667788, v.Word(0));
    EXPECT_EQ(0x11223344, v.Word(1));
    EXPECT_EQ(BCR_ERR_INVALID_ARG, v.Word(2));
    EXPECT_EQ(BCR_ERR_INVALID_ARG, v.Word(-1));
    EXPECT_EQ(0x88, v.Byte(0));
    EXPECT_EQ(0x11, v.Byte(7));
    EXPECT_EQ(0x11, v.Byte(100));  // clamped to the last byte
    // The top byte 0x11 has its highest set bit at 4, so 56 + 4 = 60, counted from zero; both 0
    // and 1 give 0.
    EXPECT_EQ(60, v.HighestBit());
    // IsSmall compares the signed value, so the negative number does not equal its own low word.
    EXPECT_FALSE(v.IsSmall(0x55667788));
    EXPECT_FALSE(v.GreaterThanSmall(-5));
    EXPECT_TRUE(bcrCBigInt(7).GreaterThanSmall(-5));
    EXPECT_TRUE(bcrCBigInt(-7).IsSmall(-7));
    EXPECT_TRUE(bcrCBigInt(0xFFFFFFFFLL).IsSmall(0xFFFFFFFFLL));
    EXPECT_EQ(0, bcrCBigInt().HighestBit());
    EXPECT_EQ(0, bcrCBigInt(1).HighestBit());
    // Ordering by sign, then magnitude.
    EXPECT_TRUE(FromHex("-100000000000000000") < FromHex("-ffff"));
    EXPECT_TRUE(FromHex("-ffff") < bcrCBigInt());
    EXPECT_TRUE(FromHex("ffffffff") < FromHex("100000000"));
    EXPECT_FALSE(FromHex("100000000") < FromHex("100000000"));
    // SetBytes zero-extends to whole words; Resize keeps the low words.
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    // Five bytes need two words, with the fifth byte alone in the high one; Resize(1) then drops
    // it, leaving 0x04030201.
    ASSERT_EQ(0, v.SetBytes(bytes, 1, 5));
    EXPECT_EQ(2, v.WordCount());
    EXPECT_EQ(5, v.Word(1));
    ASSERT_EQ(0, v.Resize(1));
    EXPECT_TRUE(v.IsSmall(0x04030201));
    EXPECT_EQ(BCR_ERR_INVALID_ARG, v.Resize(-1));
    EXPECT_EQ(BCR_ERR_INVALID_ARG, v.ShiftLeft(v, -1));
    EXPECT_EQ(BCR_ERR_INVALID_ARG, v.MultiplySmall(v, 0x100000000LL));
}

TEST(BigInt, Base900GroupToBytesAndDecimal) {
    // Five base-900 codewords of a byte-compaction group give six bytes.
    const int32_t codewords[5] = {109, 574, 495, 236, 31};
    bcrCBigInt v;
    // Horner's rule: the value is ((((109*900 + 574)*900 + 495)*900 + 236)*900 + 31).
    for (int32_t c : codewords) {
        ASSERT_EQ(0, v.MultiplySmall(v, 900));
        ASSERT_EQ(0, v.AddSmall(v, c));
    }
    std::vector<uint8_t> be;
    ASSERT_EQ(0, v.ToBytesBigEndian(be, 6));
    EXPECT_EQ((std::vector<uint8_t>{0x41, 0x6c, 0x61, 0x72, 0x6d, 0x3f}), be);  // "Alarm?"
    std::string text;
    ASSERT_EQ(0, v.ToDecimal(text));
    EXPECT_EQ("71933747162431", text);
    uint32_t rem = 0;
    // The remainder by 1000 gives the last three decimal digits, 431.
    ASSERT_EQ(0, v.RemainderSmall(1000, &rem));
    EXPECT_EQ(431u, rem);
    // 900^5 - 1 needs 50 bits.
    bcrCBigInt p(1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(0, p.MultiplySmall(p, 900));
    ASSERT_EQ(0, p.AddSmall(p, -1));
    EXPECT_EQ(49, p.HighestBit());
}
