/*
 * Reads the shell's settings out of config.json, fills in defaults where a key is missing or
 * unusable, and saves changes through Config::rewrite. One parse gives a Stored, which the readers
 * share so that an answer built from several keys reflects a single state of the file. When the
 * parse fails, its object is absent and the lookups fall back to "" or false. The setters return
 * nothing on success and a message for the user otherwise. The window mode is also kept in
 * UserDefaults, and that copy takes precedence.
 */
#include "shell/app_config.h"

#include <unistd.h>

#include <cctype>

#include "common/files.h"
#include "common/text.h"
#include "day/config.h"
#include "day/paths.h"
#include "llm/claude_cli.h"
#include "shell/app_paths.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

// The folders of PATH are tried in order, then `extra`; the first one holding an executable of
// that name wins.
std::optional<std::string> findTool(const std::string& name,
                                    const std::vector<std::filesystem::path>& extra) {
  const char* path = std::getenv("PATH");
  std::vector<std::filesystem::path> dirs = Files::folderList(path ? path : "");
  dirs.insert(dirs.end(), extra.begin(), extra.end());
  for (const auto& dir : dirs) {
    if (Files::isExecutableFile(dir / name)) return (dir / name).string();
  }
  return std::nullopt;
}

// A failure's message as the start of a sentence ("Cannot write …").
std::string sentence(std::string why) {
  // std::toupper is undefined for negative values, which a plain char can hold for a non-ASCII
  // byte, hence the cast to unsigned char.
  if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
  return why;
}

}  // namespace

// The invite is tried first, then the key, each only in the modes that admit it; the tool is the
// last resort in every mode. So "key" with a blank key and a cliPath gives claudeCode, "proxy"
// without an invite can still give apiKey, and "cli" passes over both credentials even when they
// are set.
ClaudeRoute ClaudeRoutes::resolve(const std::string& backend, const std::string& invite,
                                  const std::string& apiKey,
                                  const std::optional<std::string>& cliPath) {
  std::string mode = backend.empty() ? "auto" : backend;
  if (mode == "api") mode = "key";
  bool hasInvite = !Text::trim(invite).empty();
  bool hasKey = !Text::trim(apiKey).empty();
  if ((mode == "auto" || mode == "proxy") && hasInvite) return ClaudeRoute::invite;
  if ((mode == "auto" || mode == "proxy" || mode == "key") && hasKey) return ClaudeRoute::apiKey;
  if (cliPath) return ClaudeRoute::claudeCode;
  return ClaudeRoute::none;
}

bool TerminalApp::warpInstalled() { return findTool("warp-terminal", {}).has_value(); }

namespace AppConfig {

std::filesystem::path file() { return AppPaths::support() / "config.json"; }

Stored read() {
  try {
    return {Config::stored(), ""};
  } catch (const JsonShapeError& e) {
    return {std::nullopt, e.what()};
  }
}

std::optional<std::string> linkNote(const Stored& stored) {
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so a missing
  // file simply gets no note.
  if (!stored.object || !std::filesystem::is_symlink(file(), ec)) return std::nullopt;
  try {
    const std::filesystem::path kept = Files::landing(file());
    if (::access(kept.parent_path().c_str(), W_OK) != 0) return std::nullopt;
    return "Your settings are kept in " + kept.string() +
           ": config.json links there, and every change is saved there.";
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::string Stored::string(const std::string& key) const {
  if (!object) return "";
  auto it = object->find(key);
  // The type is checked before get, which would throw on a mismatch: a number under the key reads
  // as "".
  return it != object->end() && it->is_string() ? it->get<std::string>() : "";
}

bool Stored::boolean(const std::string& key) const {
  if (!object) return false;
  auto it = object->find(key);
  return it != object->end() && it->is_boolean() && it->get<bool>();
}

std::string string(const std::string& key) { return read().string(key); }
bool boolean(const std::string& key) { return read().boolean(key); }

std::optional<std::string> set(const std::vector<Change>& changes) {
  try {
    // On the main thread: the save never waits for another writer of the file.
    Config::rewrite(
        [&](Json& j) {
          // Changes apply in order, so a later one for the same key wins. Only a missing value or
          // "" erases; false and 0 are stored.
          for (const auto& [key, value] : changes) {
            if (!value || (value->is_string() && value->get<std::string>().empty())) {
              j.erase(key);
            } else {
              j[key] = *value;
            }
          }
        },
        Files::Wait::none, plogSaid);
    return std::nullopt;
  } catch (const JsonShapeError& e) {
    // This message completes the sentence "<path> is …", so it is caught ahead of the general
    // handler, which passes on a whole message.
    return file().string() + " is " + e.what();
  } catch (const std::exception& e) {
    return sentence(e.what());  // the file keeps its old content
  }
}

void logUnsaved(const std::string& key, const std::string& why) {
  plog("Tidewell: \"" + key + "\" not saved: " + why);
}

std::string backend(const Stored& stored) {
  if (!stored.object) return "";
  std::string chosen = stored.string("backend");
  // An explicit choice stands even when its credential is missing; "auto" or an unset value is
  // worked out below from what is available.
  if (chosen == "proxy" || chosen == "key" || chosen == "cli") return chosen;
  if (!stored.string("invite").empty()) return "proxy";
  if (!stored.string("anthropic_api_key").empty()) return "key";
  if (ClaudeCLI::locate()) return "cli";
  return "proxy";
}

Shortcut shortcut(const Stored& stored) {
  if (!stored.object) return Shortcut::defaultShortcut();
  auto it = stored.object->find("shortcut");
  if (it == stored.object->end()) return Shortcut::defaultShortcut();
  return Shortcut::fromJson(*it).value_or(Shortcut::defaultShortcut());
}

std::optional<std::string> setShortcut(const Shortcut& s) {
  return set("shortcut",
             s == Shortcut::defaultShortcut() ? std::nullopt : std::optional<Json>(s.toJson()));
}

std::string windowMode(const UserDefaults& defaults, const Stored& stored) {
  std::optional<std::string> mode = defaults.string("cmdMode");
  // A "cmdMode" that is present but empty still hides "window_mode", and anything other than
  // exactly "compact" means "expanded".
  std::string value = mode ? *mode : stored.string("window_mode");
  return value == "compact" ? "compact" : "expanded";
}

std::optional<std::string> setWindowMode(const std::string& mode, UserDefaults& defaults) {
  std::optional<std::string> notKept = defaults.setString("cmdMode", mode);
  std::optional<std::string> notStored = set("window_mode", Json(mode));
  // When "cmdMode" could not be written, the copy in config.json is enough only if no older
  // "cmdMode" remains, since windowMode reads that first. With an old "compact" left behind,
  // saving "expanded" to the file alone would not take effect, so the failure is reported.
  if (!notKept || (!notStored && !defaults.string("cmdMode"))) return std::nullopt;
  return sentence(*notKept);
}

Json prefs(const UserDefaults& defaults, const Shortcut::Layout& layout, const Stored& stored) {
  std::string terminal = stored.string("terminal");
  // PATH is searched only when no terminal is stored.
  if (terminal.empty()) terminal = TerminalApp::warpInstalled() ? "warp" : "terminal";
  return Json{{"window_mode", windowMode(defaults, stored)},
              {"shortcut", shortcut(stored).display(layout)},
              {"terminal", terminal}};
}

}  // namespace AppConfig
}  // namespace tidewell
