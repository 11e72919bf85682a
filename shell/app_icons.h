// AppIcons: the icons of the applications the recorder names, for the pages. A
// recorded name ("Code", "zsh", "Google Meet.app") is mapped through the alias table
// to the application names to try, the first installed or running one is drawn as a
// 64×64 PNG data URL, and every answer, found or not, is kept for the process's life.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_io.h"

namespace tidewell {

namespace AppNames {

// Whether a page-supplied application name may be looked up at all: not empty, no
// "/", no NUL and no leading ".", so it can never name a path.
bool acceptable(std::string_view name);

// "warp" or "terminal": the configured "terminal", else "warp" when Warp is installed.
std::string terminalChoice();

// The application names to try for a recorded `name`, in order: its row of the alias
// table (compared lower-cased, every ".app" removed, trimmed), else the name itself
// with a final ".app" removed. `terminal` is the terminal choice.
std::vector<std::string> candidates(const std::string& name, const std::string& terminal);

// The names of the terminal applications to try, the preferred one first.
std::vector<std::string> terminals(const std::string& terminal);

}  // namespace AppNames

class AppIcons {
 public:
  // The data URL of the icon of the first running or installed application named
  // `candidate`, when there is one.
  using Render = std::function<std::optional<std::string>(const std::string& candidate)>;

  AppIcons(Render render, std::function<std::string()> terminalChoice = AppNames::terminalChoice);

  // The icon of `name` (trimmed), from the cache when it was made before.
  std::optional<std::string> icon(const std::string& name);
  // Name (as given) to data URL for those of the first Bound::kIconNames names that have
  // an icon; a name of Bound::kIconNameChars characters or more has none.
  Json lookup(const std::vector<std::string>& names);
  // Name to data URL for every "app" of the items and of their "evidence".
  Json map(const std::vector<Json>& items);

 private:
  Render render_;
  std::function<std::string()> terminalChoice_;
  std::map<std::string, std::string> cache_;
  std::set<std::string> misses_;
};

}  // namespace tidewell
