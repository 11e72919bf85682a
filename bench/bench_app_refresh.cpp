// One refresh of the release application against a recorder day that is heavy or
// hostile, or on a day file that carries many earlier items, as a user would run it: the
// application under its own Xvfb and tray, in a temporary home, with the fake recorder
// and the fake Messages API behind config.json (the history index off, so the figure is
// the refresh's). Each case reports, once the refresh has written the day file:
//   - peak_MB: the application's peak resident memory (VmHWM);
//   - cpu_s: the processor time it took from its start;
//   - request_bytes: the size of the detection request, the first the model is sent.
// The recorder's days:
//   - small: a line of a plan a minute, for a baseline;
//   - chat_kept: an assistant's chat (accessibility text) of 400 answers of 8,000
//     characters, all shown again in every half-hour: a long chat kept on screen;
//   - distinct: every half-hour 2,560 rows of 6,390 characters of words never repeated,
//     in pages of 20 of about 128 KB, so the harvest stops at its budget;
//   - distinct_lines: the same in rows of 8,000 characters, lines of some 60 of them;
//   - endless: every page 20 new rows of 8,000 characters, never an empty page.
// Those refresh as the application starts. The carried cases read the small day on a day
// file written an hour before, its items all still carried (12 open items in 40 kB, an
// ordinary day, or 8,500 in as much as the day file takes, 16 MB):
//   - carried_*: the next time the day is refreshed in a running application: once the
//     drag page holds the items and two seconds more have passed, the pull's message to
//     the engine finds the day stale and refreshes it;
//   - carried_*_early: the pull as early as a user could make it, as soon as the drag
//     page runs (items_at_pull says how many items it held then: 0 while the day is
//     still being read for it);
//   - carried_*_at_start: the application's own first refresh as it starts.
// The pulled cases also report start_peak_MB, the peak before the pull, and
// refresh_cpu_s and refresh_s, the processor time and the time from the pull to the day
// written.
// Run: bench_app_refresh [--benchmark_filter=...], or through bench/release_figures.sh;
// TIDEWELL_APP names the program to start (by default the release build of scripts/run),
// TIDEWELL_APP_BEFORE an earlier build to measure beside it (named before/...).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/json_io.h"
#include "common/subprocess.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_recorder.h"
#include "testkit/background_process.h"
#include "testkit/large_day.h"
#include "testkit/random_text.h"
#include "testkit/release_app.h"
#include "testkit/temp_support.h"
#include "testkit/x_user.h"

#include "release_run.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A recorder day: one kind of screen row every `step`, the newest at `end`.
struct Day {
  std::string app;
  std::string window;
  std::string source;  // text_source: "ocr" or "accessibility"
  milliseconds step;
  std::function<std::string(int64_t)> text;  // the text of row k
};

