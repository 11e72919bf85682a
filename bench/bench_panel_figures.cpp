// The panels as a user meets them, per WebKit drawing mode: the release application on
// the sample day under its own Xvfb and tray, over a desktop window of one colour (slate),
// started afresh for every figure set, at 1920x1080 and at 2560x1440 with GDK_SCALE=2.
// Each run pulls the dot twice (a first pull, then a later one after Escape closed the
// first), reading the screen every 50 ms from before the press until the opened day is
// whole, and reports for each (first_…, later_…):
//   - release_s: from letting go of the pulled dot to a whole drag panel (its title row
//     and the cards at 60 % of its height drawn, the pull's line gone);
//   - frames and, of them, no_panel: frames that show no sheet once one showed (during
//     the pull: the sheet's column as the desktop above the pointer; after the release:
//     the sheet's top row), black: frames with a pixel near black (every channel below
//     10: a clear pixel without a compositor), pull_frames: frames after the release that
//     show the pull's line from the dot, away_frames: something drawn beside the sheet's
//     column after the release;
//   - limit_holds: the holds of the page that ended by their time limit (the log's "…
//     in time; shown as it is");
// and for the run:
//   - bar_s: from the first press of the hot key to a command bar with its field drawn;
//   - cpu_ms_per_frame: the CPU time of the application process (all its threads) per
//     step of the first pull (40 steps, 25 ms apart), while the sheet follows the pointer;
//   - app_MB, web_MB: resident memory of the application and of its web processes after
//     one use (two pulls, the command bar, a search typed in it, all closed).
// The modes: "chosen" (what the application picks on this machine), "composited"
// (WEBKIT_FORCE_COMPOSITING_MODE) and "plain" (WEBKIT_DISABLE_COMPOSITING_MODE). The
// label names the mode WebKit really used (its web process runs a compositor thread or
// not). Run through bench/panel_figures.sh; TIDEWELL_APP names the program to start,
// TIDEWELL_APP_BEFORE an earlier build to measure beside it; with PANEL_COMPOSITOR set,
// every display runs a compositor (xcompmgr), as most desktops do; PANEL_BUSY=N runs N
// busy loops beside each run (a loaded machine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/background_process.h"
#include "testkit/busy_loops.h"
#include "testkit/panel_reading.h"
#include "testkit/processes.h"
#include "testkit/release_app.h"
#include "testkit/temp_support.h"
#include "testkit/window_beneath.h"
#include "testkit/x_user.h"

#include "release_run.h"
#include "shell/panel_geometry.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testkit::ScreenBox;
using testkit::ScreenPicture;

long long cpuNanoseconds(int pid) {
  long long sum = 0;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0;
    in >> ns;
    sum += ns;
  }
  return sum;
}

// Whether a web process below `app` composites (runs WebKit's compositor thread).
bool compositing(int app) {
  for (int pid : testkit::descendants(app)) {
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      if (testkit::readFile(task.path() / "comm").find("Compositor") != std::string::npos)
        return true;
    }
  }
  return false;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One pull, from before its press until the opened day is whole.
struct PullFigures {
  double release = -1;
  int frames = 0, noPanel = 0, black = 0, pullsFrame = 0, away = 0, limit = 0;
};

struct Figures {
  PullFigures first, later;
  double bar = -1, cpuPerFrame = 0, appMB = 0, webMB = 0;
  bool composited = false;
};

// One start of the application: the figures, or why they could not be taken.
class Run {
 public:
  Run(const std::string& binary, const std::string& screen, int scale, const char* modeVariable)
      : scale_(scale), display_(screen), user_(display_.name()) {
    int w = 0, h = 0;
    std::sscanf(screen.c_str(), "%dx%d", &w, &h);
    screen_ = std::make_unique<testkit::ScreenReader>(display_.name(), ScreenBox{0, 0, w, h});
    std::map<std::string, std::string> env =
        testkit::appEnvironment(dir_.path(), display_.name(), bus_.address());
    env["GDK_SCALE"] = std::to_string(scale);
    env["TIDEWELL_STUB"] = "";
    if (modeVariable != nullptr) env[modeVariable] = "1";
    desktop_ = std::make_unique<testkit::WindowBeneath>(display_.name());
    if (std::getenv("PANEL_COMPOSITOR") != nullptr) {
      compositor_ = std::make_unique<testkit::BackgroundProcess>(
          "/usr/bin/xcompmgr", std::vector<std::string>{}, env, (dir_ / "xcompmgr.txt").string());
    }
    tray_ = user_.startTray(env, (dir_ / "trayer.txt").string());
    app_ = std::make_unique<testkit::BackgroundProcess>(binary, std::vector<std::string>{}, env,
                                                        (dir_ / "stdout.txt").string());
  }

