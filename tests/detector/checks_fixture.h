// A small condensed day for the detector's checks: a code editor, an AI chat, a
// chat thread, a terminal without a title and a browser page without one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json_io.h"
#include "day/timeline.h"
#include "detector/proposal_checks.h"

namespace tidewell::checks {

using Line = Timeline::Line;
using Segment = Timeline::Segment;

inline Line line(std::string ref, std::string t, std::string text, std::optional<bool> you = {},
                 std::optional<std::string> from = {}, std::optional<bool> answered = {}) {
  return {std::move(ref), std::move(t), std::move(text), you, std::move(from), answered};
}

inline Segment segment(std::string id, std::string app, std::string window, std::string url,
                       std::vector<std::vector<std::string>> visits, double activeMin,
                       std::vector<Line> lines) {
  Segment s;
  s.id = std::move(id);
  s.app = std::move(app);
  s.window = std::move(window);
  s.url = std::move(url);
  s.visits = std::move(visits);
  s.activeMin = activeMin;
  s.lines = std::move(lines);
  return s;
}

// Ends 2026-03-02 15:00 UTC; tests run it under TZ=UTC.
inline Timeline day() {
  Timeline t;
  t.from = *Clock::parse("2026-03-02T12:00:00Z");
  t.to = *Clock::parse("2026-03-02T15:00:00Z");
  t.segments.push_back(segment("s1", "Code", "tidewell — build.sh", "",
                               {{"14:05", "14:20"}, {"14:30", "14:40"}}, 20,
                               {line("f100", "14:06", "error: linker failed on libtidewell.a"),
                                line("f101", "14:10", "TODO: finish the second reader retry loop"),
                                line("f102", "14:35", "$ cd ~/code/app && make test"),
                                line("f103", "14:38", "CI took 2 hours, rerun at 14:30 or 3 pm"),
                                line("f104", "14:39", "parse verdicts and retry once"),
                                line("f105", "14:39", "We can’t merge… the branch is red")}));
  Segment chat =
      segment("s2", "Claude", "Planning the reader", "", {{"14:42", "14:50"}}, 8,
              {line("f200", "14:43", "I will write the migration guide tonight", true),
               line("f201", "14:44", "can you list what is left for the retry?", true),
               line("f202", "14:45", "You still need to parse verdicts and retry once.")});
  chat.assistant = true;
  t.segments.push_back(chat);
  Segment thread = segment(
      "s3", "Slack", "Anna Berg (DM)", "", {{"09:10", "09:25"}}, 12,
      {line("f300", "09:11", "Could you send me the Q3 numbers before Friday?", {}, "Anna Berg"),
       line("f301", "09:14", "Could you check the churn table first?", true),
       line("f302", "09:20", "Thanks for the slides from yesterday", {}, "Anna Berg", true)});
  thread.thread = "chat";
  t.segments.push_back(thread);
  t.segments.push_back(segment("s4", "Terminal", "", "", {{"14:50", "14:58"}}, 20,
                               {line("f400", "14:51", "error: linker failed on libtidewell.a"),
                                line("a17", "14:55", "make: *** [all] Error 2 after the relink")}));
  t.segments.push_back(segment("s5", "Chrome", "", "https://docs.example.com/d/1",
                               {{"13:00", "13:20"}}, 5,
                               {line("f500", "13:05", "Q3 plan: pricing section still TODO")}));
  return t;
}

// A proposal that passes every check: a code item on the editor's TODO line.
inline Json proposal() {
  return Json::parse(R"({
    "kind": "code", "title": "Finish the reader retry",
    "say": "You left the retry loop of the reader unfinished.",
    "step": "Draft the retry loop now.", "segments": ["s1"],
    "evidence": [{"ref": "f101", "quote": "finish the second reader retry loop"}],
    "est_min": 15, "cwd": null})");
}

// The proposal with one quote from this line of the timeline.
inline Json quoting(std::string kind, std::string ref, std::string quote,
                    std::vector<std::string> segments = {}) {
  Json p = proposal();
  p["kind"] = std::move(kind);
  p["segments"] = std::move(segments);
  p["evidence"] = Json::array({{{"ref", std::move(ref)}, {"quote", std::move(quote)}}});
  return p;
}

}  // namespace tidewell::checks
