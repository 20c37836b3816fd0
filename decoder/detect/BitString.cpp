/*
 * Keeps a bit sequence over a bcrCByteString. bitCount_ is the logical length, and the bytes may
 * hold more bits than that because Resize only ever grows them. Reads and writes check the index
 * against the bytes, not the bit count, and return -4 outside them. Resize, Append and AppendBit
 * grow the bytes zero-filled before writing. CopyBits and Append move the data one bit at a time
 * through GetBit and SetBit.
 */
#include "decoder/detect/BitString.h"

// Bit 10 lies in byte 1 at shift 2, counted from the least significant bit.
int32_t bcrCBitString::GetBit(int32_t k) const {
    if (k < 0 || k / 8 >= bytes_.Length()) return -4;
    return (bytes_.At(k / 8) >> (k % 8)) & 1;
}

// Bit 10 here lies in byte 1 at shift 5, counted from the most significant bit.
int32_t bcrCBitString::GetBitMsbFirst(int32_t k) const {
    if (k < 0 || k / 8 >= bytes_.Length()) return -4;
    return (bytes_.At(k / 8) >> (7 - k % 8)) & 1;
}

int32_t bcrCBitString::SetBit(int32_t k, int32_t v) {
    if (k < 0 || k / 8 >= bytes_.Length() || (v != 0 && v != 1)) return -4;
    const uint8_t mask = static_cast<uint8_t>(1u << (k % 8));
    uint8_t& b = bytes_.Data()[k / 8];
    b = v ? (b | mask) : (b & ~mask);
    return 0;
}

int32_t bcrCBitString::SetBitMsbFirst(int32_t k, int32_t v) {
    if (k < 0 || k / 8 >= bytes_.Length() || (v != 0 && v != 1)) return -4;
    const uint8_t mask = static_cast<uint8_t>(1u << (7 - k % 8));
    uint8_t& b = bytes_.Data()[k / 8];
    b = v ? (b | mask) : (b & ~mask);
    return 0;
}

int32_t bcrCBitString::SetBitCount(int32_t n) {
    // The product is taken in 64 bits, so a large byte count cannot overflow before the compare.
    if (n < 0 || static_cast<int64_t>(bytes_.Length()) * 8 < n) return -4;
    bitCount_ = n;
    return 0;
}

int32_t bcrCBitString::Resize(int32_t n) {
    if (n < 0) return -4;
    // Rounds up, so 9 bits need 2 bytes; the bytes are never released, so shrinking changes only
    // the bit count.
    const int32_t bytes = n / 8 + (n % 8 != 0);
    if (bytes > bytes_.Length()) {
        const int32_t st = bytes_.Resize(bytes, 0);
        if (st != 0) {
            bitCount_ = 0;
            return st;
        }
    }
    bitCount_ = n;
    return 0;
}

int32_t bcrCBitString::CopyBits(int32_t pos, int32_t n, bcrCBitString& dst) const {
    if (pos < 0 || n < 0 || static_cast<int64_t>(pos) + n > bitCount_) return -4;
    if (&dst == this) {
        bcrCBitString tmp;
        const int32_t st = CopyBits(pos, n, tmp);
        if (st != 0) return st;
        dst = tmp;
        return dst.bytes_.IsValid() ? 0 : -2;
    }
    dst.Clear();
    const int32_t st = dst.Resize(n);
    if (st != 0) return st;
    for (int32_t i = 0; i < n; ++i) dst.SetBit(i, GetBit(pos + i));
    return 0;
}

int32_t bcrCBitString::Append(const bcrCBitString& other) {
    const int32_t start = bitCount_, n = other.bitCount_;
    if (static_cast<int64_t>(start) + n > 0x7FFFFFF0) return -4;
    // Read the source first when appending a string to itself.
    const bcrCBitString* src = &other;
    bcrCBitString copy;
    if (&other == this) {
        copy = other;
        if (!copy.bytes_.IsValid()) return -2;
        src = &copy;
    }
    const int32_t st = Resize(start + n);
    if (st != 0) return st;
    for (int32_t i = 0; i < n; ++i) SetBit(start + i, src->GetBit(i));
    return 0;
}

int32_t bcrCBitString::AppendBit(int32_t v) {
    if (v != 0 && v != 1) return -4;
    const int32_t st = Resize(bitCount_ + 1);
    if (st != 0) return st;
    // Resize has already raised the count, so the new bit sits at the old count: 7 bits become 8,
    // and bit 7 is set.
    return SetBit(bitCount_ - 1, v);
}

void bcrCBitString::Clear() {
    bytes_.Clear();
    bitCount_ = 0;
}
