/*
 * Joins a caller's own terminal names with one shared list of Linux ones; the set keeps a name
 * given twice only once.
 */
#include "privacy/terminal_names.h"

namespace tidewell::TerminalNames {

std::unordered_set<std::string> withLinux(std::initializer_list<const char*> own) {
  std::unordered_set<std::string> names(own.begin(), own.end());
  names.insert({"gnome-terminal", "gnome-terminal-server", "gnome terminal", "konsole", "xterm",
                "tilix", "terminator", "xfce4-terminal", "kgx", "ptyxis", "foot", "urxvt"});
  return names;
}

}  // namespace tidewell::TerminalNames
