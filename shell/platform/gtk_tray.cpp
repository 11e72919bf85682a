/*
 * Puts the dot in the system tray as a status icon, with its menu, and shows a fading hint note
 * near the top of the first monitor. The picture depends on look_, size_ and ink_: each handler
 * updates its own value and repaints from all three. A left press goes to presses_, which reads
 * the pointer and the icon's rectangle through callbacks, while a right press opens the menu at
 * once. Menu entries become widgets in popUp() and application actions in bindKeys(), through the
 * same key conversion. The monitor list places the note, and also the menu when the tray does not
 * show the icon.
 */
#include "shell/platform/gtk_tray.h"

#include <X11/Xutil.h>
#include <cairo.h>
#include <gdk/gdkx.h>

#include <string>

#include "shell/platform/indicator_dot.h"
#include "shell/platform/settings_views.h"
#include "shell/shortcut.h"

// GtkStatusIcon is GTK 3's one client of the XEmbed system tray; it is marked deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tidewell {

namespace GdkScreens {

// Without a display the list is empty, so callers must check before they take front().
Monitors monitors() {
  GdkDisplay* display = gdk_display_get_default();
  Monitors out;
  if (display == nullptr) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  auto add = [&](GdkMonitor* m) {
    GdkRectangle f, w;
    gdk_monitor_get_geometry(m, &f);
    gdk_monitor_get_workarea(m, &w);
    out.push_back({{double(f.x), double(f.y), double(f.width), double(f.height)},
                   {double(w.x), double(w.y), double(w.width), double(w.height)}});
  };
  // The primary goes in first and the loop then skips it, so it is not listed twice: with A, B, C
  // and B primary the result is B, A, C. With no primary nothing is skipped and GDK's own order
  // stands.
  if (primary != nullptr) add(primary);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (m != primary) add(m);
  }
  return out;
}

namespace {
GdkDevice* pointerDevice() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}
}  // namespace

Point pointer() {
  int x = 0, y = 0;
  gdk_device_get_position(pointerDevice(), nullptr, &x, &y);
  return {double(x), double(y)};
}

// Position and button come from one query on the root window, so they belong to the same moment
// and work wherever the pointer is, without an event having reached this process.
PointerState pointerState() {
  GdkModifierType mask{};
  double x = 0, y = 0;
  gdk_window_get_device_position_double(gdk_get_default_root_window(), pointerDevice(), &x, &y,
                                        &mask);
  return {{x, y}, (mask & GDK_BUTTON1_MASK) != 0};
}

// With no monitor there is no geometry to work from, so a fixed 24 x 22 place at the origin stands
// in and callers still get a rectangle with a size.
Rect fallbackAnchor() {
  Monitors all = monitors();
  return all.empty() ? Rect{0, 0, 24, 22} : PanelGeometry::anchorRect(all.front());
}

}  // namespace GdkScreens

namespace {

// The icon's class, by which a tray may order its icons. It goes straight onto the
// icon's X window: gtk_status_icon_set_name() would unrealize the icon and map it
// again while the tray embeds it, and GDK then thaws updates it never froze.
void setIconClass(GtkStatusIcon* icon, std::string name) {
  GdkDisplay* display = gdk_display_get_default();
  guint32 window = gtk_status_icon_get_x11_window_id(icon);
  // A window id of 0 means the icon has no X window to put the property on.
  if (!GDK_IS_X11_DISPLAY(display) || window == 0) return;
  // Xlib wants writable char pointers, which is why the name is taken by value. Both fields may
  // share its buffer because XSetClassHint copies the text into the window's property before
  // returning.
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(GDK_DISPLAY_XDISPLAY(display), window, &hint);
}

}  // namespace

