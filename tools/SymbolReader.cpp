#include "tools/SymbolReader.h"

#include <cctype>

#include "parvel.h"

#if defined(BCRREAD_WITH_DETECTOR)
#if __has_include("fennick.h")
#include "fennick.h"
#else
// The detector library's one-call read and its list deletion.
extern "C" {
int32_t bcrReadSymbols(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                       const int32_t* codes, int32_t codeCount, uint32_t options, int32_t x0,
                       int32_t y0, int32_t x1, int32_t y1, bcrDecodedInfo** outList,
                       int32_t* outCount);
int32_t bcrDeleteSymbolList(bcrDecodedInfo* list, int32_t count);
}
#endif
#endif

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

std::vector<Symbol> TakeRecords(const bcrDecodedInfo* list, int32_t count) {
    std::vector<Symbol> symbols;
    for (int32_t i = 0; i < count; ++i) {
        Symbol s;
        s.record = list[i];
        s.record.text = nullptr;
        if (list[i].text != nullptr && list[i].textLength > 0) {
            s.text.assign(list[i].text, static_cast<size_t>(list[i].textLength));
        }
        symbols.push_back(std::move(s));
    }
    return symbols;
}

}  // namespace

#if defined(BCRREAD_WITH_DETECTOR)

const char* ReaderName() { return "detector library"; }

int32_t ReadPage(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                 const std::vector<int32_t>& codes, uint32_t options, const Rect& rect,
                 std::vector<Symbol>& symbols) {
    symbols.clear();
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    const int32_t status = bcrReadSymbols(pixels, width, height, stride, codes.data(),
                                          static_cast<int32_t>(codes.size()), options, rect.x0,
                                          rect.y0, rect.x1, rect.y1, &list, &count);
    if (status == BCR_OK && list != nullptr) symbols = TakeRecords(list, count);
    if (list != nullptr) bcrDeleteSymbolList(list, count);
    return status;
}

#else

const char* ReaderName() { return "decoder library (whole image)"; }

int32_t ReadPage(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                 const std::vector<int32_t>& codes, uint32_t options, const Rect& rect,
                 std::vector<Symbol>& symbols) {
    symbols.clear();
    // Whole-image mode: corner 0 and corner 2 bound the area searched (all
    // zero for the whole page).
    bcrDetectedInfo area{};
    area.corner[0] = {rect.x0, rect.y0};
    area.corner[1] = {rect.x1, rect.y0};
    area.corner[2] = {rect.x1, rect.y1};
    area.corner[3] = {rect.x0, rect.y1};
    area.kind = 'L';
    area.level = 0;
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    const int32_t status =
        bcrDecodeSymbols(pixels, width, height, stride, codes.data(),
                         static_cast<int32_t>(codes.size()), area, options, &list, &count, nullptr);
    if (status == BCR_OK && list != nullptr) symbols = TakeRecords(list, count);
    if (list != nullptr) bcrDeleteDecodedInfoList(list, count);
    return status;
}

#endif

const char* SymbologyName(int32_t code, int32_t variant) {
    if (code == BCR_SYM_QR && variant == 3) return "MicroQR";
    for (const NameEntry& e : kNames) {
        if (e.code == code) return e.name;
    }
    return "?";
}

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