  // Takes the figures; an empty text, or what went wrong.
  std::string measure(Figures& f) {
    auto loaded = [&] {
      std::string log = testkit::readFile(dir_ / "home/.local/state/Tidewell/tidewell.log");
      return log.find("[drag] page loaded") != std::string::npos &&
             log.find("[cmd] page loaded") != std::string::npos;
    };
    if (!testkit::eventually(loaded, 90s)) return "the pages did not load";
    const ScreenBox dot = user_.trayDot();
    if (dot.w < 1) return "no dot in the tray";
    before_ = std::make_unique<ScreenPicture>(*screen_);
    std::this_thread::sleep_for(3s);  // the first refresh settles
    const int app = int(app_->pid());
    f.composited = compositing(app);

    for (PullFigures* p : {&f.first, &f.later}) {
      if (std::string why = pull(dot, *p, p == &f.first ? &f.cpuPerFrame : nullptr); !why.empty())
        return why;
      user_.run({"key", "Escape"});
      if (!testkit::eventually([&] { return panel().w == 0; }, 10s)) return "the panel stayed open";
      std::this_thread::sleep_for(1s);  // the screen comes to rest
    }
    if (std::string why = openBar(f); !why.empty()) return why;
    user_.run({"type", "--delay", "40", "deck"});
    std::this_thread::sleep_for(2s);
    user_.run({"key", "Escape"});
    std::this_thread::sleep_for(3s);
    f.appMB = testkit::residentKB(app) / 1024.0;
    for (int pid : testkit::descendants(app)) f.webMB += testkit::residentKB(pid) / 1024.0;
    return "";
  }

 private:
  // The application's visible panel (at least 700 pixels wide), or an empty box.
  ScreenBox panel() const {
    std::vector<ScreenBox> shown = user_.windows(int(app_->pid()), 700);
    return shown.empty() ? ScreenBox{} : shown[0];
  }

  std::string log() const {
    return testkit::readFile(dir_ / "home/.local/state/Tidewell/tidewell.log");
  }

  // Whether `frame` shows the opened sheet whole below the top of `sheet` (its left and
  // width): its title row, and cards at 60 % of the height it shows.
  bool whole(const ScreenPicture& frame, const ScreenBox& sheet) const {
    const int s = scale_;
    int bottom = sheet.y;
    for (int y = sheet.y; y < frame.height(); y += 4 * s) {
      if (frame.differing(*before_, {sheet.x, y, sheet.w, 1}, 24) > sheet.w / 2) bottom = y;
    }
    const ScreenBox b{sheet.x, sheet.y, sheet.w, bottom - sheet.y};
    if (b.h < 300 * s) return false;
    const ScreenBox title{b.x + 16 * s, b.y + 8 * s, b.w - 32 * s, 32 * s};
    const ScreenBox cards{b.x + b.w * 2 / 5, b.y + b.h * 3 / 5, b.w * 3 / 5 - 16 * s, 40 * s};
    return frame.drawn(title) && frame.drawn(cards);
  }

