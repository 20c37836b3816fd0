/*
 * Maps symbology codes to printed names, and command-line names or numbers back to codes, both
 * through the one kNames table.
 */
#include <cctype>

#include "tools/SymbolReader.h"

namespace bcrread {

namespace {

struct NameEntry {
    int32_t code;
    const char* name;     // the name printed
    const char* aliases;  // accepted on the command line, lower case, separated by '|'
};

const NameEntry kNames[] = {
    {BCR_SYM_PDF417, "PDF417", "pdf417|pdf"},
    {BCR_SYM_DATAMATRIX, "DataMatrix", "datamatrix|dm|dmtx"},
    {BCR_SYM_CODE39, "Code 39", "code39|c39"},
    {BCR_SYM_CODE128, "Code 128", "code128|c128"},
    {BCR_SYM_EAN13, "EAN-13", "ean13"},
    {BCR_SYM_EAN8, "EAN-8", "ean8"},
    {BCR_SYM_CODABAR, "Codabar", "codabar"},
    {BCR_SYM_ITF, "ITF", "itf|interleaved2of5|i2of5"},
    {BCR_SYM_IND2OF5, "Industrial 2 of 5", "industrial2of5|ind2of5|2of5"},
    {BCR_SYM_QR, "QR", "qr|qrcode|microqr"},
};

}  // namespace

const char* SymbologyName(int32_t code, int32_t variant) {
    // QR variant 3 prints as MicroQR; every other QR variant prints as QR.
    if (code == BCR_SYM_QR && variant == 3) return "MicroQR";
    for (const NameEntry& e : kNames) {
        if (e.code == code) return e.name;
    }
    return "?";
}

// Spaces, hyphens and underscores are dropped and letters are lowered, so "EAN-13", "ean_13" and
// "ean13" all match. An all-digit key of at most two digits is a code from 1 to 10: "05" gives 5,
// while "11" and "123" give 0.
int32_t SymbologyCode(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '_') continue;
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (key.empty()) return 0;
    bool digits = true;
    for (char c : key) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) {
        const int32_t code = key.size() <= 2 ? std::stoi(key) : 0;
        return code >= 1 && code <= 10 ? code : 0;
    }
    for (const NameEntry& e : kNames) {
        const std::string aliases = e.aliases;
        size_t start = 0;
        // Walks the '|'-separated aliases, the last one ending at the string's end. Only exact
        // matches count, so "qrc" does not match "qrcode".
        while (start <= aliases.size()) {
            size_t end = aliases.find('|', start);
            if (end == std::string::npos) end = aliases.size();
            if (aliases.compare(start, end - start, key) == 0) return e.code;
            start = end + 1;
        }
    }
    return 0;
}

}  // namespace bcrread
