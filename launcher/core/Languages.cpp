/*
 * Reads the language index, decides the language at start and loads the texts of the language
 * dialog. ReadLanguageIndex and LanguageOption feed DecideLanguage, which returns a position in
 * the index and whether to ask the user. ReadDialogTexts picks a lang.dat section by language
 * identifier and checks each of its texts for UTF-8, converting the others through the platform.
 * An identifier keeps the primary language in its low ten bits and the sublanguage above them.
 */
#include "core/Languages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/MenuPage.h"

namespace tessaro {

namespace {

constexpr size_t kNameBuffer = 32;
constexpr size_t kIdBuffer = 16;
constexpr size_t kPathBuffer = 260;
constexpr size_t kTitleBuffer = 64;
constexpr size_t kDescriptionBuffer = 260;

constexpr uint16_t kPrimaryChinese = 4;
constexpr uint16_t kPrimaryFrench = 12;
constexpr uint16_t kPrimaryPortuguese = 22;
constexpr uint16_t kSublanguageDefault = 1;

uint16_t WithSublanguage(uint16_t primary, uint16_t sublanguage) {
    // Example: French (12) with sublanguage 1 gives (1 << 10) | 12 = 0x040C.
    return static_cast<uint16_t>((sublanguage << 10) | primary);
}

// Returns the first record with exactly this identifier, or `fallback` when no record has it.
size_t FindById(const LanguageIndex& index, uint16_t id, size_t fallback) {
    for (size_t i = 0; i < index.languages.size(); ++i) {
        if (index.languages[i].id == id) return i;
    }
    return fallback;
}

// Section names are compared without regard to case. An empty or unmatched "Default" gives the
// first record.
size_t DefaultChoice(const LanguageIndex& index) {
    for (size_t i = 0; i < index.languages.size(); ++i) {
        if (!index.defaultSection.empty() &&
            EqualsNoCase(index.languages[i].section, index.defaultSection)) {
            return i;
        }
    }
    return 0;
}

// The system's language: Chinese, French and Portuguese by the exact
// identifier, the others by the low byte.
size_t SystemChoice(const LanguageIndex& index, uint16_t systemLanguage) {
    const uint16_t primary = PrimaryLanguage(systemLanguage);
    if (primary == kPrimaryChinese || primary == kPrimaryFrench || primary == kPrimaryPortuguese) {
        return FindById(index, systemLanguage, 0);
    }
    for (size_t i = 0; i < index.languages.size(); ++i) {
        // Only the low byte is compared, so a record of another sublanguage of the same language
        // matches, and the first such record wins.
        if ((index.languages[i].id & 0xFF) == (systemLanguage & 0xFF)) return i;
    }
    return 0;
}

constexpr uint16_t kPrimaryJapanese = 0x11;

// Length of the UTF-8 sequence led by `lead`; 0 for a byte that leads none.
size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A prefix of valid UTF-8 cut inside its last character loses that part.
std::string DropPartialCharacter(std::string text) {
    // Steps back over the trailing continuation bytes (10xxxxxx) to the byte that should lead the
    // last character.
    size_t lead = text.size();
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    // A text that is empty or made only of continuation bytes has no lead byte to judge, so it is
    // returned as it is.
    if (lead == 0) return text;
    const size_t length = SequenceLength(static_cast<unsigned char>(text[lead - 1]));
    // Example: "ab" followed by 0xC3, cut from "abé", has lead 3. Byte 0xC3 needs 2 bytes and 2 +
    // 2 > 3, so the text shrinks to "ab". A byte that leads no sequence (length 0) cuts nothing.
    if (lead - 1 + length > text.size()) text.resize(lead - 1);
    return text;
}

// A text of lang.dat as UTF-8; `fallback` when the key is missing.
std::string DialogText(const Profile& langDat, const std::string& section, const char* key,
                       const std::string& fallback, size_t buffer, uint16_t languageId,
                       Platform& platform) {
    if (!langDat.HasKey(section, key)) return fallback;
    const std::string text = langDat.GetString(section, key, "", buffer);
    // The UTF-8 test runs on the whole value, read without a size limit, because the cut text may
    // end inside a character and would fail the test.
    if (IsUtf8(langDat.GetString(section, key, "", std::string::npos))) {
        return DropPartialCharacter(text);
    }
    const MenuCharset charset =
        PrimaryLanguage(languageId) == kPrimaryJapanese ? MenuCharset::ShiftJis : MenuCharset::Ansi;
    return platform.ToUtf8(text, charset);
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Example: 1036 (0x040C) gives 12.
uint16_t PrimaryLanguage(uint16_t languageId) { return languageId & 0x3FF; }

bool IsUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        const size_t length = SequenceLength(lead);
        // A byte that leads no sequence, or a sequence that runs past the end, fails at once.
        if (length == 0 || i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        if (length > 1) {
            const unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
                (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
                return false;  // overlong, surrogate or beyond U+10FFFF
            }
        }
        i += length;
    }
    return true;
}

LanguageIndex ReadLanguageIndex(const Profile& msetup) {
    LanguageIndex index;
    // "count" is clamped to 0..kMaxEntries, so a negative count reads no language.
    const int count = std::max(0, std::min(msetup.GetInt("Languages", "count", 0), kMaxEntries));
    index.forceDialog = msetup.GetInt("Languages", "ForceLangDlg", 0) != 0;
    index.defaultSection = msetup.GetString("Languages", "Default", "", kNameBuffer);
    index.hideSelection = msetup.GetInt("Hide_LngSel", "flag", 0) != 0;
    for (int i = 0; i < count; ++i) {
        LanguageRecord record;
        record.section = msetup.GetString("Languages", "key" + std::to_string(i), "", kNameBuffer);
        const std::string id = msetup.GetString(record.section, "LCID", "", kIdBuffer);
        // "LCID" is read as hexadecimal, with or without "0x". A text that is not hexadecimal
        // gives 0, and the value is cut to 16 bits.
        record.id = static_cast<uint16_t>(std::strtoul(id.c_str(), nullptr, 16));
        record.menuFile = ToSlashes(msetup.GetString(record.section, "FILE", "", kPathBuffer));
        index.languages.push_back(record);
    }
    return index;
}

int LanguageOption(const std::vector<std::string>& args) {
    static const std::string kPrefix = "+L:";
    for (const std::string& arg : args) {
        // Arguments too short to hold four digits after "+L:" are skipped. Characters after the
        // fourth digit are ignored.
        if (arg.compare(0, kPrefix.size(), kPrefix) != 0 || arg.size() < kPrefix.size() + 4) {
            continue;
        }
        const std::string digits = arg.substr(kPrefix.size(), 4);
        bool allHex = true;
        for (char c : digits) allHex = allHex && IsHexDigit(c);
        // The first argument with four hexadecimal digits wins; for example, "+L:040C" gives 1036.
        if (allHex) return static_cast<int>(std::strtoul(digits.c_str(), nullptr, 16));
    }
    return kNoLanguageOption;
}

LanguageDecision DecideLanguage(const LanguageIndex& index, int option, uint16_t systemLanguage) {
    LanguageDecision decision;
    // When none of the branches below applies (one language and no forced dialog), the record of
    // the "Default" section is taken.
    decision.index = DefaultChoice(index);
    if (option >= 0) {
        // A language named on the command line but absent from the index falls back to the first
        // record, not to the default.
        decision.index = FindById(index, static_cast<uint16_t>(option), 0);
    } else if (index.hideSelection) {
        decision.index = SystemChoice(index, systemLanguage);
    } else if (index.languages.size() > 1 || index.forceDialog) {
        decision.askDialog = true;
        // Without a "Default", the dialog preselects the record with exactly the system
        // identifier, else the first record.
        if (index.defaultSection.empty()) decision.index = FindById(index, systemLanguage, 0);
    }
    return decision;
}

std::string LanguageListName(uint16_t languageId, Platform& platform) {
    struct Named {
        uint16_t primary;
        const char* name;
    };
    static const Named kNames[] = {
        {5, "CESKY"},  {6, "DANSK"},     {7, "DEUTSCH"},   {9, "ENGLISH"},   {10, "ESPANOL"},
        {11, "SUOMI"}, {12, "FRANCAIS"}, {14, "MAGYAR"},   {16, "ITALIANO"}, {19, "NEDRLNDS"},
        {20, "NORSK"}, {21, "POLSKI"},   {22, "PORTUGUS"}, {29, "SVENSKA"},
    };
    // The two Chinese identifiers are matched whole because both have primary language 4, and the
    // table below goes by primary language only.
    if (languageId == 1028) return "Chinese Traditional";
    if (languageId == 2052) return "Chinese Simplified";
    for (const Named& entry : kNames) {
        if (entry.primary == PrimaryLanguage(languageId)) return entry.name;
    }
    return platform.LanguageName(languageId);
}

LanguageDialogTexts ReadDialogTexts(const Profile& langDat, uint16_t systemLanguage,
                                    uint16_t defaultLanguage, Platform& platform) {
    std::vector<uint16_t> candidates = {systemLanguage};
    // For Chinese, only the exact system identifier is tried, so Traditional and Simplified texts
    // never stand in for each other.
    if (PrimaryLanguage(systemLanguage) != kPrimaryChinese) {
        candidates.push_back(WithSublanguage(PrimaryLanguage(systemLanguage), kSublanguageDefault));
    }
    candidates.push_back(WithSublanguage(PrimaryLanguage(defaultLanguage), kSublanguageDefault));
    LanguageDialogTexts texts;
    for (uint16_t id : candidates) {
        char section[16];
        // Section names are four lowercase hexadecimal digits after "0x", such as "0x040c".
        std::snprintf(section, sizeof section, "0x%04x", id);
        // The first candidate section that has a "TITLE" supplies all the texts, and later
        // candidates are not looked at.
        if (!langDat.HasKey(section, "TITLE")) continue;
        texts.title = DialogText(langDat, section, "TITLE", "", kTitleBuffer, id, platform);
        // A missing "DESCRIPTION" gives an empty description, while a missing "OK" or "Cancel"
        // keeps the built-in word.
        texts.description =
            DialogText(langDat, section, "DESCRIPTION", "", kDescriptionBuffer, id, platform);
        texts.ok = DialogText(langDat, section, "OK", texts.ok, kNameBuffer, id, platform);
        texts.cancel =
            DialogText(langDat, section, "Cancel", texts.cancel, kNameBuffer, id, platform);
        break;
    }
    return texts;
}

}  // namespace tessaro
