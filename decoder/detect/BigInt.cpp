/*
 * Implements the arithmetic behind bcrCBigInt on little-endian vectors of 32-bit words. Helpers in
 * an unnamed namespace work on magnitudes only, and the class methods add the sign, catch
 * std::bad_alloc, mark the value invalid through Fail and call Normalise to trim the words and
 * recompute highestBit_. Every binary operation builds its result in a local vector and swaps it
 * in at the end, so an operand may also be the target. Division uses a normalised long division,
 * and conversion to decimal peels off nine digits per division by 10^9.
 */
#include "decoder/detect/BigInt.h"

#include <algorithm>
#include <new>

#include "bcr_types.h"

namespace {

using Words = std::vector<uint32_t>;

// Number of significant words (at least 1).
size_t Significant(const Words& w) {
    // An all-zero vector still keeps one word, so a zero value is {0}, never empty.
    size_t n = w.size();
    while (n > 1 && w[n - 1] == 0) --n;
    return n;
}

int32_t CompareMagnitude(const Words& a, const Words& b) {
    const size_t na = Significant(a), nb = Significant(b);
    // The top significant words are non-zero, so a longer significant length means a larger
    // magnitude. When the lengths match, the words are compared from the top down.
    if (na != nb) return na < nb ? -1 : 1;
    for (size_t i = na; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// |a| + |b|.
Words AddMagnitude(const Words& a, const Words& b) {
    const Words& longer = a.size() >= b.size() ? a : b;
    const Words& shorter = a.size() >= b.size() ? b : a;
    // One spare word holds the final carry. For example, {0xFFFFFFFF} + {1} gives s = 2^32, so r =
    // {0, 1}.
    Words r(longer.size() + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < longer.size(); ++i) {
        const uint64_t s = uint64_t{longer[i]} + (i < shorter.size() ? shorter[i] : 0) + carry;
        r[i] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    r[longer.size()] = static_cast<uint32_t>(carry);
    return r;
}

// |a| - |b| for |a| >= |b|.
Words SubtractMagnitude(const Words& a, const Words& b) {
    Words r(a.size(), 0);
    // For example, {0, 1} - {1}: word 0 gives d = -1, stored as 0xFFFFFFFF with a borrow of 1, and
    // word 1 gives 1 - 0 - 1 = 0. The caller must ensure |a| >= |b|, or the last borrow is lost.
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int64_t d = int64_t{a[i]} - (i < b.size() ? b[i] : 0) - borrow;
        r[i] = static_cast<uint32_t>(d);
        borrow = d < 0 ? 1 : 0;
    }
    return r;
}

Words MultiplyMagnitude(const Words& a, const Words& b) {
    const size_t na = Significant(a), nb = Significant(b);
    Words r(na + nb, 0);
    for (size_t i = 0; i < na; ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a[i];
        if (ai == 0) continue;
        for (size_t j = 0; j < nb; ++j) {
            // This cannot overflow: (2^32-1)^2 plus two further terms of at most 2^32-1 is exactly
            // 2^64-1.
            const uint64_t t = ai * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        r[i + nb] = static_cast<uint32_t>(carry);
    }
    return r;
}

// Divides u by the single word d in place; returns the remainder.
uint32_t DivideBySmall(Words& u, uint32_t d) {
    uint64_t rem = 0;
    for (size_t i = u.size(); i-- > 0;) {
        // rem < d, so cur < d * 2^32 and each quotient word fits in 32 bits.
        const uint64_t cur = (rem << 32) | u[i];
        u[i] = static_cast<uint32_t>(cur / d);
        rem = cur % d;
    }
    return static_cast<uint32_t>(rem);
}

// v must be non-zero, because the loop stops only when a set bit reaches the top. Both callers
// pass a non-zero word.
int CountLeadingZeros(uint32_t v) {
    int n = 0;
    while ((v & 0x80000000u) == 0) {
        v <<= 1;
        ++n;
    }
    return n;
}

// Long division of magnitudes (Knuth's algorithm D, base 2^32): q = u / v,
// r = u mod v. v must be non-zero.
void DivideMagnitude(const Words& uIn, const Words& vIn, Words& q, Words& r) {
    const size_t m = Significant(uIn), n = Significant(vIn);
    if (CompareMagnitude(uIn, vIn) < 0) {
        q.assign(1, 0);
        r.assign(uIn.begin(), uIn.begin() + m);
        return;
    }
    // A one-word divisor takes the simple single-word path, because the main loop reads vn[n - 2].
    if (n == 1) {
        q.assign(uIn.begin(), uIn.begin() + m);
        r.assign(1, DivideBySmall(q, vIn[0]));
        return;
    }
    // Normalise so that the divisor's top word has its high bit set.
    const int s = CountLeadingZeros(vIn[n - 1]);
    // un gets one extra word for the bits shifted out of the dividend's top word.
    Words vn(n), un(m + 1);
    for (size_t i = n - 1; i > 0; --i) {
        vn[i] = s ? (vIn[i] << s) | (vIn[i - 1] >> (32 - s)) : vIn[i];
    }
    vn[0] = vIn[0] << s;
    un[m] = s ? uIn[m - 1] >> (32 - s) : 0;
    for (size_t i = m - 1; i > 0; --i) {
        un[i] = s ? (uIn[i] << s) | (uIn[i - 1] >> (32 - s)) : uIn[i];
    }
    un[0] = uIn[0] << s;

    const uint64_t base = uint64_t{1} << 32;
    q.assign(m - n + 1, 0);
    for (size_t j = m - n + 1; j-- > 0;) {
        const uint64_t num = (uint64_t{un[j + n]} << 32) | un[j + n - 1];
        // The quotient digit is estimated from the top two dividend words and the top divisor
        // word. The loop below lowers it while it is too large against the second divisor word.
        uint64_t qhat = num / vn[n - 1];
        uint64_t rhat = num % vn[n - 1];
        while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            // Once rhat reaches 2^32, the test's (rhat << 32) would overflow, and the estimate is
            // already close enough to stop.
            if (rhat >= base) break;
        }
        // Multiply and subtract.
        uint64_t carry = 0;
        int64_t borrow = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t p = qhat * vn[i] + carry;
            carry = p >> 32;
            const int64_t t = int64_t{un[i + j]} - borrow - static_cast<int64_t>(p & 0xFFFFFFFFu);
            un[i + j] = static_cast<uint32_t>(t);
            borrow = t < 0 ? 1 : 0;
        }
        const int64_t t = int64_t{un[j + n]} - borrow - static_cast<int64_t>(carry);
        un[j + n] = static_cast<uint32_t>(t);
        // A negative top word means the subtraction went below zero.
        if (t < 0) {
            // qhat was one too large: add the divisor back.
            --qhat;
            uint64_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t sum = uint64_t{un[i + j]} + vn[i] + c;
                un[i + j] = static_cast<uint32_t>(sum);
                c = sum >> 32;
            }
            un[j + n] = static_cast<uint32_t>(un[j + n] + c);
        }
        q[j] = static_cast<uint32_t>(qhat);
    }
    r.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Shifting right by s undoes the normalisation, so the remainder is in the caller's scale.
        r[i] = s ? (un[i] >> s) | (un[i + 1] << (32 - s)) : un[i];
    }
}

}  // namespace

