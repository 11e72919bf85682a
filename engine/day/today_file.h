// TodayFile: the day file today.json, the engine's one durable answer to the user:
// the state of the last detection pass, the open items and everything done on them.
// The shell reads it as plain JSON, so its keys and values are an outside interface.
// Only TodayStore writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_fwd.h"
#include "day/clock.h"
#include "day/first_look.h"
#include "day/item.h"

namespace tidewell {

struct TodayFile {
  // Where the data came from.
  struct Source {
    std::string screenpipe;           // the recorder's API address as configured
    std::vector<std::string> window;  // ISO 8601 start and end, or empty
    std::optional<std::string> health;

    static Source fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Source&) const = default;
  };

  // Counters of the detection pass that made the file.
  struct Stats {
    int64_t rows = 0;
    int64_t segments = 0;
    double active_min = 0;
    int64_t condensed_chars = 0;
    int64_t proposed = 0;
    int64_t kept = 0;
    std::vector<std::string> dropped;
    std::string backend;
    double seconds = 0;
    std::optional<std::string> second_reader;  // "ok", "retried" or "unverified"
    std::optional<int64_t> unverified;
    std::optional<int64_t> ai_chat_kept;
    std::optional<int64_t> harvest_incomplete;
    std::optional<int64_t> audio_sampled;
    std::optional<int64_t> secrets_masked;
    std::optional<int64_t> thumbs_withheld;

    static Stats fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Stats&) const = default;
  };

  std::string generated_at;  // ISO 8601 with the local offset
  std::string now;           // "HH:mm"
  std::string status;        // "analyzing", "warming_up", "error" or "ok"
  std::optional<std::string> message;
  std::optional<std::string> error;  // short code, see errorCode
  Source source;
  std::vector<Item> items;
  std::optional<Stats> stats;
  std::optional<double> progress;  // 0 to 1 while a pass runs
  std::optional<FirstLook> first_look;

  // A file without items stamped `now`, with the recorder address of config.json (none
  // while it cannot be read: the address would not be the user's).
  static TodayFile empty(std::string status, std::optional<std::string> message,
                         std::vector<std::string> window, std::optional<std::string> health,
                         Date now = Clock::now());

  static TodayFile fromJson(const Json& j);
  // fromJson(), letting the JSON of each item go once it is decoded: a large day's tree
  // and its records are not both whole at once.
  static TodayFile fromJson(Json&& j);
  Json toJson() const;
  bool operator==(const TodayFile&) const = default;
};

}  // namespace tidewell
