// StatusMenu: the dot's status menu, built afresh at every opening from the state of
// that moment: the recorder's line, what the user is doing now, one line per running
// item, a note when the day shown is the sample, then the fixed commands.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_io.h"
#include "shell/shortcut.h"
#include "shell/status_dot.h"

namespace tidewell {

// What the recorder line says. noSettings: config.json cannot be read, so the recorder
// it names is not asked.
enum class RecorderLine { checking, recording, paused, noSettings };

namespace StatusMenu {

struct State {
  RecorderLine recorder = RecorderLine::checking;
  std::span<const Json> items;  // the day's items, in order
  bool dayFileExists = false;
  Shortcut shortcut;
  Shortcut::Layout layout;  // the user's keyboard layout
  // The name of the application in front; asked only when no item is "now".
  std::function<std::string()> frontApp;
};

struct Actions {
  std::function<void()> openScreenpipe;
  std::function<void(const std::optional<std::string>& id)> openRun;
  std::function<void()> open;
  std::function<void()> unroll;
  std::function<void()> refresh;
  std::function<void()> settings;
  std::function<void()> quit;
  // Closes the settings or welcome window that has the keyboard.
  std::function<void()> closeWindow;
};

std::vector<MenuEntry> build(const State& state, const Actions& actions);
// The menu's keyed commands: "Refresh now" (Ctrl+R), "Settings…" (Ctrl+,) and "Quit
// Tidewell" (Ctrl+Q).
std::vector<MenuEntry> commands(const Actions& actions);
// The keys that work wherever Tidewell has the keyboard: the menu's commands, as the
// menu shows them, and "Close Window" (Ctrl+W).
std::vector<MenuEntry> applicationKeys(const Actions& actions);

// The text after "Now: ": the first "now" item's "where", else its "title", else
// nothing; with no "now" item, the front application.
std::string nowText(const State& state);
// A running item's title as the menu shows it: at most 44 characters.
std::string runningTitle(const Json& item);
// Captured or model text in a menu line, as an isolate of its own: between U+2068 FIRST
// STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE, with each embedding, override and
// isolate it opens closed within it (before each paragraph's end, and at its end) and the
// closings that match nothing left out. No direction control in it then changes how the
// rest of the line reads.
std::string isolated(std::string_view text);
// The open item's key: the shortcut's key name in `layout`, in lower case, when it is
// one character.
std::optional<MenuKey> openKey(const Shortcut& shortcut, const Shortcut::Layout& layout = {});

}  // namespace StatusMenu
}  // namespace tidewell
