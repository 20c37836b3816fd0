/*
 * Implements the launcher's window system on GTK 3. RunPage builds a PageWindow for a page
 * controller, lets the controller start it, and runs a nested main loop until the controller calls
 * Close. The window paints the page's background, lines, messages and icons on a canvas and sends
 * button and link events back to the controller. Message boxes and the language dialog run through
 * gtk_dialog_run and record themselves while open, so a request from a second launcher can bring
 * the front window forward. Attach installs a socket watch that passes installer codes to the
 * launcher and a half-second timer that polls it. Both run from whichever loop on the default
 * context is active, including a page's own loop.
 */
#include "gtk/GtkUi.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/PageController.h"
#include "instmsg/Datagram.h"

namespace tessaro {

namespace {

// Colours here use the menu files' 0x00BBGGRR layout, so through ToRgb this value gives 240/255,
// about 0.94, on each channel.
constexpr uint32_t kDialogColour = 0xF0F0F0;  // plain page without a background picture
constexpr int kDefaultFontHeight = 13;        // pixels, for a height of 0
constexpr const char* kDefaultFont = "Sans";
constexpr int kPollIntervalMs = 500;
// g_main_context_iteration returns true after every dispatch, so without this cap a steady stream
// of redraws or timer ticks could keep PumpEvents from returning.
constexpr int kPumpLimit = 200;  // events handled per pump, so a wait always goes on

struct Rgb {
    double red, green, blue;
};

// A colour of the menu files, 0x00BBGGRR.
Rgb ToRgb(uint32_t colour) {
    // The low byte is red: 0x0000FF gives (1, 0, 0) and 0xFF0000 gives (0, 0, 1), in the order
    // cairo_set_source_rgb takes.
    return {(colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
            ((colour >> 16) & 0xFF) / 255.0};
}

// Attributes of a text in the page font at `height` pixels.
PangoAttrList* TextAttributes(const std::string& font, int height, bool link, uint32_t colour) {
    PangoAttrList* attributes = pango_attr_list_new();
    // An empty font name falls back to the generic family, so Pango never gets an empty family.
    pango_attr_list_insert(attributes,
                           pango_attr_family_new(font.empty() ? kDefaultFont : font.c_str()));
    // A height of 0 adds no size attribute, so the widget's theme size applies; buttons pass 0.
    // The absolute size is in device units times PANGO_SCALE.
    if (height > 0)
        pango_attr_list_insert(attributes, pango_attr_size_new_absolute(height * PANGO_SCALE));
    if (link) {
        pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_SEMIBOLD));
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        // Pango takes 16-bit channels; multiplying by 257 maps 0..255 exactly onto 0..65535, e.g.
        // 0xFF gives 65535 and 0x80 gives 32896.
        pango_attr_list_insert(attributes, pango_attr_foreground_new(
                                               (colour & 0xFF) * 257, ((colour >> 8) & 0xFF) * 257,
                                               ((colour >> 16) & 0xFF) * 257));
    }
    // The caller must unref the list after handing it to a label or layout, which take their own
    // reference.
    return attributes;
}

// Pictures of the medium larger than this (in pixels, before scaling) are not
// loaded: decoding one takes 4 bytes a pixel before it is scaled to its slot.
constexpr int64_t kMaxPicturePixels = int64_t{4096} * 4096;

// The size of the screen a window is shown on; a page larger than it is cut
// to it, so no window (and no picture kept for it) is larger than the screen.
GdkRectangle ScreenArea() {
    // These defaults stand when no display or monitor is found.
    GdkRectangle area = {0, 0, kMaxCoordinate, kMaxCoordinate};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    // Without a primary monitor, the first monitor is used.
    if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
    return area;
}

// The picture at `path` scaled to `width` x `height` as it is decoded; null
// with `error` set when it cannot be read or is too large to decode.
GdkPixbuf* LoadPicture(const std::string& path, int width, int height, std::string& error) {
    int sourceWidth = 0, sourceHeight = 0;
    // Only the header is read to get the dimensions, so an oversized picture is refused before any
    // pixels are decoded.
    if (gdk_pixbuf_get_file_info(path.c_str(), &sourceWidth, &sourceHeight) == nullptr) {
        error = "not a picture this program reads";
        return nullptr;
    }
    // The product is taken in 64 bits so large dimensions cannot overflow. For example, 5000 x
    // 4000 = 20,000,000 exceeds 16,777,216 and is refused, and the message reports 16 million (the
    // limit shifted right by 20).
    if (int64_t{sourceWidth} * sourceHeight > kMaxPicturePixels) {
        error = std::to_string(sourceWidth) + " x " + std::to_string(sourceHeight) +
                " pixels, more than the " + std::to_string(kMaxPicturePixels >> 20) +
                " million a picture may have";
        return nullptr;
    }
    GError* failure = nullptr;
    GdkPixbuf* picture =
        gdk_pixbuf_new_from_file_at_scale(path.c_str(), width, height, FALSE, &failure);
    if (picture == nullptr) {
        // The GError's message is copied into `error` before the GError is freed.
        error = failure != nullptr ? failure->message : "unreadable";
        if (failure != nullptr) g_error_free(failure);
    }
    return picture;
}

}  // namespace

