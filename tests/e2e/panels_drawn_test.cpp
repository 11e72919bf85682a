// The panels as they are drawn, on the sample day: in the drawing mode the application
// chooses, whole soon after their first frame; in either of WebKit's drawing modes,
// with a compositor or without, nothing black where they draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <thread>

#include "e2e/app_session.h"
#include "testkit/panel_reading.h"
#include "testkit/window_beneath.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using e2e::Box;
using testkit::eventually;
using testkit::ScreenPicture;
using testkit::WindowBeneath;

// The program users get: the release build where the test build was told of one.
const char* const kUsersBuild =
#ifdef TIDEWELL_RELEASE_APP
    TIDEWELL_RELEASE_APP;
#else
    TIDEWELL_APP_BINARY;
#endif

// The opened drag panel as users get it (in the drawing mode the application chooses,
// on a screen without a compositor): whole within a few seconds of its first frame
// after the pull, at full HD and at 2560x1440 at scale 2. The sample day's tests wait
// up to half a minute for a whole panel; a sheet left blank that long must not pass for
// one drawn late. (On this kind of machine WebKit's compositor, working in software,
// took 4-10 s to draw it whole; its plain drawing takes 0.4-2.3 s.)
struct OpenedScreen {
  const char* name;
  const char* pixels;
  int scale;
};
void PrintTo(const OpenedScreen& screen, std::ostream* out) { *out << screen.name; }

class OpenedPanel : public e2e::AppSession, public ::testing::WithParamInterface<OpenedScreen> {
 protected:
  OpenedPanel() : AppSession(GetParam().pixels) {
    scale = GetParam().scale;
    binary = kUsersBuild;
  }
};

TEST_P(OpenedPanel, IsWholeSoonAfterItsFirstFrame) {
  using Clock = std::chrono::steady_clock;
  start(true);
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));
  dragDotDown();
  ASSERT_FALSE(HasFatalFailure());
  std::optional<Clock::time_point> first, whole;
  eventually(
      [&] {
        const std::vector<Box> shown = windows(700);
        if (shown.empty()) return false;
        const testkit::DragSheet sheet = testkit::readDragSheet(display->name(), shown[0], scale);
        if (!first && sheet.box.w > 0) first = Clock::now();
        if (sheet.whole) whole = Clock::now();
        return sheet.whole;
      },
      60s);
  const std::string path = shot(std::string("opened-panel-") + GetParam().name);
  ASSERT_TRUE(first) << "the panel showed nothing for a minute: " << path;
  ASSERT_TRUE(whole) << "the panel was not whole a minute after the pull: " << path;
  const double seconds = std::chrono::duration<double>(*whole - *first).count();
  EXPECT_LT(seconds, 5.0) << "the opened panel was whole " << seconds
                          << " s after its first frame: " << path;
}

INSTANTIATE_TEST_SUITE_P(Screens, OpenedPanel,
                         ::testing::Values(OpenedScreen{"FullHD", "1920x1080", 1},
                                           OpenedScreen{"QHDAtScaleTwo", "2560x1440", 2}),
                         [](const ::testing::TestParamInfo<OpenedScreen>& info) {
                           return info.param.name;
                         });

// Both panels over a desktop window of one colour, in WebKit's composited drawing and
// in its plain one (which cannot clear a pixel it drew), under a compositor (xcompmgr)
// and without one (where a clear pixel shows black): while pulling and once open, the
// drag panel's window shows the desktop wherever it draws nothing (beside the sheet and
// below it); so do the command bar's rounded corners and the gap between its islands
// (under a compositor, with the islands' soft shadow over it).
struct Drawing {
  const char* name;
  bool compositor;
  bool composited;  // WebKit's compositor, else its plain drawing
};
void PrintTo(const Drawing& drawing, std::ostream* out) { *out << drawing.name; }

class NothingBlack : public e2e::AppSession, public ::testing::WithParamInterface<Drawing> {
 protected:
  NothingBlack() {
    binary = kUsersBuild;
    extraEnv[GetParam().composited ? "WEBKIT_FORCE_COMPOSITING_MODE"
                                   : "WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
  }
  // Expects the desktop's colour (a shadow may darken it a little) at each of `places`
  // of a screenshot taken once the screen has come to rest.
  void expectDesktop(const std::string& name,
                     const std::vector<std::pair<std::string, std::pair<int, int>>>& places) {
    const std::string path = shot(std::string("drawn-") + GetParam().name + "-" + name);
    const ScreenPicture picture(path);
    for (const auto& [what, at] : places) {
      const uint32_t seen = picture.at(at.first, at.second);
      int gap = 0;
      for (int shift : {0, 8, 16})
        gap = std::max(
            gap, std::abs(int((seen >> shift) & 255) - int((WindowBeneath::slate >> shift) & 255)));
      EXPECT_LE(gap, 40) << what << " at " << at.first << "," << at.second << " is " << std::hex
                         << seen << ", not the desktop's colour, in " << path;
    }
  }

  WindowBeneath desktop{display->name()};
  std::unique_ptr<testkit::BackgroundProcess> compositor;
};

TEST_P(NothingBlack, WhereThePanelsDrawNothingTheDesktopShows) {
  if (GetParam().compositor) {
    compositor = std::make_unique<testkit::BackgroundProcess>(
        "/usr/bin/xcompmgr", std::vector<std::string>{},
        std::map<std::string, std::string>{{"DISPLAY", display->name()}},
        (dir / "xcompmgr.txt").string());
  }
  start(true);
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));

  // The sheet lies on the window's right, under the dot, as deep as the pull.
  dragDotDown(false);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(eventually([&] { return !windows(700).empty(); }, 10s)) << log();
  const Box panel = windows(700)[0];
  expectDesktop("pulling",
                {{"beside the sheet", {panel.x + 20, panel.cy()}},
                 {"below the sheet", {panel.x + panel.w - 100, panel.y + panel.h - 20}}});
  xdotool({"mouseup", "1"});
  std::this_thread::sleep_for(1500ms);  // the unroll's ease
  // Open, the sheet reaches down to the screen's foot.
  expectDesktop("open", {{"beside the sheet, high", {panel.x + 20, panel.y + 40}},
                         {"beside the sheet, low", {panel.x + 20, panel.y + panel.h - 20}}});

  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return windows(700).empty(); }, 10s));
  openCommandBar();
  ASSERT_FALSE(HasFatalFailure());
  const Box bar = windows(700)[0];
  // The input island is 64 high, 10 above the results.
  expectDesktop("command-bar", {{"the top left corner", {bar.x + 1, bar.y + 1}},
                                {"the bottom right corner", {bar.x + bar.w - 2, bar.y + bar.h - 2}},
                                {"the gap between the islands", {bar.cx(), bar.y + 69}}});
}

INSTANTIATE_TEST_SUITE_P(Modes, NothingBlack,
                         ::testing::Values(Drawing{"Composited", false, true},
                                           Drawing{"Plain", false, false},
                                           Drawing{"CompositedUnderACompositor", true, true},
                                           Drawing{"PlainUnderACompositor", true, false}),
                         [](const ::testing::TestParamInfo<Drawing>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tidewell