  // Pulls the dot down in 40 steps and lets go; `cpuPerFrame`, when given, takes the
  // application's processor time per step.
  std::string pull(const ScreenBox& dot, PullFigures& f, double* cpuPerFrame) {
    const std::string x = std::to_string(dot.cx());
    auto at = [&](int y) { return std::to_string(y * scale_); };
    constexpr int steps = 40;
    const int depth = 60 + 10 * steps;
    std::vector<std::string> moves = {"mousemove", x,           std::to_string(dot.cy()),
                                      "mousedown", "1",         "sleep",
                                      "0.15",      "mousemove", x,
                                      at(30),      "sleep",     "0.1",
                                      "mousemove", x,           at(60),
                                      "sleep",     "0.5"};
    for (int i = 1; i <= steps; ++i) {
      for (const std::string& a : {std::string("mousemove"), x, at(60 + 10 * i),
                                   std::string("sleep"), std::string("0.025")})
        moves.push_back(a);
    }
    const int app = int(app_->pid());
    const int limitsBefore = testkit::occurrences(log(), "in time; shown as it is");
    const ScreenPicture before(*screen_);
    // The column the sheet hangs in (the panel is not shown yet): where the page lays the
    // sheet out, from the panel's frame on the screen.
    const int w = before.width() / scale_, h = before.height() / scale_;
    const Rect d{double(dot.x) / scale_, double(dot.y) / scale_, double(dot.w) / scale_,
                 double(dot.h) / scale_};
    const Rect frame = PanelGeometry::dragFrame(
        {{0, 0, double(w), double(h)}, {0, 0, double(w), double(h)}}, d, 0);
    const Rect page =
        PanelGeometry::pulledSheet(frame, PanelGeometry::roundAway(d.centre().x - frame.x), 0, 0);
    const testkit::PullFrames pulling(
        before, {int(frame.x + page.x) * scale_, 0, int(page.w) * scale_, 0}, scale_, {});
    ScreenPicture shot(*screen_);
    bool shown = false;
    auto notePulled = [&](int pointerY) {
      const testkit::PullFrames::Frame read = pulling.read(shot, pointerY);
      ++f.frames;
      f.noPanel += shown && !read.sheet ? 1 : 0;
      f.black += shot.blackened(*before_, screen_->box()) > 0 ? 1 : 0;
      shown = shown || read.sheet;
    };
    const long long cpuBefore = cpuNanoseconds(app);
    auto pulled = std::async(std::launch::async, [&] { user_.run(moves); });
    for (Clock::time_point next = Clock::now(); pulled.wait_for(0s) != std::future_status::ready;
         next += 50ms) {
      std::this_thread::sleep_until(next);
      shot.readAgain(*screen_);
      const std::optional<ScreenBox> pointer = screen_->pointer();
      notePulled(pointer ? pointer->y : 0);
    }
    pulled.get();
    if (cpuPerFrame) *cpuPerFrame = double(cpuNanoseconds(app) - cpuBefore) / steps / 1e6;
    const ScreenBox window = panel();
    if (window.w < 1) return "no panel for the pull";
    const ScreenPicture last(*screen_);
    const testkit::ReleaseFrames reading(*before_, last, expected(dot, window, depth), scale_);
    user_.run({"mouseup", "1"});
    const Clock::time_point released = Clock::now();
    for (Clock::time_point next = released + 50ms;; next += 50ms) {
      std::this_thread::sleep_until(next);
      shot.readAgain(*screen_);
      const testkit::ReleaseFrames::Frame read = reading.read(shot);
      ++f.frames;
      f.noPanel += read.noPanel ? 1 : 0;
      f.black += shot.blackened(*before_, screen_->box()) > 0 ? 1 : 0;
      f.pullsFrame += read.pullsFrame() ? 1 : 0;
      f.away += read.away ? 1 : 0;
      if (!read.wrong() && whole(shot, expected(dot, window, depth).sheet)) break;
      if (Clock::now() - released > 30s) return "the panel was not whole 30 s after the pull";
    }
    f.release = secondsSince(released);
    f.limit = testkit::occurrences(log(), "in time; shown as it is") - limitsBefore;
    return "";
  }

  // The sheet and the line of a pull from `dot` to `depth` (unscaled) in `window`, where
  // the page lays them out.
  testkit::ReleaseFrames::Pull expected(const ScreenBox& dot, const ScreenBox& window,
                                        int depth) const {
    const int s = scale_;
    const Rect page = PanelGeometry::pulledSheet(
        {0, 0, double(window.w) / s, double(window.h) / s},
        PanelGeometry::roundAway(double(dot.cx() - window.x) / s), 0, depth - window.y / s);
    const ScreenBox sheet{window.x + int(page.x) * s, window.y + int(page.y) * s, int(page.w) * s,
                          int(page.h) * s};
    return {sheet, testkit::ReleaseFrames::line(dot, sheet, depth, s), {}};
  }

