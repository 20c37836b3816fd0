// The launcher's files from an installation medium: the input is read as a
// profile file, then as the language index, as a menu file (its pages "main"
// and those its DLG buttons open) and as lang.dat, with the Linux platform's
// text conversion. Whatever the bytes, every text the window would get is
// UTF-8, counts stay in their bounds and chains name existing buttons.
#include <string>

#include "core/Languages.h"
#include "core/MenuPage.h"
#include "core/Profile.h"
#include "platform/LinuxPlatform.h"

namespace {

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

void CheckPage(const tessaro::MenuPage& page) {
    using namespace tessaro;
    Check(page.buttons.size() <= size_t(kMaxEntries) && page.links.size() <= size_t(kMaxEntries));
    Check(page.width >= 1 && page.width <= kMaxCoordinate && page.height >= 1 &&
          page.height <= kMaxCoordinate);
    for (const std::string* text : {&page.caption, &page.font, &page.startUpMsg, &page.startUp}) {
        Check(IsUtf8(*text));
    }
    for (const ButtonEntry& button : page.buttons) {
        Check(IsUtf8(button.label) && IsUtf8(button.confirm) && IsUtf8(button.checkCommand));
        Check(button.rect.width >= 0 && button.rect.width <= kMaxCoordinate);
        for (int next : button.chain) {
            Check(next >= 0 && size_t(next) < page.buttons.size() && page.buttons[next].present);
        }
    }
    for (const LinkEntry& link : page.links) Check(IsUtf8(link.text) && IsUtf8(link.confirm));
    for (const MessageEntry& message : page.messages) Check(IsUtf8(message.text));
    for (const std::string& text : page.texts) Check(IsUtf8(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessaro;
    static auto platform = MakeLinuxPlatform("/nonexistent/");
    const Profile file(std::string(reinterpret_cast<const char*>(data), size));

    const LanguageIndex index = ReadLanguageIndex(file);
    Check(index.languages.size() <= size_t(kMaxEntries));
    if (!index.languages.empty()) {
        const LanguageDecision decision =
            DecideLanguage(index, LanguageOption({"+L:0411"}), index.languages[0].id);
        Check(decision.index < index.languages.size());
    }
    const uint16_t language = size >= 2 ? uint16_t(data[0] | data[1] << 8) : 0x0411;
    const LanguageDialogTexts texts = ReadDialogTexts(file, language, 0x0409, *platform);
    Check(IsUtf8(texts.title) && IsUtf8(texts.description) && IsUtf8(texts.ok) &&
          IsUtf8(texts.cancel));

    MenuPage main;
    if (!ReadMenuPage(file, "main", *platform, main)) return 0;
    CheckPage(main);
    for (const ButtonEntry& button : main.buttons) {
        MenuPage sub;
        if (button.action.type == ActionType::kDialog &&
            ReadMenuPage(file, button.action.target, *platform, sub)) {
            CheckPage(sub);
        }
    }
    return 0;
}
