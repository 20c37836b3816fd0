// The text half of every linear symbology: element widths in modules (reading
// order, bars positive, spaces negative; the two-width codes use 1 narrow and 2
// wide, EAN and Code 128 1..4 modules) to text and back, with check characters.
// A cipher never sees an image.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "bcr_types.h"

// Runs body (which returns a status); when memory runs out on the way the
// output (a text or widths) is cleared and the answer is BCR_ERR_NO_MEMORY.
// The linear decoders try one symbology after another, so a cipher or
// decoder answers for its own allocations instead of throwing past the
// others.
template <class Output, class Body>
int32_t ClearOnNoMemory(Output& output, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        output.clear();
        return BCR_ERR_NO_MEMORY;
    }
}

class bcrCCipher1D {
public:
    bcrCCipher1D() = default;
    virtual ~bcrCCipher1D() = default;

    // Element widths of a complete symbol for the text, start, stop and check
    // character included. 0; BCR_ERR_INVALID_ARG for empty input; kNotEncodable;
    // kUnknownCheckMode for a check mode without an algorithm;
    // BCR_ERR_NO_MEMORY.
    virtual int32_t Encode(const char* text, int32_t length, std::vector<int32_t>& widths) = 0;
    // Validates the widths, maps the characters, verifies and removes check
    // characters: 0 with the text, or kNotThisKind.
    virtual int32_t Decode(const int32_t* widths, int32_t count, std::string& text) = 0;

    uint8_t valid = 1;
    std::string lastText;  // the last text handled, with its check character

protected:
    // True when the widths start with a bar and alternate bar, space, bar...
    static bool SignsAlternate(const int32_t* widths, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            if ((i & 1) == 0 ? widths[i] <= 0 : widths[i] >= 0) return false;
        }
        return true;
    }
};
