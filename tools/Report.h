// What bcrread prints for a symbol (text or JSON lines) and the annotated
// page images it writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/SymbolReader.h"

namespace bcrread {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const std::string& bytes);

std::string Hex(const std::string& bytes);

// The ICU charset of an ECI number, or null for one that is not a character
// set this reader converts (binary data, unassigned numbers, and ISO-8859-16,
// which the system's ICU data does not hold).
const char* EciCharset(int32_t eci);

// The encoding name that picks each symbol's own character set: by its ECI
// designators when it has any, Shift_JIS for a QR text with Kanji segments,
// otherwise the text as read.
extern const char* const kAutoEncoding;  // "auto"

// Converts every symbol's text from `encoding` (kAutoEncoding or one of the
// names of plugin/TextConversion.h) to UTF-8 for display; text_hex stays as
// read.
void ConvertTexts(std::vector<Symbol>& symbols, const std::string& encoding);

// One line: FILE[:PAGE]: SYMBOLOGY TEXT at (x,y) (x,y) (x,y) (x,y) angle A.
// The text is printed as it is when it is valid UTF-8 without control
// characters, else with \xHH escapes for every byte outside printable ASCII.
std::string TextLine(const std::string& file, int32_t page, bool showPage, const Symbol& s);

// One JSON object (one line, no newline) with every field of the record.
std::string JsonLine(const std::string& file, int32_t page, const Symbol& s);

// Writes a PNG of the grey page with each symbol's quadrilateral and a label
// in colour (one byte a pixel: greys and two colours in a colour table).
// False when the file cannot be written whole; nothing is left of it then.
bool WriteAnnotatedPage(const std::string& path, const uint8_t* pixels, int32_t width,
                        int32_t height, int32_t stride, const std::vector<Symbol>& symbols);

}  // namespace bcrread
