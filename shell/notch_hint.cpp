#include "shell/notch_hint.h"

namespace tidewell {

using namespace std::chrono_literals;

const std::string NotchHint::text =
    "Tidewell's dot is hidden. Show a system tray (a panel's notification area) to get it "
    "back, or use the menu of Tidewell's indicator.";

void NotchHint::showOnce() {
  if (showing_ || defaults_.boolean("notchHintShown")) return;
  defaults_.setBool("notchHintShown", true);
  showing_ = true;
  note_.show(text, [this] { inputSeen(); });
  loop_.after(9000ms, [this] { dismiss(); });
}

void NotchHint::inputSeen() {
  if (!showing_ || fadeScheduled_) return;
  fadeScheduled_ = true;
  loop_.after(1500ms, [this] { dismiss(); });
}

void NotchHint::dismiss() {
  if (!showing_) return;
  showing_ = false;
  fadeScheduled_ = false;
  note_.fadeOut();
}

}  // namespace tidewell
