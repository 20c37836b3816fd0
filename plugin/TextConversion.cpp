/*
 * Turns the bytes of a text into UTF-8 by the name of their encoding. FindEncoding looks the name
 * up in a fixed table by exact, case-sensitive comparison, and both IsKnownEncoding and
 * ConvertTextForEncoding go through it. A table entry with no charset passes the text through
 * unchanged. Any other entry goes to ConvertToUtf8, which asks ICU for the output size first and
 * then converts into a buffer of that size.
 */
#include "plugin/TextConversion.h"

#include <unicode/ucnv.h>

#include <cstdio>
#include <vector>

namespace bcr {

const char* const kUnknownEncodingMessage = "encoding change - error end!\n";

namespace {

// Encoding names and the ICU charset each is decoded with (null: the bytes
// are passed through).
struct EncodingName {
    const char* name;
    const char* charset;
};
constexpr EncodingName kEncodings[] = {
    {"utf-8", nullptr},
    {"ascii", nullptr},
    {"iso-8859-1", "iso-8859-1"},
    {"shift_jis", "shift_jis"},
    {"iso-2022-jp", "iso-2022-jp"},
};

// A linear scan of the table. The pointer returned points into static storage, so it stays valid
// for the life of the process.
const EncodingName* FindEncoding(const std::string& encoding) {
    for (const EncodingName& known : kEncodings) {
        if (encoding == known.name) return &known;
    }
    return nullptr;
}

}  // namespace

bool IsKnownEncoding(const std::string& encoding) { return FindEncoding(encoding) != nullptr; }

std::string ConvertToUtf8(const std::string& text, const char* charset) {
    // ICU is not called for empty input.
    if (text.empty()) return std::string();
    const int32_t inputLength = static_cast<int32_t>(text.size());
    // Measure first, then convert into a buffer of exactly that size.
    UErrorCode error = U_ZERO_ERROR;
    // With a null target and zero capacity, ICU only measures. A non-empty result is then reported
    // as U_BUFFER_OVERFLOW_ERROR, which is expected here. Any other failure gives an empty string.
    const int32_t needed =
        ucnv_convert("utf8", charset, nullptr, 0, text.data(), inputLength, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return std::string();
    // The extra byte leaves room for the terminating NUL that ucnv_convert writes when there is
    // space.
    std::vector<char> utf8(static_cast<size_t>(needed) + 1, '\0');
    error = U_ZERO_ERROR;
    const int32_t written =
        ucnv_convert("utf8", charset, utf8.data(), needed + 1, text.data(), inputLength, &error);
    if (U_FAILURE(error)) return std::string();
    // The count returned excludes that NUL. Because the length is explicit, NUL bytes inside the
    // text survive.
    return std::string(utf8.data(), static_cast<size_t>(written));
}

int32_t ConvertTextForEncoding(const std::string& text, const std::string& encoding,
                               std::string* utf8) {
    // The output is cleared first, so an unknown name leaves it empty.
    utf8->clear();
    const EncodingName* known = FindEncoding(encoding);
    if (known == nullptr) {
        std::fputs(kUnknownEncodingMessage, stdout);
        std::fflush(stdout);
        return kUnknownEncoding;
    }
    *utf8 = known->charset == nullptr ? text : ConvertToUtf8(text, known->charset);
    return BCR_OK;
}

}  // namespace bcr
