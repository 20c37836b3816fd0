// A growable byte array that always holds a terminating 0 byte after its
// Length() bytes (so Data() is also a zero-terminated text).
#pragma once

#include <cstdint>
#include <vector>

class bcrCByteString {
public:
    bcrCByteString();

    int32_t Length() const { return static_cast<int32_t>(bytes_.size()) - 1; }
    bool IsValid() const { return !bytes_.empty(); }  // false after an allocation failure
    uint8_t* Data() { return bytes_.data(); }
    const uint8_t* Data() const { return bytes_.data(); }
    const char* CStr() const { return reinterpret_cast<const char*>(bytes_.data()); }
    // Byte i, or 0 outside 0..Length()-1.
    uint8_t At(int32_t i) const { return i >= 0 && i < Length() ? bytes_[i] : 0; }

    // All return 0, -4 for bad positions or counts, -2 when memory runs out
    // (the string is then left empty).
    int32_t Append(uint8_t b);
    int32_t Append(const uint8_t* bytes, int32_t n);
    int32_t Insert(int32_t pos, const uint8_t* bytes, int32_t n);  // 0 <= pos <= Length()
    int32_t Erase(int32_t pos, int32_t n);                         // n clamped to the end
    int32_t Resize(int32_t n, uint8_t v);  // length n, new bytes v
    void Fill(uint8_t v);                  // every byte before the terminator
    int32_t Assign(const char* text);      // copy of a zero-terminated text (null: empty)
    int32_t Assign(const uint8_t* bytes, int32_t n);
    void Clear();

private:
    std::vector<uint8_t> bytes_;
};
