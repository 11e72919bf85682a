// One refresh of the release application against a recorder day that is heavy or
// hostile, as a user would run it: the application under its own Xvfb and tray, in a
// temporary home, with the fake recorder and the fake Messages API behind config.json
// (the history index off, so the figure is the refresh's). Each case reports the
// application's peak resident memory (VmHWM) once the refresh has written the day
// file, and the CPU time the process took from its start to then. The days:
//   - small: a line of a plan a minute, for a baseline;
//   - chat_kept: an assistant's chat (accessibility text) of 400 answers of 8,000
//     characters, all shown again in every half-hour: a long chat kept on screen;
//   - distinct: every half-hour 2,560 rows of 6,390 characters of words never repeated,
//     in pages of 20 of about 128 KB, so the harvest stops at its budget;
//   - distinct_lines: the same in rows of 8,000 characters, lines of some 60 of them;
//   - endless: every page 20 new rows of 8,000 characters, never an empty page.
// Run: bench_app_refresh [--benchmark_filter=...]; TIDEWELL_APP names the program to
// start (by default the release build of scripts/run).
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
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/json_io.h"
#include "common/subprocess.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_recorder.h"
#include "testkit/background_process.h"
#include "testkit/random_text.h"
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

void Refresh(benchmark::State& state, const Day& day, const std::string& hours) {
  const char* app = std::getenv("TIDEWELL_APP");
  const std::string binary = app != nullptr ? app : TIDEWELL_RELEASE_APP_DEFAULT;
  for (auto _ : state) {
    testkit::TempDir dir;
    testkit::VirtualDisplay display;
    testkit::PrivateBus bus(dir.path());
    testkit::XUser user(display.name());
    const Date end = std::chrono::system_clock::now();
    fakes::FakeRecorder recorder;
    recorder.setActivitySummary({{"total_active_minutes", 24 * 60}});
    recorder.addRule([&](const fakes::LoggedRequest& r) -> std::optional<fakes::FakeReply> {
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
    fakes::FakeMessagesAPI model;
    model.respond([](const fakes::FakeMessagesAPI::Request&) {
      return fakes::FakeMessagesAPI::stream({R"({"done":[],"items":[]})"});
    });

    std::map<std::string, std::string> env;
    for (const auto& [key, value] : Subprocess::currentEnvironment()) {
      if (key.rfind("TIDEWELL_", 0) == 0 || key.rfind("XDG_", 0) == 0 || key == "WAYLAND_DISPLAY")
        continue;
      env[key] = value;
    }
    testkit::giveHome(env, dir.path());
    env["DISPLAY"] = display.name();
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    env["PATH"] = "/usr/bin:/bin";
    env["TIDEWELL_SKIP_ONBOARDING"] = "";
    env["TIDEWELL_COLD_START_MIN"] = "0";
    env["TIDEWELL_NO_INDEX"] = "1";
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    const std::filesystem::path support = dir / "home/.local/share/Tidewell";
    Json config = recorder.config().toJson();
    config["screenpipe_url"] = recorder.base();
    config["invite"] = "bench-invite";
    config["proxy_url"] = model.base();
    config["analysis_window"] = hours;
    testkit::writeFile(support / "config.json", config.dump());
    ::chmod((support / "config.json").c_str(), 0600);
    testkit::VirtualDisplay::steadyGtk(env.at("XDG_CONFIG_HOME"));
    auto tray = user.startTray(env, (dir / "trayer.txt").string());
    testkit::BackgroundProcess tidewell(binary, {}, env, (dir / "stdout.txt").string());
    const int pid = static_cast<int>(tidewell.pid());

    // The refresh is over once the day file holds its figures, or it failed.
    const std::filesystem::path log = dir / "home/.local/state/Tidewell/tidewell.log";
    auto refreshed = [&] {
      const std::string text = testkit::readFile(log);
      if (text.find("refresh failed") != std::string::npos) return true;
      try {
        const Json file = Json::parse(testkit::readFile(support / "today.json"));
        return file.contains("stats") && file.value("status", "") != "analyzing";
      } catch (const Json::exception&) {
        return false;
      }
    };
    if (!testkit::eventually(refreshed, 30min) || !tidewell.running()) {
      state.SkipWithError(("no refresh: " + testkit::readFile(log)).c_str());
      break;
    }
    state.counters["peak_MB"] = peakMB(pid);
    state.counters["cpu_s"] = cpuSeconds(pid);
    // What the refresh read and left out, as the engine's lines on standard error say.
    std::istringstream lines(testkit::readFile(dir / "stdout.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("harvest") != std::string::npos) std::cerr << line << "\n";
    }
  }
}

BENCHMARK_CAPTURE(Refresh, small_3h, small(), "3h")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Refresh, chat_kept_3h, chatKept(), "3h")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Refresh, chat_kept_24h, chatKept(), "24h")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Refresh, distinct_24h, distinct(6390, 2560), "24h")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Refresh, distinct_lines_24h, distinctLines(), "24h")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Refresh, endless_24h, distinct(8000, 1800'000), "24h")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tidewell
