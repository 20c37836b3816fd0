/*
 * Turns one section of a menu file into a MenuPage. ReadMenuPage resets the page and, when the
 * section exists, runs a PageReader that fills the header, the shared texts, buttons, links,
 * messages, lines and icons, in that order. A malformed entry is clamped or skipped and noted in
 * page.warnings; it does not make the read fail. The header is read first because its "CharSet"
 * decides how every later text is decoded to UTF-8. Buttons are read in two passes, so a chain may
 * name a button with a higher number.
 */
#include "core/MenuPage.h"

#include <algorithm>

namespace tessaro {

namespace {

constexpr size_t kCaptionBuffer = 128;
constexpr size_t kFontBuffer = 64;
constexpr size_t kConfirmBuffer = 256;
constexpr size_t kTextBuffer = 512;
constexpr size_t kLineBuffer = 1024;  // entries, commands and other strings
constexpr size_t kButtonFields = 12;
constexpr size_t kButtonEssentialFields = 8;  // through the label

// Builds numbered keys such as "Button3".
std::string Numbered(const char* key, int number) { return key + std::to_string(number); }

int Clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

class PageReader {
public:
    PageReader(const Profile& file, const std::string& name, Platform& platform, MenuPage& page)
        : file_(file), name_(name), platform_(platform), page_(page) {}

    void Read() {
        page_.name = name_;
        ReadHeader();
        ReadTexts();
        ReadButtons();
        ReadLinks();
        ReadMessages();
        ReadLines();
        ReadIcons();
    }

private:
    // The buffer size is passed to the profile reader as the limit on how much of the value is
    // read.
    std::string Raw(const std::string& key, size_t buffer = kLineBuffer) const {
        return file_.GetString(name_, key, "", buffer);
    }
    std::string Decoded(const std::string& bytes) const {
        return platform_.ToUtf8(bytes, page_.charset);
    }
    // Decoding comes before escape expansion, so the "\n" and "\t" sequences are searched for in
    // the UTF-8 text.
    std::string Text(const std::string& key, size_t buffer = kLineBuffer) const {
        return ExpandEscapes(Decoded(Raw(key, buffer)));
    }
    int Coordinate(const std::string& field) const {
        return Clamp(LeadingInt(field), 0, kMaxCoordinate);
    }
    void Warn(const std::string& what) { page_.warnings.push_back("[" + name_ + "] " + what); }

    // An out-of-range count is reported with its raw text and then clamped; for example, -3 is
    // taken as 0.
    int Count(const char* key) {
        const int count = file_.GetInt(name_, key, 0);
        if (count < 0 || count > kMaxEntries) {
            Warn(std::string(key) + "=" + Raw(key) + " is out of range 0.." +
                 std::to_string(kMaxEntries) + ": " + std::to_string(Clamp(count, 0, kMaxEntries)) +
                 " taken");
        }
        return Clamp(count, 0, kMaxEntries);
    }

    // The fields of "key", padded to `count`; a warning when fewer than
    // `needed` were present.
    std::vector<std::string> Fields(const std::string& key, size_t count, size_t needed) {
        // A missing key gives an empty vector, which every caller treats as an absent entry.
        if (!file_.HasKey(name_, key)) {
            Warn(key + " is missing");
            return {};
        }
        std::vector<std::string> fields = SplitFields(Decoded(Raw(key)), count);
        if (fields.size() < needed) {
            Warn(key + " has " + std::to_string(fields.size()) + " of " + std::to_string(count) +
                 " fields");
        }
        // Padding with empty strings lets callers index every field below `count` without checks,
        // even after a warning.
        fields.resize(count);
        return fields;
    }

    Action MakeAction(const std::string& keyword, const std::string& target) const {
        Action action;
        const ParsedType parsed = ParseType(keyword);
        action.type = parsed.type;
        // Only message targets get their escapes expanded. Other targets stay as written.
        action.target = action.type == ActionType::kMessage ? ExpandEscapes(target) : target;
        // "APLX:key" looks up its failure text under that key in the same page section, decoded
        // and with escapes expanded.
        if (!parsed.failureKey.empty()) {
            action.hasFailureText = true;
            action.failureText = Text(parsed.failureKey);
        }
        return action;
    }

