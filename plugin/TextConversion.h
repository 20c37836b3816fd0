// Conversion of decoded symbol texts to UTF-8 by the name of the character
// encoding their bytes are in. Shared by the reader plug-in and bcrread.
//
// Encoding names are compared as whole, case-sensitive strings:
//   "utf-8", "ascii"                         bytes passed through unchanged
//   "iso-8859-1", "shift_jis", "iso-2022-jp" decoded with that charset (ICU)
//   anything else                            unknown (kUnknownEncoding)
// Bytes that are not valid in the named charset become U+FFFD (or the
// charset's substitution character); the conversion itself never fails.
#pragma once

#include <cstdint>
#include <string>

#include "bcr_types.h"

namespace bcr {

// Status of ConvertTextForEncoding for a name outside the five above.
constexpr int32_t kUnknownEncoding = BCR_ERR_INVALID_ARG;

// The message printed on standard output for an unknown encoding name.
extern const char* const kUnknownEncodingMessage;  // "encoding change - error end!\n"

// True for the five names above.
bool IsKnownEncoding(const std::string& encoding);

// The bytes of `text` (its whole length, NUL bytes included) decoded with
// the ICU charset `charset` and encoded as UTF-8.
std::string ConvertToUtf8(const std::string& text, const char* charset);

// Converts `text` by the encoding name into `utf8`: 0, or kUnknownEncoding
// after printing kUnknownEncodingMessage on standard output (`utf8` is then
// left empty).
int32_t ConvertTextForEncoding(const std::string& text, const std::string& encoding,
                               std::string* utf8);

}  // namespace bcr
