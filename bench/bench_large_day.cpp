// A day file as large as the application takes, as a user meets it: the release
// application on the live engine (no recorder, no periodic refresh, no history index)
// under its own Xvfb, tray and session bus, started on a today.json of just under 16 MB
// written an hour before: one item holding it, or 8,500 items; an ordinary day of 12
// items (40 kB) beside them gives the start's own cost. The settings hold a key for the
// model and a recorder address nothing answers, so the refresh that the first pull
// starts finds the recorder unreachable and merges its error day with the day's items,
// as a user's would. Each run reports
//   - answer_s: from the start to the first answer of both pages (each is asked every
//     250 ms, through the debug bus, to say how many items it holds);
//   - wait_s: the longest either page took to answer a question, from the start until
//     both hold the day (the pages answer throughout);
//   - shown_s: from the start until both pages hold the day;
//   - pull_s: from letting go of the first pull of the dot to a whole panel, once the
//     day is in;
//   - app_cpu_s, web_cpu_s: the processor time of the application and of its web
//     processes (all of them) from the start to the first pull;
//   - refresh_s: from the panel the first pull opened being whole until both pages show
//     the day the refresh marked with its error;
//   - refresh_wait_s: the longest either page took to answer meanwhile;
//   - first_pull_app_cpu_s, first_pull_web_cpu_s: the processor time from the first
//     pull to both pages showing the refreshed day (the pull and the day's one refresh);
//   - later_pull_app_cpu_s, later_pull_web_cpu_s: the same for a second pull, the panel
//     closed in between, until its panel is whole and two seconds more;
//   - app_MB, web_MB: the peak resident memory of the application, and the largest peak
//     of one of its web processes.
// The last two cases start on the ordinary day and, once both pages hold it, pull (the
// same gesture) reading the screen from the press on (every 20 ms, every 50 ms once let
// go): as it is (12_items_pulled), and as the day of 8,500 items is renamed over
// today.json, which the application takes in meanwhile. They report
//   - glass_s: from the press to the first frame that shows the panel lit (the whole
//     panel, when none before it did);
//   - unlit_frames: the frames after that one and before the panel is whole that show it
//     unlit;
//   - pull_s: from letting go to a whole panel.
// Run through bench/large_day_figures.sh; TIDEWELL_APP names the program to start,
// TIDEWELL_APP_BEFORE an earlier build to measure beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/subprocess.h"
#include "day/clock.h"
#include "testkit/background_process.h"
#include "testkit/large_day.h"
#include "testkit/panel_reading.h"
#include "testkit/processes.h"
#include "testkit/release_app.h"
#include "testkit/temp_support.h"
#include "testkit/x_user.h"

#include "release_run.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

struct Figures {
  double answer = -1, wait = 0, shown = -1, pull = -1, refresh = -1, refreshWait = 0, glass = -1;
  int unlit = 0;
  double appCpu = 0, webCpu = 0, appMB = 0, webMB = 0;
  double firstPullAppCpu = 0, firstPullWebCpu = 0, laterPullAppCpu = 0, laterPullWebCpu = 0;
};

// Processor time of the application and of its web processes.
struct Cpu {
  double app = 0, web = 0;
};

// One question to a page: when it was asked, and when its answer reached the log.
struct Question {
  std::string page;
  int number = 0;
  Clock::time_point asked;
  std::optional<Clock::time_point> answered;
  long items = -1;     // what the page said it holds
  std::string status;  // and the day's status
};

// One start of the application on `day`: the figures, or why they could not be taken.
class Run {
 public:
  Run(const std::string& binary, const std::string& day, size_t items)
      : items_(items), user_(display_.name()) {
    std::map<std::string, std::string> env =
        testkit::appEnvironment(dir_.path(), display_.name(), bus_.address());
    for (const char* flag : {"TIDEWELL_NO_REFRESH", "TIDEWELL_NO_INDEX",
                             "TIDEWELL_NO_MEETING_WATCH", "TIDEWELL_DEBUG"})
      env[flag] = "";
    testkit::writeFile(env["XDG_DATA_HOME"] + "/Tidewell/today.json", day);
    testkit::writeFile(env["XDG_DATA_HOME"] + "/Tidewell/config.json",
                       R"({"screenpipe_url": "http://127.0.0.1:9", "onboarded": true, )"
                       R"("anthropic_api_key": "sk-ant-bench"})");
    env_ = env;
    log_ = env["XDG_STATE_HOME"] + "/Tidewell/tidewell.log";
    tray_ = user_.startTray(env, (dir_ / "trayer.txt").string());
    started_ = Clock::now();
    app_ = std::make_unique<testkit::BackgroundProcess>(binary, std::vector<std::string>{}, env,
                                                        (dir_ / "stdout.txt").string());
  }

