// NotchHint: when the dot cannot be seen (no tray to hold it), a small note under
// the top of the screen says how to get it back. Shown at most once per user, ever
// (the user default "notchHintShown", set before the note is built); it fades by
// itself 9 s after showing, or 1.5 s after the user's next click or key press.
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
  static const std::string text;

  NotchHint(MainLoop& loop, UserDefaults& defaults, HintNote& note)
      : loop_(loop), defaults_(defaults), note_(note) {}

  // Shows the note unless it was shown before or is showing now.
  void showOnce();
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
