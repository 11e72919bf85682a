/*
 * Builds the Markdown text of an item from its own fields and, when asked, the captured lines
 * behind it. capturedTimeline() supplies a timeline, from the item's stored segments or else the
 * last saved one; markdown() takes the item's segments from the timeline it is given and masks the
 * finished text. copyContext() is the short form, without captured lines.
 */
#include "day/context.h"

#include <algorithm>
#include <chrono>

#include "common/redact.h"
#include "day/context_store.h"

namespace tidewell::Context {
namespace {

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

std::string capturedText(const Timeline::Segment& segment) {
  std::string out = "\n\n### Captured text · " + segment.app + " · " + segment.window;
  if (segment.assistant.value_or(false)) {
    out += " · AI chat (written by the assistant unless marked YOU)";
  }
  if (segment.thread) {
    out += " · conversation (YOU = written by the person, FROM = by that other person)";
  }
  out += "\n";
  for (const Timeline::Line& line : segment.lines) {
    out += line.t + line.tag() + " | " + line.text + "\n";
  }
  return out;
}

}  // namespace

std::optional<Timeline> capturedTimeline(const Item& item) {
  std::optional<std::vector<Timeline::Segment>> stored = ContextStore::read(item.id);
  if (!stored || stored->empty()) return Timeline::load();
  Timeline t;
  t.segments = std::move(*stored);
  // The earliest start and the latest end may belong to different segments, hence two searches;
  // the list is not empty here, so both results can be dereferenced.
  t.from = std::min_element(t.segments.begin(), t.segments.end(), [](auto& a, auto& b) {
             return a.start < b.start;
           })->start;
  t.to = std::max_element(t.segments.begin(), t.segments.end(), [](auto& a, auto& b) {
           return a.end < b.end;
         })->end;
  for (const Timeline::Segment& s : t.segments) t.activeMin += s.activeMin;
  return t;
}

std::string markdown(const Item& item, const std::optional<Timeline>& timeline, bool full,
                     Date now) {
  std::string out = "## " + item.title;
  out += "\n**What I was doing:** " + item.say;
  out += "\n**Where:** " + item.where;
  out += "\n**When:** " + joined(item.span, "–") + " (" + dayLabel(item.day, now) + ")";
  out += "\n**Next step:** " + item.step;
  out += "\n\n**Evidence (captured on screen):**";
  for (const Evidence& e : item.evidence) {
    out += "\n- " + e.t + " · " + e.app + ": \"" + e.quote + "\"";
  }
  if (item.cwd) out += "\n\n**Folder:** `" + *item.cwd + "`";
  if (full && timeline) {
    for (const Timeline::Segment& s : ContextStore::segments(item, *timeline)) {
      out += capturedText(s);
    }
  }
  // Masked last and as a whole, so the title, quotes and captured lines all pass through it; text
  // added after this point would not.
  return Redact::pii(out);
}

std::string copyContext(const Item& item, Date now) {
  return markdown(item, Timeline::load(), false, now);
}

std::string dayLabel(const std::optional<std::string>& day, Date now) {
  if (!day) return "today";
  const Clock::Formatter format = Clock::formatter("yyyy-MM-dd");
  // Days are compared as text, in local time; a day that matches neither, even an unreadable one,
  // comes back as it is.
  if (*day == format.string(now)) return "today";
  if (*day == format.string(now - std::chrono::seconds(86400))) return "yesterday";
  return *day;
}

}  // namespace tidewell::Context