// One page's window: a fixed layout with a canvas (background, lines,
// messages, icons) under the buttons and links.
class PageWindow final : public PageView {
public:
    PageWindow(GtkUi& ui, PageController& page, const std::string& programDir, GtkWindow* parent)
        : ui_(ui), page_(page), programDir_(programDir), loop_(g_main_loop_new(nullptr, FALSE)) {
        const MenuPage& model = page.Page();
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), model.caption.c_str());
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        // This keeps a page opened from another page above its opener.
        if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
        // A title-bar close goes to the controller instead of destroying the window; see OnDelete.
        g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
        fixed_ = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(window_), fixed_);
        const GdkRectangle screen = ScreenArea();
        // max(…, 1) keeps a zero-size monitor geometry from giving a zero-size window. For
        // example, a 1200 x 900 page on a 1024 x 768 screen becomes 1024 x 768 and the cut is
        // reported below.
        width_ = std::min(model.width, std::max(screen.width, 1));
        height_ = std::min(model.height, std::max(screen.height, 1));
        if (width_ < model.width || height_ < model.height) {
            ui_.Status("[" + model.name + "] Size " + std::to_string(model.width) + "," +
                       std::to_string(model.height) + " is larger than the screen: cut to " +
                       std::to_string(width_) + "," + std::to_string(height_));
        }
        // The canvas goes into the fixed container first, so the buttons and links added later lie
        // over it.
        canvas_ = gtk_drawing_area_new();
        gtk_widget_set_size_request(canvas_, width_, height_);
        g_signal_connect(canvas_, "draw", G_CALLBACK(OnDraw), this);
        gtk_fixed_put(GTK_FIXED(fixed_), canvas_, 0, 0);
        // Pictures are loaded only after width_ and height_ are known, because the background is
        // scaled to the window and icons are capped by it.
        LoadPictures();
        BuildButtons();
        BuildLinks();
    }

    ~PageWindow() override {
        // The widgets and their signal connections go in the body, before slots_ is destroyed as a
        // member, so no handler can receive a freed Slot.
        gtk_widget_destroy(window_);
        g_main_loop_unref(loop_);
        if (background_ != nullptr) g_object_unref(background_);
        for (GdkPixbuf* icon : icons_) {
            if (icon != nullptr) g_object_unref(icon);
        }
    }

    GtkWindow* Window() const { return GTK_WINDOW(window_); }
    // This is false until the window is first shown; TopWindow uses it to skip a page that is
    // still running its start.
    bool Shown() const { return gtk_widget_get_visible(window_); }

    void Run() {
        gtk_widget_show_all(window_);
        // A Close during the start sets closed_, and the loop is skipped; otherwise
        // g_main_loop_run would wait for a quit that already happened.
        if (!closed_) g_main_loop_run(loop_);
    }
    void Show() override { gtk_widget_show_all(window_); }

    void SetButtonEnabled(size_t button, bool enabled) override {
        // Absent buttons are null in buttons_, and an index past the page's buttons is ignored.
        if (button < buttons_.size() && buttons_[button] != nullptr) {
            gtk_widget_set_sensitive(buttons_[button], enabled);
        }
    }
    void SetWaitCursor(bool on) override {
        GdkWindow* surface = gtk_widget_get_window(window_);
        // The GdkWindow exists only once the widget is realised, so a call made before the window
        // is shown does nothing.
        if (surface == nullptr) return;
        GdkCursor* cursor =
            on ? gdk_cursor_new_from_name(gdk_window_get_display(surface), "wait") : nullptr;
        // A null cursor returns the window to its inherited default cursor.
        gdk_window_set_cursor(surface, cursor);
        if (cursor != nullptr) g_object_unref(cursor);
    }
    void PumpEvents() override {
        // The iteration does not block; it returns false once nothing is pending, so the pump ends
        // early when the queue is empty.
        for (int handled = 0; handled < kPumpLimit && g_main_context_iteration(nullptr, FALSE);) {
            ++handled;
        }
    }
    void Present() override {
        // Deiconifying first makes present raise a visible window rather than a minimised one.
        gtk_window_deiconify(GTK_WINDOW(window_));
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }
    void Close() override {
        // The quit is sent only to a running loop; a close that comes before Run starts the loop
        // is kept in closed_ and checked there.
        closed_ = true;
        if (g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
    }

private:
    // This is the user data for the button and link signals. GTK passes a single pointer, so each
    // slot carries the window and the entry's index. hovered is set by the crossing handler and
    // read on release.
    struct Slot {
        PageWindow* window;
        size_t index;
        bool hovered = false;
    };

    void LoadPictures() {
        const MenuPage& model = page_.Page();
        std::string error;
        // A background that names a bitmap resource is reported and left plain; only a file under
        // programDir_ is loaded.
        if (model.backgroundIsResource) {
            ui_.Status("[" + model.name + "] background bitmap resource " + model.background +
                       ": this program carries no bitmap resources; plain background");
        } else if (!model.background.empty()) {
            background_ = LoadPicture(programDir_ + model.background, width_, height_, error);
            if (background_ == nullptr) {
                ui_.Status("[" + model.name + "] background " + model.background +
                           " is not an image (" + error + "); plain background");
            }
        }
        // Exactly one entry is pushed for each model icon, null when the icon is not shown, so
        // icons_[i] stays aligned with model.icons[i] in Draw.
        for (const IconEntry& icon : model.icons) {
            GdkPixbuf* picture = nullptr;
            // Scaled to its slot, or to the window where the slot is larger.
            const int width = std::min(icon.rect.width, width_);
            const int height = std::min(icon.rect.height, height_);
            // This is preset so the status line still gives a reason when the slot has no area and
            // LoadPicture is never called.
            error = "its slot is empty";
            if (width > 0 && height > 0) {
                picture = LoadPicture(programDir_ + icon.file, width, height, error);
            }
            if (picture == nullptr) {
                ui_.Status("[" + model.name + "] icon " + icon.file + " not shown (" + error + ")");
            }
            icons_.push_back(picture);
        }
        // The first icon, when it loaded, also becomes the window's icon; otherwise a themed icon
        // name is used.
        if (!icons_.empty() && icons_[0] != nullptr) {
            gtk_window_set_icon(GTK_WINDOW(window_), icons_[0]);
        } else {
            gtk_window_set_icon_name(GTK_WINDOW(window_), "system-software-install");
        }
    }

    void BuildButtons() {
        const MenuPage& model = page_.Page();
        for (size_t i = 0; i < model.buttons.size(); ++i) {
            const ButtonEntry& entry = model.buttons[i];
            // A null placeholder keeps buttons_ indexed like model.buttons, which SetButtonEnabled
            // and the click slots rely on.
            if (!entry.present) {
                buttons_.push_back(nullptr);
                continue;
            }
            GtkWidget* label = gtk_label_new(entry.label.c_str());
            gtk_label_set_ellipsize(GTK_LABEL(label),
                                    PANGO_ELLIPSIZE_END);  // keeps the button's size
            // A height of 0 means only the page font's family is applied; the theme keeps the
            // size.
            PangoAttrList* attributes = TextAttributes(model.font, 0, false, 0);
            gtk_label_set_attributes(GTK_LABEL(label), attributes);
            pango_attr_list_unref(attributes);
            GtkWidget* button = gtk_button_new();
            gtk_container_add(GTK_CONTAINER(button), label);
            gtk_widget_set_size_request(button, entry.rect.width, entry.rect.height);
            // Buttons start disabled until the controller enables them through SetButtonEnabled.
            gtk_widget_set_sensitive(button, FALSE);
            // The slot carries the model index i, so a click reports the right button even when
            // absent buttons come before it.
            g_signal_connect(button, "clicked", G_CALLBACK(OnButton), NewSlot(i));
            gtk_fixed_put(GTK_FIXED(fixed_), button, entry.rect.x, entry.rect.y);
            buttons_.push_back(button);
        }
    }

    void BuildLinks() {
        const MenuPage& model = page_.Page();
        for (size_t i = 0; i < model.links.size(); ++i) {
            const LinkEntry& entry = model.links[i];
            GtkWidget* box = gtk_event_box_new();
            // Without a window of its own, the event box lets the canvas show through behind the
            // link text.
            gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
            // Crossing and button events must be requested here, or the link handlers never run.
            gtk_widget_add_events(box, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                           GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
            GtkWidget* label = gtk_label_new(entry.text.c_str());
            gtk_container_add(GTK_CONTAINER(box), label);
            linkLabels_.push_back(label);
            // All four handlers share one slot, so the hovered flag set on a crossing is seen on
            // release.
            Slot* slot = NewSlot(i);
            g_signal_connect(box, "enter-notify-event", G_CALLBACK(OnLinkCrossing), slot);
            g_signal_connect(box, "leave-notify-event", G_CALLBACK(OnLinkCrossing), slot);
            g_signal_connect(box, "button-press-event", G_CALLBACK(OnLinkPress), slot);
            g_signal_connect(box, "button-release-event", G_CALLBACK(OnLinkRelease), slot);
            // This sets the normal colour and font before the link is first drawn.
            ColourLink(i, 0);
            gtk_fixed_put(GTK_FIXED(fixed_), box, entry.x, entry.y);
        }
    }

    // Colour 0 normal, 1 under the pointer, 2 pressed.
    void ColourLink(size_t link, int state) {
        // state indexes entry.colours directly, so it must be 0, 1 or 2. A font height of 0 or
        // less becomes 13 pixels.
        const LinkEntry& entry = page_.Page().links[link];
        PangoAttrList* attributes = TextAttributes(
            page_.Page().font, entry.fontHeight > 0 ? entry.fontHeight : kDefaultFontHeight, true,
            entry.colours[state]);
        gtk_label_set_attributes(GTK_LABEL(linkLabels_[link]), attributes);
        pango_attr_list_unref(attributes);
    }

    Slot* NewSlot(size_t index) {
        // Slots are held on the heap so their addresses stay fixed while slots_ grows; GTK keeps
        // those addresses as user data.
        slots_.push_back(std::make_unique<Slot>(Slot{this, index}));
        return slots_.back().get();
    }

    void Draw(cairo_t* cr) {
        const MenuPage& model = page_.Page();
        // The background was scaled to the window's size, so painting it at the origin covers the
        // canvas; without one, the plain dialog colour fills it.
        if (background_ != nullptr) {
            gdk_cairo_set_source_pixbuf(cr, background_, 0, 0);
        } else {
            const Rgb plain = ToRgb(kDialogColour);
            cairo_set_source_rgb(cr, plain.red, plain.green, plain.blue);
        }
        cairo_paint(cr);
        // The drawing order sets the stacking: lines over the background, messages over the lines,
        // and icons on top.
        for (const LineEntry& line : model.lines) {
            const Rgb colour = ToRgb(line.colour);
            cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
            cairo_rectangle(cr, line.rect.x, line.rect.y, line.rect.width, line.rect.height);
            cairo_fill(cr);
        }
        for (const MessageEntry& message : model.messages) DrawMessage(cr, message);
        for (size_t i = 0; i < model.icons.size(); ++i) {
            // An icon that failed to load keeps a null entry and is skipped here.
            if (icons_[i] == nullptr) continue;
            gdk_cairo_set_source_pixbuf(cr, icons_[i], model.icons[i].rect.x,
                                        model.icons[i].rect.y);
            cairo_paint(cr);
        }
    }

    void DrawMessage(cairo_t* cr, const MessageEntry& message) {
        // A new layout is made on each draw from the canvas's Pango context and released at the
        // end.
        PangoLayout* layout = gtk_widget_create_pango_layout(canvas_, message.text.c_str());
        PangoAttrList* attributes = TextAttributes(
            page_.Page().font, message.fontHeight > 0 ? message.fontHeight : kDefaultFontHeight,
            false, 0);
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
        const Rgb colour = ToRgb(message.colour);
        cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
        // The layout's top-left corner is placed at the message's x, y.
        cairo_move_to(cr, message.x, message.y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
        static_cast<PageWindow*>(self)->Draw(cr);
        // Returning FALSE lets other draw handlers run after this one.
        return FALSE;
    }
    // Returning TRUE stops GTK from destroying the window itself; the window stays until the
    // controller ends the page.
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<PageWindow*>(self)->page_.RequestClose();
        return TRUE;  // the page closes through Close()
    }
    static void OnButton(GtkButton*, gpointer data) {
        Slot* slot = static_cast<Slot*>(data);
        slot->window->page_.ClickButton(slot->index);
    }
    static gboolean OnLinkCrossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
        Slot* slot = static_cast<Slot*>(data);
        // Entering sets hovered and the hover colour; leaving clears both. Returning FALSE lets
        // the event propagate.
        slot->hovered = event->type == GDK_ENTER_NOTIFY;
        slot->window->ColourLink(slot->index, slot->hovered ? 1 : 0);
        return FALSE;
    }
    static gboolean OnLinkPress(GtkWidget*, GdkEventButton* event, gpointer data) {
        Slot* slot = static_cast<Slot*>(data);
        // Only the primary button shows the pressed colour, but every press is consumed.
        if (event->button == GDK_BUTTON_PRIMARY) slot->window->ColourLink(slot->index, 2);
        return TRUE;
    }
    static gboolean OnLinkRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
        Slot* slot = static_cast<Slot*>(data);
        if (event->button != GDK_BUTTON_PRIMARY) return TRUE;
        // The colour goes back to hover or normal. A release after the pointer has left the link
        // clicks nothing, so dragging off cancels a press.
        slot->window->ColourLink(slot->index, slot->hovered ? 1 : 0);
        if (slot->hovered) slot->window->page_.ClickLink(slot->index);
        return TRUE;
    }

    GtkUi& ui_;
    PageController& page_;
    const std::string& programDir_;
    GMainLoop* loop_;
    GtkWidget* window_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    GtkWidget* canvas_ = nullptr;
    int width_ = 0, height_ = 0;  // of the window: the page's size, cut to the screen
    GdkPixbuf* background_ = nullptr;
    std::vector<GdkPixbuf*> icons_;
    std::vector<GtkWidget*> buttons_;
    std::vector<GtkWidget*> linkLabels_;
    std::vector<std::unique_ptr<Slot>> slots_;
    bool closed_ = false;
};

