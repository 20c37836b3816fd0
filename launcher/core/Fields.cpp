/*
 * Parses the values found inside menu-file entries: comma-separated fields, colour names or
 * numbers, text escapes, click keywords and operating-system lists. Each function works on one
 * string it is given and keeps no state between calls. Names are compared after blanks are trimmed
 * with the profile helpers.
 */
#include "core/Fields.h"

#include "core/Profile.h"

namespace tessaro {

std::vector<std::string> SplitFields(const std::string& text, size_t count) {
    std::vector<std::string> fields;
    size_t pos = 0;
    // The last allowed field keeps every remaining comma, so "1, 2, a,b" with count 3 gives "1",
    // "2" and "a,b".
    while (fields.size() < count) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        if (fields.size() + 1 == count) {
            fields.push_back(text.substr(pos));
            break;
        }
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) {
            fields.push_back(text.substr(pos));
            break;
        }
        fields.push_back(text.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return fields;
}

uint32_t ParseColour(const std::string& field) {
    struct Named {
        const char* name;
        uint32_t value;
    };
    static const Named kNames[] = {
        {"black", 0x000000},  {"white", 0xFFFFFF},   {"blue", 0xFF0000}, {"green", 0x00FF00},
        {"yellow", 0x00FFFF}, {"magenta", 0xFF00FF}, {"cyan", 0xFFFF00},
    };
    const std::string name = TrimBlanks(field);
    for (const Named& entry : kNames) {
        if (EqualsNoCase(name, entry.name)) return entry.value;
    }
    // A text that is not a known name falls back to its leading decimal number. Only the low 24
    // bits of that number are kept, so a negative or oversized number still yields a colour.
    return static_cast<uint32_t>(LeadingInt(name)) & 0xFFFFFFu;
}

std::string ExpandEscapes(const std::string& text) {
    std::string expanded;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash followed by any other character, or a backslash that ends the text, is
        // copied unchanged.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 't')) {
            expanded += text[i + 1] == 'n' ? "\n" : " \t";
            ++i;
        } else {
            expanded += text[i];
        }
    }
    return expanded;
}

ParsedType ParseType(const std::string& keyword) {
    struct Keyword {
        const char* text;
        ActionType type;
    };
    static const Keyword kKeywords[] = {
        {"DLG", ActionType::kDialog},
        {"APL", ActionType::kOpen},
        {"INS", ActionType::kInstall},
        {"UNENABLEINS", ActionType::kInstall},
        {"MSG", ActionType::kMessage},
        {"APLINS", ActionType::kOpenUnlessBusy},
        {"TESTREBOOT", ActionType::kWantRestart},
        {"UNENABLE", ActionType::kUnenable},
        {"FORCEREBOOTINS", ActionType::kInstallRestart},
    };
    const std::string word = TrimBlanks(keyword);
    ParsedType parsed;
    static const std::string kFailureKeyPrefix = "APLX:";
    // The "APLX:" prefix is compared case-sensitively, and everything after it becomes the key of
    // the failure text.
    if (word.compare(0, kFailureKeyPrefix.size(), kFailureKeyPrefix) == 0) {
        parsed.type = ActionType::kOpen;
        parsed.failureKey = word.substr(kFailureKeyPrefix.size());
        return parsed;
    }
    for (const Keyword& entry : kKeywords) {
        // Matching is exact and case-sensitive. A word that is not in the table keeps the default
        // kClose.
        if (word == entry.text) parsed.type = entry.type;
    }
    return parsed;
}

uint32_t ParseSystemMask(const std::string& list) {
    struct Entry {
        const char* name;
        uint32_t bits;
    };
    static const Entry kEntries[] = {
        {"95", 1},     {"98", 2},   {"ME", 4},       {"9X", 7},          {"NT4WS", 8},
        {"NT4SV", 16}, {"NT4", 24}, {"2000PRO", 32}, {"2000SV", 64},     {"2000", 96},
        {"NT", 504},   {"XP", 128}, {"2003SV", 256}, {"*", kAllSystems},
    };
    uint32_t mask = 0;
    size_t start = 0;
    // Using <= also checks the text after the last bar, and it checks an empty list once. For
    // example, "NT|95" gives 504 | 1 = 505; bits combine with OR, so an overlap such as
    // "NT4|NT4WS" counts once.
    while (start <= list.size()) {
        size_t bar = list.find('|', start);
        if (bar == std::string::npos) bar = list.size();
        const std::string entry = TrimBlanks(list.substr(start, bar - start));
        for (const Entry& known : kEntries) {
            if (entry == known.name) mask |= known.bits;
        }
        start = bar + 1;
    }
    return mask;
}

}  // namespace tessaro