  std::string openBar(Figures& f) {
    user_.run({"key", "ctrl+alt+p"});
    const Clock::time_point pressed = Clock::now();
    auto painted = [&] { return testkit::commandBarDrawn(display_.name(), panel(), scale_); };
    if (!testkit::eventually(painted, 30s)) return "the command bar was not drawn within 30 s";
    f.bar = secondsSince(pressed);
    return "";
  }

  int scale_;
  testkit::TempDir dir_;
  testkit::VirtualDisplay display_;
  std::unique_ptr<testkit::ScreenReader> screen_;
  std::unique_ptr<ScreenPicture> before_;  // the screen before the pull
  testkit::PrivateBus bus_{dir_.path()};
  testkit::XUser user_;
  std::unique_ptr<testkit::WindowBeneath> desktop_;
  std::unique_ptr<testkit::BackgroundProcess> compositor_;
  std::unique_ptr<testkit::BackgroundProcess> tray_;
  std::unique_ptr<testkit::BackgroundProcess> app_;
};

struct Mode {
  const char* name;
  const char* variable;  // what WebKit is told, if anything
};
constexpr Mode kModes[] = {{"chosen", nullptr},
                           {"composited", "WEBKIT_FORCE_COMPOSITING_MODE"},
                           {"plain", "WEBKIT_DISABLE_COMPOSITING_MODE"}};

struct ScreenSize {
  const char* name;
  const char* pixels;
  int scale;
};
constexpr ScreenSize kScreens[] = {{"1920x1080", "1920x1080", 1}, {"2560x1440x2", "2560x1440", 2}};

void PanelFigures(benchmark::State& state, const std::string& binary, const Mode& mode,
                  const ScreenSize& screen) {
  const char* busy = std::getenv("PANEL_BUSY");
  const testkit::BusyLoops loops(busy != nullptr ? std::atoi(busy) : 0);
  for (auto _ : state) {
    const std::optional<Figures> taken =
        bench::measured<Run, Figures>(state, binary, screen.pixels, screen.scale, mode.variable);
    if (!taken) break;
    const Figures& f = *taken;
    state.SetIterationTime(f.first.release);
    for (const auto& [name, p] : {std::pair{"first_", &f.first}, std::pair{"later_", &f.later}}) {
      const std::string n = name;
      state.counters[n + "release_s"] = p->release;
      state.counters[n + "frames"] = p->frames;
      state.counters[n + "no_panel"] = p->noPanel;
      state.counters[n + "black"] = p->black;
      state.counters[n + "pull_frames"] = p->pullsFrame;
      state.counters[n + "away_frames"] = p->away;
      state.counters[n + "limit_holds"] = p->limit;
    }
    state.counters["bar_s"] = f.bar;
    state.counters["cpu_ms_per_frame"] = f.cpuPerFrame;
    state.counters["app_MB"] = f.appMB;
    state.counters["web_MB"] = f.webMB;
    state.SetLabel(f.composited ? "WebKit composited" : "WebKit not composited");
  }
}

// Every mode on every screen for the build measured (TIDEWELL_APP, by default the
// release build of scripts/run) and, when TIDEWELL_APP_BEFORE names one, for an earlier
// build beside it (named before/...).
[[maybe_unused]] const bool registered = [] {
  for (const auto& [prefix, binary] : testkit::releaseBuilds(TIDEWELL_RELEASE_APP_DEFAULT)) {
    for (const ScreenSize& screen : kScreens) {
      for (const Mode& mode : kModes) {
        const std::string name = prefix + mode.name + "/" + screen.name;
        bench::registerCase(name, [binary = binary, &mode, &screen](benchmark::State& state) {
          PanelFigures(state, binary, mode, screen);
        });
      }
    }
  }
  return true;
}();

}  // namespace
}  // namespace tidewell