namespace PanelInk {

// Builds a style context for a label inside a window from a widget path alone, so the theme's CSS
// gives its normal text colour without any widget being made. The colour's alpha is dropped.
DotImage::Ink theme() {
  GtkWidgetPath* path = gtk_widget_path_new();
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  gtk_widget_path_append_type(path, GTK_TYPE_LABEL);
  GtkStyleContext* context = gtk_style_context_new();
  gtk_style_context_set_path(context, path);
  GdkRGBA text{};
  gtk_style_context_get_color(context, GTK_STATE_FLAG_NORMAL, &text);
  g_object_unref(context);
  gtk_widget_path_unref(path);
  return {text.red, text.green, text.blue};
}

void onThemeChange(Notified changed, gpointer data) {
  GtkSettings* settings = gtk_settings_get_default();
  for (const char* signal : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"})
    g_signal_connect(settings, signal, G_CALLBACK(changed), data);
}

}  // namespace PanelInk

// The icon's window may not be in the tray yet, so the first ink is chosen with no colour behind
// it. The notify::embedded handler goes through followPanel(), which tries to read that colour
// once the tray has taken the icon.
GtkTrayDot::GtkTrayDot(MainLoop& loop, DotPresses::Callbacks callbacks,
                       std::function<std::vector<MenuEntry>()> menu)
    : icon_(gtk_status_icon_new()),
      presses_(loop, &GdkScreens::pointerState, [this] { return rect(); }),
      menu_(std::move(menu)) {
  presses_.on = std::move(callbacks);
  // Set after the callbacks are moved in, so this replaces any showMenu the caller passed: the
  // menu is opened by the dot itself.
  presses_.on.showMenu = [this] { showMenu(); };
  setIconClass(icon_, "dev.tidewell.dot");
  gtk_status_icon_set_title(icon_, "Tidewell: drag down to go back in time, click for status");
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(&GtkTrayDot::pressed), this);
  g_signal_connect(icon_, "size-changed", G_CALLBACK(&GtkTrayDot::sizeChanged), this);
  g_signal_connect(icon_, "notify::embedded", G_CALLBACK(&GtkTrayDot::panelChanged), this);
  PanelInk::onThemeChange(&GtkTrayDot::panelChanged, this);
  ink_ = DotImage::inkFor(TrayHosts::textColour(), std::nullopt, PanelInk::theme());
  paint();
}

GtkTrayDot::~GtkTrayDot() {
  // The default GtkSettings outlives the dot, so handlers left on it would call panelChanged()
  // with a dangling pointer at the next theme change. Disconnecting by data works because
  // onThemeChange() was given `this`.
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  g_signal_handlers_disconnect_by_data(icon_, this);
  g_object_unref(icon_);
}

void GtkTrayDot::setLook(const DotLook& look) {
  if (look == look_) return;
  look_ = look;
  paint();
}

void GtkTrayDot::panelChanged(GObject*, GParamSpec*, gpointer self) {
  static_cast<GtkTrayDot*>(self)->followPanel();
}

// Works out the ink afresh from the tray's text colour, the colour behind the icon and the theme.
// An unchanged ink ends it here, so repeated notifications cost no redraw.
void GtkTrayDot::followPanel() {
  DotImage::Ink ink = DotImage::inkFor(TrayHosts::textColour(), colourBehind(), PanelInk::theme());
  if (ink == ink_) return;
  ink_ = ink;
  paint();
}

// Reads one pixel, the top left of the icon's own window, and gives nothing when there is no
// window, it is not viewable, the read fails or the pixel is not fully opaque. Channels are scaled
// from 0-255 to 0-1, so a byte of 51 becomes 0.2.
std::optional<DotImage::Ink> GtkTrayDot::colourBehind() const {
  GdkDisplay* display = gdk_display_get_default();
  guint32 id = gtk_status_icon_get_x11_window_id(icon_);
  GdkWindow* window = id == 0 ? nullptr : gdk_x11_window_lookup_for_display(display, id);
  if (window == nullptr || !gdk_window_is_viewable(window)) return std::nullopt;
  // The window can vanish between the check above and the read. GDK ends the process on an X error
  // that is not trapped, so the error is swallowed here and shows up only as a null pixbuf.
  gdk_x11_display_error_trap_push(display);
  GdkPixbuf* corner = gdk_pixbuf_get_from_window(window, 0, 0, 1, 1);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (corner == nullptr) return std::nullopt;
  const guchar* p = gdk_pixbuf_read_pixels(corner);
  // A tray drawn through a compositor leaves the corner clear: nothing to read.
  bool opaque = !gdk_pixbuf_get_has_alpha(corner) || p[3] == 255;
  // The values are copied out before the unref, because `p` points into the pixbuf's own memory.
  // For the same reason the opacity test is made earlier and only acted on afterwards.
  DotImage::Ink behind{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
  g_object_unref(corner);
  if (!opaque) return std::nullopt;
  return behind;
}

// Renders look_, size_ and ink_ into a square pixbuf. That pixbuf has its own copy of the pixels,
// so the surface can go at once, and the icon takes its own reference, so ours is dropped too. The
// tooltip is refreshed here because it depends on the look as well.
void GtkTrayDot::paint() {
  cairo_surface_t* surface = DotImage::surface(look_, size_, ink_);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size_, size_);
  cairo_surface_destroy(surface);
  gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
  g_object_unref(pixbuf);
  gtk_status_icon_set_tooltip_text(icon_, DotImage::toolTip(look_.runningAgents).c_str());
}

