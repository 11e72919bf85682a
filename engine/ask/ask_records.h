// Ask records: the values that carry one question about the user's history through
// Ask and out of it: the search plan and its queries, the numbered moments behind an
// answer, the actions offered with it, the answer itself and the progress steps
// shown while it is worked on. Every record but AskPlan has a strict JSON form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_io.h"
#include "day/clock.h"

namespace tidewell {

// One captured moment offered to the answering model under its number.
struct AskMoment {
  int64_t ref = 0;     // number in the answer prompt, from 1
  std::string at;      // ISO 8601 with the zone offset
  std::string t;       // display label in the question's language
  std::string app;     // "Audio" for an audio moment
  std::string window;  // credentials masked
  std::optional<std::string> url;
  std::string quote;
  std::optional<int64_t> frame_id;   // absent when no frame may be shown
  std::optional<std::string> thumb;  // "frames/<id>.jpg" under the support folder
  std::string kind;                  // "screen" or "audio"

  static AskMoment fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const AskMoment&) const = default;
};

// One action offered with an answer: "open_url" (url), "copy" (text) or
// "draft_email" (to, subject, body).
struct AskAction {
  std::string kind;
  std::string label;
  std::optional<std::string> url;
  std::optional<std::string> text;
  std::optional<std::string> to;
  std::optional<std::string> subject;
  std::optional<std::string> body;

  static AskAction fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const AskAction&) const = default;
};

// The result of one question, as the command bar shows it and the history keeps it.
struct AskAnswer {
  std::string id;
  std::string question;
  std::string answer;
  std::string lang;  // "fr" or "en"
  std::vector<AskMoment> moments;
  std::vector<AskAction> actions;
  std::string asked_at;
  std::string status;  // "ok", "empty" or "error"
  std::optional<std::string> error;
  std::optional<std::vector<std::string>> range;  // searched period: start, end

  static AskAnswer fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const AskAnswer&) const = default;
};

// An application searched or found, with its number of hits.
struct AskSource {
  std::string app;
  int64_t n = 0;

  static AskSource fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const AskSource&) const = default;
};

// One early match shown while the answer is written.
struct AskMatch {
  std::string t;
  std::string app;
  std::string window;
  std::string quote;
  std::string hit;  // the matched term as written in the quote
  std::optional<std::string> thumb;

  static AskMatch fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const AskMatch&) const = default;
};

// One progress report: "sources", "found" or "reconstruct".
struct AskStep {
  std::string phase;
  std::string via;  // "index" or "screenpipe"
  std::string term;
  std::vector<AskSource> sources;
  int64_t count = 0;
  std::vector<AskMatch> matches;
  std::string text;                          // the answer so far, while it is written
  int64_t ms = 0;                            // since the question was received
  std::map<std::string, std::string> icons;  // left empty by the engine

  static AskStep fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const AskStep&) const = default;
};

// One search of a plan; never all three absent.
struct AskQuery {
  std::optional<std::string> q;       // looked for in captured text
  std::optional<std::string> app;     // limits the search to one application
  std::optional<std::string> window;  // looked for in window titles and addresses

  static AskQuery fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const AskQuery&) const = default;
};

// What to search for a question (in memory only).
struct AskPlan {
  std::vector<AskQuery> queries;
  Date from;
  Date to;
  bool timeOnly = false;  // about a period, no topic
  std::string lang = "en";

  bool operator==(const AskPlan&) const = default;
};

namespace AskJson {
// One line of JSON as the command bar receives it: compact, "/" left plain.
template <class T>
std::string text(const T& record) {
  return JsonIO::compact(record.toJson());
}
}  // namespace AskJson

}  // namespace tidewell
