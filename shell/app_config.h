// AppConfig: the shell's reads and one-key changes of config.json in the support
// folder. Nothing is cached: every read parses the file again, so a change made
// anywhere (settings, a page, an editor) is seen at the next read. A change is written
// over the file it read only (Config::rewrite); it keeps keys it does not know and the
// mode 0600.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_io.h"
#include "shell/shortcut.h"
#include "shell/user_defaults.h"

namespace tidewell {

// The Claude route in force.
enum class ClaudeRoute { invite, apiKey, claudeCode, none };

namespace ClaudeRoutes {
// `backend` as stored ("" or "auto" automatic, "api" is "key"); credentials trimmed.
ClaudeRoute resolve(const std::string& backend, const std::string& invite,
                    const std::string& apiKey, const std::optional<std::string>& cliPath);
}  // namespace ClaudeRoutes

namespace TerminalApp {
// Whether the Warp terminal is on $PATH ("warp-terminal").
bool warpInstalled();
}  // namespace TerminalApp

namespace AppConfig {

std::filesystem::path file();  // <support>/config.json

// What one read of config.json gives: its object (an empty one when it is missing),
// or why it cannot be read (Config::stored's reasons). A decision that needs several
// keys, or whether the file can be read, takes them all from one read.
struct Stored {
  std::optional<Json> object;  // nothing: the file cannot be read
  std::string why;             // why, when it cannot

  // The string under `key`; "" when the file, the key or a string there is missing.
  std::string string(const std::string& key) const;
  // The boolean under `key`; false otherwise.
  bool boolean(const std::string& key) const;
};
Stored read();

// When config.json is a symbolic link (a dotfiles folder) and `stored`, a read of it,
// gave settings from the file it leads to, in a folder where a change can be saved:
// "Your settings are kept in <file>: config.json links there, and every change is saved
// there." Nothing otherwise: a link to anything else makes the file unreadable (read()
// says why), and one into a folder Tidewell may not write has its saves refused.
std::optional<std::string> linkNote(const Stored& stored);

// One key of a read of its own.
std::string string(const std::string& key);
bool boolean(const std::string& key);
// One key's new value; no value or "" removes the key.
using Change = std::pair<std::string, std::optional<Json>>;
// Stores every change and rewrites the file once: all of them are saved, or none. A
// file that exists but is not a JSON object is kept, and so is one whose change would
// make it too large to read back: the change is refused. The result says why a change
// was not saved, as the user reads it ("Cannot write <path>: Permission denied");
// nothing when it was. The caller tells the user where the change was made, and logs
// it (logUnsaved).
[[nodiscard]] std::optional<std::string> set(const std::vector<Change>& changes);
// One key's change.
[[nodiscard]] inline std::optional<std::string> set(const std::string& key,
                                                    const std::optional<Json>& value) {
  return set(std::vector<Change>{{key, value}});
}
// Logs that the change of `key` was not saved, and why.
void logUnsaved(const std::string& key, const std::string& why);

// "proxy", "key" or "cli": the route the settings show first; "" while the file cannot
// be read (no route is in force then).
std::string backend(const Stored& stored = read());

Shortcut shortcut(const Stored& stored = read());
// The default removes "shortcut"; another is stored with its display text.
[[nodiscard]] std::optional<std::string> setShortcut(const Shortcut& shortcut);

// "compact" or "expanded": the default "cmdMode" first, then "window_mode".
std::string windowMode(const UserDefaults& defaults, const Stored& stored = read());
// Stores the mode as "cmdMode" and "window_mode". Why the next start will not open in
// `mode`, or nothing: "cmdMode", read first, keeps the choice even when config.json
// cannot take it.
[[nodiscard]] std::optional<std::string> setWindowMode(const std::string& mode,
                                                       UserDefaults& defaults);

// {"shortcut", "terminal", "window_mode"}: the display preferences of the pages, the
// shortcut named in `layout`.
Json prefs(const UserDefaults& defaults, const Shortcut::Layout& layout = {},
           const Stored& stored = read());

}  // namespace AppConfig
}  // namespace tidewell
