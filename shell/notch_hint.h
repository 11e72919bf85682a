// NotchHint: when the dot cannot be seen (no tray holds it), a small note under the
// top of the screen says, in two lines, why, how to make room for it, and how to open
// Tidewell all the same.
// Shown at most once per user, ever (the user default "notchHintShown", set before the
// note is built); it fades by itself 9 s after showing, or 1.5 s after the user's next
// click or key press.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/main_loop.h"
#include "shell/user_defaults.h"

namespace tidewell {

// The platform's note window.
class HintNote {
 public:
  virtual ~HintNote() = default;
  // Shows the note; until it fades, `onInput` hears every click and key press the
  // user makes in other applications.
  virtual void show(const std::string& text, std::function<void()> onInput) = 0;
  // Stops hearing input and fades the note out.
  virtual void fadeOut() = 0;
};

class NotchHint {
 public:
  // What this machine offers in place of the dot.
  struct Machine {
    // A system tray or an indicator host runs (it did not show the dot).
    bool trayHost = false;
    // The global shortcut's name, when it opens Tidewell from any window.
    std::optional<std::string> shortcut;
  };
  // What the note says on `machine`.
  static std::string text(const Machine& machine);

  NotchHint(MainLoop& loop, UserDefaults& defaults, HintNote& note)
      : loop_(loop), defaults_(defaults), note_(note) {}

  // Shows the note with `text` unless it was shown before or is showing now; whether it
  // showed it now.
  bool showOnce(const std::string& text);
  bool showing() const { return showing_; }

 private:
  // A click or key press elsewhere while the note shows.
  void inputSeen();
  void dismiss();

  MainLoop& loop_;
  UserDefaults& defaults_;
  HintNote& note_;
  bool showing_ = false;
  bool fadeScheduled_ = false;  // the input fade is set (the first input only)
};

}  // namespace tidewell
