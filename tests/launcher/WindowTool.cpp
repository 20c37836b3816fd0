// Helper of the window test under Xvfb.
//   launcher_window_tool centre MENU-FILE LABEL
//       prints the centre "x y" of the button labelled LABEL on page "main"
//   launcher_window_tool check WINDOW-ID MEDIUM-DIR MENU-FILE [PNG]
//       grabs the window, checks that it has the page's size, that the
//       background shows where the page draws nothing, and that every
//       button, line, icon and text area differs from the background;
//       optionally saves the grab
//   launcher_window_tool shot WINDOW-ID PNG
//       saves a grab of the window (for looking at a failure)
//   launcher_window_tool listen SOCKET SECONDS
//       binds SOCKET and prints "MESSAGE CODE" (hex) of the first datagram
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/MenuPage.h"
#include "platform/Channel.h"
#include "platform/LinuxPlatform.h"

namespace {

using namespace tessaro;

// Mean differences are per channel on the 0–255 scale. Buttons, lines and icons count as drawn
// only above this value.
constexpr double kDrawnDifference = 20.0;  // mean difference where something is drawn
constexpr double kTextDifference = 4.0;    // text covers part of its box
// The free corner must stay below this mean to count as showing the background.
constexpr double kBackgroundDifference = 3.0;

// Returns false, after a message on stderr, when ReadFile gives any outcome but kOk or the page
// "main" cannot be parsed.
bool LoadMain(const std::string& menuPath, MenuPage& page) {
    auto platform = MakeLinuxPlatform("/");
    std::string bytes;
    if (platform->ReadFile(menuPath, bytes) != FileRead::kOk ||
        !ReadMenuPage(Profile(bytes), "main", *platform, page)) {
        std::fprintf(stderr, "cannot read page main of %s\n", menuPath.c_str());
        return false;
    }
    return true;
}

// Mean absolute difference per channel inside `area`.
double MeanDifference(GdkPixbuf* a, GdkPixbuf* b, const Rect& area) {
    // The two images may differ in channel count, for example with or without alpha. Each is
    // indexed with its own count and row stride, and only the first three channels are compared.
    const int channelsA = gdk_pixbuf_get_n_channels(a), channelsB = gdk_pixbuf_get_n_channels(b);
    const guchar* pixelsA = gdk_pixbuf_get_pixels(a);
    const guchar* pixelsB = gdk_pixbuf_get_pixels(b);
    const int strideA = gdk_pixbuf_get_rowstride(a), strideB = gdk_pixbuf_get_rowstride(b);
    double total = 0;
    long count = 0;
    // The area is not clipped. Callers pass rects inside the page size at which both images were
    // made.
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The guchar operands promote to int, so the difference can be negative before
                // abs.
                total += std::abs(pixelsA[y * strideA + x * channelsA + c] -
                                  pixelsB[y * strideB + x * channelsB + c]);
                ++count;
            }
        }
    }
    // An empty area gives 0 instead of dividing by zero. For example, a 2x1 area whose pixels
    // differ by 10,0,20 and 0,0,0 gives 30 / 6 = 5.
    return count > 0 ? total / count : 0;
}

// Prints the integer centre of the first present button with this label; x 100 and width 81 give
// 100 + 40 = 140. Exits with 2 when the page cannot load and 1 when no button matches.
int Centre(const std::string& menuPath, const std::string& label) {
    MenuPage page;
    if (!LoadMain(menuPath, page)) return 2;
    for (const ButtonEntry& button : page.buttons) {
        if (button.present && button.label == label) {
            std::printf("%d %d\n", button.rect.x + button.rect.width / 2,
                        button.rect.y + button.rect.height / 2);
            return 0;
        }
    }
    std::fprintf(stderr, "no button \"%s\"\n", label.c_str());
    return 1;
}

// Prints one "ok" or "FAIL" line with the measured value and passes the condition through, so
// results can be combined with &=.
bool Expect(bool condition, const std::string& what, double value) {
    std::printf("%s %s (%.1f)\n", condition ? "ok  " : "FAIL", what.c_str(), value);
    return condition;
}

