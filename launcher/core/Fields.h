// Values inside menu-file entries: comma-separated fields, colours, escapes
// in texts, type keywords and operating-system lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

// Splits `text` into at most `count` fields at commas; blanks and tabs before
// each field are skipped and the last field takes the rest of the line. Fewer
// fields come back when the commas run out.
std::vector<std::string> SplitFields(const std::string& text, size_t count);

// A colour as 0x00BBGGRR: one of the names "black", "white", "blue", "green",
// "yellow", "magenta", "cyan", or a decimal number.
uint32_t ParseColour(const std::string& field);

// "\n" becomes a line break and "\t" a blank and a tab.
std::string ExpandEscapes(const std::string& text);

// What a click does.
enum class ActionType : int {
    kDialog = 0,          // "DLG": open the page named by the target
    kOpen = 1,            // "APL", "APLX:key": open the target
    kInstall = 2,         // "INS", "UNENABLEINS": start and follow an installer
    kMessage = 3,         // "MSG": show the target text
    kClose = 4,           // any other keyword, "END" and empty included
    kOpenUnlessBusy = 5,  // "APLINS": open unless an installer runs
    kWantRestart = 6,     // "TESTREBOOT": mark that a restart is wanted
    kUnenable = 7,        // "UNENABLE": disabled on the systems it lists
    kUnenableOther = 8,   // no keyword; disabled like 7
    kInstallRestart = 9,  // "FORCEREBOOTINS": install, restart on success
};

struct ParsedType {
    ActionType type = ActionType::kClose;
    std::string failureKey;  // "APLX:" only: key of the failure text
};
ParsedType ParseType(const std::string& keyword);

// Bits of an operating-system list such as "NT|95"; unknown entries add none.
constexpr uint32_t kAllSystems = 0xFFFFFFFFu;
uint32_t ParseSystemMask(const std::string& list);

}  // namespace tessaro
