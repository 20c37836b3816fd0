// Reading the symbols of one grey page through the detector library, and
// the names of the symbologies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bcr_types.h"

namespace bcrread {

// One decoded symbol, its text copied out of the library's record.
struct Symbol {
    bcrDecodedInfo record{};  // record.text is null; the bytes are in `text`
    std::string text;
    // The text converted to UTF-8 (bcrread --encoding); unset: shown as read.
    std::optional<std::string> converted;
    // The text's ECI designators and BCR_TEXT_* flags (bcrGetSymbolTextMarks).
    std::vector<bcrEciMark> eci;
    uint32_t textFlags = 0;
};

// The search rectangle x0, y0, x1, y1 (all zero: the whole page).
struct Rect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Reads every wanted symbol of the page: 0 with symbols, 1 none, or a
// negative status of the library.
int32_t ReadPage(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                 const std::vector<int32_t>& codes, uint32_t options, const Rect& rect,
                 std::vector<Symbol>& symbols);

// The name of a symbology code (variant 3 of QR is "MicroQR"); "?" for others.
const char* SymbologyName(int32_t code, int32_t variant);

// The code of a name given on the command line ("ean13", "EAN-13", "qr",
// "5", ...): 0 when unknown.
int32_t SymbologyCode(const std::string& name);

}  // namespace bcrread