// words_ must hold one word before any other constructor delegates here. The copy constructor
// relies on this before it calls Assign.
bcrCBigInt::bcrCBigInt() {
    try {
        words_.assign(1, 0);
    } catch (const std::bad_alloc&) {
        valid_ = false;
    }
}

bcrCBigInt::bcrCBigInt(int64_t v) : bcrCBigInt() {
    if (valid_) SetSmall(v);
}

bcrCBigInt::bcrCBigInt(const bcrCBigInt& other) : bcrCBigInt() {
    if (valid_) Assign(other);
}

bcrCBigInt& bcrCBigInt::operator=(const bcrCBigInt& other) {
    Assign(other);
    return *this;
}

// Leaves words_ empty. IsZero then reports true, and Word and Byte reject or return 0.
int32_t bcrCBigInt::Fail() {
    valid_ = false;
    words_.clear();
    sign_ = 1;
    highestBit_ = 0;
    return BCR_ERR_NO_MEMORY;
}

void bcrCBigInt::Normalise() {
    words_.resize(Significant(words_));
    if (words_.size() == 1 && words_[0] == 0) sign_ = 1;
    highestBit_ = 0;
    for (size_t i = words_.size(); i-- > 0;) {
        if (words_[i] != 0) {
            // For example, words {0, 5}: the top word is 1, clz(5) = 29, so the highest bit is 32
            // + 31 - 29 = 34.
            highestBit_ = static_cast<int32_t>(i * 32) + 31 - CountLeadingZeros(words_[i]);
            break;
        }
    }
}

