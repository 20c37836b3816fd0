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

// The character-set marks travel in each exported text buffer behind the
// text's NUL, so the C record keeps its layout: a four-byte tag, the text
// flags (uint32), the designator count (int32), then per designator its ECI
// and offset (int32 each), all in native byte order and unaligned.
constexpr char kTextMarksTag[4] = {'E', 'C', 'I', 'M'};
constexpr size_t kTextMarksHeader = sizeof(kTextMarksTag) + 2 * sizeof(int32_t);

// Bytes of a record's text buffer: text, NUL, marks.
inline size_t TextBufferSize(const DecodedRecord& record) {
    return record.text.size() + 1 + kTextMarksHeader + record.eci.size() * 2 * sizeof(int32_t);
}

inline void WriteTextBuffer(const DecodedRecord& record, char* buffer) {
    const std::string& text = record.text;
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    char* p = buffer + text.size();
    *p++ = '\0';
    std::memcpy(p, kTextMarksTag, sizeof(kTextMarksTag));
    p += sizeof(kTextMarksTag);
    const int32_t count = static_cast<int32_t>(record.eci.size());
    std::memcpy(p, &record.textFlags, sizeof(uint32_t));
    std::memcpy(p + sizeof(uint32_t), &count, sizeof(int32_t));
    p += 2 * sizeof(int32_t);
    for (const bcrEciMark& mark : record.eci) {
        std::memcpy(p, &mark.eci, sizeof(int32_t));
        std::memcpy(p + sizeof(int32_t), &mark.offset, sizeof(int32_t));
        p += 2 * sizeof(int32_t);
    }
}

// The exported accessor of the marks of a record made by ExportRecords:
// the designator count, or BCR_ERR_INVALID_ARG (see parvel.h).
inline int32_t ReadTextMarks(const bcrDecodedInfo* record, bcrEciMark* marks, int32_t capacity,
                             uint32_t* flags) {
    if (record == nullptr || record->text == nullptr || record->textLength < 0 || capacity < 0 ||
        (marks == nullptr && capacity > 0)) {
        return BCR_ERR_INVALID_ARG;
    }
    const char* p = record->text + record->textLength + 1;
    if (std::memcmp(p, kTextMarksTag, sizeof(kTextMarksTag)) != 0) return BCR_ERR_INVALID_ARG;
    p += sizeof(kTextMarksTag);
    uint32_t textFlags = 0;
    int32_t count = 0;
    std::memcpy(&textFlags, p, sizeof(uint32_t));
    std::memcpy(&count, p + sizeof(uint32_t), sizeof(int32_t));
    p += 2 * sizeof(int32_t);
    if (count < 0) return BCR_ERR_INVALID_ARG;
    for (int32_t i = 0; i < count && i < capacity; ++i) {
        std::memcpy(&marks[i].eci, p, sizeof(int32_t));
        std::memcpy(&marks[i].offset, p + sizeof(int32_t), sizeof(int32_t));
        p += 2 * sizeof(int32_t);
    }
    if (flags != nullptr) *flags = textFlags;
    return count;
}

// Makes the C list a caller receives: one malloc'd array of records, each
// with a malloc'd text buffer (its text, a terminating NUL and the marks).
// BCR_NOT_FOUND for no records (the outputs left alone), BCR_ERR_NO_MEMORY
// when memory runs out (nothing allocated is kept), else BCR_OK.
inline int32_t ExportRecords(const std::vector<DecodedRecord>& records, bcrDecodedInfo** outList,
                             int32_t* outCount) {
    if (records.empty()) return BCR_NOT_FOUND;
    const size_t count = records.size();
    auto* list = static_cast<bcrDecodedInfo*>(std::calloc(count, sizeof(bcrDecodedInfo)));
    if (list == nullptr) return BCR_ERR_NO_MEMORY;
    for (size_t i = 0; i < count; ++i) {
        list[i] = Outline(records[i]);
        list[i].text = static_cast<char*>(std::malloc(TextBufferSize(records[i])));
        if (list[i].text == nullptr) {
            FreeExportedRecords(list, static_cast<int32_t>(i));
            return BCR_ERR_NO_MEMORY;
        }
        WriteTextBuffer(records[i], list[i].text);
    }
    *outList = list;
    *outCount = static_cast<int32_t>(count);
    return BCR_OK;
}

}  // namespace bcr
