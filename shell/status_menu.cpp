/*
 * Builds the entries of the dot's menu from the day's items, the recorder state and a set of
 * actions. build() puts them in order: the recorder line, what is happening now, running agents,
 * then the commands. Text from the day's items or the front application goes through isolated(),
 * so its direction controls cannot reorder the label around it. Items are loose JSON, so a field
 * of the wrong type counts as absent.
 */
#include "shell/status_menu.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/text.h"

namespace tidewell::StatusMenu {
namespace {

// What a direction control does to the text after it.
enum class Direction {
  none,
  opensEmbedding,
  opensIsolate,
  closesEmbedding,
  closesIsolate,
  endsParagraph
};

// The direction control that starts at `at` in UTF-8 `text`, and its length in bytes.
std::pair<Direction, size_t> directionAt(std::string_view text, size_t at) {
  // Reading past the end gives 0, so a sequence cut off at the end of the text matches no control.
  const auto byte = [&](size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  const unsigned char c = byte(at);
  if (c == '\n' || c == '\r' || (c >= 0x1C && c <= 0x1E)) return {Direction::endsParagraph, 1};
  if (c == 0xC2 && byte(at + 1) == 0x85) return {Direction::endsParagraph, 2};  // U+0085
  // Other characters are passed on byte by byte. This cannot misread one, since 0xC2 and 0xE2
  // never occur as continuation bytes in UTF-8.
  if (c != 0xE2) return {Direction::none, 1};
  const unsigned char b = byte(at + 1), d = byte(at + 2);
  if (b == 0x80 && d == 0xA9) return {Direction::endsParagraph, 3};    // U+2029
  if (b == 0x80 && d == 0xAC) return {Direction::closesEmbedding, 3};  // U+202C
  // The range also contains 0xAC, which closes an embedding, so the test for that must come first.
  if (b == 0x80 && d >= 0xAA && d <= 0xAE) return {Direction::opensEmbedding, 3};
  if (b == 0x81 && d >= 0xA6 && d <= 0xA8) return {Direction::opensIsolate, 3};  // U+2066–8
  if (b == 0x81 && d == 0xA9) return {Direction::closesIsolate, 3};              // U+2069
  return {Direction::none, 1};
}

// Appends the closings of what `open` holds (true for an isolate), last first, and
// empties it.
void closeAll(std::string& out, std::vector<bool>& open) {
  // Last opened is closed first, because the closings have to nest like brackets.
  for (auto it = open.rbegin(); it != open.rend(); ++it) out += *it ? "\u2069" : "\u202C";
  open.clear();
}

std::optional<std::string> stringField(const Json& item, const char* key) {
  // For JSON that is not an object, find() gives end(), so the result is nothing rather than an
  // exception.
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
    case RecorderLine::noSettings:
      return {.label = "Can’t read the settings file — open Settings",
              .run = actions.settings,
              .marker = MenuEntry::Marker::grey};
    case RecorderLine::paused:
      break;
  }
  // The paused line stands after the switch, so the function returns an entry for a value outside
  // the enum too.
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
  // One step that is not an object discards the whole list, even when the last step is well
  // formed.
  for (const Json& step : *steps)
    if (!step.is_object()) return "";
  return stringField(steps->back(), "label").value_or("");
}

MenuEntry runningLine(const Json& item, const Actions& actions) {
  std::optional<std::string> id = stringField(item, "id");
  const std::string step = lastStepLabel(item);
  MenuEntry entry{.label = "Running: " + isolated(runningTitle(item)),
                  .marker = MenuEntry::Marker::running,
                  .subtitle = step.empty() ? "" : isolated(step)};
  // The action is copied into the entry, which can therefore outlive `actions`. An item without a
  // string id still gets a click action, called with no id.
  if (actions.openRun) entry.run = [open = actions.openRun, id] { open(id); };
  return entry;
}

MenuEntry separator() { return {.separator = true}; }

}  // namespace

// The first item with status "now" decides, by its place or else its title. If it has neither, the
// result is empty and the front application is not asked; that happens only when no item is "now".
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
  // A title of 44 stays whole; one of 45 becomes its first 43 and the ellipsis, 44 again. The cut
  // comes before isolated() in runningLine(), so it cannot remove a closing mark.
  if (Text::count(title) > 44) return Text::prefix(title, 43) + "…";
  return title;
}

// Wraps the text in a first-strong isolate, which takes its direction from its own content.
// Inside, each control that opens something gets a closing, and closings that match nothing are
// dropped, so the final mark closes the isolate opened here. An unclosed U+202E before "abc" comes
// out as U+2068, U+202E, abc, U+202C, U+2069.
std::string isolated(std::string_view text) {
  std::string out = "\u2068";
  std::vector<bool> open;  // what the text opened and has not closed; true for an isolate
  for (size_t at = 0; at < text.size();) {
    const auto [direction, length] = directionAt(text, at);
    const std::string_view piece = text.substr(at, length);
    at += length;
    if (direction == Direction::opensEmbedding || direction == Direction::opensIsolate) {
      open.push_back(direction == Direction::opensIsolate);
    } else if (direction == Direction::endsParagraph) {
      // The closings go in ahead of the paragraph break, which is appended below.
      closeAll(out, open);
    } else if (direction == Direction::closesEmbedding) {
      // An isolate as the innermost open item also blocks this closing, since it cannot reach an
      // embedding outside that isolate.
      if (open.empty() || open.back()) continue;  // it would close nothing of the text's
      open.pop_back();
    } else if (direction == Direction::closesIsolate) {
      // It closes the last isolate and every embedding opened inside it.
      auto isolate = std::find(open.rbegin(), open.rend(), true);
      if (isolate == open.rend()) continue;  // it would close the isolate around the text
      // base() points one past the isolate found, so prev() steps back onto it. With embedding,
      // isolate, embedding open, the last two go and the first embedding stays open.
      open.erase(std::prev(isolate.base()), open.end());
    }
    out += piece;
  }
  closeAll(out, open);
  return out + "\u2069";
}

std::optional<MenuKey> openKey(const Shortcut& shortcut, const Shortcut::Layout& layout) {
  std::string name = Shortcut::keyName(shortcut.keyCode, layout);
  // A menu key is one character, so a shortcut on Space or F5 shows none. The default shortcut
  // gives "p" with Ctrl and Alt.
  if (Text::count(name) != 1) return std::nullopt;
  uint32_t mask = Shortcut::kCommand | Shortcut::kOption | Shortcut::kControl | Shortcut::kShift;
  return MenuKey{Text::lower(name), shortcut.modifiers & mask};
}

std::vector<MenuEntry> build(const State& state, const Actions& actions) {
  std::vector<MenuEntry> menu;
  menu.push_back(recorderLine(state.recorder, actions));
  std::string now = nowText(state);
  // The line is left out when nothing is known, rather than shown with an empty value.
  if (!now.empty()) menu.push_back({.label = "Now: " + isolated(now)});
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
  // Needs commands() to return at least one entry, with quitting last: a command added after it
  // would take its place below the separator.
  menu.insert(menu.end(), keyed.begin(), keyed.end() - 1);
  menu.push_back(separator());
  menu.push_back(keyed.back());
  return menu;
}

// Shared by build() and applicationKeys(), so a key shown in the menu and the one the application
// answers to come from the same entry.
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
  // Added here and not in commands(), which keeps it out of the dot's menu and leaves quitting
  // last there.
  keys.push_back({.label = "Close Window",
                  .run = actions.closeWindow,
                  .key = MenuKey{"w", Shortcut::kCommand}});
  return keys;
}

}  // namespace tidewell::StatusMenu
