// The tray side of the application on X11: the dot as a GtkStatusIcon in the system
// tray (XEmbed), drawn in the panel's text colour; the hint note shown when no tray
// holds it; the monitors and the pointer as GDK sees them.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "shell/notch_hint.h"
#include "shell/panel_geometry.h"
#include "shell/platform/raw_input.h"
#include "shell/status_dot.h"

namespace tidewell {

namespace GdkScreens {
// The monitors, the primary first.
Monitors monitors();
Point pointer();
PointerState pointerState();
// A dot-sized place at the top right of the main screen, for a dot nobody can see.
Rect fallbackAnchor();
}  // namespace GdkScreens

namespace PanelInk {
// The theme's text colour (light in a dark theme or with the dark preference).
DotImage::Ink theme();
// A handler of a property's change ("notify::<name>").
using Notified = void (*)(GObject*, GParamSpec*, gpointer data);
// Calls `changed` with `data` whenever the theme or the dark preference changes, until
// the handlers of `data` on the default GtkSettings are disconnected.
void onThemeChange(Notified changed, gpointer data);
}  // namespace PanelInk

namespace GtkMenus {
// The dot's menu as a GtkMenu, shown (the caller owns it).
GtkWidget* build(const std::vector<MenuEntry>& entries);
// Pops the menu up below `below` (screen coordinates); it goes away when it closes.
void popUp(const std::vector<MenuEntry>& entries, const Rect& below);
// Makes the keys of `commands` work in every window of `app` that has the keyboard.
void bindKeys(GtkApplication* app, const std::vector<MenuEntry>& commands);
}  // namespace GtkMenus

class GtkTrayDot : public TrayDot {
 public:
  GtkTrayDot(MainLoop& loop, DotPresses::Callbacks callbacks,
             std::function<std::vector<MenuEntry>()> menu);
  ~GtkTrayDot() override;

  void setLook(const DotLook& look) override;
  bool hidden() const override;
  Rect anchor() const override;
  void showMenu() override;

 private:
  static gboolean pressed(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean sizeChanged(GtkStatusIcon*, gint size, gpointer self);
  static void panelChanged(GObject*, GParamSpec*, gpointer self);
  Rect rect() const;
  // The colour of the panel behind the dot, when it can be read: the corner of the
  // dot's own window, where the tray's background shows.
  std::optional<DotImage::Ink> colourBehind() const;
  // Takes the ink of the panel and its theme; redraws when it changed.
  void followPanel();
  void paint();

  GtkStatusIcon* icon_;
  DotPresses presses_;
  std::function<std::vector<MenuEntry>()> menu_;
  DotLook look_;
  DotImage::Ink ink_;
  int size_ = 22;
};

class GtkHintNote : public HintNote {
 public:
  explicit GtkHintNote(RawInput& rawInput) : rawInput_(rawInput) {}
  ~GtkHintNote() override;
  void show(const std::string& text, std::function<void()> onInput) override;
  void fadeOut() override;

 private:
  RawInput& rawInput_;
  GtkWidget* window_ = nullptr;
  guint fade_ = 0;
  RawInput::Subscription input_;
};

}  // namespace tidewell
