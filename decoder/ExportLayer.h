// What the exported functions of both libraries share: no exception leaves
// them (GuardExport), and the record lists they hand out are made and freed
// here only (ExportRecords, DeleteExportedRecords). Inside the libraries a
// record owns its text (decoder/DecodedRecord.h).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bcr_types.h"
#include "decoder/DecodedRecord.h"

namespace bcr {

// Runs `body` (returning a status) with exceptions turned into statuses.
template <typename Body>
int32_t GuardExport(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    } catch (...) {
        return BCR_ERR_FAILED;
    }
}

// Frees a list made by ExportRecords: every text, then the array.
inline void FreeExportedRecords(bcrDecodedInfo* list, int32_t count) {
    for (int32_t i = 0; i < count; ++i) std::free(list[i].text);
    std::free(list);
}

// The exported delete function of such a list: BCR_ERR_INVALID_ARG for a
// negative count or a null list with records, else the list is freed.
inline int32_t DeleteExportedRecords(bcrDecodedInfo* list, int32_t count) {
    if (count < 0 || (!list && count != 0)) return BCR_ERR_INVALID_ARG;
    FreeExportedRecords(list, count);
    return BCR_OK;
}

// Makes the C list a caller receives: one malloc'd array of records, each
// with a malloc'd copy of its text and a terminating NUL. BCR_NOT_FOUND for
// no records (the outputs left alone), BCR_ERR_NO_MEMORY when memory runs out
// (nothing allocated is kept), else BCR_OK.
inline int32_t ExportRecords(const std::vector<DecodedRecord>& records, bcrDecodedInfo** outList,
                             int32_t* outCount) {
    if (records.empty()) return BCR_NOT_FOUND;
    const size_t count = records.size();
    auto* list = static_cast<bcrDecodedInfo*>(std::calloc(count, sizeof(bcrDecodedInfo)));
    if (list == nullptr) return BCR_ERR_NO_MEMORY;
    for (size_t i = 0; i < count; ++i) {
        const std::string& text = records[i].text;
        list[i] = Outline(records[i]);
        list[i].text = static_cast<char*>(std::malloc(text.size() + 1));
        if (list[i].text == nullptr) {
            FreeExportedRecords(list, static_cast<int32_t>(i));
            return BCR_ERR_NO_MEMORY;
        }
        if (!text.empty()) std::memcpy(list[i].text, text.data(), text.size());
        list[i].text[text.size()] = '\0';
    }
    *outList = list;
    *outCount = static_cast<int32_t>(count);
    return BCR_OK;
}

}  // namespace bcr