Rect GtkTrayDot::rect() const {
  GdkRectangle area{};
  if (!gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr)) return {};
  return {double(area.x), double(area.y), double(area.width), double(area.height)};
}

// Being embedded is not enough: a tray may hold the icon and give it no width, and then there is
// nothing to click or to hang a menu from.
bool GtkTrayDot::hidden() const { return !gtk_status_icon_is_embedded(icon_) || rect().w <= 0; }

Rect GtkTrayDot::anchor() const { return hidden() ? GdkScreens::fallbackAnchor() : rect(); }

namespace {

// The 10 x 10 circle before a menu line.
GtkWidget* markerImage(MenuEntry::Marker marker) {
  // A marker that is neither recording nor running falls through to grey. menuItem() does not ask
  // for an image when the marker is none.
  struct Colour {
    double r, g, b;
  };
  Colour c = marker == MenuEntry::Marker::recording ? Colour{1.0, 0.271, 0.227}
             : marker == MenuEntry::Marker::running ? Colour{0.04, 0.52, 1.0}
                                                    : Colour{0.56, 0.56, 0.58};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  // Radius 3.5 about the centre (5, 5) gives a disc 7 pixels wide with a clear margin of 1.5 on
  // each side.
  cairo_arc(cr, 5, 5, 3.5, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  GtkWidget* image = gtk_image_new_from_surface(surface);
  cairo_surface_destroy(surface);
  return image;
}

// Maps the shortcut's modifiers to the desktop's: kCommand becomes Ctrl, kOption Alt and kControl
// Super. kCommand with kShift thus gives Ctrl+Shift. Menu labels, menu accelerators and
// application keys all go through here, so the key shown is the key that works.
GdkModifierType accelMods(uint32_t modifiers) {
  int mods = 0;
  if (modifiers & Shortcut::kCommand) mods |= GDK_CONTROL_MASK;
  if (modifiers & Shortcut::kOption) mods |= GDK_MOD1_MASK;
  if (modifiers & Shortcut::kShift) mods |= GDK_SHIFT_MASK;
  if (modifiers & Shortcut::kControl) mods |= GDK_SUPER_MASK;
  return GdkModifierType(mods);
}

// The key's key value.
guint keyval(const MenuKey& key) { return gdk_unicode_to_keyval(g_utf8_get_char(key.key.c_str())); }

// A menu line: the marker or icon, the label (with its subtitle below) and the key.
GtkWidget* menuItem(const MenuEntry& entry) {
  if (entry.separator) return gtk_separator_menu_item_new();
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* image = nullptr;
  if (entry.marker != MenuEntry::Marker::none) image = markerImage(entry.marker);
  if (!entry.icon.empty())
    image = gtk_image_new_from_icon_name(entry.icon.c_str(), GTK_ICON_SIZE_MENU);
  // A line with neither marker nor icon still gets an empty image 16 pixels wide, so that its
  // label lines up with the others.
  if (image == nullptr) image = gtk_image_new();
  gtk_widget_set_size_request(image, 16, -1);
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  GtkWidget* label = gtk_accel_label_new(entry.label.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // This only draws the key at the end of the label. build() and bindKeys() make it work.
  if (entry.key)
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval(*entry.key),
                              accelMods(entry.key->modifiers));
  GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(text), label, FALSE, FALSE, 0);
  if (!entry.subtitle.empty()) {
    GtkWidget* sub = gtk_label_new(entry.subtitle.c_str());
    gtk_label_set_xalign(GTK_LABEL(sub), 0);
    gtk_label_set_ellipsize(GTK_LABEL(sub), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(sub), 48);
    gtk_style_context_add_class(gtk_widget_get_style_context(sub), "dim-label");
    PangoAttrList* small = pango_attr_list_new();
    pango_attr_list_insert(small, pango_attr_scale_new(PANGO_SCALE_SMALL));
    gtk_label_set_attributes(GTK_LABEL(sub), small);
    pango_attr_list_unref(small);
    gtk_box_pack_start(GTK_BOX(text), sub, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), row);
  // An entry with nothing to run is shown greyed out and gets no handler.
  if (!entry.run) {
    gtk_widget_set_sensitive(item, FALSE);
    return item;
  }
  // The function is copied into the handler, so the item does not depend on the entry list, which
  // may be gone by the time a line is chosen.
  SettingsUI::on(item, "activate", [item, run = entry.run] {
    // A key closes the menu as a click does.
    if (GtkWidget* menu = gtk_widget_get_parent(item); GTK_IS_MENU_SHELL(menu))
      gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    run();
  });
  return item;
}

}  // namespace

