// DragController: the drag panel, which unrolls below the dot while the user pulls
// it down, follows the pointer during the pull and then stays open as an interactive
// panel until Escape, a click elsewhere, the page's "close" or a click on the dot.
// States: hidden; pulling (shown, clicks pass through); open (takes the keyboard, and
// the clicks on its sheet, where the glass is; a press anywhere else but the dot
// closes it, and the dot's own click closes it without its menu).
// A page may lag the pointer: when the pull ends it may still have frames of the pull
// to draw, or none drawn yet. From the end of a pull until the page's glass says it has
// drawn the opened sheet (the "end" event's number in its "opened" field), the panel
// shows the sheet's glass alone, where the page lays the sheet out for where the pull
// ended, and leaves the page's other glass aside.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/json_io.h"
#include "shell/floating_panel.h"
#include "shell/glass_backdrop.h"
#include "shell/main_loop.h"
#include "shell/panel_geometry.h"
#include "shell/user_defaults.h"
#include "shell/web_host.h"

namespace tidewell {

class DragController {
 public:
  struct Parts {
    WebHost& host;
    PanelWindow& window;
    GlassSurface& glass;
    MainLoop& loop;
    UserDefaults& defaults;
    std::function<Monitors()> monitors;
  };

  explicit DragController(Parts parts);
  ~DragController();

  // Starts a pull from the dot's rectangle with the pointer at `p`.
  void begin(const Rect& dot, Point p);
  void move(Point p);
  // Ends the pull at `p`; the panel becomes interactive.
  void end(Point p);
  void hide();
  // A scripted pull from `dot` down by `depth` pixels, in ten steps 30 ms apart.
  void unroll(const Rect& dot, double depth);
  // Where the dot is now, for the presses while the panel is open (the dot's own click
  // closes it and opens no menu); without it, where the pull began. The tray may place
  // and size the dot after a pull began (a pull just after start).
  void locateDot(std::function<Rect()> dot) { dotNow_ = std::move(dot); }
  // Places the glass from a "glass" message {x, y, w, h, a, opened?}.
  void setGlass(const Json& message);

  bool dragging() const { return dragging_; }
  bool visible() const { return panel_.visible(); }
  FloatingPanel& panel() { return panel_; }
  WebHost& host() { return p_.host; }

 private:
  void send(const char* phase, Point p, Json extra);
  void pressed(Point at);
  void stopPresses();
  // Shows the page again (a new pull, the panel hidden, or the opened sheet drawn).
  void stopOpening();

  Parts p_;
  FloatingPanel panel_;
  GlassBackdrop glass_;
  Rect dot_;
  std::function<Rect()> dotNow_;
  bool dragging_ = false;
  bool watching_ = false;
  double lineX_ = 0, lineY_ = 0, safeTop_ = 0;
  uint64_t ends_ = 0;                // the pulls ended, each end's number
  std::optional<uint64_t> opening_;  // the end whose opened sheet the page has yet to draw
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tidewell
