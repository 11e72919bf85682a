/*
 * Turns recorded names into icon data URLs in two stages. The free functions turn a name into an
 * ordered list of application names through a fixed table, and the class hands these to the
 * injected renderer until one yields a picture. Hits and misses are remembered separately under
 * the trimmed name, so a repeated question costs neither a table walk nor a drawing. The two batch
 * entry points differ in where names come from and both end in the single-name lookup.
 */
#include "shell/app_icons.h"

#include "common/bounds.h"
#include "common/text.h"
#include "shell/app_config.h"

namespace tidewell {
namespace {

// One row of the alias table: recorded names (lower case), the applications they
// stand for and whether the preferred terminals follow.
struct Alias {
  // The views point at string literals, which outlive the table. Names must be written in lower
  // case here, because the key they are compared with is lowered first.
  std::vector<std::string_view> names;
  std::vector<std::string_view> apps;
  bool terminals = false;
};

// Built on first call and shared afterwards. The first row holding the key wins, so a name listed
// in two rows would reach just the earlier one.
const std::vector<Alias>& aliases() {
  static const std::vector<Alias> table = {
      {{"claude code", "codex", "codex cli", "shell", "zsh", "bash", "cli", "gnome-terminal",
        "gnome-terminal-server", "x-terminal-emulator"},
       {},
       true},
      {{"terminal"}, {"Terminal", "GNOME Terminal", "Console"}},
      {{"iterm", "iterm2"}, {"iTerm", "iTerm2"}, true},
      {{"simulator", "ios simulator"}, {"Simulator"}},
      {{"google meet", "meet"}, {"Google Meet", "Google Chrome", "Chromium", "Arc", "Safari"}},
      {{"mail", "apple mail"}, {"Mail", "Thunderbird", "Evolution"}},
      {{"notes", "apple notes"}, {"Notes"}},
      {{"messages", "imessage"}, {"Messages"}},
      {{"settings", "system settings", "gnome-control-center"}, {"System Settings", "Settings"}},
      {{"vs code", "vscode", "code"}, {"Visual Studio Code", "Code", "VSCodium"}},
      {{"chrome", "google-chrome"}, {"Google Chrome", "Chromium"}},
  };
  return table;
}

// Lower case, every ".app" removed, blanks trimmed.
std::string aliasKey(const std::string& name) {
  std::string key = Text::lower(name);
  // The search restarts from the beginning after each removal, so a ".app" formed by joining the
  // remains goes too: ".a.apppp" becomes ".app" and then nothing.
  for (size_t at; (at = key.find(".app")) != std::string::npos;) key.erase(at, 4);
  return Text::trim(key);
}

void collect(const Json& value, std::vector<std::string>& names) {
  if (value.is_string()) names.push_back(value);
}

}  // namespace

namespace AppNames {

bool acceptable(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string terminalChoice() {
  std::string choice = AppConfig::string("terminal");
  // A configured value is returned unchecked; Warp is looked for just when the setting is empty.
  if (choice.empty()) choice = TerminalApp::warpInstalled() ? "warp" : "terminal";
  return choice;
}

std::vector<std::string> terminals(const std::string& terminal) {
  std::vector<std::string> list = {"Terminal",      "GNOME Terminal", "Console",   "Konsole",
                                   "Xfce Terminal", "kitty",          "Alacritty", "WezTerm"};
  // Warp is in the list either way, first when preferred and last otherwise, so it can still
  // supply an icon.
  if (terminal == "warp") {
    list.insert(list.begin(), "Warp");
  } else {
    list.push_back("Warp");
  }
  return list;
}

std::vector<std::string> candidates(const std::string& name, const std::string& terminal) {
  std::string key = aliasKey(name);
  for (const Alias& row : aliases()) {
    if (std::find(row.names.begin(), row.names.end(), key) == row.names.end()) continue;
    // "Google Meet.app" has the key "google meet" and gives Google Meet, Google Chrome, Chromium,
    // Arc, Safari, in that order. A shell such as "zsh" has no applications of its own and gets
    // the terminals alone.
    std::vector<std::string> list(row.apps.begin(), row.apps.end());
    if (row.terminals) {
      std::vector<std::string> more = terminals(terminal);
      list.insert(list.end(), more.begin(), more.end());
    }
    return list;
  }
  // Without a row the spelling and case are kept, and one final ".app" is dropped: "Foo.app" gives
  // "Foo".
  std::string plain = name;
  if (plain.size() >= 4 && plain.compare(plain.size() - 4, 4, ".app") == 0)
    plain.resize(plain.size() - 4);
  return {plain};
}

}  // namespace AppNames

AppIcons::AppIcons(Render render, std::function<std::string()> terminalChoice)
    : render_(std::move(render)), terminalChoice_(std::move(terminalChoice)) {}

std::optional<std::string> AppIcons::icon(const std::string& name) {
  std::string key = Text::trim(name);
  // These names are turned away before either cache is touched, so overlong keys are not stored.
  if (key.empty() || Text::count(key) >= Bound::kIconNameChars) return std::nullopt;
  if (auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
  if (misses_.count(key)) return std::nullopt;
  if (AppNames::acceptable(key)) {
    // The terminal choice is read here, after the caches, so changing it later does not alter an
    // answer already kept.
    for (const std::string& candidate : AppNames::candidates(key, terminalChoice_())) {
      if (std::optional<std::string> url = render_(candidate)) return cache_[key] = *url;
    }
  }
  // Reached by a refused name as well as by one whose candidates all failed; neither is tried
  // again.
  misses_.insert(key);
  return std::nullopt;
}

Json AppIcons::lookup(const std::vector<std::string>& names) {
  Json out = Json::object();
  // The limit counts positions, so duplicates and names without an icon use it up too.
  for (size_t i = 0; i < names.size() && i < Bound::kIconNames; ++i) {
    if (std::optional<std::string> url = icon(names[i])) out[names[i]] = *url;
  }
  return out;
}

Json AppIcons::map(const std::vector<Json>& items) {
  std::vector<std::string> names;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    collect(item.value("app", Json()), names);
    const auto evidence = item.find("evidence");
    if (evidence == item.end() || !evidence->is_array()) continue;
    for (const Json& e : *evidence) {
      if (e.is_object()) collect(e.value("app", Json()), names);
    }
  }
  Json out = Json::object();
  for (const std::string& name : names) {
    // Saves a second lookup for a name already answered; a repeated name without an icon is
    // stopped by the recorded misses instead.
    if (out.contains(name)) continue;
    if (std::optional<std::string> url = icon(name)) out[name] = *url;
  }
  return out;
}

}  // namespace tidewell
