/*
 * Converts UTF-16 text into the bytes of a named character set through ICU, refusing any result
 * that would not be exact. OpenStrictConverter yields a converter that stops at an unmappable
 * character and has its fallback mappings turned off. ConvertUtf16ToCharset first asks ICU how
 * many bytes the output needs, then converts into a buffer one byte larger. LocaleCharset supplies
 * the usual charset from the process locale, falling back to "ANSI_X3.4-1968" when nl_langinfo
 * gives nothing.
 */
#include "plugin/Platform.h"

#include <langinfo.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <vector>

namespace bcr {
namespace plugin {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter to `charset` that stops at the first character it cannot
// represent exactly (no substitution, no best fit).
Converter OpenStrictConverter(const char* charset) {
    UErrorCode error = U_ZERO_ERROR;
    Converter converter(ucnv_open(charset, &error));
    if (U_FAILURE(error)) return nullptr;
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &error);
    ucnv_setFallback(converter.get(), false);
    if (U_FAILURE(error)) return nullptr;
    return converter;
}

}  // namespace

std::string LocaleCharset() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && codeset[0] != '\0' ? codeset : "ANSI_X3.4-1968";
}

bool ConvertUtf16ToCharset(const char16_t* chars, size_t length, const char* charset,
                           std::string* out) {
    out->clear();
    // The bound keeps the int32_t unit count, and ICU's output at about four bytes per unit,
    // within int32_t. A null pointer is accepted only for empty text.
    if (length > static_cast<size_t>(INT32_MAX / 4) || (chars == nullptr && length != 0))
        return false;
    for (size_t i = 0; i < length; ++i) {
        // An embedded NUL would end the path early once it is passed on as a C string.
        if (chars[i] == u'\0') return false;
    }
    Converter converter = OpenStrictConverter(charset);
    if (!converter) return false;
    const int32_t units = static_cast<int32_t>(length);
    // Ask for the size, then convert into a buffer one byte longer.
    UErrorCode error = U_ZERO_ERROR;
    const int32_t needed = ucnv_fromUChars(converter.get(), nullptr, 0, chars, units, &error);
    if (U_FAILURE(error) && error != U_BUFFER_OVERFLOW_ERROR) return false;
    std::vector<char> bytes(static_cast<size_t>(needed) + 1, '\0');
    error = U_ZERO_ERROR;
    // The sizing call may leave conversion state behind in the converter, so it is reset before
    // the real pass.
    ucnv_resetFromUnicode(converter.get());
    const int32_t written =
        ucnv_fromUChars(converter.get(), bytes.data(), needed + 1, chars, units, &error);
    // A byte count that differs from the measured size counts as failure rather than being
    // trusted.
    if (U_FAILURE(error) || written != needed) return false;
    out->assign(bytes.data(), static_cast<size_t>(written));
    return true;
}

}  // namespace plugin
}  // namespace bcr
