// Conversion of decoded texts by encoding name: the first byte picks one of
// the known names (or, rarely, takes the rest of the input as a name), the
// rest is the text. The pass-through names give the bytes back; the others
// give well-formed UTF-8, checked with ICU's own UTF-8 reader, and Latin-1
// grows by exactly one byte per byte from 0x80 on.
#include <unicode/ustring.h>

#include <string>

#include "plugin/TextConversion.h"

namespace {

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

bool WellFormedUtf8(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strFromUTF8(nullptr, 0, &needed, text.data(), int32_t(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING ||
           U_SUCCESS(status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kNames[] = {"utf-8", "ascii", "iso-8859-1", "shift_jis",
                                         "iso-2022-jp"};
    constexpr uint8_t kNameFromInput = 255;
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string name = data[0] == kNameFromInput ? text : kNames[data[0] % 5];
    std::string utf8 = "left over";
    const int32_t status = bcr::ConvertTextForEncoding(text, name, &utf8);
    if (!bcr::IsKnownEncoding(name)) {
        Check(status == bcr::kUnknownEncoding && utf8.empty());
        return 0;
    }
    Check(status == 0);
    if (name == "utf-8" || name == "ascii") {
        Check(utf8 == text);
    } else {
        Check(WellFormedUtf8(utf8));
    }
    if (name == "iso-8859-1") {  // every byte is one character, two UTF-8 bytes from 0x80 on
        size_t high = 0;
        for (unsigned char c : text) high += c >= 0x80;
        Check(utf8.size() == text.size() + high);
    }
    return 0;
}