    void ReadHeader() {
        // Only the exact value "ANSI" selects Windows-1252. A missing or different value means
        // Shift-JIS.
        page_.charset = Raw("CharSet") == "ANSI" ? MenuCharset::Ansi : MenuCharset::ShiftJis;
        page_.caption = Decoded(Raw("Caption", kCaptionBuffer));
        page_.font = Decoded(Raw("Font", kFontBuffer));
        // "BackGround" needs both fields. For example, "BMP, images\top.bmp" sets
        // backgroundIsResource and stores "images/top.bmp".
        const std::vector<std::string> background = SplitFields(Decoded(Raw("BackGround")), 2);
        if (background.size() == 2) {
            page_.backgroundIsResource = TrimBlanks(background[0]) == "BMP";
            page_.background = ToSlashes(TrimBlanks(background[1]));
        }
        ReadSize();
        page_.packageMode = Raw("Package") == "On";
        page_.startUpCheck = Decoded(Raw("StartUpCheck"));
        page_.startUp = Decoded(Raw("StartUp"));
        page_.startUpMsg = Text("StartUpMsg");
        page_.terminalServiceMsg = Text("TerminalServiceMsg");
    }

    void ReadSize() {
        if (!file_.HasKey(name_, "Size")) return;
        const std::vector<std::string> size = SplitFields(Raw("Size"), 2);
        // A "Size" with fewer than two fields leaves width and height at 0, which fails the check
        // below.
        const int width = size.size() == 2 ? LeadingInt(size[0]) : 0;
        const int height = size.size() == 2 ? LeadingInt(size[1]) : 0;
        // An invalid size is reported in the warnings, and the page keeps its default dimensions.
        if (width < 1 || height < 1 || width > kMaxCoordinate || height > kMaxCoordinate) {
            Warn("Size=" + Raw("Size") + " is not two numbers in 1.." +
                 std::to_string(kMaxCoordinate));
            return;
        }
        page_.width = width;
        page_.height = height;
    }

    void ReadTexts() {
        // The texts come from the section "string", not from the page's own section, so every page
        // reads the same list. Each page decodes that list with its own charset, and the count may
        // reach four times kMaxEntries.
        const int count = Clamp(file_.GetInt("string", "StringNum", 0), 0, 4 * kMaxEntries);
        for (int i = 0; i < count; ++i) {
            page_.texts.push_back(ExpandEscapes(
                Decoded(file_.GetString("string", Numbered("IDS", i), "", kTextBuffer))));
        }
    }

    void ReadButtons() {
        const int count = Count("Button");
        page_.buttons.resize(count);
        // Chain lengths are stored per button for the second pass, because a chain can only be
        // checked once every button is known.
        chainLengths_.assign(count, 0);
        for (int i = 0; i < count; ++i) ReadButton(i, page_.buttons[i]);
        for (int i = 0; i < count; ++i) ReadChain(i, page_.buttons[i]);
    }

    void ReadButton(int number, ButtonEntry& button) {
        const std::vector<std::string> fields =
            Fields(Numbered("Button", number), kButtonFields, kButtonEssentialFields);
        // A missing entry leaves the button with present false and its defaults, so later buttons
        // keep their numbers.
        if (fields.empty()) return;
        button.present = true;
        // Fields 0-3 are the rectangle, 4 the keyword, 5 the system list, 6 the target, 7 the
        // label, 8 a value, 9 the colour, 10 the chain length and 11 the extra text.
        button.rect = {Coordinate(fields[0]), Coordinate(fields[1]), Coordinate(fields[2]),
                       Coordinate(fields[3])};
        button.action = MakeAction(fields[4], fields[6]);
        button.systemMask = ParseSystemMask(fields[5]);
        // The label is decoded, but its escapes are not expanded.
        button.label = fields[7];
        button.value = LeadingInt(fields[8]);
        button.colour = ParseColour(fields[9]);
        button.extra = fields[11];
        button.confirm = Text(Numbered("BtnConfirm", number), kConfirmBuffer);
        button.confirmOldSystem = Text(Numbered("BtnConfirmZ", number));
        button.confirmCompleted = Text(Numbered("BtnConfirmY", number));
        button.confirmNoViewer = Text(Numbered("BtnConfirmX", number));
        button.checkCommand = Decoded(Raw(Numbered("BtnChkExec", number)));
        button.hasConfirmExec = file_.HasKey(name_, Numbered(" BtnCfmExec", number));
        chainLengths_[number] = Clamp(LeadingInt(fields[10]), 0, kMaxEntries);
    }

