// The dot where the desktop has no XEmbed tray but a StatusNotifier host (GNOME with
// the AppIndicator extension, KDE, most Wayland panels): an Ayatana AppIndicator. Such
// a host only shows the dot and its menu, so there is no pull: the menu's unroll item
// stands in for it. The menu is handed to the host ahead of time and rebuilt whenever
// the day, the recorder or the configuration changes.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "shell/status_dot.h"

typedef struct _AppIndicator AppIndicator;

namespace tidewell {

namespace TrayHosts {
// Whether an XEmbed system tray holds the tray selection of the default screen.
bool xembedTray();
// The text colour the XEmbed tray names for its icons (_NET_SYSTEM_TRAY_COLORS), if any.
std::optional<DotImage::Ink> textColour();
// Whether a StatusNotifier watcher is on the session bus.
bool notifierWatcher();
}  // namespace TrayHosts

class IndicatorDot : public TrayDot {
 public:
  explicit IndicatorDot(std::function<std::vector<MenuEntry>()> menu);
  ~IndicatorDot() override;

  void setLook(const DotLook& look) override;
  bool hidden() const override { return !connected_; }
  Rect anchor() const override;
  void showMenu() override;
  void menuChanged() override;

 private:
  static void connectionChanged(AppIndicator*, gboolean connected, gpointer self);
  static void themeChanged(GObject*, GParamSpec*, gpointer self);
  void paint();

  std::function<std::vector<MenuEntry>()> menu_;
  std::filesystem::path icons_;
  AppIndicator* indicator_;
  DotLook look_;
  DotImage::Ink ink_;
  bool connected_ = true;
};

}  // namespace tidewell
