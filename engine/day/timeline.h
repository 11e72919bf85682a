// Timeline: the condensed form of one analysis window: segments (one on-screen
// place, audio run or call each) with the lines picked from them, and counts of
// what was left out. Saved as timeline.json in the support folder and rendered as
// the timeline block of the detection prompt.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_fwd.h"
#include "day/clock.h"

namespace tidewell {

// Dates are written in UTC to whole seconds ("2026-03-02T14:05:09Z") and read
// back only in that internet date-time form, without a fraction.
struct Timeline {
  struct Line {
    std::string ref;  // "f<frame>", "a<n>" or "m<call>_<n>": what the model cites
    std::string t;    // "HH:mm"
    std::string text;
    std::optional<bool> you;          // the person wrote it
    std::optional<std::string> from;  // the other author
    std::optional<bool> answered;     // the person replied below it

    // Who wrote it, as rendered: " YOU", or " FROM " and the name, then " REPLIED"
    // when answered; empty when nothing is known.
    std::string tag() const;

    static Line fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Line&) const = default;
  };

  struct Segment {
    std::string id;  // "s1", "s2", ...
    std::string app;
    std::string window;
    std::string url;
    Date start;
    Date end;
    std::vector<std::vector<std::string>> visits;  // ["HH:mm", "HH:mm"] per visit
    double activeMin = 0;
    std::vector<int64_t> frames;
    std::vector<Line> lines;
    std::optional<std::string> privateNote;
    std::optional<bool> assistant;      // an AI-assistant chat
    std::optional<std::string> thread;  // "chat" or "mail" when read as a conversation
    std::optional<bool> peerTyping;
    std::optional<std::vector<std::string>> labels;
    std::optional<bool> ownLabel;

    static Segment fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Segment&) const = default;
  };

  Date from;
  Date to;
  std::vector<Segment> segments;
  double activeMin = 0;
  int64_t rows = 0;
  std::map<std::string, int64_t> keptOut;  // reason key → rows left out
  std::optional<int64_t> secretRows;
  std::optional<std::vector<int64_t>> secretFrames;

  static Timeline fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Timeline&) const = default;

  // The prompt text: per segment a header, an optional note line, one line per
  // captured line and an empty line. Empty for a timeline without segments.
  std::string render() const;
  // The first segment with this id, or null.
  const Segment* segment(std::string_view id) const;
  // Every (segment, line) whose line has this ref, in order.
  std::vector<std::pair<const Segment*, const Line*>> lines(std::string_view ref) const;

  // Writes timeline.json in the support folder atomically; throws FileError.
  void save() const;
  // The saved timeline, or nothing when it is missing or does not decode.
  static std::optional<Timeline> load();
};

}  // namespace tidewell