Day small() {
  return {"Code", "notes.md", "ocr", milliseconds(60'000),
          [](int64_t k) { return "Line " + std::to_string(k % 40) + " of the plan for the week"; }};
}

Day chatKept() {
  auto texts = std::make_shared<std::vector<std::string>>();
  std::mt19937_64 rng(3);
  for (int i = 0; i < 400; ++i) texts->push_back(testkit::randomWords(rng, 8000));
  // 400 rows a half-hour: each answer once in every half-hour.
  return {"Claude", "Quarterly plan", "accessibility", milliseconds(4500),
          [texts](int64_t k) { return (*texts)[static_cast<size_t>(k % 400)]; }};
}

Day distinctLines() {
  // 8,000 characters a row in lines of some 60, every line new.
  return {"Code", "notes.md", "ocr", milliseconds(1800'000 / 2048), [](int64_t k) {
            std::mt19937_64 rng(static_cast<uint64_t>(k));
            std::string text;
            while (text.size() < 8000) text += testkit::randomWords(rng, 60) + "\n";
            return text.substr(0, 8000);
          }};
}

// Rows of `chars` characters of words never repeated, `perHalfHour` of them.
Day distinct(size_t chars, int64_t perHalfHour) {
  return {"Code", "notes.md", "ocr", milliseconds(1800'000 / perHalfHour), [chars](int64_t k) {
            std::mt19937_64 rng(static_cast<uint64_t>(k));
            return testkit::randomWords(rng, chars);
          }};
}

double cpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3 to 13
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double peakMB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// When the refresh starts: as the application starts, or at a pull once the drag page
// holds the day (settled) or as soon as the page runs (early).
enum class Pull { none, settled, early };

// One case: the recorder's day and the window read, the day file the application starts
// on, and when the refresh starts.
struct Case {
  const char* name;
  std::function<Day()> day;
  const char* hours;
  size_t carried = 0;  // open items of the day file (none: no day file)
  size_t bytes = 0;    // its size; 0: as large as the application takes
  Pull pull = Pull::none;
};

const Case kCases[] = {
    {"small_3h", small, "3h"},
    {"chat_kept_3h", chatKept, "3h"},
    {"chat_kept_24h", chatKept, "24h"},
    {"distinct_24h", [] { return distinct(6390, 2560); }, "24h"},
    {"distinct_lines_24h", distinctLines, "24h"},
    {"endless_24h", [] { return distinct(8000, 1800'000); }, "24h"},
    {"carried_12_items_3h", small, "3h", 12, 40'000, Pull::settled},
    {"carried_8500_items_3h", small, "3h", 8500, 0, Pull::settled},
    {"carried_8500_items_early_3h", small, "3h", 8500, 0, Pull::early},
    {"carried_8500_items_at_start_3h", small, "3h", 8500},
};

// The day file of the case, written an hour before `now`; empty when it has none.
std::string carriedDay(const Case& c, Date now) {
  if (c.carried == 0) return "";
  const std::string written = Clock::isoFmt(now - std::chrono::hours(1));
  return c.bytes ? testkit::dayOfSize(c.carried, c.bytes, written)
                 : testkit::largeDay(c.carried, written);
}

// Whether the day file at `path` holds a refresh's figures; read again only when its
// stamp changes (a large one takes a while to parse).
class DayWritten {
 public:
  explicit DayWritten(std::filesystem::path path) : path_(std::move(path)) {}
  bool operator()() {
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(path_, error);
    const auto size = std::filesystem::file_size(path_, error);
    if (error || (stamp == stamp_ && size == size_)) return false;
    stamp_ = stamp;
    size_ = size;
    try {
      const Json file = Json::parse(testkit::readFile(path_));
      return file.contains("stats") && file.value("status", "") != "analyzing";
    } catch (const Json::exception&) {
      return false;
    }
  }

 private:
  std::filesystem::path path_;
  std::filesystem::file_time_type stamp_;
  uintmax_t size_ = 0;
};

// Sends a command to the application's debug hooks.
void debugCommand(const std::map<std::string, std::string>& env, const std::string& command) {
  SubprocessOptions options;
  options.env = env;
  options.timeout = 120;
  Subprocess::run("/usr/bin/gdbus",
                  {"call", "--session", "--dest", "dev.tidewell.debug", "--object-path",
                   "/dev/tidewell/Debug", "--method", "dev.tidewell.Debug.Command", command},
                  options);
}

// Asks the drag page every 250 ms how many items it holds, until its answer in the log
// says `items`; false when 5 minutes pass first.
bool dragPageHolds(const std::map<std::string, std::string>& env, const std::filesystem::path& log,
                   size_t items) {
  const std::string said = "Tidewell[drag] warn: holds " + std::to_string(items) + "\n";
  return testkit::eventually(
      [&] {
        debugCommand(env,
                     "js:drag:console.warn('holds ' + "
                     "((window.__TIDEWELL_DATA__ || {}).items || []).length)");
        std::this_thread::sleep_for(250ms);
        return testkit::readFile(log).find(said) != std::string::npos;
      },
      5min);
}

// Pulls as soon as the drag page runs a script, asking it every 50 ms for 5 minutes; the
// items the page held then, or nothing when it never ran one.
std::optional<size_t> pullEarly(const std::map<std::string, std::string>& env,
                                const std::filesystem::path& log) {
  const std::string said = "Tidewell[drag] warn: pulled holding ";
  std::optional<size_t> held;
  testkit::eventually(
      [&] {
        debugCommand(env,
                     "js:drag:TW.post('pullOpened'); console.warn('pulled holding ' + "
                     "((window.__TIDEWELL_DATA__ || {}).items || []).length)");
        std::this_thread::sleep_for(50ms);
        const std::string text = testkit::readFile(log);
        const size_t at = text.find(said);
        if (at != std::string::npos) held = std::stoul(text.substr(at + said.size()));
        return held.has_value();
      },
      5min);
  return held;
}

// Serves `day` from the recorder, its newest row at `end`.
void serve(fakes::FakeRecorder& recorder, const Day& day, Date end) {
  recorder.setActivitySummary({{"total_active_minutes", 24 * 60}});
  recorder.addRule([&day, end](const fakes::LoggedRequest& r) -> std::optional<fakes::FakeReply> {
    if (r.path != "/search") return std::nullopt;
    Json data = Json::array();
    if (r.query.at("content_type") == "all") {
      const Date from = *Clock::parse(r.query.at("start_time"));
      const Date to = *Clock::parse(r.query.at("end_time"));
      // Row k is at end - k steps, newest first.
      auto stepsBefore = [&](Date t) { return (end - t + day.step - 1ms) / day.step; };
      const int64_t first = stepsBefore(std::min(to, end)) + std::stoll(r.query.at("offset"));
      const int64_t last = (end - from) / day.step;
      for (int64_t k = first; k <= last && k < first + 20; ++k) {
        data.push_back(fakes::OcrItem{end - k * day.step, day.app, day.window, day.text(k), k + 1,
                                      std::nullopt, day.source}
                           .item());
      }
    }
    return fakes::FakeReply::json({{"data", std::move(data)}});
  });
}

void Refresh(benchmark::State& state, const std::string& binary, const Case& c) {
  const Day day = c.day();
  for (auto _ : state) {
    testkit::TempDir dir;
    testkit::VirtualDisplay display;
    testkit::PrivateBus bus(dir.path());
    testkit::XUser user(display.name());
    const Date end = std::chrono::system_clock::now();
    fakes::FakeRecorder recorder;
    serve(recorder, day, end);
    fakes::FakeMessagesAPI model;
    model.respond([](const fakes::FakeMessagesAPI::Request&) {
      return fakes::FakeMessagesAPI::stream({R"({"done":[],"items":[]})"});
    });

    std::map<std::string, std::string> env =
        testkit::appEnvironment(dir.path(), display.name(), bus.address());
    env["PATH"] = "/usr/bin:/bin";
    env["TIDEWELL_COLD_START_MIN"] = "0";
    env["TIDEWELL_NO_INDEX"] = "1";
    const std::filesystem::path support = dir / "home/.local/share/Tidewell";
    Json config = recorder.config().toJson();
    config["screenpipe_url"] = recorder.base();
    config["invite"] = "bench-invite";
    config["proxy_url"] = model.base();
    config["analysis_window"] = c.hours;
    testkit::writeFile(support / "config.json", config.dump());
    ::chmod((support / "config.json").c_str(), 0600);
    if (const std::string carried = carriedDay(c, end); !carried.empty()) {
      testkit::writeFile(support / "today.json", carried);
      ::chmod((support / "today.json").c_str(), 0600);
    }
    const bool later = c.pull != Pull::none;
    if (later) {
      env["TIDEWELL_NO_REFRESH"] = "";
      env["TIDEWELL_DEBUG"] = "";
    }
    auto tray = user.startTray(env, (dir / "trayer.txt").string());
    testkit::BackgroundProcess tidewell(binary, {}, env, (dir / "stdout.txt").string());
    const int pid = static_cast<int>(tidewell.pid());

    const std::filesystem::path log = dir / "home/.local/state/Tidewell/tidewell.log";
    double begunCpu = 0;
    std::chrono::steady_clock::time_point begun;
    if (c.pull == Pull::settled) {
      if (!dragPageHolds(env, log, c.carried)) {
        state.SkipWithError("the drag page did not hold the day within 5 minutes");
        break;
      }
      std::this_thread::sleep_for(2s);  // what the start began settles
      state.counters["start_peak_MB"] = peakMB(pid);
      begunCpu = cpuSeconds(pid);
      begun = std::chrono::steady_clock::now();
      debugCommand(env, "js:drag:TW.post('pullOpened')");
    }
    if (c.pull == Pull::early) {
      state.counters["start_peak_MB"] = peakMB(pid);
      begunCpu = cpuSeconds(pid);
      begun = std::chrono::steady_clock::now();
      const std::optional<size_t> held = pullEarly(env, log);
      if (!held) {
        state.SkipWithError("the drag page ran no script within 5 minutes");
        break;
      }
      state.counters["items_at_pull"] = static_cast<double>(*held);
    }
    // The refresh is over once the day file holds its figures, or it failed.
    DayWritten written(support / "today.json");
    auto refreshed = [&] {
      return testkit::readFile(log).find("refresh failed") != std::string::npos || written();
    };
    if (!testkit::eventually(refreshed, 30min) || !tidewell.running()) {
      state.SkipWithError(("no refresh: " + testkit::readFile(log)).c_str());
      break;
    }
    const double cpu = cpuSeconds(pid);
    state.counters["peak_MB"] = peakMB(pid);
    state.counters["cpu_s"] = cpu;
    if (later) {
      state.counters["refresh_cpu_s"] = cpu - begunCpu;
      state.counters["refresh_s"] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    }
    const std::vector<fakes::FakeMessagesAPI::Request> asked = model.requests();
    state.counters["request_bytes"] = asked.empty() ? 0.0 : double(asked.front().body.size());
    // What the refresh read and left out, as the engine's lines on standard error say.
    std::istringstream lines(testkit::readFile(dir / "stdout.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("harvest") != std::string::npos || line.find("left out") != std::string::npos)
        std::cerr << line << "\n";
    }
  }
}

// Every case for the build measured and, when TIDEWELL_APP_BEFORE names one, for an
// earlier build beside it.
[[maybe_unused]] const bool registered = [] {
  for (const auto& [prefix, binary] : testkit::releaseBuilds(TIDEWELL_RELEASE_APP_DEFAULT)) {
    for (const Case& c : kCases) {
      benchmark::RegisterBenchmark(
          (prefix + "Refresh/" + c.name).c_str(),
          [binary = binary, &c](benchmark::State& state) { Refresh(state, binary, c); })
          ->Iterations(1)
          ->Unit(benchmark::kSecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace tidewell
