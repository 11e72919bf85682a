/*
 * Words the note for a dot that cannot be seen and runs its one showing. showOnce starts it with a
 * timer for the longest stay, the first input adds a shorter one, and whichever fires first fades
 * the note.
 */
#include "shell/notch_hint.h"

#include "shell/shell_log.h"

namespace tidewell {

using namespace std::chrono_literals;

std::string NotchHint::text(const Machine& machine) {
  // Why the dot is missing and how to make room for it; then the way in meanwhile.
  std::string why = machine.trayHost ? "The tray hid the dot: make room in the panel."
                                     : "No tray: add a status-icon area or extension.";
  std::string way = machine.shortcut ? "Press " + *machine.shortcut + " to open Tidewell."
                                     : "Bind a key to tidewell --toggle-command-bar.";
  return why + "\n" + way;
}

bool NotchHint::showOnce(const std::string& text) {
  if (showing_ || defaults_.boolean("notchHintShown")) return false;
  defaults_.setBool("notchHintShown", true);
  showing_ = true;
  note_.show(text, [this] { inputSeen(); });
  // This timer is not cancelled by an earlier fade: dismiss then finds showing_ false and returns.
  loop_.after(9000ms, [this] { dismiss(); });
  return true;
}

void NotchHint::inputSeen() {
  if (!showing_ || fadeScheduled_) return;
  fadeScheduled_ = true;
  plog("Tidewell: the hidden dot's note heard the user: it fades");
  loop_.after(1500ms, [this] { dismiss(); });
}

void NotchHint::dismiss() {
  if (!showing_) return;
  showing_ = false;
  fadeScheduled_ = false;
  note_.fadeOut();
}

}  // namespace tidewell
