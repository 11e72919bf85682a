/*
 * Converts the Ask records to and from JSON, one pair of functions for each record. Both
 * directions spell the keys out by hand, so a renamed or added field has to be changed in both or
 * a record will not survive the round trip. Fields declared std::optional are read with
 * `optional`, the others with `required`. The functions share no state and check the shape of a
 * record, not whether its values make sense together.
 */
#include "ask/ask_records.h"

namespace tidewell {

using JsonIO::optional;
using JsonIO::put;
using JsonIO::required;

// `kind`, `at` and the other text fields are taken as they stand: neither the "screen" or "audio"
// choice nor the date format is checked here, so code that needs a date parses `at` itself, as
// AskThumbnails::attach does.
AskMoment AskMoment::fromJson(const Json& j) {
  JsonIO::object(j, "moment");
  AskMoment m;
  m.ref = required<int64_t>(j, "ref");
  m.at = required<std::string>(j, "at");
  m.t = required<std::string>(j, "t");
  m.app = required<std::string>(j, "app");
  m.window = required<std::string>(j, "window");
  m.url = optional<std::string>(j, "url");
  m.quote = required<std::string>(j, "quote");
  m.frame_id = optional<int64_t>(j, "frame_id");
  m.thumb = optional<std::string>(j, "thumb");
  m.kind = required<std::string>(j, "kind");
  return m;
}

Json AskMoment::toJson() const {
  Json j = Json::object();
  put(j, "ref", ref);
  put(j, "at", at);
  put(j, "t", t);
  put(j, "app", app);
  put(j, "window", window);
  put(j, "url", url);
  put(j, "quote", quote);
  put(j, "frame_id", frame_id);
  put(j, "thumb", thumb);
  put(j, "kind", kind);
  return j;
}

// Which of the optional fields belong together depends on `kind`, and that link is not enforced
// here; code acting on an "open_url" has to see for itself that `url` is present.
AskAction AskAction::fromJson(const Json& j) {
  JsonIO::object(j, "action");
  AskAction a;
  a.kind = required<std::string>(j, "kind");
  a.label = required<std::string>(j, "label");
  a.url = optional<std::string>(j, "url");
  a.text = optional<std::string>(j, "text");
  a.to = optional<std::string>(j, "to");
  a.subject = optional<std::string>(j, "subject");
  a.body = optional<std::string>(j, "body");
  return a;
}

Json AskAction::toJson() const {
  Json j = Json::object();
  put(j, "kind", kind);
  put(j, "label", label);
  put(j, "url", url);
  put(j, "text", text);
  put(j, "to", to);
  put(j, "subject", subject);
  put(j, "body", body);
  return j;
}

// `moments` and `actions` are required even when there are none: toJson writes the empty lists
// too. Answers are kept in the history, so a field added later as required would be missing from
// those already written.
AskAnswer AskAnswer::fromJson(const Json& j) {
  JsonIO::object(j, "answer");
  AskAnswer a;
  a.id = required<std::string>(j, "id");
  a.question = required<std::string>(j, "question");
  a.answer = required<std::string>(j, "answer");
  a.lang = required<std::string>(j, "lang");
  a.moments = required<std::vector<AskMoment>>(j, "moments");
  a.actions = required<std::vector<AskAction>>(j, "actions");
  a.asked_at = required<std::string>(j, "asked_at");
  a.status = required<std::string>(j, "status");
  a.error = optional<std::string>(j, "error");
  a.range = optional<std::vector<std::string>>(j, "range");
  return a;
}

Json AskAnswer::toJson() const {
  Json j = Json::object();
  put(j, "id", id);
  put(j, "question", question);
  put(j, "answer", answer);
  put(j, "lang", lang);
  put(j, "moments", moments);
  put(j, "actions", actions);
  put(j, "asked_at", asked_at);
  put(j, "status", status);
  put(j, "error", error);
  put(j, "range", range);
  return j;
}

AskSource AskSource::fromJson(const Json& j) {
  JsonIO::object(j, "source");
  // Filled by position: the order must follow the member order of AskSource.
  return {required<std::string>(j, "app"), required<int64_t>(j, "n")};
}

Json AskSource::toJson() const {
  Json j = Json::object();
  put(j, "app", app);
  put(j, "n", n);
  return j;
}

AskMatch AskMatch::fromJson(const Json& j) {
  JsonIO::object(j, "match");
  AskMatch m;
  m.t = required<std::string>(j, "t");
  m.app = required<std::string>(j, "app");
  m.window = required<std::string>(j, "window");
  m.quote = required<std::string>(j, "quote");
  m.hit = required<std::string>(j, "hit");
  m.thumb = optional<std::string>(j, "thumb");
  return m;
}

Json AskMatch::toJson() const {
  Json j = Json::object();
  put(j, "t", t);
  put(j, "app", app);
  put(j, "window", window);
  put(j, "quote", quote);
  put(j, "hit", hit);
  put(j, "thumb", thumb);
  return j;
}

AskStep AskStep::fromJson(const Json& j) {
  JsonIO::object(j, "step");
  AskStep s;
  s.phase = required<std::string>(j, "phase");
  s.via = required<std::string>(j, "via");
  s.term = required<std::string>(j, "term");
  s.sources = required<std::vector<AskSource>>(j, "sources");
  s.count = required<int64_t>(j, "count");
  s.matches = required<std::vector<AskMatch>>(j, "matches");
  s.text = required<std::string>(j, "text");
  s.ms = required<int64_t>(j, "ms");
  // Required although the engine leaves it empty; toJson writes it regardless, so a step written
  // here can be read back.
  s.icons = required<std::map<std::string, std::string>>(j, "icons");
  return s;
}

Json AskStep::toJson() const {
  Json j = Json::object();
  put(j, "phase", phase);
  put(j, "via", via);
  put(j, "term", term);
  put(j, "sources", sources);
  put(j, "count", count);
  put(j, "matches", matches);
  put(j, "text", text);
  put(j, "ms", ms);
  put(j, "icons", icons);
  return j;
}

AskQuery AskQuery::fromJson(const Json& j) {
  JsonIO::object(j, "query");
  // Filled by position, and all three members have the same type: swapping two would still compile
  // and send an application name to the text search.
  return {optional<std::string>(j, "q"), optional<std::string>(j, "app"),
          optional<std::string>(j, "window")};
}

Json AskQuery::toJson() const {
  Json j = Json::object();
  put(j, "q", q);
  put(j, "app", app);
  put(j, "window", window);
  return j;
}

}  // namespace tidewell
