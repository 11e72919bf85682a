#include "shell/status_menu.h"

#include "common/text.h"

namespace tidewell::StatusMenu {
namespace {

std::optional<std::string> stringField(const Json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool hasStatus(const Json& item, const char* status) {
  return stringField(item, "status") == std::optional<std::string>(status);
}

MenuEntry recorderLine(RecorderLine state, const Actions& actions) {
  switch (state) {
    case RecorderLine::checking:
      return {.label = "Checking screenpipe…", .marker = MenuEntry::Marker::grey};
    case RecorderLine::recording:
      return {.label = "Recording", .marker = MenuEntry::Marker::recording};
    case RecorderLine::paused:
      break;
  }
  return {.label = "Paused — open screenpipe",
          .run = actions.openScreenpipe,
          .marker = MenuEntry::Marker::grey};
}

// The label of the last step of the item's run, when it has one.
std::string lastStepLabel(const Json& item) {
  auto run = item.find("run");
  if (run == item.end() || !run->is_object()) return "";
  auto steps = run->find("steps");
  if (steps == run->end() || !steps->is_array() || steps->empty()) return "";
  for (const Json& step : *steps)
    if (!step.is_object()) return "";
  return stringField(steps->back(), "label").value_or("");
}

MenuEntry runningLine(const Json& item, const Actions& actions) {
  std::optional<std::string> id = stringField(item, "id");
  MenuEntry entry{.label = "Running: " + runningTitle(item),
                  .marker = MenuEntry::Marker::running,
                  .subtitle = lastStepLabel(item)};
  if (actions.openRun) entry.run = [open = actions.openRun, id] { open(id); };
  return entry;
}

MenuEntry separator() { return {.separator = true}; }

}  // namespace

std::string nowText(const State& state) {
  for (const Json& item : state.items) {
    if (!item.is_object() || !hasStatus(item, "now")) continue;
    if (auto where = stringField(item, "where")) return *where;
    return stringField(item, "title").value_or("");
  }
  return state.frontApp ? state.frontApp() : "";
}

std::string runningTitle(const Json& item) {
  std::string title = stringField(item, "title").value_or("Agent");
  if (Text::count(title) > 44) return Text::prefix(title, 43) + "…";
  return title;
}

std::optional<MenuKey> openKey(const Shortcut& shortcut, const Shortcut::Layout& layout) {
  std::string name = Shortcut::keyName(shortcut.keyCode, layout);
  if (Text::count(name) != 1) return std::nullopt;
  uint32_t mask = Shortcut::kCommand | Shortcut::kOption | Shortcut::kControl | Shortcut::kShift;
  return MenuKey{Text::lower(name), shortcut.modifiers & mask};
}

std::vector<MenuEntry> build(const State& state, const Actions& actions) {
  std::vector<MenuEntry> menu;
  menu.push_back(recorderLine(state.recorder, actions));
  std::string now = nowText(state);
  if (!now.empty()) menu.push_back({.label = "Now: " + now});
  for (const Json& item : state.items)
    if (item.is_object() && hasStatus(item, "running")) menu.push_back(runningLine(item, actions));
  if (!state.dayFileExists) menu.push_back({.label = "Showing sample data"});
  menu.push_back(separator());
  menu.push_back(
      {.label = "Tide Well Your Day", .run = actions.unroll, .icon = "go-bottom-symbolic"});
  menu.push_back({.label = "Open Tidewell",
                  .run = actions.open,
                  .icon = "document-open-recent-symbolic",
                  .key = openKey(state.shortcut, state.layout)});
  // The keyed commands, the last (quitting) set apart.
  std::vector<MenuEntry> keyed = commands(actions);
  menu.insert(menu.end(), keyed.begin(), keyed.end() - 1);
  menu.push_back(separator());
  menu.push_back(keyed.back());
  return menu;
}

std::vector<MenuEntry> commands(const Actions& actions) {
  return {{.label = "Refresh now",
           .run = actions.refresh,
           .icon = "view-refresh-symbolic",
           .key = MenuKey{"r", Shortcut::kCommand}},
          {.label = "Settings…",
           .run = actions.settings,
           .icon = "preferences-system-symbolic",
           .key = MenuKey{",", Shortcut::kCommand}},
          {.label = "Quit Tidewell",
           .run = actions.quit,
           .icon = "system-shutdown-symbolic",
           .key = MenuKey{"q", Shortcut::kCommand}}};
}

std::vector<MenuEntry> applicationKeys(const Actions& actions) {
  std::vector<MenuEntry> keys = commands(actions);
  keys.push_back({.label = "Close Window",
                  .run = actions.closeWindow,
                  .key = MenuKey{"w", Shortcut::kCommand}});
  return keys;
}

}  // namespace tidewell::StatusMenu
