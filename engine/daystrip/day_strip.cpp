/*
 * Converts the strip's types to and from JSON, turns recorder rows into moments and holds the list
 * of terminal names. A row passes through moment(), which checks its shape, time and frame, drops
 * this application's own windows, and lets the privacy verdict decide whether the row goes and
 * whether its title is shown. The loader takes the first row of a slot that survives this. A
 * finished Result leaves through json(), which falls back to a minimal error object when encoding
 * throws.
 */
#include "daystrip/day_strip.h"

#include <charconv>

#include "common/json_io.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "daystrip/row_fields.h"
#include "privacy/privacy.h"
#include "privacy/terminal_names.h"
#include "privacy/window_title.h"
#include "recorder/recorder_wire.h"

namespace tidewell {

using JsonIO::optional;
using JsonIO::put;
using JsonIO::required;

DayStrip::Moment DayStrip::Moment::fromJson(const Json& j) {
  JsonIO::object(j, "moment");
  return {required<std::string>(j, "t"),    required<std::string>(j, "ts"),
          required<std::string>(j, "app"),  required<std::string>(j, "title"),
          required<int64_t>(j, "frame_id"), optional<std::string>(j, "thumb")};
}

Json DayStrip::Moment::toJson() const {
  Json j{{"t", t}, {"ts", ts}, {"app", app}, {"title", title}, {"frame_id", frame_id}};
  put(j, "thumb", thumb);
  return j;
}

// lastTS is not read here and not written by toJson. An agent that had one therefore compares
// unequal to its own copy after a round trip.
DayStrip::Agent DayStrip::Agent::fromJson(const Json& j) {
  JsonIO::object(j, "agent");
  Agent a;
  a.id = required<std::string>(j, "id");
  a.name = required<std::string>(j, "name");
  a.agent = required<std::string>(j, "agent");
  a.app = required<std::string>(j, "app");
  a.start = required<std::string>(j, "start");
  a.end = required<std::string>(j, "end");
  a.frame_id = optional<int64_t>(j, "frame_id");
  a.thumb = optional<std::string>(j, "thumb");
  a.source = required<std::string>(j, "source");
  return a;
}

Json DayStrip::Agent::toJson() const {
  Json j{{"id", id},       {"name", name}, {"agent", agent},  {"app", app},
         {"start", start}, {"end", end},   {"source", source}};
  put(j, "frame_id", frame_id);
  put(j, "thumb", thumb);
  return j;
}

// The nested lists are decoded through the fromJson of Moment and Agent; message alone may be
// missing.
DayStrip::Result DayStrip::Result::fromJson(const Json& j) {
  JsonIO::object(j, "day strip");
  return {required<std::string>(j, "day"), required<std::string>(j, "status"),
          required<std::vector<Moment>>(j, "moments"), required<std::vector<Agent>>(j, "agents"),
          optional<std::string>(j, "message")};
}

Json DayStrip::Result::toJson() const {
  Json j{{"day", day},
         {"status", status},
         {"moments", JsonIO::Codec<std::vector<Moment>>::write(moments)},
         {"agents", JsonIO::Codec<std::vector<Agent>>::write(agents)}};
  put(j, "message", message);
  return j;
}

namespace {

// Compact JSON with every "/" written as "\/". A slash can only stand inside a
// string in JSON text, so escaping every one keeps the text valid.
std::string escapedSlashes(const std::string& compact) {
  std::string out;
  out.reserve(compact.size());
  for (char c : compact) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

// An integer, or a text holding a decimal integer.
std::optional<int64_t> frameIDAt(const Json& content) {
  // The caller has already made sure that content is an object.
  auto it = content.find("frame_id");
  if (it == content.end()) return std::nullopt;
  if (it->is_number()) return JsonIO::wholeNumber(*it);
  if (!it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "42" gives 42, while "42a", " 42", an empty text and a number
  // too large for 64 bits give nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isOwnApp(const std::string& app) {
  // Trimmed, lower-cased and stripped of ".app", so " Tidewell.app " is recognised too.
  return RowFields::bareApp(Text::trimSpaces(app)) == "tidewell";
}

}  // namespace

std::string DayStrip::json(const Result& result) {
  try {
    // dump() throws on text that is not valid UTF-8, and window titles come from outside this
    // program.
    return escapedSlashes(result.toJson().dump());
  } catch (const std::exception&) {
    const Json day = result.day;
    // The replace handler swaps invalid bytes for a replacement character, so a bad day text
    // cannot throw again here. The dumped day brings its own quotes.
    return "{\"day\":" + escapedSlashes(day.dump(-1, ' ', false, Json::error_handler_t::replace)) +
           ",\"status\":\"error\"}";
  }
}

// Each check that fails returns nothing, which makes the loader try the next row of the slot.
std::optional<DayStrip::Moment> DayStrip::moment(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  auto content = row.find("content");
  if (content == row.end() || !content->is_object()) return std::nullopt;
  const auto time = Clock::parse(JsonIO::stringOr(*content, "timestamp"));
  if (!time) return std::nullopt;
  const auto frameID = frameIDAt(*content);
  // Frame numbers start at 1 here; zero and negative ones are refused.
  if (!frameID || *frameID < 1) return std::nullopt;
  const std::string app = RecorderWire::app(*content);
  const std::string window = RecorderWire::title(*content);
  if (isOwnApp(app)) return std::nullopt;
  std::string title;
  // The verdict is made on the raw window title and address, before cleaning could remove what it
  // depends on.
  switch (Privacy::classify(app, window, RecorderWire::url(*content)).kind) {
    case Privacy::Verdict::Kind::secret:
      return std::nullopt;
    // The title stays empty. The loader then never merges this moment with the one before it and
    // asks for no picture of it.
    case Privacy::Verdict::Kind::titleOnly:
      break;
    case Privacy::Verdict::Kind::open:
      title = WindowTitle::clean(window);
      break;
  }
  return Moment{Clock::formatter("HH:mm").string(*time),
                Clock::isoFmt(*time),
                app,
                title,
                *frameID,
                std::nullopt};
}

const std::unordered_set<std::string>& DayStrip::terminals() {
  // Entries must be lower-case and without ".app", because agentKind looks up the result of
  // bareApp.
  static const std::unordered_set<std::string> set =
      TerminalNames::withLinux({"warp", "terminal", "iterm2", "iterm", "ghostty", "kitty",
                                "alacritty", "wezterm", "hyper", "tabby", "rio"});
  return set;
}

}  // namespace tidewell
