// The language index "msetup.ini", the texts of the language dialog
// ("lang.dat") and the rules that choose a language at start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Profile.h"
#include "platform/Platform.h"

namespace tessaro {

struct LanguageRecord {
    std::string section;   // the language's section in msetup.ini
    uint16_t id = 0;       // "LCID"
    std::string menuFile;  // "FILE", '/' separators
};

struct LanguageIndex {
    std::vector<LanguageRecord> languages;
    bool forceDialog = false;    // "ForceLangDlg"
    std::string defaultSection;  // "Default"
    bool hideSelection = false;  // "Hide_LngSel" "flag"
};

LanguageIndex ReadLanguageIndex(const Profile& msetup);

// LanguageOption when the arguments name no language.
constexpr int kNoLanguageOption = -1;

// "+L:" followed by four hexadecimal digits among the arguments;
// kNoLanguageOption when absent.
int LanguageOption(const std::vector<std::string>& args);

// What the start does about the language: take `index` at once, or ask with
// the dialog, `index` preselected.
struct LanguageDecision {
    bool askDialog = false;
    size_t index = 0;
};
// `index.languages` must not be empty. `option` as from LanguageOption.
LanguageDecision DecideLanguage(const LanguageIndex& index, int option, uint16_t systemLanguage);

uint16_t PrimaryLanguage(uint16_t languageId);

// The list entry of a language: the fixed name of its primary language, or
// the system's name.
std::string LanguageListName(uint16_t languageId, Platform& platform);

struct LanguageDialogTexts {
    std::string title = "Language";
    std::string description = "Select the language of the setup menu.";
    std::string ok = "OK";
    std::string cancel = "Cancel";
};
// Texts from "lang.dat" for the system language, its primary language with
// sublanguage 1 (not for Chinese), then the default language's primary
// language with sublanguage 1; the built-in English texts when none has a
// "TITLE". Texts that are valid UTF-8 are taken as they are (a text cut at
// its buffer size loses a partial last character); others are converted as
// menu texts are: Shift-JIS in a Japanese section, Windows-1252 elsewhere.
LanguageDialogTexts ReadDialogTexts(const Profile& langDat, uint16_t systemLanguage,
                                    uint16_t defaultLanguage, Platform& platform);

// True when `bytes` are well-formed UTF-8.
bool IsUtf8(const std::string& bytes);

}  // namespace tessaro
