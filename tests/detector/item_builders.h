// Small builders of items, evidence and timelines for the detector's tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "day/clock.h"
#include "day/item.h"
#include "day/timeline.h"
#include "day/today_file.h"

namespace tidewell::testkit {

inline Evidence quote(const std::string& t, const std::string& text,
                      std::optional<int64_t> frame = std::nullopt,
                      const std::string& app = "Mail") {
  Evidence e;
  e.frame_id = frame;
  e.t = t;
  e.app = app;
  e.quote = text;
  return e;
}

inline Item openItem(const std::string& id, const std::string& title,
                     ItemKind kind = ItemKind::email, std::vector<Evidence> evidence = {}) {
  Item item;
  item.id = id;
  item.status = "unfinished";
  item.who = "me";
  item.kind = kind;
  item.title = title;
  item.evidence = std::move(evidence);
  return item;
}

struct LineData {
  std::string ref;
  std::string t;
  std::string text;
  std::optional<bool> you = std::nullopt;
  std::optional<std::string> from = std::nullopt;
  std::optional<bool> answered = std::nullopt;
};

inline Timeline::Segment segment(const std::string& id, const std::string& app,
                                 const std::vector<LineData>& lines) {
  Timeline::Segment s;
  s.id = id;
  s.app = app;
  for (const LineData& l : lines) {
    Timeline::Line line;
    line.ref = l.ref;
    line.t = l.t;
    line.text = l.text;
    line.you = l.you;
    line.from = l.from;
    line.answered = l.answered;
    s.lines.push_back(line);
  }
  return s;
}

inline Timeline::Segment assistantChat(const std::string& id, const std::vector<LineData>& lines) {
  Timeline::Segment s = segment(id, "ChatGPT", lines);
  s.assistant = true;
  return s;
}

inline Timeline timeline(std::vector<Timeline::Segment> segments) {
  Timeline t;
  t.segments = std::move(segments);
  return t;
}

// The local moment of a day and an "HH:mm" time.
inline Date at(const std::string& day, const std::string& hm) { return *Clock::local(day, hm); }

inline TodayFile dayFile(std::vector<Item> items, const std::string& generatedAt) {
  TodayFile file;
  file.generated_at = generatedAt;
  file.now = "10:00";
  file.status = "ok";
  file.source.screenpipe = "http://localhost:3030";
  file.items = std::move(items);
  return file;
}

}  // namespace tidewell::testkit
