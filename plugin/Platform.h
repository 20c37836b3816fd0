// The operating-system services of the reader plug-in beyond page
// acquisition: turning a path given as UTF-16 into the bytes the file system
// is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bcr {
namespace plugin {

// The character set of the process's locale (its LC_CTYPE code set, for
// example "UTF-8" or "ANSI_X3.4-1968").
std::string LocaleCharset();

// Converts UTF-16 code units to `charset` without approximations: false
// (with `out` empty) when a character has no exact form in the charset, the
// UTF-16 is ill-formed (an unpaired surrogate), the text holds a NUL (the
// path would name another file) or the charset is unknown.
bool ConvertUtf16ToCharset(const char16_t* chars, size_t length, const char* charset,
                           std::string* out);

}  // namespace plugin
}  // namespace bcr
