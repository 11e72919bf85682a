// CommandBarController: the command bar, a centred panel with the page "cmd" for
// search and questions. Compact or expanded (kept in the user default "cmdMode"), and
// taller while it shows a run; it closes when it loses the keyboard, except in the run
// view. The page lies over two glass islands whose split the page chooses.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/floating_panel.h"
#include "shell/panel_geometry.h"
#include "shell/user_defaults.h"
#include "shell/web_host.h"

namespace tidewell {

struct Size {
  double w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// The two glass islands behind the page: the upper one `top` high (none under 1),
// then `gap`, then the lower one down to the bottom.
struct Islands {
  double top = 0;
  double gap = 10;
  // Applies a requested split to a view `height` high; false when nothing changed.
  bool split(double requestedTop, double requestedGap, double height);
  // The upper and lower islands' frames in a view of `w` x `h` (the upper is empty
  // when there is none).
  Rect upper(double w) const;
  Rect lower(double w, double h) const;
};

// The platform's command-bar window: a floating panel with the islands behind its page.
class CommandBarWindow : public PanelWindow {
 public:
  // Moves the window to `frame` with a short animation (at once where the desktop
  // asks for no animations).
  virtual void animateFrame(const Rect& frame) = 0;
  // Lays the islands out again, `animated` from their current place.
  virtual void layoutIslands(const Islands& islands, bool animated) = 0;
};

class CommandBarController {
 public:
  enum class Mode { compact, expanded };

  struct Parts {
    WebHost& host;
    CommandBarWindow& window;
    UserDefaults& defaults;
    std::function<Monitors()> monitors;
    std::function<Point()> pointer;
  };

  explicit CommandBarController(Parts parts);
  ~CommandBarController();
  CommandBarController(const CommandBarController&) = delete;
  CommandBarController& operator=(const CommandBarController&) = delete;

  // Shows and focuses the bar, optionally on item `id`, in the run view when `run`.
  // The log line of the showing says whether the bar got the keyboard: it is written
  // when the keyboard arrives, or when the bar hides without it.
  void show(const std::optional<std::string>& id, bool run);
  void hide();
  // "compact" or "expanded"; other names are ignored. Why the size is not remembered
  // for next time (the bar takes it all the same); nothing when it is.
  std::optional<std::string> setMode(const std::string& name);
  void setIslands(double top, double gap);
  // Animates the visible bar to the current size.
  void resize();
  // The bar lost the keyboard (`keyWindow`: the application still has one;
  // `buttons`: the mouse buttons held, as the panel window reports them).
  void lostFocus(bool keyWindow, unsigned buttons = 0);

  Mode mode() const { return mode_; }
  bool runView() const { return runView_; }
  void setRunView(bool run) { runView_ = run; }
  bool visible() const { return panel_.visible(); }
  Size size() const;
  const Islands& islands() const { return islands_; }
  WebHost& host() { return p_.host; }

  static Size size(Mode mode, bool runView);
  static const char* name(Mode mode);

 private:
  void logShown(bool key);

  Parts p_;
  FloatingPanel panel_;
  Mode mode_;
  bool runView_ = false;
  bool shownUnlogged_ = false;
  Islands islands_;
};

}  // namespace tidewell