int Check(unsigned long windowId, const std::string& medium, const std::string& menuPath,
          const char* pngPath) {
    MenuPage page;
    if (!LoadMain(menuPath, page)) return 2;
    GdkDisplay* display = gdk_display_get_default();
    // Wraps an existing X window by its id; null means the id names no window.
    GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, windowId);
    if (window == nullptr) return 2;
    const int width = gdk_window_get_width(window), height = gdk_window_get_height(window);
    bool good = Expect(width == page.width && height == page.height, "window has the page size",
                       width * 10000.0 + height);
    // Only the page's area is grabbed, so every later rect is measured in page coordinates.
    GdkPixbuf* grab = gdk_pixbuf_get_from_window(window, 0, 0, page.width, page.height);
    GdkPixbuf* background = gdk_pixbuf_new_from_file_at_scale(
        (medium + "/" + page.background).c_str(), page.width, page.height, FALSE, nullptr);
    if (grab == nullptr || background == nullptr) {
        std::fprintf(stderr, "cannot grab the window or load the background\n");
        return 2;
    }
    // The grab is saved before any check, so a failing run still leaves the picture.
    if (pngPath != nullptr) gdk_pixbuf_save(grab, pngPath, "png", nullptr, nullptr);
    // A 30x30 square 10 pixels in from the bottom-right corner. A 640x480 page puts it at x 600, y
    // 440.
    const Rect corner{page.width - 40, page.height - 40, 30, 30};
    good &= Expect(MeanDifference(grab, background, corner) < kBackgroundDifference,
                   "background in the free corner", MeanDifference(grab, background, corner));
    for (const ButtonEntry& button : page.buttons) {
        if (!button.present) continue;
        const double difference = MeanDifference(grab, background, button.rect);
        // &= keeps checking after a failure, so every element gets its own line.
        good &= Expect(difference > kDrawnDifference, "button " + button.label, difference);
    }
    for (const LineEntry& line : page.lines) {
        const double difference = MeanDifference(grab, background, line.rect);
        good &= Expect(difference > kDrawnDifference, "line", difference);
    }
    for (const IconEntry& icon : page.icons) {
        const double difference = MeanDifference(grab, background, icon.rect);
        good &= Expect(difference > kDrawnDifference, "icon " + icon.file, difference);
    }
    for (const MessageEntry& message : page.messages) {
        const double difference =
            MeanDifference(grab, background, {message.x, message.y, 60, message.fontHeight});
        good &= Expect(difference > kTextDifference, "message " + message.text, difference);
    }
    for (const LinkEntry& link : page.links) {
        const double difference =
            MeanDifference(grab, background, {link.x, link.y, 60, link.fontHeight});
        good &= Expect(difference > kTextDifference, "link " + link.text, difference);
    }
    g_object_unref(grab);
    g_object_unref(background);
    // Exits with 0 when every check passed and 1 otherwise; 2 is kept for setup failures.
    return good ? 0 : 1;
}

// Grabs the whole window at its current size, unlike check. Exits with 2 when the window, the grab
// or the save fails.
int Shot(unsigned long windowId, const char* pngPath) {
    GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), windowId);
    if (window == nullptr) return 2;
    GdkPixbuf* grab = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                 gdk_window_get_height(window));
    const bool saved = grab != nullptr && gdk_pixbuf_save(grab, pngPath, "png", nullptr, nullptr);
    if (grab != nullptr) g_object_unref(grab);
    return saved ? 0 : 2;
}

// "listening" is flushed at once, so a script reading stdout knows the socket is bound before it
// sends.
int Listen(const std::string& path, int seconds) {
    MessageChannel channel;
    if (!channel.Open(path)) return 2;
    std::printf("listening\n");
    std::fflush(stdout);
    // Polls every 100 ms for seconds * 10 rounds and returns 1 if nothing arrives.
    for (int waited = 0; waited < seconds * 10; ++waited) {
        // Only the first datagram is printed; the return inside the loop ignores any others that
        // arrived with it.
        for (const ChannelMessage& received : channel.Receive()) {
            std::printf("%X %X\n", received.message, received.code);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 1;
}

}  // namespace

// Only check and shot need a display, so gtk_init_check runs just for them; centre and listen work
// without X.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "centre" && argc == 4) return Centre(argv[2], argv[3]);
    if (command == "listen" && argc == 4) return Listen(argv[2], std::atoi(argv[3]));
    if (command == "shot" && argc == 4) {
        if (!gtk_init_check(&argc, &argv)) return 2;
        // Base 0 accepts a window id in decimal or with a 0x prefix.
        return Shot(std::strtoul(argv[2], nullptr, 0), argv[3]);
    }
    if (command == "check" && (argc == 5 || argc == 6)) {
        if (!gtk_init_check(&argc, &argv)) return 2;
        return Check(std::strtoul(argv[2], nullptr, 0), argv[3], argv[4],
                     argc == 6 ? argv[5] : nullptr);
    }
    std::fprintf(stderr, "usage: see the top of WindowTool.cpp\n");
    return 2;
}