    void ReadChain(int number, ButtonEntry& button) {
        if (!button.present) return;
        const int length = chainLengths_[number];
        if (length == 0) return;
        const std::string key = Numbered("BtnOption", number);
        // "BtnOption" holds `length` button numbers followed by the delay, so all length + 1
        // fields are required. For example, length 2 with "3, 5, 500" chains buttons 3 and 5 with
        // a delay of 500 ms.
        const std::vector<std::string> fields = Fields(key, length + 1, length + 1);
        if (fields.empty()) return;
        for (int step = 0; step < length; ++step) {
            // A number that names no present button is dropped with a warning, and the remaining
            // steps keep their order.
            const int next = LeadingInt(fields[step]);
            if (next < 0 || next >= static_cast<int>(page_.buttons.size()) ||
                !page_.buttons[next].present) {
                Warn(key + " names button " + std::to_string(next) + ", which does not exist");
                continue;
            }
            button.chain.push_back(next);
        }
        // The delay is clamped to 0..kMaxChainDelayMs.
        button.chainDelayMs = Clamp(LeadingInt(fields[length]), 0, kMaxChainDelayMs);
    }

    void ReadLinks() {
        const int count = Count("Link");
        for (int i = 0; i < count; ++i) {
            const std::vector<std::string> fields = Fields(Numbered("Link", i), 9, 9);
            if (fields.empty()) continue;
            LinkEntry link;
            // Fields 0-2 are three colours, 3-4 the position, 5 the font height, 6 the text, 7 the
            // keyword and 8 the target.
            for (int c = 0; c < 3; ++c) link.colours[c] = ParseColour(fields[c]);
            link.x = Coordinate(fields[3]);
            link.y = Coordinate(fields[4]);
            link.fontHeight = Clamp(LeadingInt(fields[5]), 0, kMaxFontHeight);
            link.text = ExpandEscapes(fields[6]);
            link.action = MakeAction(fields[7], fields[8]);
            link.confirm = Text(Numbered("LinkConfirm", i), kConfirmBuffer);
            page_.links.push_back(link);
        }
    }

    void ReadMessages() {
        const int count = Count("Message");
        for (int i = 0; i < count; ++i) {
            const std::vector<std::string> fields = Fields(Numbered("Message", i), 5, 5);
            if (fields.empty()) continue;
            // The fields are the colour, x, y, the font height (clamped to 0..kMaxFontHeight) and
            // the text, with its escapes expanded.
            page_.messages.push_back(
                {ParseColour(fields[0]), Coordinate(fields[1]), Coordinate(fields[2]),
                 Clamp(LeadingInt(fields[3]), 0, kMaxFontHeight), ExpandEscapes(fields[4])});
        }
    }

    void ReadLines() {
        const int count = Count("Line");
        for (int i = 0; i < count; ++i) {
            const std::vector<std::string> fields = Fields(Numbered("Line", i), 5, 5);
            if (fields.empty()) continue;
            // The colour comes first, then the four coordinates of the line.
            page_.lines.push_back({ParseColour(fields[0]),
                                   {Coordinate(fields[1]), Coordinate(fields[2]),
                                    Coordinate(fields[3]), Coordinate(fields[4])}});
        }
    }

    void ReadIcons() {
        const int count = Count("IconImage");
        for (int i = 0; i < count; ++i) {
            const std::vector<std::string> fields = Fields(Numbered("IconImage", i), 5, 5);
            if (fields.empty()) continue;
            // Four coordinates come first, then the image path, with blanks trimmed and each '\'
            // turned into '/'.
            page_.icons.push_back({{Coordinate(fields[0]), Coordinate(fields[1]),
                                    Coordinate(fields[2]), Coordinate(fields[3])},
                                   ToSlashes(TrimBlanks(fields[4]))});
        }
    }

    const Profile& file_;
    const std::string& name_;
    Platform& platform_;
    MenuPage& page_;
    std::vector<int> chainLengths_;  // field 11 of each button
};

}  // namespace

// Every backslash becomes a slash, and nothing else changes.
std::string ToSlashes(const std::string& target) {
    std::string path = target;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool ReadMenuPage(const Profile& menuFile, const std::string& name, Platform& platform,
                  MenuPage& page) {
    // The page is reset first, so a missing section returns false and leaves a default MenuPage.
    page = MenuPage();
    if (!menuFile.HasSection(name)) return false;
    PageReader(menuFile, name, platform, page).Read();
    return true;
}

}  // namespace tessaro