  // Takes the figures; an empty text, or what went wrong.
  std::string measure(Figures& f) {
    if (std::string why = askUntilShown(f); !why.empty()) return why;
    std::this_thread::sleep_for(2s);  // what the day started settles
    const Cpu started = cpu();
    f.appCpu = started.app;
    f.webCpu = started.web;
    if (std::string why = pull(f.pull); !why.empty()) return why;
    if (std::string why = askUntilRefreshed(f); !why.empty()) return why;
    const Cpu refreshed = cpu();
    f.firstPullAppCpu = refreshed.app - started.app;
    f.firstPullWebCpu = refreshed.web - started.web;
    if (std::string why = close(); !why.empty()) return why;
    std::this_thread::sleep_for(2s);
    const Cpu closed = cpu();
    double later = 0;
    if (std::string why = pull(later); !why.empty()) return why;
    std::this_thread::sleep_for(2s);
    const Cpu pulled = cpu();
    f.laterPullAppCpu = pulled.app - closed.app;
    f.laterPullWebCpu = pulled.web - closed.web;
    const int app = int(app_->pid());
    f.appMB = testkit::peakResidentKB(app) / 1024.0;
    for (int pid : testkit::descendants(app))
      f.webMB = std::max(f.webMB, testkit::peakResidentKB(pid) / 1024.0);
    return "";
  }

  // The figures of a pull as `replaced`, when given, is renamed over the day file (the
  // last cases).
  std::string measurePull(Figures& f, const std::string* replaced) {
    if (std::string why = askUntilShown(f); !why.empty()) return why;
    std::this_thread::sleep_for(2s);  // what the day started settles
    const std::filesystem::path day = env_.at("XDG_DATA_HOME") + "/Tidewell/today.json";
    if (replaced) {
      testkit::writeFile(day.parent_path() / ".today.json.other", *replaced);
      std::filesystem::rename(day.parent_path() / ".today.json.other", day);
    }
    return pull(f.pull, &f);
  }

 private:
  // Asks both pages every 250 ms how many items they hold, until both hold the day.
  std::string askUntilShown(Figures& f) {
    const bool shown = askUntil([&](const std::vector<Question>& asked) {
      const auto any = bothAnswered(asked, [](const Question&) { return true; });
      if (f.answer < 0 && any) f.answer = secondsBetween(started_, *any);
      const auto at =
          bothAnswered(asked, [&](const Question& q) { return q.items == long(items_); });
      if (!at) return false;
      f.shown = secondsBetween(started_, *at);
      f.wait = longestWait(asked, *at);
      return true;
    });
    return shown ? "" : "the pages did not hold the day within 5 minutes";
  }

  // When both pages had answered as `fits` asks, each the first time it did; nothing
  // until both have.
  static std::optional<Clock::time_point> bothAnswered(
      const std::vector<Question>& asked, const std::function<bool(const Question&)>& fits) {
    std::optional<Clock::time_point> drag, cmd;
    for (const Question& q : asked) {
      if (!q.answered || !fits(q)) continue;
      std::optional<Clock::time_point>& at = q.page == "drag" ? drag : cmd;
      if (!at || *q.answered < *at) at = q.answered;
    }
    if (!drag || !cmd) return std::nullopt;
    return std::max(*drag, *cmd);
  }

  // The longest a question asked before `until` waited for its answer.
  static double longestWait(const std::vector<Question>& asked, Clock::time_point until) {
    double wait = 0;
    for (const Question& q : asked) {
      if (q.asked < until)
        wait = std::max(wait, secondsBetween(q.asked, q.answered.value_or(until)));
    }
    return wait;
  }

  // Asks both pages until both show the day the refresh marked with its error (the
  // merge keeps the most recently seen open items, not all of them).
  std::string askUntilRefreshed(Figures& f) {
    const Clock::time_point opened = Clock::now();
    const bool marked = askUntil([&](const std::vector<Question>& asked) {
      const auto at = bothAnswered(asked, [](const Question& q) { return q.status == "error"; });
      if (!at) return false;
      f.refresh = secondsBetween(opened, *at);
      f.refreshWait = longestWait(asked, *at);
      return true;
    });
    return marked ? "" : "the pages did not show the refreshed day within 5 minutes";
  }