namespace {

gboolean ChannelReady(gint, GIOCondition, gpointer self) {
    static_cast<GtkUi*>(self)->ReceiveMessages();
    // G_SOURCE_CONTINUE keeps the watch installed until the destructor removes it.
    return G_SOURCE_CONTINUE;
}

gboolean PollTimer(gpointer self) {
    static_cast<GtkUi*>(self)->PollPages();
    return G_SOURCE_CONTINUE;
}

}  // namespace

GtkUi::GtkUi(std::string programDir) : programDir_(std::move(programDir)) {}

GtkUi::~GtkUi() {
    // Both sources hold this object as user data, so they are removed before it goes away; an id
    // of 0 means the source was never installed.
    if (channelWatch_ != 0) g_source_remove(channelWatch_);
    if (pollTimer_ != 0) g_source_remove(pollTimer_);
}

void GtkUi::Attach(Launcher& launcher, MessageChannel& channel) {
    launcher_ = &launcher;
    channel_ = &channel;
    // A negative descriptor means the channel has no socket, and only the poll timer is installed.
    if (channel.Fd() >= 0) channelWatch_ = g_unix_fd_add(channel.Fd(), G_IO_IN, ChannelReady, this);
    pollTimer_ = g_timeout_add(kPollIntervalMs, PollTimer, this);
}

