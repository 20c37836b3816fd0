// One menu page of a language's menu file, read into the values the window
// and the page logic use. Texts are UTF-8 (converted from the page's
// character set); targets keep the menu file's '\' separators.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Fields.h"
#include "core/Profile.h"
#include "platform/Platform.h"

namespace tessaro {

// Bounds on what a page may ask for; larger values are cut with a warning.
constexpr int kMaxEntries = 256;       // buttons, links, messages, lines, icons, texts
constexpr int kMaxCoordinate = 16384;  // positions and sizes in pixels
constexpr int kMaxFontHeight = 256;
constexpr int kMaxChainDelayMs = 600000;
constexpr int kDefaultPageWidth = 480;  // "Size" missing
constexpr int kDefaultPageHeight = 360;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

struct Action {
    ActionType type = ActionType::kClose;
    std::string target;
    std::string failureText;  // "APLX:" keys: the text read from that key
    bool hasFailureText = false;
};

struct ButtonEntry {
    bool present = false;  // false when its "Button%d" line is missing
    Rect rect;
    Action action;
    uint32_t systemMask = 0;
    std::string label;
    int value = 0;        // field 9, kept
    uint32_t colour = 0;  // field 10, kept
    std::string extra;    // field 12, kept
    std::string confirm, confirmOldSystem, confirmCompleted, confirmNoViewer;
    std::vector<int> chain;  // "BtnOption%d": buttons clicked after this one's installer
    int chainDelayMs = 0;
    std::string checkCommand;     // "BtnChkExec%d"
    bool hasConfirmExec = false;  // " BtnCfmExec%d" present
};

struct LinkEntry {
    uint32_t colours[3] = {0, 0, 0};  // normal, hover, pressed
    int x = 0, y = 0, fontHeight = 0;
    std::string text;
    Action action;
    std::string confirm;
};

struct MessageEntry {
    uint32_t colour = 0;
    int x = 0, y = 0, fontHeight = 0;
    std::string text;
};

struct LineEntry {
    uint32_t colour = 0;
    Rect rect;
};

struct IconEntry {
    Rect rect;
    std::string file;  // '/' separators, relative to the program directory
};

struct MenuPage {
    std::string name;
    std::string caption;
    std::string font;
    MenuCharset charset = MenuCharset::ShiftJis;
    bool backgroundIsResource = false;  // kind "BMP": a resource number
    std::string background;             // file ('/' separators) or resource number
    int width = kDefaultPageWidth, height = kDefaultPageHeight;
    bool packageMode = false;
    std::string startUpCheck, startUp, startUpMsg, terminalServiceMsg;
    std::vector<ButtonEntry> buttons;
    std::vector<LinkEntry> links;
    std::vector<MessageEntry> messages;
    std::vector<LineEntry> lines;
    std::vector<IconEntry> icons;
    std::vector<std::string> texts;     // IDS0, IDS1, ... of the section "string"
    std::vector<std::string> warnings;  // what was wrong in the file, for the status

    std::string Text(size_t number) const { return number < texts.size() ? texts[number] : ""; }
};

// Reads the page `name` of a menu file. False when the section is missing.
bool ReadMenuPage(const Profile& menuFile, const std::string& name, Platform& platform,
                  MenuPage& page);

// A target with '\' turned into '/'.
std::string ToSlashes(const std::string& target);

}  // namespace tessaro