  // Asks both pages every 250 ms until `enough` says of the questions asked so far that
  // they are; false when 5 minutes pass first.
  bool askUntil(const std::function<bool(const std::vector<Question>&)>& enough) {
    std::vector<Question> asked;
    for (const Clock::time_point end = Clock::now() + 300s; Clock::now() < end;) {
      for (const char* page : {"drag", "cmd"}) {
        asked.push_back({page, ++questions_, Clock::now()});
        ask(asked.back());
      }
      std::this_thread::sleep_for(250ms);
      readAnswers(asked);
      if (enough(asked)) return true;
    }
    return false;
  }

  Cpu cpu() const {
    Cpu taken{testkit::cpuSeconds(int(app_->pid()))};
    for (int pid : testkit::descendants(int(app_->pid()))) taken.web += testkit::cpuSeconds(pid);
    return taken;
  }

  std::vector<testkit::ScreenBox> panels() const { return user_.windows(int(app_->pid()), 700); }

  void ask(const Question& q) const {
    SubprocessOptions options;
    options.env = env_;
    options.timeout = 120;
    const std::string script = "var d = window.__TIDEWELL_DATA__ || {}; console.warn('asked " +
                               std::to_string(q.number) +
                               " ' + (d.items || []).length + ' ' + d.status)";
    Subprocess::run("/usr/bin/gdbus",
                    {"call", "--session", "--dest", "dev.tidewell.debug", "--object-path",
                     "/dev/tidewell/Debug", "--method", "dev.tidewell.Debug.Command",
                     "js:" + q.page + ":" + script},
                    options);
  }

  // Marks the questions whose answers the log holds by now.
  void readAnswers(std::vector<Question>& asked) const {
    const std::string log = testkit::readFile(log_);
    const Clock::time_point now = Clock::now();
    for (Question& q : asked) {
      if (q.answered) continue;
      const std::string said =
          "Tidewell[" + q.page + "] warn: asked " + std::to_string(q.number) + " ";
      const size_t at = log.find(said);
      if (at == std::string::npos) continue;
      q.answered = now;
      char* rest = nullptr;
      q.items = std::strtol(log.c_str() + at + said.size(), &rest, 10);
      const size_t status = size_t(rest - log.c_str()) + 1;
      q.status = log.substr(status, log.find('\n', status) - status);
    }
  }

  // Closes the opened panel with Escape.
  std::string close() {
    user_.run({"key", "Escape"});
    if (!testkit::eventually([&] { return panels().empty(); }, 120s))
      return "the panel did not close 2 minutes after Escape";
    return "";
  }

  // Pulls the dot down 400 pixels and lets go; `seconds`: the time to a whole panel. With
  // `frames`, the screen is read from the press on, into its glass_s and unlit_frames.
  std::string pull(double& seconds, Figures* frames = nullptr) {
    const testkit::ScreenBox dot = user_.trayDot();
    if (dot.w < 1) return "no dot in the tray";
    const std::string x = std::to_string(dot.cx());
    std::vector<std::string> moves{"mousemove", x, std::to_string(dot.cy()), "mousedown", "1"};
    for (int y = 40; y <= 400; y += 40) {
      for (const std::string& a : {std::string("mousemove"), x, std::to_string(y),
                                   std::string("sleep"), std::string("0.05")})
        moves.push_back(a);
    }
    const Clock::time_point pressed = Clock::now();
    auto gesture = std::async(std::launch::async, [&] { user_.run(moves); });
    while (gesture.wait_for(0s) != std::future_status::ready) {
      if (frames) readFrame(*frames, pressed);
      std::this_thread::sleep_for(20ms);
    }
    user_.run({"mouseup", "1"});
    const Clock::time_point released = Clock::now();
    auto whole = [&] {
      std::vector<testkit::ScreenBox> shown = panels();
      if (shown.empty()) return false;
      const testkit::DragSheet sheet = testkit::readDragSheet(display_.name(), shown[0], 1);
      if (frames) readFrame(*frames, pressed, sheet);
      return sheet.whole;
    };
    if (!testkit::eventually(whole, 120s))
      return "the panel was not whole 2 minutes after the pull";
    seconds = secondsBetween(released, Clock::now());
    return "";
  }

  // One frame from the press on: the first with the panel lit (the whole panel, when no
  // frame before it was), and those unlit after it.
  void readFrame(Figures& f, Clock::time_point pressed,
                 std::optional<testkit::DragSheet> sheet = std::nullopt) const {
    if (!sheet) {
      const std::vector<testkit::ScreenBox> shown = panels();
      sheet = shown.empty() ? testkit::DragSheet{}
                            : testkit::readDragSheet(display_.name(), shown[0], 1);
    }
    const bool lit = sheet->box.w > 0 && sheet->box.h > 0;
    if (lit && f.glass < 0) f.glass = secondsBetween(pressed, Clock::now());
    if (!lit && f.glass >= 0) ++f.unlit;
  }