void GtkUi::ReceiveMessages() {
    for (const ChannelMessage& received : channel_->Receive()) {
        // A present request is answered with kPresentedCode only when some window was brought
        // forward; otherwise no reply is sent.
        if (received.message == kPresentMessage) {
            Status("another start asked for this window");
            if (PresentFront()) channel_->Reply(received, kPresentMessage, kPresentedCode);
        } else if (received.message == kLauncherMessage) {
            Status("installer reported code " + std::to_string(received.code));
            launcher_->DeliverMessage(received.code);
        } else {
            // Any other message number is logged and dropped.
            Status("message " + std::to_string(received.message) + " is not the launcher's");
        }
    }
}

// The window in front (a box, the language dialog or a page) brought
// forward; false when none exists yet.
bool GtkUi::PresentFront() {
    // A modal box sits over its page, so it is presented first, then the language dialog, and only
    // then the launcher's page.
    if (openBox_ != nullptr) {
        gtk_window_present(static_cast<GtkWindow*>(openBox_));
        return true;
    }
    if (languageDialog_ != nullptr) {
        gtk_window_present(static_cast<GtkWindow*>(languageDialog_));
        return true;
    }
    return launcher_->Present();
}

void GtkUi::PollPages() {
    if (launcher_ != nullptr) launcher_->Poll();
}

