// One decoded symbol inside the libraries. It carries the fields of the C
// record bcrDecodedInfo, but its text is a string it owns. C records with
// malloc'd texts are made from it only where a list leaves a library (see
// decoder/ExportLayer.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bcr_types.h"

namespace bcr {

struct DecodedRecord {
    int32_t symbology = 0;  // BCR_SYM_*
    int32_t variant = 0;    // Data Matrix: 200 or ECC level; QR: 1, 2 or 3 (Micro)
    std::string text;       // the decoded bytes (a NUL may be among them)
    bcrPoint corner[4]{};   // clockwise, corner 0 -> 1 along the reading edge
    int32_t symbolInfo[4]{};
    float angle = 0;  // direction corner 0 -> corner 1, degrees 0..360
    int32_t appendFlag = 0;
    int32_t appendIndex = 0;
    int32_t appendCount = 0;
    int32_t appendFileId = 0;
    int32_t appendParity = 0;
    int32_t fnc1Mode = 0;
    // ECI designators in text order and BCR_TEXT_* flags; they leave the
    // libraries in the text buffer behind its NUL (decoder/ExportLayer.h).
    std::vector<bcrEciMark> eci;
    uint32_t textFlags = 0;
};

// Copies every field but the text between the two record types (their
// fields share names).
template <typename From, typename To>
void CopyFieldsButText(const From& from, To& to) {
    to.symbology = from.symbology;
    to.variant = from.variant;
    for (int i = 0; i < 4; ++i) {
        to.corner[i] = from.corner[i];
        to.symbolInfo[i] = from.symbolInfo[i];
    }
    to.angle = from.angle;
    to.appendFlag = from.appendFlag;
    to.appendIndex = from.appendIndex;
    to.appendCount = from.appendCount;
    to.appendFileId = from.appendFileId;
    to.appendParity = from.appendParity;
    to.fnc1Mode = from.fnc1Mode;
}

// The C record of `record` without a text (text null, textLength the text's
// size): what the detection needs to paint a decoded symbol out.
inline bcrDecodedInfo Outline(const DecodedRecord& record) {
    bcrDecodedInfo info{};
    CopyFieldsButText(record, info);
    info.textLength = static_cast<int32_t>(record.text.size());
    return info;
}

inline std::vector<bcrDecodedInfo> Outlines(const std::vector<DecodedRecord>& records) {
    std::vector<bcrDecodedInfo> outlines;
    outlines.reserve(records.size());
    for (const DecodedRecord& record : records) outlines.push_back(Outline(record));
    return outlines;
}

// The record a C record describes, its textLength bytes copied (none when
// the text is null or the length not positive); no character-set marks.
inline DecodedRecord FromCRecord(const bcrDecodedInfo& info) {
    DecodedRecord record;
    CopyFieldsButText(info, record);
    if (info.text != nullptr && info.textLength > 0)
        record.text.assign(info.text, static_cast<size_t>(info.textLength));
    return record;
}

}  // namespace bcr
