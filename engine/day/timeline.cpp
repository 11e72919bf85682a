/*
 * Converts a timeline to and from JSON, renders it as prompt text, looks up its parts and keeps it
 * on disk. The conversions nest: a timeline reads and writes its segments, and each segment its
 * lines. render() takes each segment's heading from header() and each line's author mark from
 * Line::tag(). save() and load() share one path and one size bound, which must stay the same on
 * both sides.
 */
#include "day/timeline.h"

#include <cmath>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "day/paths.h"

namespace tidewell {
namespace {

using JsonIO::optional;
using JsonIO::put;
using JsonIO::required;

// Reads a required date and throws JsonShapeError naming the key when it does not parse.
Date dateAt(const Json& obj, std::string_view key) {
  const std::string text = required<std::string>(obj, key);
  std::optional<Date> date;
  // Text with a dot is refused before parsing, so "2026-03-02T14:05:09.5Z" leaves `date` empty and
  // throws below.
  if (text.find('.') == std::string::npos) date = Clock::parse(text);
  if (!date) throw JsonShapeError(std::string(key) + ": not an internet date-time");
  return *date;
}

const char* const kDot = " · ";

std::string visitText(const std::vector<std::string>& visit) {
  // A visit read from JSON can have any length, so a missing end becomes empty text: a visit
  // holding just "09:10" renders as "09:10–".
  auto at = [&](size_t i) { return i < visit.size() ? visit[i] : std::string(); };
  return at(0) + "–" + at(1);
}

// The heading of one segment, its empty or unset parts left out. For instance: ## s1 · Editor ·
// "notes" · seen 09:10–09:25, 10:00–10:05 · ~12 min on screen (not continuous).
std::string header(const Timeline::Segment& s) {
  std::string out = "## " + s.id + kDot + s.app;
  // The parentheses matter: kDot is a plain pointer, and adding a string literal to it directly
  // would not compile.
  if (!s.window.empty()) out += kDot + ("\"" + s.window + "\"");
  if (!s.url.empty()) out += kDot + s.url;
  if (s.assistant.value_or(false)) out += " · AI CHAT";
  if (s.thread) out += " · THREAD";
  out += " · seen ";
  for (size_t i = 0; i < s.visits.size(); ++i) out += (i ? ", " : "") + visitText(s.visits[i]);
  // Rounds to the nearest minute, halves away from zero: 12.4 gives 12 and 12.5 gives 13.
  out += " · ~" + std::to_string(std::llround(s.activeMin)) + " min on screen (not continuous)";
  return out;
}

}  // namespace

// `you` wins over `from` when both are set, and the reply mark is added to either or stands alone.
// Each part begins with a space, so render() can append the result straight after the time.
std::string Timeline::Line::tag() const {
  std::string out;
  if (you.value_or(false))
    out = " YOU";
  else if (from)
    out = " FROM " + *from;
  if (answered.value_or(false)) out += " REPLIED";
  return out;
}

Timeline::Line Timeline::Line::fromJson(const Json& j) {
  JsonIO::object(j, "line");
  Line l;
  l.ref = required<std::string>(j, "ref");
  l.t = required<std::string>(j, "t");
  l.text = required<std::string>(j, "text");
  l.you = optional<bool>(j, "you");
  l.from = optional<std::string>(j, "from");
  l.answered = optional<bool>(j, "answered");
  return l;
}

Json Timeline::Line::toJson() const {
  Json j = Json::object();
  put(j, "ref", ref);
  put(j, "t", t);
  put(j, "text", text);
  put(j, "you", you);
  put(j, "from", from);
  put(j, "answered", answered);
  return j;
}

Timeline::Segment Timeline::Segment::fromJson(const Json& j) {
  JsonIO::object(j, "segment");
  Segment s;
  s.id = required<std::string>(j, "id");
  s.app = required<std::string>(j, "app");
  s.window = required<std::string>(j, "window");
  s.url = required<std::string>(j, "url");
  // Dates go through dateAt() rather than required(), to hold them to the form that toJson()
  // writes.
  s.start = dateAt(j, "start");
  s.end = dateAt(j, "end");
  s.visits = required<std::vector<std::vector<std::string>>>(j, "visits");
  s.activeMin = required<double>(j, "activeMin");
  s.frames = required<std::vector<int64_t>>(j, "frames");
  s.lines = required<std::vector<Line>>(j, "lines");
  s.privateNote = optional<std::string>(j, "privateNote");
  s.assistant = optional<bool>(j, "assistant");
  s.thread = optional<std::string>(j, "thread");
  s.peerTyping = optional<bool>(j, "peerTyping");
  s.labels = optional<std::vector<std::string>>(j, "labels");
  s.ownLabel = optional<bool>(j, "ownLabel");
  return s;
}

Json Timeline::Segment::toJson() const {
  Json j = Json::object();
  put(j, "id", id);
  put(j, "app", app);
  put(j, "window", window);
  put(j, "url", url);
  // isoPlain writes no fraction, which dateAt() would refuse on reading; a date with part of a
  // second therefore does not come back equal.
  put(j, "start", Clock::isoPlain(start));
  put(j, "end", Clock::isoPlain(end));
  put(j, "visits", visits);
  put(j, "activeMin", activeMin);
  put(j, "frames", frames);
  put(j, "lines", lines);
  put(j, "privateNote", privateNote);
  put(j, "assistant", assistant);
  put(j, "thread", thread);
  put(j, "peerTyping", peerTyping);
  put(j, "labels", labels);
  put(j, "ownLabel", ownLabel);
  return j;
}

Timeline Timeline::fromJson(const Json& j) {
  JsonIO::object(j, "timeline");
  Timeline t;
  t.from = dateAt(j, "from");
  t.to = dateAt(j, "to");
  t.segments = required<std::vector<Segment>>(j, "segments");
  t.activeMin = required<double>(j, "activeMin");
  t.rows = required<int64_t>(j, "rows");
  t.keptOut = required<std::map<std::string, int64_t>>(j, "keptOut");
  t.secretRows = optional<int64_t>(j, "secretRows");
  t.secretFrames = optional<std::vector<int64_t>>(j, "secretFrames");
  return t;
}

Json Timeline::toJson() const {
  Json j = Json::object();
  put(j, "from", Clock::isoPlain(from));
  put(j, "to", Clock::isoPlain(to));
  put(j, "segments", segments);
  put(j, "activeMin", activeMin);
  put(j, "rows", rows);
  put(j, "keptOut", keptOut);
  put(j, "secretRows", secretRows);
  put(j, "secretFrames", secretFrames);
  return j;
}

// Collects the output lines first and then joins them with newlines. One segment with one line
// gives heading, line and an empty entry, so the text is "heading\nline\n".
std::string Timeline::render() const {
  std::vector<std::string> out;
  for (const Segment& s : segments) {
    out.push_back(header(s));
    if (s.privateNote) out.push_back("(" + *s.privateNote + ")");
    for (const Line& l : s.lines) out.push_back(l.ref + " " + l.t + l.tag() + " | " + l.text);
    // The empty entry separates segments, and after the last one leaves the text ending in a
    // newline.
    out.emplace_back();
  }
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) text += (i ? "\n" : "") + out[i];
  return text;
}

// The pointer goes into `segments`, so it is valid only while this timeline lives and that vector
// is not changed.
const Timeline::Segment* Timeline::segment(std::string_view id) const {
  for (const Segment& s : segments) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Returns all matches because nothing here keeps a ref unique across segments; no match gives an
// empty vector. The pointers are borrowed from this timeline, as with segment().
std::vector<std::pair<const Timeline::Segment*, const Timeline::Line*>> Timeline::lines(
    std::string_view ref) const {
  std::vector<std::pair<const Segment*, const Line*>> out;
  for (const Segment& s : segments) {
    for (const Line& l : s.lines) {
      if (l.ref == ref) out.emplace_back(&s, &l);
    }
  }
  return out;
}

void Timeline::save() const {
  // Must come before the write, since Paths only names the support folder and does not create it.
  Files::ensureDir(Paths::support());
  Files::writeAtomic(Paths::timeline(), JsonIO::compact(toJson()), Bound::kTimelineBytes);
}

std::optional<Timeline> Timeline::load() {
  return JsonFile::load<Timeline>(Paths::timeline(), Bound::kTimelineBytes);
}

}  // namespace tidewell
