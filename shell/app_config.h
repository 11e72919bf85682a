// AppConfig: the shell's reads and one-key changes of config.json in the support
// folder. Nothing is cached: every read parses the file again, so a change made
// anywhere (settings, a page, an editor) is seen at the next read. The shell is the
// file's only writer; it keeps keys it does not know and the mode 0600.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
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

// The string under `key`; "" when the file, the key or a string there is missing.
std::string string(const std::string& key);
// The boolean under `key`; false otherwise.
bool boolean(const std::string& key);
// Stores `value` under `key` and rewrites the file; no value or "" removes the key.
// A file that exists but is not a JSON object is kept: the change is refused. A change
// that is not saved is logged, and the result says why, as the user reads it
// ("Cannot write <path>: Permission denied"); nothing when it was saved.
std::optional<std::string> set(const std::string& key, const std::optional<Json>& value);
// Stores the key trimmed of white space and line breaks under "anthropic_api_key".
std::optional<std::string> setApiKey(const std::string& key);

// "proxy", "key" or "cli": the route the settings show first.
std::string backend();

Shortcut shortcut();
// The default removes "shortcut"; another is stored with its display text.
std::optional<std::string> setShortcut(const Shortcut& shortcut);

// "compact" or "expanded": the default "cmdMode" first, then "window_mode".
std::string windowMode(const UserDefaults& defaults);
// Why "window_mode" was not saved, or nothing; "cmdMode" is set either way.
std::optional<std::string> setWindowMode(const std::string& mode, UserDefaults& defaults);

// {"shortcut", "terminal", "window_mode"}: the display preferences of the pages, the
// shortcut named in `layout`.
Json prefs(const UserDefaults& defaults, const Shortcut::Layout& layout = {});

}  // namespace AppConfig
}  // namespace tidewell
