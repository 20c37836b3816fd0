// Arbitrary-precision signed integer (sign and magnitude in 32-bit words,
// least significant first), exact for any size. Used for base-900 compaction
// and long decimal arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class bcrCBigInt {
public:
    bcrCBigInt();  // zero (one word)
    explicit bcrCBigInt(int64_t v);
    bcrCBigInt(const bcrCBigInt& other);
    bcrCBigInt& operator=(const bcrCBigInt& other);

    bool IsValid() const { return valid_; }  // false after a failed allocation
    int32_t Sign() const { return sign_; }   // +1 (also for zero) or -1
    bool IsZero() const;
    // Index of the most significant 1 bit of the magnitude; 0 for zero and one.
    int32_t HighestBit() const { return highestBit_; }
    int32_t WordCount() const { return static_cast<int32_t>(words_.size()); }
    int32_t ByteCount() const { return 4 * WordCount(); }

    // All operations return 0, BCR_ERR_NO_MEMORY when memory runs out (the
    // value is then invalid) or BCR_ERR_INVALID_ARG for a bad argument (or an
    // invalid operand). Results are trimmed to the fewest words (at least
    // one); aliasing of this with an operand is allowed.
    int32_t SetSmall(int64_t v);
    // n little-endian bytes, zero-extended to whole words; sign +1 or -1.
    int32_t SetBytes(const uint8_t* bytes, int32_t sign, int32_t n);
    int32_t Assign(const bcrCBigInt& other);
    // Keeps the low `words` words (new words 0); BCR_ERR_INVALID_ARG for a
    // count < 1.
    int32_t Resize(int32_t words);

    // Comparisons by value.
    static int32_t Compare(const bcrCBigInt& a, const bcrCBigInt& b);  // -1, 0, 1
    bool LessThan(const bcrCBigInt& other) const { return Compare(*this, other) < 0; }
    bool operator<(const bcrCBigInt& other) const { return LessThan(other); }
    bool operator==(const bcrCBigInt& other) const { return Compare(*this, other) == 0; }
    // True when the value equals v (magnitude within 32 bits).
    bool IsSmall(int64_t v) const;
    bool GreaterThanSmall(int64_t v) const;

    // this = a op b.
    int32_t Add(const bcrCBigInt& a, const bcrCBigInt& b);
    int32_t Subtract(const bcrCBigInt& a, const bcrCBigInt& b);
    int32_t Multiply(const bcrCBigInt& a, const bcrCBigInt& b);
    int32_t MultiplySmall(const bcrCBigInt& a, int64_t v);  // |v| < 2^32
    int32_t AddSmall(const bcrCBigInt& a, int64_t v);       // |v| < 2^32
    // Magnitude shifted left by bits (>= 0, else BCR_ERR_INVALID_ARG); sign
    // kept.
    int32_t ShiftLeft(const bcrCBigInt& a, int32_t bits);

    // Truncating division: a = q b + r, |r| < |b|, quotient sign the product
    // of the signs, remainder sign that of a. BCR_ERR_INVALID_ARG when b is
    // zero (outputs untouched). Either output may be null.
    static int32_t DivMod(const bcrCBigInt& a, const bcrCBigInt& b, bcrCBigInt* quotient,
                          bcrCBigInt* remainder);
    // |this| mod m for 0 < m < 2^32 into *out; BCR_ERR_INVALID_ARG for m = 0.
    int32_t RemainderSmall(uint32_t m, uint32_t* out) const;

    // Word i of the magnitude (0..2^32-1), or BCR_ERR_INVALID_ARG beyond the
    // word count.
    int64_t Word(int32_t i) const;
    // Byte i of the magnitude (little-endian), i clamped to 0..ByteCount()-1.
    uint8_t Byte(int32_t i) const;

    // Leading spaces skipped, then digits up to the first space or n chars.
    // BCR_ERR_INVALID_ARG for n <= 0, a null text, no digit, or any other
    // character.
    int32_t ParseDecimal(const char* text, int32_t n);
    // Decimal text ("-" for negatives). 0, BCR_ERR_NO_MEMORY,
    // BCR_ERR_INVALID_ARG (invalid value).
    int32_t ToDecimal(std::string& out) const;
    // Magnitude as big-endian bytes without leading zeros (one 0 byte for
    // zero), left-padded with zeros to at least minLength. 0,
    // BCR_ERR_NO_MEMORY, BCR_ERR_INVALID_ARG.
    int32_t ToBytesBigEndian(std::vector<uint8_t>& out, int32_t minLength = 0) const;

private:
    void Normalise();  // trims high zero words, fixes sign of zero and highest bit
    int32_t Fail();    // marks invalid, returns BCR_ERR_NO_MEMORY

    bool valid_ = true;
    int32_t sign_ = 1;
    int32_t highestBit_ = 0;
    std::vector<uint32_t> words_;
};
