#include "tools/SymbolReader.h"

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

}  // namespace bcrread
