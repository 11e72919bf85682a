// StatusDot: the red dot in the tray. Its image (a red centre while the recorder
// records, a dimmer ring with a blue progress arc while agent runs are under way),
// its tool tip, and the tracking of a press on it: a press pulled downwards starts a
// pull, a press released without pulling is a click. The pointer is sampled 90 times
// a second, and only while a press is tracked.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/main_loop.h"
#include "shell/panel_geometry.h"

namespace tidewell {

// What the dot shows.
struct DotLook {
  bool recording = true;
  int runningAgents = 0;
  std::optional<double> progress;
  bool operator==(const DotLook&) const = default;
};

namespace DotImage {
// The colour of the ring and of the paused centre: the panel's text colour.
struct Ink {
  double r = 0.1, g = 0.1, b = 0.1;
  bool operator==(const Ink&) const = default;
  // "#rrggbb".
  std::string hex() const;
};
inline constexpr Ink darkInk{0.1, 0.1, 0.1};
inline constexpr Ink lightInk{0.93, 0.93, 0.93};
// The ink for the panel the dot sits on: the text colour the tray names, else dark or
// light ink against the colour behind the dot, else the theme's text colour.
Ink inkFor(const std::optional<Ink>& trayText, const std::optional<Ink>& behind,
           const Ink& themeText);
// Draws the dot on `cr` in an 18 x 18 unit square.
void draw(cairo_t* cr, const DotLook& look, Ink ink = {});
// A `pixels` x `pixels` ARGB image of the dot (the caller destroys it).
cairo_surface_t* surface(const DotLook& look, int pixels, Ink ink = {});
// The arc's sweep in degrees for a progress.
double sweep(std::optional<double> progress);
std::string toolTip(int runningAgents);
}  // namespace DotImage

// Where the pointer is and whether its left button is down.
struct PointerState {
  Point at;
  bool leftDown = false;
};

// Tracks presses on the dot and turns them into pulls and clicks.
class DotPresses {
 public:
  struct Callbacks {
    std::function<void(const Rect& dot, Point at)> dragBegin;
    std::function<void(Point at)> dragMove;
    std::function<void(Point at)> dragEnd;
    std::function<bool()> click;  // true: the click was used up
    std::function<void()> showMenu;
  };

  DotPresses(MainLoop& loop, std::function<PointerState()> pointer, std::function<Rect()> dotRect);
  ~DotPresses();

  Callbacks on;

  // A left-button press on the dot; ignored while a press is tracked.
  void press();
  bool tracking() const { return timer_.has_value(); }
  bool dragging() const { return dragging_; }

  // Whether a pointer that moved from `start` to `now` starts a pull.
  static bool pulls(Point start, Point now);

 private:
  void tick();
  void stop();

  MainLoop& loop_;
  std::function<PointerState()> pointer_;
  std::function<Rect()> dotRect_;
  std::optional<MainLoop::TimerId> timer_;
  Point start_;
  bool dragging_ = false;
};

// A menu item's key: a single character with Shortcut modifier flags.
struct MenuKey {
  std::string key;
  uint32_t modifiers = 0;
  bool operator==(const MenuKey&) const = default;
};

// One item of the dot's menu.
struct MenuEntry {
  // The small circle before a line: none, recording red, running blue or grey.
  enum class Marker { none, recording, running, grey };

  std::string label;
  std::function<void()> run;  // none: a line of text that does nothing, greyed out
  bool separator = false;
  Marker marker = Marker::none;
  std::string subtitle;  // a smaller second line
  std::string icon;      // a symbolic icon name of the theme
  std::optional<MenuKey> key;
};

// The platform's dot in the tray.
class TrayDot {
 public:
  virtual ~TrayDot() = default;
  virtual void setLook(const DotLook& look) = 0;
  // Whether the dot cannot be seen (no tray holds it).
  virtual bool hidden() const = 0;
  // The dot's rectangle on screen, or a dot-sized place at the top right when hidden.
  virtual Rect anchor() const = 0;
  // Shows the dot's menu.
  virtual void showMenu() = 0;
  // The day, the recorder or the configuration changed: a menu built ahead is rebuilt.
  virtual void menuChanged() {}
};

}  // namespace tidewell
