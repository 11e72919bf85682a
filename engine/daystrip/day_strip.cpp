#include "daystrip/day_strip.h"

namespace tidewell {

const std::unordered_set<std::string>& DayStrip::terminals() {
  static const std::unordered_set<std::string> set = {
      // macOS
      "warp", "terminal", "iterm2", "iterm", "ghostty", "kitty", "alacritty", "wezterm", "hyper",
      "tabby", "rio",
      // Linux, as the recorder reports them
      "gnome-terminal", "gnome-terminal-server", "gnome terminal", "konsole", "xterm", "tilix",
      "terminator", "xfce4-terminal", "kgx", "ptyxis", "foot", "urxvt"};
  return set;
}

}  // namespace tidewell
