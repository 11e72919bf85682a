// DayStrip: the moments and agent sessions of one day for the scrubbing panel. One
// captured moment per 20-minute slot of the day, the coding-agent terminal sessions
// seen that day, and thumbnails of the frames behind them once each frame has been
// cleared for privacy.
#pragma once

#include <unicode/umachine.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/json_fwd.h"
#include "common/sleep.h"
#include "day/clock.h"

namespace tidewell {

class ScreenpipeClient;

class DayStrip {
 public:
  // One captured moment.
  struct Moment {
    std::string t;      // local "HH:mm"
    std::string ts;     // internet date-time with the local offset, whole seconds
    std::string app;    // as the recorder gave it
    std::string title;  // cleaned window title; empty for title-only windows
    int64_t frame_id = 0;
    std::optional<std::string> thumb;  // "frames/<id>.jpg" once the picture is there

    static Moment fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Moment&) const = default;
  };

  // One coding-agent session seen in a terminal.
  struct Agent {
    std::string id;  // "scr-" + stableID(session key)
    std::string name;
    std::string agent;  // "claude" or "codex"
    std::string app;
    std::string start;  // "HH:mm"
    std::string end;    // "HH:mm"
    std::optional<int64_t> frame_id;
    std::optional<std::string> thumb;
    std::string source = "screen";
    // Time stamp of frame_id, kept to look that frame up; never encoded.
    std::optional<std::string> lastTS;

    static Agent fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Agent&) const = default;
  };

  // The strip of one day.
  struct Result {
    std::string day;
    std::string status;  // "ok", "empty" or "error"
    std::vector<Moment> moments;
    std::vector<Agent> agents;
    // "bad day", "screenpipe" or "settings" (config.json cannot be read), with "error" only
    std::optional<std::string> message;

    static Result fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Result&) const = default;
  };

  using LogFn = std::function<void(const std::string&)>;
  using ProgressFn = std::function<void(const Result&)>;

  static constexpr int slotMinutes = 20;
  static constexpr size_t maxMoments = 60;
  static constexpr size_t maxAgents = 6;

  explicit DayStrip(ScreenpipeClient& client) : client(client) {}

  // Where the loader's log lines go.
  LogFn log = [](const std::string&) {};
  // Every recorder request of the loader goes through it.
  ScreenpipeClient& client;
  // The loader's "now".
  NowFn now = Clock::now;
  // How picture downloads wait before their one retry.
  SleepFn sleep = Sleep::wait;

  // Reads day "yyyy-MM-dd": moments, then agents, then thumbnails. Reports partial
  // results through `progress` (after the moments, after the agents when there are
  // any, and after every six new pictures); the final result is only returned.
  // Never throws.
  Result load(const std::string& day, const ProgressFn& progress);
  // The agent sessions seen between two moments, at most maxAgents, sorted by start.
  // Never throws.
  std::vector<Agent> agents(Date from, Date to);

  // The result as compact JSON with escaped slashes; {"day":..,"status":"error"}
  // when it cannot be encoded.
  static std::string json(const Result& result);
  // One /search row as a moment; nothing without usable content, time or frame, for
  // this application's own windows and for secret windows.
  static std::optional<Moment> moment(const Json& row);

  // ---- Title rules of the agent sessions

  // Lower-case names of terminal applications (macOS and Linux), built once.
  static const std::unordered_set<std::string>& terminals();
  // Status and spinner characters agents print at the start of a terminal title.
  static const std::set<UChar32>& agentMarks();
  // The star marks Claude Code prints.
  static const std::set<UChar32>& claudeMarks();

  // "claude", "codex" or nothing for a window of an application.
  static std::optional<std::string> agentKind(std::string_view app, std::string_view window);
  // The working folder and task a title shows, as written, or nothing.
  static std::optional<std::pair<std::string, std::string>> agentTask(std::string_view window);
  // The key that tells one session from another: app|folder|cleaned task.
  static std::string agentKey(std::string_view app, std::string_view window);
  // A short lower-case base-36 hash of a text, the same in every run.
  static std::string stableID(std::string_view text);
  // The parts of a title between " — ", " – " and " - ", trimmed, empty ones dropped.
  static std::vector<std::string> titleSegments(std::string_view title);
  // True when `text` starts with `name` and no letter, digit, "_", "." or "-" follows.
  static bool named(std::string_view text, std::string_view name);
};

}  // namespace tidewell
