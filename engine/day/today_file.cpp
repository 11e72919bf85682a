/*
 * Converts the day file, with its source and statistics, to and from JSON, and builds day files
 * that have no analysis behind them. Both fromJson() overloads run through dayOf(), which reads
 * the shared fields one way and leaves the items to a callback. empty() instead starts from a
 * default file and fills in the times, status and source, asking the configuration for the
 * recorder address.
 */
#include "day/today_file.h"

#include "common/engine_error.h"
#include "common/json_io.h"
#include "day/config.h"

namespace tidewell {

using JsonIO::optional;
using JsonIO::put;
using JsonIO::required;

namespace {

// The recorder address of config.json; none while it cannot be read.
std::string configuredRecorder() {
  // An unreadable configuration must not keep empty() from producing a file that reports a status,
  // so an EngineError becomes an empty address. Other exception types still pass through.
  try {
    return Config::load().screenpipeURL();
  } catch (const EngineError&) {
    return "";
  }
}

}  // namespace

TodayFile::Source TodayFile::Source::fromJson(const Json& j) {
  JsonIO::object(j, "source");
  // Filled by position: the recorder address, the window, then the health text, as empty() does
  // too.
  return {required<std::string>(j, "screenpipe"), required<std::vector<std::string>>(j, "window"),
          optional<std::string>(j, "health")};
}

Json TodayFile::Source::toJson() const {
  Json j = Json::object();
  put(j, "screenpipe", screenpipe);
  put(j, "window", window);
  put(j, "health", health);
  return j;
}

TodayFile::Stats TodayFile::Stats::fromJson(const Json& j) {
  JsonIO::object(j, "stats");
  Stats s;
  s.rows = required<int64_t>(j, "rows");
  s.segments = required<int64_t>(j, "segments");
  s.active_min = required<double>(j, "active_min");
  s.condensed_chars = required<int64_t>(j, "condensed_chars");
  s.proposed = required<int64_t>(j, "proposed");
  s.kept = required<int64_t>(j, "kept");
  s.dropped = required<std::vector<std::string>>(j, "dropped");
  s.backend = required<std::string>(j, "backend");
  s.seconds = required<double>(j, "seconds");
  // From here on the keys may be absent, and absent stays distinct from a count of 0; the nine
  // above are required, and a file that has stats must carry them all.
  s.second_reader = optional<std::string>(j, "second_reader");
  s.unverified = optional<int64_t>(j, "unverified");
  s.ai_chat_kept = optional<int64_t>(j, "ai_chat_kept");
  s.harvest_incomplete = optional<int64_t>(j, "harvest_incomplete");
  s.audio_sampled = optional<int64_t>(j, "audio_sampled");
  s.secrets_masked = optional<int64_t>(j, "secrets_masked");
  s.thumbs_withheld = optional<int64_t>(j, "thumbs_withheld");
  return s;
}

Json TodayFile::Stats::toJson() const {
  Json j = Json::object();
  put(j, "rows", rows);
  put(j, "segments", segments);
  put(j, "active_min", active_min);
  put(j, "condensed_chars", condensed_chars);
  put(j, "proposed", proposed);
  put(j, "kept", kept);
  put(j, "dropped", dropped);
  put(j, "backend", backend);
  put(j, "seconds", seconds);
  put(j, "second_reader", second_reader);
  put(j, "unverified", unverified);
  put(j, "ai_chat_kept", ai_chat_kept);
  put(j, "harvest_incomplete", harvest_incomplete);
  put(j, "audio_sampled", audio_sampled);
  put(j, "secrets_masked", secrets_masked);
  put(j, "thumbs_withheld", thumbs_withheld);
  return j;
}

// Makes a file with the given status; the items, error, stats, progress and first look keep their
// defaults.
TodayFile TodayFile::empty(std::string status, std::optional<std::string> message,
                           std::vector<std::string> window, std::optional<std::string> health,
                           Date now) {
  TodayFile file;
  // Both times come from the same `now`, so they cannot straddle a minute: at 14:05:59 the short
  // one reads "14:05" even if the clock moves on meanwhile.
  file.generated_at = Clock::isoFmt(now);
  file.now = Clock::formatter("HH:mm").string(now);
  file.status = std::move(status);
  file.message = std::move(message);
  file.source = {configuredRecorder(), std::move(window), std::move(health)};
  return file;
}

namespace {

// The day of `j`, its items as `items` reads them.
template <class Items>
TodayFile dayOf(const Json& j, Items items) {
  JsonIO::object(j, "day file");
  TodayFile f;
  f.generated_at = required<std::string>(j, "generated_at");
  f.now = required<std::string>(j, "now");
  f.status = required<std::string>(j, "status");
  f.message = optional<std::string>(j, "message");
  f.error = optional<std::string>(j, "error");
  f.source = required<TodayFile::Source>(j, "source");
  // The callback takes no argument because it holds its own reference to the JSON, which may be a
  // modifiable one. The keys read after this line still come from `j`, so a callback must leave
  // everything but "items" in place.
  f.items = items();
  f.stats = optional<TodayFile::Stats>(j, "stats");
  f.progress = optional<double>(j, "progress");
  f.first_look = optional<FirstLook>(j, "first_look");
  return f;
}

}  // namespace

TodayFile TodayFile::fromJson(const Json& j) {
  // Reads from a const document, so the caller's JSON is left as it was.
  return dayOf(j, [&] { return required<std::vector<Item>>(j, "items"); });
}

// Chosen for a temporary or moved document, to avoid holding the largest part twice; the caller
// should not rely on its items afterwards.
TodayFile TodayFile::fromJson(Json&& j) {
  // A named rvalue reference is an lvalue, so `j` binds to dayOf()'s const parameter without
  // moving, while the lambda reaches the same object as non-const for requiredTaken.
  return dayOf(j, [&] { return JsonIO::requiredTaken<std::vector<Item>>(j, "items"); });
}

// Writes the same keys that dayOf() reads; a new field needs a line in both, or it vanishes when
// the file is read back.
Json TodayFile::toJson() const {
  Json j = Json::object();
  put(j, "generated_at", generated_at);
  put(j, "now", now);
  put(j, "status", status);
  put(j, "message", message);
  put(j, "error", error);
  put(j, "source", source);
  put(j, "items", items);
  put(j, "stats", stats);
  put(j, "progress", progress);
  put(j, "first_look", first_look);
  return j;
}

}  // namespace tidewell