namespace GtkMenus {

namespace {

// The press a menu pops up from. The dot knows a click only once the button is up,
// when GTK has no current event left to take the pointer's device from.
GdkEvent* trigger() {
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free() releases the event's window, so the event needs a reference of its own on the
  // root window.
  event->button.window = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = 1;
  gdk_event_set_device(event, GdkScreens::pointerDevice());
  return event;
}

}  // namespace

GtkWidget* build(const std::vector<MenuEntry>& entries) {
  GtkWidget* menu = gtk_menu_new();
  gtk_widget_set_name(menu, "tidewell-status-menu");
  // The keys shown on the lines work while the menu is open.
  GtkAccelGroup* keys = gtk_accel_group_new();
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = menuItem(entry);
    // A key on an entry that cannot run is still shown on its line but not bound.
    if (entry.key && entry.run)
      gtk_widget_add_accelerator(item, "activate", keys, keyval(*entry.key),
                                 accelMods(entry.key->modifiers), GtkAccelFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // The menu sits in a toplevel of its own, and that is where its key presses are looked up. The
  // window keeps a reference to the group, so ours can be released.
  gtk_window_add_accel_group(GTK_WINDOW(gtk_widget_get_toplevel(menu)), keys);
  g_object_unref(keys);
  gtk_widget_show_all(menu);
  return menu;
}

// Turns each command that has both a key and a function into an application action named by a
// running number: the first is "command0", reached as "app.command0". Skipped entries use up no
// number. The numbering starts at 0 on each call, so a second call on the same application
// replaces actions of the same name.
void bindKeys(GtkApplication* app, const std::vector<MenuEntry>& commands) {
  int n = 0;
  for (const MenuEntry& command : commands) {
    if (!command.key || !command.run) continue;
    std::string name = "command" + std::to_string(n++);
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    using Run = std::function<void()>;
    // The action owns a heap copy of the function, which the closure's destroy notifier deletes
    // together with the handler.
    g_signal_connect_data(
        action, "activate",
        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer run) { (*static_cast<Run*>(run))(); }),
        new Run(command.run), [](gpointer run, GClosure*) { delete static_cast<Run*>(run); },
        GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);
    gchar* accel = gtk_accelerator_name(keyval(*command.key), accelMods(command.key->modifiers));
    const gchar* accels[] = {accel, nullptr};
    gtk_application_set_accels_for_action(app, ("app." + name).c_str(), accels);
    g_free(accel);
  }
}

void popUp(const std::vector<MenuEntry>& entries, const Rect& below) {
  GtkWidget* menu = build(entries);
  // GTK deactivates a menu before it activates the chosen item. Destroying the menu right here
  // would take the item away before its command ran, so that waits for an idle callback.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                     g_idle_add(
                         [](gpointer w) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(w));
                           return G_SOURCE_REMOVE;
                         },
                         m);
                   }),
                   nullptr);
  GdkRectangle at{int(below.x), int(below.y), int(below.w), int(below.h)};
  GdkEvent* press = trigger();
  // Joins the menu's top left corner to the bottom left of the rectangle: for a dot at (1200, 0)
  // of 24 x 22 that is (1200, 22), unless GTK has to shift the menu to keep it on screen.
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_get_default_root_window(), &at, GDK_GRAVITY_SOUTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, press);
  gdk_event_free(press);
}

}  // namespace GtkMenus

// The entries are asked for on each opening, so the menu shows the state of that moment.
void GtkTrayDot::showMenu() { GtkMenus::popUp(menu_(), anchor()); }

