// ScreenpipeLocal: the shell's own small probes of the local recorder (screenpipe),
// apart from the engine's client: whether it runs and records (the periodic status),
// the setup check's health and search probes, the token printed by its command-line
// tool, and where its application is installed. Nothing here logs or throws: every
// failure is a value of the result. The blocking forms run on a worker thread; the
// asynchronous forms answer once, on the main loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/subprocess.h"
#include "day/clock.h"
#include "live/workers.h"
#include "shell/app_config.h"
#include "shell/main_loop.h"

namespace tidewell {

// The recorder's state as the shell shows it.
struct ScreenpipeStatus {
  // noSettings: config.json cannot be read, so the recorder it names was not asked.
  enum class Kind { degraded, checking, recording, down, noSettings };
  Kind kind = Kind::checking;
  std::string word;  // `degraded` only: the status word it reported, or "unknown"

  static ScreenpipeStatus degraded(std::string word) { return {Kind::degraded, std::move(word)}; }
  static ScreenpipeStatus checking() { return {Kind::checking, ""}; }
  static ScreenpipeStatus recording() { return {Kind::recording, ""}; }
  static ScreenpipeStatus down() { return {Kind::down, ""}; }
  static ScreenpipeStatus noSettings() { return {Kind::noSettings, ""}; }
  bool operator==(const ScreenpipeStatus&) const = default;
};

namespace ScreenpipeLocal {

// The recorder's web site, opened when its application is not installed.
inline constexpr const char* kWebSite = "https://screenpi.pe";

struct HealthProbe {
  // noSettings: config.json cannot be read, so the recorder it names was not asked.
  enum class State { down, busy, up, noSettings };
  State state = State::down;
  std::optional<Date> lastFrame;  // `up` only
  bool operator==(const HealthProbe&) const = default;
};

struct SearchProbe {
  enum class Kind { status, failed, timedOut, noSettings };
  Kind kind = Kind::failed;
  long status = 0;  // `status` only
  static SearchProbe code(long status) { return {Kind::status, status}; }
  bool operator==(const SearchProbe&) const = default;
};

// `text` trimmed, when it is an address with the scheme "http" or "https" (in lower
// case) and a host; without a trailing "/", so paths join as components.
std::optional<std::string> httpBase(std::string_view text);
// "screenpipe_url" of a read of config.json when it is such an address, else the
// default; nothing while the file cannot be read: no probe reads the recorder on
// defaults in place of the user's.
std::optional<std::string> base(const AppConfig::Stored& stored = AppConfig::read());

// The periodic status of one /health answer (`status` 0 and no body: no answer).
ScreenpipeStatus statusOf(long status, const std::string& body, Date now);
// One periodic status request (2.5 s), blocking; noSettings, with nothing asked, while
// config.json cannot be read.
ScreenpipeStatus status(Date now, std::stop_token stop = {}, double limit = 2.5);
// The setup check's health probe (4 s) of the recorder a read of config.json names,
// blocking.
HealthProbe probeHealth(const AppConfig::Stored& stored, std::stop_token stop = {},
                        double limit = 4.0);
// The setup check's search probe (6 s) with `token` as given, of the recorder a read of
// config.json names, blocking.
SearchProbe probeSearch(const std::string& token, const AppConfig::Stored& stored, Date now,
                        std::stop_token stop = {}, double limit = 6.0);

// The token of one tool run's output: the last non-empty line of the trimmed text,
// when it holds no blank.
std::optional<std::string> tokenInOutput(std::string_view output);
// Runs `tool auth token` for at most `limit` seconds of `now` (then SIGTERM, SIGKILL
// after a second); the token when it exits 0 with one.
std::optional<std::string> runTokenTool(const std::string& tool, double limit,
                                        std::stop_token stop = {},
                                        SteadyNowFn now = std::chrono::steady_clock::now);

// Starts the periodic status request; `done` runs once, on `loop`.
void health(Workers& workers, MainLoop& loop, std::function<void(ScreenpipeStatus)> done);
// Starts the token search with the tool findCLI() finds (6 s at most); `done` runs
// once, on `loop`, with the token or nothing.
void detectToken(Workers& workers, MainLoop& loop,
                 std::function<void(std::optional<std::string>)> done);

// The recorder's command-line tool, looked up afresh.
std::optional<std::string> findCLI();
// The recorder application's desktop entry ("screenpipe.desktop" in the XDG data
// folders' applications), or nothing when it is not installed.
std::optional<std::filesystem::path> appPath();

// An ISO 8601 time the recorder sends (a fraction is read to the millisecond).
std::optional<Date> parseISO(const std::string& text);

}  // namespace ScreenpipeLocal
}  // namespace tidewell
