// The panels as a user meets them, per WebKit drawing mode: the release application on
// the sample day under its own Xvfb and tray, started afresh for every figure set, at
// 1920x1080 and at 2560x1440 with GDK_SCALE=2. Each run reports
//   - pull_s: from letting go of the pulled dot to a whole drag panel (its title row
//     and the cards at 60 % of its height drawn, the pull's line gone, read off the
//     screen every 50 ms);
//   - release_frames and, of them, no_panel, pull_frames and away_frames: the frames
//     read from letting go until the panel is whole that show no sheet below the dot,
//     the pull's line from the dot, or something drawn beside the sheet's column (the
//     pull is let go as soon as the pointer stops: the page may not have drawn it yet);
//   - bar_s: from the first press of the hot key to a command bar with its field drawn;
//   - cpu_ms_per_frame: the CPU time of the application process (all its threads) per
//     step of a pull (40 steps, 25 ms apart), while the sheet follows the pointer;
//   - app_MB, web_MB: resident memory of the application and of its web processes after
//     one use (a pull, the command bar, a search typed in it, both closed).
// The modes: "chosen" (what the application picks on this machine), "composited"
// (WEBKIT_FORCE_COMPOSITING_MODE) and "plain" (WEBKIT_DISABLE_COMPOSITING_MODE). The
// label names the mode WebKit really used (its web process runs a compositor thread or
// not). Run through bench/panel_figures.sh; TIDEWELL_APP names the program to start,
// TIDEWELL_APP_BEFORE an earlier build to measure beside it; with PANEL_COMPOSITOR set,
// every display runs a compositor (xcompmgr), as most desktops do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/background_process.h"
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

struct Figures {
  double pull = -1, bar = -1, cpuPerFrame = 0, appMB = 0, webMB = 0;
  testkit::ReleaseFrames::Counts release;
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
    if (std::getenv("PANEL_COMPOSITOR") != nullptr) {
      // A black desktop, as the screen is without a compositor: the sheet is what is lit.
      desktop_ = std::make_unique<testkit::WindowBeneath>(display_.name(), 0x000000);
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

    if (std::string why = pull(dot, f); !why.empty()) return why;
    user_.run({"key", "Escape"});
    if (!testkit::eventually([&] { return panel().w == 0; }, 10s)) return "the panel stayed open";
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

  std::string pull(const ScreenBox& dot, Figures& f) {
    const std::string x = std::to_string(dot.cx());
    auto at = [&](int y) { return std::to_string(y * scale_); };
    user_.run({"mousemove", x, std::to_string(dot.cy()), "mousedown", "1", "sleep", "0.15",
               "mousemove", x, at(30), "sleep", "0.1", "mousemove", x, at(60), "sleep", "0.5"});
    constexpr int steps = 40;
    std::vector<std::string> moves;
    for (int i = 1; i <= steps; ++i) {
      for (const std::string& a : {std::string("mousemove"), x, at(60 + 10 * i),
                                   std::string("sleep"), std::string("0.025")})
        moves.push_back(a);
    }
    const int app = int(app_->pid());
    const long long before = cpuNanoseconds(app);
    user_.run(moves);
    f.cpuPerFrame = double(cpuNanoseconds(app) - before) / steps / 1e6;
    const ScreenBox window = panel();
    if (window.w < 1) return "no panel for the pull";
    const int depth = 60 + 10 * steps;
    const ScreenPicture pulled(*screen_);
    const testkit::ReleaseFrames reading(*before_, pulled, expected(dot, window, depth), scale_);
    user_.run({"mouseup", "1"});
    const Clock::time_point released = Clock::now();
    ScreenPicture frame(*screen_);
    for (Clock::time_point next = released + 50ms;; next += 50ms) {
      std::this_thread::sleep_until(next);
      frame.readAgain(*screen_);
      const testkit::ReleaseFrames::Frame read = reading.read(frame);
      f.release.add(read);
      // The pull's last frame may hold as much as the open sheet does.
      if (!read.pullsFrame() && testkit::readDragSheet(frame, window, scale_).whole) break;
      if (Clock::now() - released > 30s) return "the panel was not whole 30 s after the pull";
    }
    f.pull = secondsSince(released);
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
  for (auto _ : state) {
    const std::optional<Figures> taken =
        bench::measured<Run, Figures>(state, binary, screen.pixels, screen.scale, mode.variable);
    if (!taken) break;
    const Figures& f = *taken;
    state.SetIterationTime(f.pull);
    state.counters["pull_s"] = f.pull;
    state.counters["bar_s"] = f.bar;
    state.counters["cpu_ms_per_frame"] = f.cpuPerFrame;
    state.counters["app_MB"] = f.appMB;
    state.counters["web_MB"] = f.webMB;
    state.counters["release_frames"] = f.release.frames;
    state.counters["no_panel"] = f.release.noPanel;
    state.counters["pull_frames"] = f.release.pullsFrame;
    state.counters["away_frames"] = f.release.away;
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