bool bcrCBigInt::IsZero() const {
    return std::all_of(words_.begin(), words_.end(), [](uint32_t w) { return w == 0; });
}

int32_t bcrCBigInt::SetSmall(int64_t v) {
    try {
        // Subtracting from 0 in unsigned arithmetic avoids overflow when negating INT64_MIN, which
        // gives m = 2^63.
        const uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        words_.assign({static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)});
    } catch (const std::bad_alloc&) {
        return Fail();
    }
    valid_ = true;
    sign_ = v < 0 ? -1 : 1;
    Normalise();
    return 0;
}

int32_t bcrCBigInt::SetBytes(const uint8_t* bytes, int32_t sign, int32_t n) {
    if (n < 0 || (n > 0 && bytes == nullptr) || (sign != 1 && sign != -1)) {
        return BCR_ERR_INVALID_ARG;
    }
    try {
        // Byte i goes to word i / 4 at bit 8 * (i % 4). For example, n = 5 gives two words, and
        // byte 4 is the low byte of word 1.
        Words w(std::max<size_t>(1, (static_cast<size_t>(n) + 3) / 4), 0);
        for (int32_t i = 0; i < n; ++i) w[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
        words_.swap(w);
    } catch (const std::bad_alloc&) {
        return Fail();
    }
    valid_ = true;
    sign_ = sign;
    // Keeps the zero-extended word count; only the sign and highest bit change.
    const size_t count = words_.size();
    Normalise();
    // Normalise trims the words, so the word count is restored afterwards and the extra words stay
    // as zeros.
    words_.resize(count, 0);
    return 0;
}

int32_t bcrCBigInt::Assign(const bcrCBigInt& other) {
    // Self-assignment copies nothing and only reports whether the value is valid.
    if (&other == this) return valid_ ? 0 : BCR_ERR_INVALID_ARG;
    if (!other.valid_) return BCR_ERR_INVALID_ARG;
    try {
        words_ = other.words_;
    } catch (const std::bad_alloc&) {
        return Fail();
    }
    valid_ = true;
    sign_ = other.sign_;
    highestBit_ = other.highestBit_;
    return 0;
}

int32_t bcrCBigInt::Resize(int32_t words) {
    if (!valid_ || words < 1) return BCR_ERR_INVALID_ARG;
    try {
        words_.resize(static_cast<size_t>(words), 0);
    } catch (const std::bad_alloc&) {
        return Fail();
    }
    const size_t count = words_.size();
    Normalise();
    words_.resize(count, 0);
    return 0;
}

int32_t bcrCBigInt::Compare(const bcrCBigInt& a, const bcrCBigInt& b) {
    const bool az = a.IsZero(), bz = b.IsZero();
    // A zero compares with sign 0, so a zero with sign -1 still equals +0.
    const int32_t sa = az ? 0 : a.sign_, sb = bz ? 0 : b.sign_;
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    const int32_t m = CompareMagnitude(a.words_, b.words_);
    return sa > 0 ? m : -m;
}

bool bcrCBigInt::IsSmall(int64_t v) const {
    // The range check matches the |v| < 2^32 limit of MultiplySmall and AddSmall.
    if (!valid_ || v > 0xFFFFFFFFLL || v < -0xFFFFFFFFLL) return false;
    bcrCBigInt small(v);
    return small.valid_ && Compare(*this, small) == 0;
}

bool bcrCBigInt::GreaterThanSmall(int64_t v) const {
    bcrCBigInt small(v);
    return valid_ && small.valid_ && Compare(*this, small) > 0;
}

namespace {

// Signed addition of magnitudes with signs; result sign in *sign.
Words SignedAdd(const Words& a, int32_t sa, const Words& b, int32_t sb, int32_t* sign) {
    if (sa == sb) {
        *sign = sa;
        return AddMagnitude(a, b);
    }
    // When the signs differ, the larger magnitude sets the sign. For example, -5 + 3 gives sign -1
    // and magnitude 5 - 3 = 2.
    if (CompareMagnitude(a, b) >= 0) {
        *sign = sa;
        return SubtractMagnitude(a, b);
    }
    *sign = sb;
    return SubtractMagnitude(b, a);
}

}  // namespace

int32_t bcrCBigInt::Add(const bcrCBigInt& a, const bcrCBigInt& b) {
    if (!a.valid_ || !b.valid_) return BCR_ERR_INVALID_ARG;
    try {
        int32_t sign = 1;
        Words r = SignedAdd(a.words_, a.sign_, b.words_, b.sign_, &sign);
        words_.swap(r);
        sign_ = sign;
    } catch (const std::bad_alloc&) {
        return Fail();
    }
    valid_ = true;
    Normalise();
    return 0;
}

int32_t bcrCBigInt::Subtract(const bcrCBigInt& a, const bcrCBigInt& b) {
    if (!a.valid_ || !b.valid_) return BCR_ERR_INVALID_ARG;
    try {
        int32_t sign = 1;
        // Subtraction is addition with b's sign flipped.
        Words r = SignedAdd(a.words_, a.sign_, b.words_, -b.sign_, &sign);
        words_.swap(r);
        sign_ = sign;
    } catch (const std::bad_alloc&) {
        return Fail();
    }
    valid_ = true;
    Normalise();
    return 0;
}

int32_t bcrCBigInt::Multiply(const bcrCBigInt& a, const bcrCBigInt& b) {
    if (!a.valid_ || !b.valid_) return BCR_ERR_INVALID_ARG;
    try {
        Words r = MultiplyMagnitude(a.words_, b.words_);
        sign_ = a.sign_ * b.sign_;
        words_.swap(r);
    } catch (const std::bad_alloc&) {
        return Fail();
    }
    valid_ = true;
    Normalise();
    return 0;
}

int32_t bcrCBigInt::MultiplySmall(const bcrCBigInt& a, int64_t v) {
    if (!a.valid_ || v > 0xFFFFFFFFLL || v < -0xFFFFFFFFLL) return BCR_ERR_INVALID_ARG;
    bcrCBigInt small(v);
    if (!small.valid_) return Fail();
    return Multiply(a, small);
}

int32_t bcrCBigInt::AddSmall(const bcrCBigInt& a, int64_t v) {
    if (!a.valid_ || v > 0xFFFFFFFFLL || v < -0xFFFFFFFFLL) return BCR_ERR_INVALID_ARG;
    bcrCBigInt small(v);
    if (!small.valid_) return Fail();
    return Add(a, small);
}

int32_t bcrCBigInt::ShiftLeft(const bcrCBigInt& a, int32_t bits) {
    if (!a.valid_ || bits < 0) return BCR_ERR_INVALID_ARG;
    try {
        // For example, bits = 40 moves by one whole word plus 8 bits. The extra word receives what
        // shifts out of the top.
        const size_t wordShift = static_cast<size_t>(bits / 32);
        const int s = bits % 32;
        const size_t n = Significant(a.words_);
        Words r(n + wordShift + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            const uint64_t v = uint64_t{a.words_[i]} << s;
            r[i + wordShift] |= static_cast<uint32_t>(v);
            r[i + wordShift + 1] |= static_cast<uint32_t>(v >> 32);
        }
        sign_ = a.sign_;
        words_.swap(r);
    } catch (const std::bad_alloc&) {
        return Fail();
    }
    valid_ = true;
    Normalise();
    return 0;
}

int32_t bcrCBigInt::DivMod(const bcrCBigInt& a, const bcrCBigInt& b, bcrCBigInt* quotient,
                           bcrCBigInt* remainder) {
    if (!a.valid_ || !b.valid_ || b.IsZero()) return BCR_ERR_INVALID_ARG;
    Words q, r;
    try {
        // DivideMagnitude writes only to the locals q and r, so quotient or remainder may alias a
        // or b.
        DivideMagnitude(a.words_, b.words_, q, r);
    } catch (const std::bad_alloc&) {
        if (quotient) quotient->Fail();
        if (remainder) remainder->Fail();
        return BCR_ERR_NO_MEMORY;
    }
    // Quotient sign: the product of the signs; remainder sign: that of a.
    const int32_t qs = a.sign_ * b.sign_, rs = a.sign_;
    if (quotient) {
        quotient->words_.swap(q);
        quotient->sign_ = qs;
        quotient->valid_ = true;
        quotient->Normalise();
    }
    if (remainder) {
        remainder->words_.swap(r);
        remainder->sign_ = rs;
        remainder->valid_ = true;
        remainder->Normalise();
    }
    return 0;
}

int32_t bcrCBigInt::RemainderSmall(uint32_t m, uint32_t* out) const {
    if (!valid_ || m == 0 || out == nullptr) return BCR_ERR_INVALID_ARG;
    uint64_t rem = 0;
    // This uses Horner's rule over the words from the top. rem < m keeps (rem << 32) | word within
    // 64 bits. The sign is ignored.
    for (size_t i = words_.size(); i-- > 0;) rem = ((rem << 32) | words_[i]) % m;
    *out = static_cast<uint32_t>(rem);
    return 0;
}

int64_t bcrCBigInt::Word(int32_t i) const {
    if (!valid_ || i < 0 || i >= WordCount()) return BCR_ERR_INVALID_ARG;
    return words_[static_cast<size_t>(i)];
}

uint8_t bcrCBigInt::Byte(int32_t i) const {
    if (!valid_ || words_.empty()) return 0;
    // For example, i = 5 reads word 1, bits 8 to 15.
    i = std::clamp(i, 0, ByteCount() - 1);
    return static_cast<uint8_t>(words_[static_cast<size_t>(i / 4)] >> (8 * (i % 4)));
}

int32_t bcrCBigInt::ParseDecimal(const char* text, int32_t n) {
    if (text == nullptr || n <= 0) return BCR_ERR_INVALID_ARG;
    int32_t i = 0;
    while (i < n && text[i] == ' ') ++i;
    // The digits build up in a local value, so *this changes only if parsing succeeds. There is no
    // minus sign, so the result is never negative.
    bcrCBigInt value;
    if (!value.valid_) return Fail();
    int32_t digits = 0;
    // Up to nine digits at a time: value = value * 10^k + chunk.
    uint32_t chunk = 0, scale = 1;
    // Characters after the first space or NUL are not checked.
    for (; i < n && text[i] != ' ' && text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return BCR_ERR_INVALID_ARG;
        chunk = chunk * 10 + static_cast<uint32_t>(c - '0');
        scale *= 10;
        ++digits;
        if (scale == 1000000000u) {
            if (value.MultiplySmall(value, scale) != 0 || value.AddSmall(value, chunk) != 0) {
                return Fail();
            }
            chunk = 0;
            scale = 1;
        }
    }
    if (digits == 0) return BCR_ERR_INVALID_ARG;
    // A leftover partial chunk is scaled by 10 to the power of its own length. For example,
    // "1234567890" gives 123456789 after nine digits, then value * 10 + 0.
    if (scale > 1 &&
        (value.MultiplySmall(value, scale) != 0 || value.AddSmall(value, chunk) != 0)) {
        return Fail();
    }
    const int32_t st = Assign(value);
    return st == BCR_ERR_NO_MEMORY ? Fail() : st;
}

int32_t bcrCBigInt::ToDecimal(std::string& out) const {
    out.clear();
    if (!valid_) return BCR_ERR_INVALID_ARG;
    try {
        Words w(words_.begin(), words_.begin() + Significant(words_));
        std::string reversed;
        // Nine decimal digits per division by 10^9.
        while (Significant(w) > 1 || w[0] != 0) {
            uint32_t r = DivideBySmall(w, 1000000000u);
            w.resize(Significant(w));
            const bool last = Significant(w) == 1 && w[0] == 0;
            // Chunks below the top one are written as nine digits, zero-padded. The top chunk
            // stops when its remaining value is 0, so no leading zeros appear. For example, 10^9
            // gives nine '0's followed by '1'.
            for (int k = 0; k < 9 && (!last || r != 0); ++k) {
                reversed.push_back(static_cast<char>('0' + r % 10));
                r /= 10;
            }
        }
        // A zero value skips the loop and prints "0".
        if (reversed.empty()) reversed = "0";
        if (sign_ < 0 && !IsZero()) reversed.push_back('-');
        out.assign(reversed.rbegin(), reversed.rend());
    } catch (const std::bad_alloc&) {
        out.clear();
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}

int32_t bcrCBigInt::ToBytesBigEndian(std::vector<uint8_t>& out, int32_t minLength) const {
    out.clear();
    if (!valid_ || minLength < 0) return BCR_ERR_INVALID_ARG;
    try {
        int32_t top = ByteCount() - 1;
        while (top > 0 && Byte(top) == 0) --top;
        const int32_t len = std::max(top + 1, minLength);
        out.assign(static_cast<size_t>(len), 0);
        for (int32_t i = 0; i <= top; ++i) out[static_cast<size_t>(len - 1 - i)] = Byte(i);
    } catch (const std::bad_alloc&) {
        out.clear();
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}