  size_t items_;
  testkit::TempDir dir_;
  testkit::VirtualDisplay display_{"1280x800"};
  testkit::PrivateBus bus_{dir_.path()};
  testkit::XUser user_;
  std::map<std::string, std::string> env_;
  std::string log_;
  Clock::time_point started_;
  int questions_ = 0;  // the number of the last question asked
  std::unique_ptr<testkit::BackgroundProcess> tray_;
  std::unique_ptr<testkit::BackgroundProcess> app_;
};

struct Day {
  const char* name;
  size_t items;
  size_t bytes;  // 0: as large as the application takes
};
// An ordinary day of 12 items (the start's own cost), and the two large ones.
constexpr Day kDays[] = {
    {"12_items_40_kB", 12, 40'000}, {"one_item", 1, 0}, {"8500_items", 8500, 0}};

// The day file's text, made once per day, written an hour before it is first asked for:
// stale, so the first pull refreshes it, and its items still carried.
const std::string& dayText(const Day& day) {
  static std::map<std::string, std::string> made;
  auto [it, fresh] = made.try_emplace(day.name);
  if (fresh) {
    const std::string written = tidewell::Clock::isoFmt(tidewell::Clock::now() - 1h);
    it->second = day.bytes ? testkit::dayOfSize(day.items, day.bytes, written)
                           : testkit::largeDay(day.items, written);
  }
  return it->second;
}

void LargeDay(benchmark::State& state, const std::string& binary, const Day& day) {
  for (auto _ : state) {
    const std::optional<Figures> taken =
        bench::measured<Run, Figures>(state, binary, dayText(day), day.items);
    if (!taken) break;
    const Figures& f = *taken;
    state.SetIterationTime(f.shown);
    state.counters["answer_s"] = f.answer;
    state.counters["wait_s"] = f.wait;
    state.counters["shown_s"] = f.shown;
    state.counters["pull_s"] = f.pull;
    state.counters["app_cpu_s"] = f.appCpu;
    state.counters["web_cpu_s"] = f.webCpu;
    state.counters["refresh_s"] = f.refresh;
    state.counters["refresh_wait_s"] = f.refreshWait;
    state.counters["first_pull_app_cpu_s"] = f.firstPullAppCpu;
    state.counters["first_pull_web_cpu_s"] = f.firstPullWebCpu;
    state.counters["later_pull_app_cpu_s"] = f.laterPullAppCpu;
    state.counters["later_pull_web_cpu_s"] = f.laterPullWebCpu;
    state.counters["app_MB"] = f.appMB;
    state.counters["web_MB"] = f.webMB;
  }
}

// The ordinary day's start, then a pull as the 8,500 items are renamed over it, or not.
class PullRun : public Run {
 public:
  PullRun(const std::string& binary, bool replaced)
      : Run(binary, dayText(kDays[0]), kDays[0].items), replaced_(replaced) {}
  std::string measure(Figures& f) {
    return measurePull(f, replaced_ ? &dayText(kDays[2]) : nullptr);
  }

 private:
  bool replaced_;
};

void PullFigures(benchmark::State& state, const std::string& binary, bool replaced) {
  for (auto _ : state) {
    const std::optional<Figures> taken = bench::measured<PullRun, Figures>(state, binary, replaced);
    if (!taken) break;
    state.SetIterationTime(taken->pull);
    state.counters["glass_s"] = taken->glass;
    state.counters["unlit_frames"] = taken->unlit;
    state.counters["pull_s"] = taken->pull;
  }
}

// Every day for the build measured (TIDEWELL_APP, by default the release build of
// scripts/run) and, when TIDEWELL_APP_BEFORE names one, for an earlier build beside it
// (named before/...).
[[maybe_unused]] const bool registered = [] {
  for (const auto& [prefix, binary] : testkit::releaseBuilds(TIDEWELL_RELEASE_APP_DEFAULT)) {
    for (const Day& day : kDays) {
      const std::string name = prefix + day.name;
      bench::registerCase(
          name, [binary = binary, &day](benchmark::State& state) { LargeDay(state, binary, day); });
    }
    for (const bool replaced : {false, true}) {
      bench::registerCase(prefix + (replaced ? "8500_items_replaced_at_a_pull" : "12_items_pulled"),
                          [binary = binary, replaced](benchmark::State& state) {
                            PullFigures(state, binary, replaced);
                          });
    }
  }
  return true;
}();

}  // namespace
}  // namespace tidewell
