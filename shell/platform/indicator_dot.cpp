/*
 * Shows the status dot through an Ayatana AppIndicator and tells which kind of tray the desktop
 * offers. The host takes its icon by name from a folder, so each combination of look and ink is
 * drawn once to a PNG named after it, and afterwards only the name is passed. A changed look or
 * theme ink is stored and then painted, while an unchanged one stops early. The menu goes to the
 * host whole, built from the entries the caller's function returns at that moment.
 */
#include "shell/platform/indicator_dot.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "shell/platform/gtk_tray.h"

namespace tidewell {

namespace TrayHosts {

namespace {

// The XEmbed tray that holds the default screen's tray selection: its window.
struct Tray {
  // Borrowed from GDK's default display, so nobody here closes it.
  Display* x;
  Window manager;
};

std::optional<Tray> tray() {
  GdkDisplay* display = gdk_display_get_default();
  // On Wayland GDK's default display is not an X11 one, and the Xlib calls below would have no
  // display to work on.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // The tray selection is one per screen: for screen 0 the name is _NET_SYSTEM_TRAY_S0. A tray
  // announces itself by owning it, so no owner means no tray.
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  Window owner = XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False));
  if (owner == None) return std::nullopt;
  return Tray{x, owner};
}

}  // namespace

bool xembedTray() { return tray().has_value(); }

std::optional<DotImage::Ink> textColour() {
  std::optional<Tray> t = tray();
  if (!t) return std::nullopt;
  // Twelve 16-bit channels: the text, error, warning and success colours.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  // The tray may quit between tray() and this request. Its window is then gone, and without the
  // trap GDK's error handler would end the process on the X error.
  gdk_x11_display_error_trap_push(display);
  int status =
      XGetWindowProperty(t->x, t->manager, XInternAtom(t->x, "_NET_SYSTEM_TRAY_COLORS", False), 0,
                         12, False, XA_CARDINAL, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  std::optional<DotImage::Ink> ink;
  if (status == Success && type == XA_CARDINAL && format == 32 && count >= 3) {
    // Xlib returns items of format 32 as unsigned long, 8 bytes each on 64-bit Linux, so reading
    // them through a 32-bit type would mix up the channels.
    const auto* channels = reinterpret_cast<const unsigned long*>(data);
    // Scales 0 to 65535 down to 0.0 to 1.0: a channel of 65535 gives 1.0, one of 13107 gives 0.2.
    ink = DotImage::Ink{channels[0] / 65535.0, channels[1] / 65535.0, channels[2] / 65535.0};
  }
  if (data != nullptr) XFree(data);
  return ink;
}

bool notifierWatcher() {
  // No bus to ask: never have one started just for this question.
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr &&
      !std::filesystem::exists(std::filesystem::path(g_get_user_runtime_dir()) / "bus"))
    return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // Asks the bus daemon itself, so the question does not start a watcher. It blocks for at most
  // 1000 ms, and a timeout or an error counts as no watcher.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  // The session connection is shared across the process; this drops only the reference taken
  // above.
  g_object_unref(bus);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace TrayHosts

namespace {

// The host loads the dot by file name from a folder of ours, private to the user.
std::filesystem::path iconFolder() {
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "tidewell-dot";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  return dir;
}

// One name per look and ink, so that a host that caches images by name shows the new one.
std::string iconName(const DotLook& look, const DotImage::Ink& ink) {
  std::string name = look.recording ? "tidewell-dot-rec" : "tidewell-dot-idle";
  name += "-" + ink.hex().substr(1);
  if (look.runningAgents > 0) {
    name += "-run";
    // Rounded to a whole number, so that progress needs a new name and PNG only when the sweep
    // reaches another whole step: 41.6 and 42.3 both end in 42.
    if (look.progress) name += std::to_string(int(std::lround(DotImage::sweep(look.progress))));
  }
  return name;
}

}  // namespace

IndicatorDot::IndicatorDot(std::function<std::vector<MenuEntry>()> menu)
    : menu_(std::move(menu)), icons_(iconFolder()), ink_(PanelInk::theme()) {
  // look_ still has its default value here, so the indicator starts with the name that paint()
  // then draws the file for.
  std::string first = iconName(look_, ink_);
  indicator_ = app_indicator_new_with_path(
      "dev.tidewell.dot", first.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icons_.c_str());
  g_signal_connect(indicator_, "connection-changed", G_CALLBACK(&IndicatorDot::connectionChanged),
                   this);
  paint();
  menuChanged();
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  PanelInk::onThemeChange(&IndicatorDot::themeChanged, this);
}

IndicatorDot::~IndicatorDot() {
  // Both objects can outlive this one, and a handler left connected would be called with a
  // dangling pointer.
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  g_signal_handlers_disconnect_by_data(indicator_, this);
  g_object_unref(indicator_);
}

void IndicatorDot::setLook(const DotLook& look) {
  if (look == look_) return;
  look_ = look;
  paint();
}

void IndicatorDot::themeChanged(GObject*, GParamSpec*, gpointer self) {
  auto* dot = static_cast<IndicatorDot*>(self);
  DotImage::Ink ink = PanelInk::theme();
  if (ink == dot->ink_) return;
  dot->ink_ = ink;
  dot->paint();
}

void IndicatorDot::paint() {
  std::string name = iconName(look_, ink_);
  std::filesystem::path file = icons_ / (name + ".png");
  // The name stands for everything that is drawn, so a file already there, even from an earlier
  // run, is used as it is.
  if (!std::filesystem::exists(file)) {
    cairo_surface_t* surface = DotImage::surface(look_, 32, ink_);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
  }
  std::string tip = DotImage::toolTip(look_.runningAgents);
  app_indicator_set_icon_full(indicator_, name.c_str(), tip.c_str());
  app_indicator_set_title(indicator_, tip.c_str());
}

void IndicatorDot::menuChanged() {
  // The indicator takes its own reference and drops the menu it held before.
  app_indicator_set_menu(indicator_, GTK_MENU(GtkMenus::build(menu_())));
}

Rect IndicatorDot::anchor() const {
  // The host does not say where it draws the dot.
  return GdkScreens::fallbackAnchor();
}

// Builds its own menu from fresh entries; the one the host holds is left alone.
void IndicatorDot::showMenu() { GtkMenus::popUp(menu_(), anchor()); }

void IndicatorDot::connectionChanged(AppIndicator*, gboolean connected, gpointer self) {
  static_cast<IndicatorDot*>(self)->connected_ = connected;
}

}  // namespace tidewell
