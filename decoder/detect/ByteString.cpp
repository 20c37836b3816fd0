/*
 * Stores a byte array in a vector with one extra 0 byte at the end, so Length() is the vector size
 * minus one. An empty vector marks a string whose allocation failed, and the mutators that check
 * for it return -2. Every caught bad_alloc goes through OutOfMemory, which releases the storage
 * and tries to put back the lone terminator. Assign and Clear can turn an empty vector back into a
 * valid string.
 */
#include "decoder/detect/ByteString.h"

#include <algorithm>
#include <cstring>
#include <new>

bcrCByteString::bcrCByteString() {
    try {
        bytes_.assign(1, 0);
    } catch (const std::bad_alloc&) {
        bytes_.clear();
    }
}

namespace {

// Leaves the string empty (just the terminator, when even that fits) after a
// failed allocation.
int32_t OutOfMemory(std::vector<uint8_t>& bytes) {
    bytes.clear();
    bytes.shrink_to_fit();
    try {
        bytes.assign(1, 0);
    } catch (const std::bad_alloc&) {
    }
    return -2;
}

}  // namespace

int32_t bcrCByteString::Append(uint8_t b) { return Append(&b, 1); }

int32_t bcrCByteString::Append(const uint8_t* bytes, int32_t n) {
    // A negative length means the vector is empty, and Insert then reports -2.
    return Insert(Length() < 0 ? 0 : Length(), bytes, n);
}

int32_t bcrCByteString::Insert(int32_t pos, const uint8_t* bytes, int32_t n) {
    if (bytes_.empty()) return -2;
    if (n < 0 || pos < 0 || pos > Length() || (n > 0 && bytes == nullptr)) return -4;
    if (n == 0) return 0;
    try {
        // Copy first: the source may lie inside this string.
        std::vector<uint8_t> copy(bytes, bytes + n);
        bytes_.insert(bytes_.begin() + pos, copy.begin(), copy.end());
    } catch (const std::bad_alloc&) {
        return OutOfMemory(bytes_);
    }
    return 0;
}

int32_t bcrCByteString::Erase(int32_t pos, int32_t n) {
    if (bytes_.empty()) return -2;
    if (n < 0 || pos < 0 || pos > Length()) return -4;
    // Clamps to the bytes before the terminator: with length 10, pos 8 and n 5, only 2 bytes are
    // erased.
    n = std::min(n, Length() - pos);
    bytes_.erase(bytes_.begin() + pos, bytes_.begin() + pos + n);
    return 0;
}

int32_t bcrCByteString::Resize(int32_t n, uint8_t v) {
    if (bytes_.empty()) return -2;
    if (n < 0) return -4;
    try {
        // The terminator comes off first so that the new bytes land before it; a throw after that
        // point leaves the vector to OutOfMemory.
        bytes_.pop_back();
        bytes_.resize(static_cast<size_t>(n), v);
        bytes_.push_back(0);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(bytes_);
    }
    return 0;
}

void bcrCByteString::Fill(uint8_t v) {
    if (bytes_.empty()) return;
    std::fill(bytes_.begin(), bytes_.end() - 1, v);
}

int32_t bcrCByteString::Assign(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    // Keeps n + 1, the vector size with its terminator, within int32_t.
    if (n > 0x7FFFFFFE) return -4;
    return Assign(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(n));
}

int32_t bcrCByteString::Assign(const uint8_t* bytes, int32_t n) {
    if (n < 0 || (n > 0 && bytes == nullptr)) return -4;
    try {
        std::vector<uint8_t> copy(bytes, bytes + n);
        copy.push_back(0);
        bytes_.swap(copy);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(bytes_);
    }
    return 0;
}

void bcrCByteString::Clear() {
    if (bytes_.empty()) {
        OutOfMemory(bytes_);
        return;
    }
    bytes_.resize(1);
    bytes_[0] = 0;
}