void* GtkUi::TopWindow() const {
    // The search runs from the newest page back and returns the first one shown, so a page still
    // in its start is not used as a parent. nullptr leaves a dialog without a parent.
    for (auto window = windows_.rbegin(); window != windows_.rend(); ++window) {
        if ((*window)->Shown()) return (*window)->Window();
    }
    return nullptr;
}

void GtkUi::ShowBox(BoxKind kind, const std::string& caption, const std::string& text) {
    const GtkMessageType type = kind == BoxKind::kError     ? GTK_MESSAGE_ERROR
                                : kind == BoxKind::kWarning ? GTK_MESSAGE_WARNING
                                                            : GTK_MESSAGE_INFO;
    // Every box's text is also written to stderr through Status.
    Status("box: " + text);
    GtkWidget* dialog =
        gtk_message_dialog_new(static_cast<GtkWindow*>(TopWindow()), GTK_DIALOG_MODAL, type,
                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    RunBox(dialog);
    gtk_widget_destroy(dialog);
}

int GtkUi::RunBox(void* dialog) {
    // The previous box is saved and restored. If a box opens from a callback inside another box's
    // gtk_dialog_run, PresentFront still finds the outer box after the inner one closes.
    void* const outer = openBox_;
    openBox_ = dialog;
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    openBox_ = outer;
    return response;
}

bool GtkUi::AskYesNo(const std::string& caption, const std::string& text) {
    Status("question: " + text);
    GtkWidget* dialog =
        gtk_message_dialog_new(static_cast<GtkWindow*>(TopWindow()), GTK_DIALOG_MODAL,
                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    const int response = RunBox(dialog);
    gtk_widget_destroy(dialog);
    // Any other response, including closing the dialog from the title bar, counts as No.
    return response == GTK_RESPONSE_YES;
}

bool GtkUi::ChooseLanguage(const LanguageDialogTexts& texts, const std::vector<std::string>& names,
                           size_t& index) {
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_add_button(GTK_DIALOG(dialog), texts.ok.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(dialog), texts.cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 12);
    gtk_box_set_spacing(GTK_BOX(content), 8);
    GtkWidget* description = gtk_label_new(texts.description.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(description), TRUE);
    GtkWidget* list = gtk_combo_box_text_new();
    for (const std::string& name : names) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(list), name.c_str());
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(list), static_cast<int>(index));
    gtk_box_pack_start(GTK_BOX(content), description, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), list, FALSE, FALSE, 0);
    gtk_widget_show_all(dialog);
    // This is set only while the dialog runs, so PresentFront can raise it.
    languageDialog_ = dialog;
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    languageDialog_ = nullptr;
    // The selection is read before the dialog, and the list with it, is destroyed.
    const int chosen = gtk_combo_box_get_active(GTK_COMBO_BOX(list));
    gtk_widget_destroy(dialog);
    // Cancel, closing the window or having no selection (-1) all return false and leave `index`
    // unchanged.
    if (response != GTK_RESPONSE_OK || chosen < 0) return false;
    index = static_cast<size_t>(chosen);
    return true;
}

int GtkUi::RunPage(PageController& page) {
    // The parent is taken before this page is pushed, so a page is never its own parent; a page
    // run from inside another page's loop gets that page as its parent.
    GtkWindow* parent = static_cast<GtkWindow*>(TopWindow());
    PageWindow window(*this, page, programDir_, parent);
    // windows_ points at a stack object, so the entry is popped before the object goes out of
    // scope.
    windows_.push_back(&window);
    // Start may close the page at once; then the window is never run and is destroyed at scope
    // exit.
    page.Start(window);
    if (!page.Closed()) window.Run();
    windows_.pop_back();
    // page.Result() is evaluated before `window` is destroyed on return.
    return page.Result();
}

// Each line goes only to stderr with the program's prefix, never into a window.
void GtkUi::Status(const std::string& line) { std::fprintf(stderr, "tessaro: %s\n", line.c_str()); }

}  // namespace tessaro
