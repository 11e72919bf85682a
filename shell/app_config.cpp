#include "shell/app_config.h"

#include <unistd.h>

#include <cctype>

#include "common/bounds.h"
#include "common/files.h"
#include "common/text.h"
#include "day/config.h"
#include "day/paths.h"
#include "llm/claude_cli.h"
#include "shell/app_paths.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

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

// The stored object: nothing when the file exists but is not a JSON object (or not
// a file that can be read); `why` then says which.
std::optional<Json> readObject(std::string* why = nullptr) {
  try {
    return Config::stored();
  } catch (const JsonShapeError& e) {
    if (why) *why = e.what();
  }
  return std::nullopt;
}

Json readOrEmpty() { return readObject().value_or(Json::object()); }

// A failure's message as the start of a sentence ("Cannot write …").
std::string sentence(std::string why) {
  if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
  return why;
}

}  // namespace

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

std::string string(const std::string& key) {
  Json j = readOrEmpty();
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

bool boolean(const std::string& key) {
  Json j = readOrEmpty();
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> set(const std::vector<Change>& changes) {
  std::string why;
  std::optional<Json> j = readObject(&why);
  if (!j) return file().string() + " is " + why;
  for (const auto& [key, value] : changes) {
    if (!value || (value->is_string() && value->get<std::string>().empty())) {
      j->erase(key);
    } else {
      (*j)[key] = *value;
    }
  }
  const std::string text = JsonIO::pretty(*j) + "\n";
  // A file its readers would refuse would read as no settings at all.
  if (text.size() > Bound::kConfigBytes)
    return file().string() + " would be too large (more than " +
           std::to_string(Bound::kConfigBytes) + " bytes)";
  try {
    Files::ensureDir(file().parent_path());  // a folder that cannot be made says why
    Files::writeAtomic(file(), text, 0600);
    return std::nullopt;
  } catch (const std::exception& e) {
    return sentence(e.what());  // the file keeps its old content
  }
}

void logUnsaved(const std::string& key, const std::string& why) {
  plog("Tidewell: \"" + key + "\" not saved: " + why);
}

std::string backend() {
  std::string stored = string("backend");
  if (stored == "proxy" || stored == "key" || stored == "cli") return stored;
  if (!string("invite").empty()) return "proxy";
  if (!string("anthropic_api_key").empty()) return "key";
  if (ClaudeCLI::locate()) return "cli";
  return "proxy";
}

Shortcut shortcut() {
  Json j = readOrEmpty();
  auto it = j.find("shortcut");
  if (it == j.end()) return Shortcut::defaultShortcut();
  return Shortcut::fromJson(*it).value_or(Shortcut::defaultShortcut());
}

std::optional<std::string> setShortcut(const Shortcut& s) {
  return set("shortcut",
             s == Shortcut::defaultShortcut() ? std::nullopt : std::optional<Json>(s.toJson()));
}

std::string windowMode(const UserDefaults& defaults) {
  std::optional<std::string> mode = defaults.string("cmdMode");
  std::string value = mode ? *mode : string("window_mode");
  return value == "compact" ? "compact" : "expanded";
}

std::optional<std::string> setWindowMode(const std::string& mode, UserDefaults& defaults) {
  std::optional<std::string> notKept = defaults.setString("cmdMode", mode);
  std::optional<std::string> notStored = set("window_mode", Json(mode));
  if (!notKept || (!notStored && !defaults.string("cmdMode"))) return std::nullopt;
  return sentence(*notKept);
}

Json prefs(const UserDefaults& defaults, const Shortcut::Layout& layout) {
  std::string terminal = string("terminal");
  if (terminal.empty()) terminal = TerminalApp::warpInstalled() ? "warp" : "terminal";
  return Json{{"window_mode", windowMode(defaults)},
              {"shortcut", shortcut().display(layout)},
              {"terminal", terminal}};
}

}  // namespace AppConfig
}  // namespace tidewell
