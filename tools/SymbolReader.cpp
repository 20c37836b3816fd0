/*
 * Wraps bcrReadSymbols. ReadPage calls the library, then copies each record into a Symbol that
 * owns its text bytes and ECI marks, and finally frees the library's list, so no Symbol points
 * into library memory afterwards.
 */
#include "tools/SymbolReader.h"

#include "fennick.h"

namespace bcrread {

namespace {

// The record's text pointer is cleared because the list is deleted right after the copy. Marks are
// fetched in two calls: the first returns the count and the flags, the second fills a vector of
// that size.
std::vector<Symbol> TakeRecords(const bcrDecodedInfo* list, int32_t count) {
    std::vector<Symbol> symbols;
    for (int32_t i = 0; i < count; ++i) {
        Symbol s;
        s.record = list[i];
        s.record.text = nullptr;
        if (list[i].text != nullptr && list[i].textLength > 0) {
            s.text.assign(list[i].text, static_cast<size_t>(list[i].textLength));
        }
        const int32_t marks = bcrGetSymbolTextMarks(&list[i], nullptr, 0, &s.textFlags);
        if (marks > 0) {
            s.eci.resize(static_cast<size_t>(marks));
            bcrGetSymbolTextMarks(&list[i], s.eci.data(), marks, nullptr);
        }
        symbols.push_back(std::move(s));
    }
    return symbols;
}

}  // namespace

int32_t ReadPage(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                 const std::vector<int32_t>& codes, uint32_t options, const Rect& rect,
                 std::vector<Symbol>& symbols) {
    symbols.clear();
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    const int32_t status = bcrReadSymbols(pixels, width, height, stride, codes.data(),
                                          static_cast<int32_t>(codes.size()), options, rect.x0,
                                          rect.y0, rect.x1, rect.y1, &list, &count);
    // On any status other than BCR_OK no symbol is returned, but a list the library handed back is
    // still freed.
    if (status == BCR_OK && list != nullptr) symbols = TakeRecords(list, count);
    if (list != nullptr) bcrDeleteSymbolList(list, count);
    return status;
}

}  // namespace bcrread