gboolean GtkTrayDot::pressed(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* dot = static_cast<GtkTrayDot*>(self);
  // GDK sends a double click as two plain presses plus an extra event of another type. The extra
  // one is swallowed, so a press is not counted twice. Returning TRUE also keeps the icon from
  // running its default activate and popup handling.
  if (event->type != GDK_BUTTON_PRESS) return TRUE;
  if (event->button == 1) dot->presses_.press();
  if (event->button == 3) dot->showMenu();
  return TRUE;
}

gboolean GtkTrayDot::sizeChanged(GtkStatusIcon*, gint size, gpointer self) {
  auto* dot = static_cast<GtkTrayDot*>(self);
  // The dot is not drawn below 16 pixels: a tray that offers 12 still gets a picture of 16.
  dot->size_ = std::max(size, 16);
  dot->paint();
  // A new size can come with a changed tray, so the ink is checked too; this repaints only if it
  // differs.
  dot->followPanel();
  // TRUE tells GTK that the picture already fits the new size, so it does not scale the old one.
  return TRUE;
}

GtkHintNote::~GtkHintNote() {
  // The timer works on window_ through `this`, so it is stopped before the window is destroyed.
  if (fade_ != 0) g_source_remove(fade_);
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void GtkHintNote::show(const std::string& text, std::function<void()> onInput) {
  Monitors monitors = GdkScreens::monitors();
  if (monitors.empty()) return;  // no monitor: nowhere to show it
  window_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 44);
  // At most two lines: GTK keeps to a number of lines only while it ellipsizes.
  gtk_label_set_lines(GTK_LABEL(label), 2);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_widget_set_size_request(label, 302, -1);
  // The desktop's font at 12.5 pixels, medium.
  PangoAttrList* font = pango_attr_list_new();
  pango_attr_list_insert(font, pango_attr_size_new_absolute(int(12.5 * PANGO_SCALE)));
  pango_attr_list_insert(font, pango_attr_weight_new(PANGO_WEIGHT_MEDIUM));
  gtk_label_set_attributes(GTK_LABEL(label), font);
  pango_attr_list_unref(font);
  gtk_container_set_border_width(GTK_CONTAINER(window_), 12);
  gtk_container_add(GTK_CONTAINER(window_), label);
  int h = 0;
  gtk_widget_show_all(label);
  // Hidden children take no space, so the label is shown before measuring. The window itself stays
  // hidden until it has its size and place, so it does not appear elsewhere first.
  gtk_widget_get_preferred_height(window_, nullptr, &h);
  const Rect& work = monitors.front().workArea;
  // 165 is half the width of 330, which centres the note: on a monitor 1920 wide at x = 0 it spans
  // 795 to 1125. The height comes from the work area, so the note starts 8 pixels below a top
  // panel.
  gtk_window_move(GTK_WINDOW(window_), int(monitors.front().frame.centre().x - 165),
                  int(work.y + 8));
  gtk_window_resize(GTK_WINDOW(window_), 330, h);
  gtk_widget_show(window_);
  // The left button and keys: what dismisses a note elsewhere.
  input_ = rawInput_.subscribe(RawInput::buttons | RawInput::keys,
                               [onInput = std::move(onInput)](const RawInput::Press& press) {
                                 if (press.kind == RawInput::Press::Kind::key || press.detail == 1)
                                   onInput();
                               });
}

// Ends the input subscription first, so that further presses during the fade do not call onInput
// again. A call with no window, or while a fade is running, does nothing more.
void GtkHintNote::fadeOut() {
  input_.end();
  if (window_ == nullptr || fade_ != 0) return;
  // 0.25 s in ten steps.
  fade_ = g_timeout_add(
      25,
      [](gpointer self) -> gboolean {
        auto* note = static_cast<GtkHintNote*>(self);
        // The opacity is read back from the window, so the fade needs no counter: the first tick
        // goes from 1.0 to 0.9. The window is destroyed when the next value would be 0.01 or less.
        double opacity = gtk_widget_get_opacity(note->window_) - 0.1;
        if (opacity > 0.01) {
          gtk_widget_set_opacity(note->window_, opacity);
          return G_SOURCE_CONTINUE;
        }
        gtk_widget_destroy(note->window_);
        note->window_ = nullptr;
        // Clearing both fields keeps the destructor from destroying the window again or removing a
        // source that ends with this return.
        note->fade_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace tidewell
