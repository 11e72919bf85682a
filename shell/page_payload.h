// PagePayload: the one JSON object both pages render: the day as the store holds it,
// plus what only the shell knows (the Markdown application, the display preferences,
// the application icons, a settings file that cannot be read and, for an empty day, why
// it is empty, or that it is still being read).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_io.h"
#include "shell/app_config.h"

namespace tidewell {

struct PayloadInputs {
  std::string mdApp;            // the application that opens Markdown files
  Json prefs = Json::object();  // AppConfig::prefs
  Json icons = Json::object();  // application name to icon data URL
  bool recorderDown = false;    // the recorder's last known status is down
  bool loading = false;         // the day is still being read: the store holds none yet
  // While config.json cannot be read, what the day says in place of its own status.
  std::optional<std::string> unreadableSettings;
  std::function<ClaudeRoute()> route;  // asked only for an empty day
  // Application names to icon data URLs, for the names that have one; asked for the
  // first look's last application when `icons` has no entry for it.
  std::function<Json(const std::vector<std::string>&)> lookupIcons;
};

namespace PagePayload {

// The day's own part of the payload, written once for each day the store takes (a day
// of megabytes takes a while to write): each member of the day but "items", by name,
// as JSON text, and the items as one JSON array text (`sizeHint` bytes are kept for it
// at once: the day's own size, which its compact text seldom passes).
struct DayText {
  std::vector<std::pair<std::string, std::string>> members;
  std::string items = "[]";
  bool written = true;  // false when some text of the day could not be written
};
DayText dayText(const Json& day, const std::vector<Json>& items, size_t sizeHint = 0);

// The payload text: `text` of `day` and its `items`, with the shell's keys in place of
// the day's own; "null" when it cannot be written.
std::string build(const Json& day, const std::vector<Json>& items, const DayText& text,
                  const PayloadInputs& in);

// "first_look" → "last" → "app" when it is a string.
std::optional<std::string> lastApp(const Json& day);

// The running items and the least progress among them (0.04 for a run without one).
struct Running {
  size_t count = 0;
  std::optional<double> progress;
};
Running running(const std::vector<Json>& items);

}  // namespace PagePayload
}  // namespace tidewell
