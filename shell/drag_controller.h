// DragController: the drag panel, which unrolls below the dot while the user pulls
// it down, follows the pointer during the pull and then stays open as an interactive
// panel until Escape, a click elsewhere, the page's "close" or a click on the dot.
// States: hidden; pulling (shown, clicks pass through); open (takes the keyboard, and
// the clicks on its sheet, where the glass is; a press anywhere else but the dot
// closes it, and the dot's own click closes it without its menu).
// A page may lag the pointer, and still show what it drew before: the day the pull
// before opened, a sheet laid out for the panel's earlier size; when the pull ends it may
// still have frames of the pull to draw, or none drawn yet. So the panel draws the
// sheet's glass itself, where the page lays the sheet out for the pointer, during the
// whole pull and from its end until the window shows the page's opened sheet; and the
// window holds the page from the start of a pull until it has a frame of the page that
// answers that start, drawn at the panel's size, and from the end until one that answers
// the end. The page answers with the number of the hold the "start" or "end" event gave,
// as the mark of the frame that answers (PageMark), which the window looks for itself,
// and in its glass's "drawn" field, as it takes the event. Every hold ends: a page loaded
// again (its web process died, say) takes the day, then is told the pull again from its
// start, and the holds of the page before it wait for it; a page that does not answer
// within `answerLimit` of taking what it was told is shown as it is, with the glass it
// last gave; one that answered is shown from its answering frame, however late that
// reaches the window.
// From the start of a pull until the window shows the page's frame that answers its end,
// a day pushed to the page waits: the page draws what it was told first.
#pragma once

#include <chrono>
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

  static constexpr std::chrono::milliseconds answerLimit{10000};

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
  // Places the glass from a "glass" message {x, y, w, h, a, drawn?}.
  void setGlass(const Json& message);

  bool dragging() const { return dragging_; }
  bool visible() const { return panel_.visible(); }
  FloatingPanel& panel() { return panel_; }
  WebHost& host() { return p_.host; }

 private:
  void send(const char* phase, Point p, Json extra, std::function<void()> taken = nullptr);
  // Tells the page of the pull's start or end at `p`, and holds the page until it has
  // drawn it.
  void tell(const char* phase, Point p);
  // Shows the page as it is, with the glass it last gave, when the page has not answered
  // the latest hold `answerLimit` after it took it, and is still the page loaded.
  void showLate();
  // The window shows the page again (a hold ended): released, with the page's glass; the
  // day that waited reaches the page after that frame.
  void pageShown();
  // Tells a page loaded again the pull under way, or the one that opened the panel.
  void tellAgain();
  void pressed(Point at);
  void stopPresses();
  // The sheet as the page lays it out for the pointer at `p`.
  Rect sheetAt(Point p) const;
  void placeGlass(const Json& message);
  // Ends the hold as the panel hides: what waited for the page reaches it.
  void stopHolding();

  Parts p_;
  FloatingPanel panel_;
  GlassBackdrop glass_;
  Rect dot_;
  std::function<Rect()> dotNow_;
  bool dragging_ = false;
  bool watching_ = false;
  double lineX_ = 0, lineY_ = 0, safeTop_ = 0;
  bool resized_ = false;             // the panel took another frame for this pull
  Point pointer_;                    // where the pull is, or ended
  uint64_t holds_ = 0;               // the holds begun, each one's number
  std::optional<uint64_t> holding_;  // the hold the page has yet to answer
  Json pageGlass_;                   // the glass the page gave last in this pull
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tidewell
