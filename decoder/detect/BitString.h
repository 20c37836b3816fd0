// A byte string plus a bit count. Bit k lives in byte k/8 at bit position
// k mod 8 (least significant first); SetBitMsbFirst addresses bit k at
// position 7 - (k mod 8) instead.
#pragma once

#include <cstdint>

#include "decoder/detect/ByteString.h"

class bcrCBitString {
public:
    bcrCBitString() = default;

    int32_t BitCount() const { return bitCount_; }
    int32_t ByteCount() const { return bytes_.Length(); }
    const bcrCByteString& Bytes() const { return bytes_; }
    bcrCByteString& Bytes() { return bytes_; }

    // Bit k (0 or 1); -4 beyond the bytes.
    int32_t GetBit(int32_t k) const;
    // -4 beyond the bytes or for a value other than 0 and 1.
    int32_t SetBit(int32_t k, int32_t v);
    int32_t SetBitMsbFirst(int32_t k, int32_t v);
    // Bit k, most significant first; -4 beyond the bytes.
    int32_t GetBitMsbFirst(int32_t k) const;
    // -4 when n < 0 or the bytes hold fewer than n bits.
    int32_t SetBitCount(int32_t n);
    // Makes room for n bits (bytes zero-filled) and sets the bit count. 0, -2, -4.
    int32_t Resize(int32_t n);
    // dst becomes the n bits from position pos of this string. 0, -4 (range
    // outside the bit count), -2.
    int32_t CopyBits(int32_t pos, int32_t n, bcrCBitString& dst) const;
    // Appends other's bits after BitCount(). 0, -2.
    int32_t Append(const bcrCBitString& other);
    // Appends one bit (0 or 1; -4 otherwise). 0, -2, -4.
    int32_t AppendBit(int32_t v);
    void Clear();

private:
    bcrCByteString bytes_;
    int32_t bitCount_ = 0;
};
