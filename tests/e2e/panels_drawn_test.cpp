// The panels as they are drawn, on the sample day, over a desktop window of one colour:
// in the drawing mode the application chooses, nothing black in any frame of the opening
// panel (the glass shows where the page has not drawn yet) nor at the command bar's
// corners; in either of WebKit's drawing modes, with a compositor or without, the
// desktop where they draw nothing and their content where they draw it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <ostream>
#include <sstream>

#include "e2e/app_session.h"
#include "testkit/panel_reading.h"
#include "testkit/patience.h"
#include "testkit/window_beneath.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using e2e::Box;
using testkit::eventually;
using testkit::ScreenPicture;
using testkit::WindowBeneath;

// The panels of the application over a desktop of one colour, slate, read straight from
// the screen.
class DrawnPanels : public e2e::AppSession {
 protected:
  explicit DrawnPanels(const std::string& screen = "1280x800") : AppSession(screen) {
    binary = usersBuild;
    extraEnv["TIDEWELL_DEBUG"] = "";
  }

  // The drag page's sheet in page coordinates (x, y, width, height) once the page shows
  // it open (`open`) or pulled; empty when the page does not say.
  std::optional<Box> pageSheet(bool open) {
    std::optional<Box> sheet;
    eventually([&] {
      std::istringstream said(
          pageSays("drag",
                   "(function (s) { return [document.body.classList.contains('open'), "
                   "s.offsetLeft, s.offsetTop, s.offsetWidth, parseFloat(s.style.height) || 0]"
                   ".join(' ') })(document.getElementById('sheet'))"));
      std::string shown;
      Box b;
      said >> shown >> b.x >> b.y >> b.w >> b.h;
      if ((shown == "true") != open || b.h < 1) return false;
      sheet = b;
      return true;
    });
    return sheet;
  }
  // `page` (page coordinates) on the screen, in `window`.
  Box onScreen(const Box& page, const Box& window) const {
    return {window.x + page.x * scale, window.y + page.y * scale, page.w * scale, page.h * scale};
  }
  // Whether `sheet` (on screen) shows its title row and the cards at 60 % of its height.
  bool whole(const ScreenPicture& picture, const Box& sheet) const {
    const int s = scale;
    const Box title{sheet.x + 16 * s, sheet.y + 8 * s, sheet.w - 32 * s, 32 * s};
    const Box cards{sheet.x + sheet.w * 2 / 5, sheet.y + sheet.h * 3 / 5, sheet.w * 3 / 5 - 16 * s,
                    40 * s};
    return picture.drawn(title) && picture.drawn(cards);
  }
  // Expects the desktop's colour (a shadow may darken it a little) at each of `places`
  // of a screenshot taken once the screen has come to rest, and something drawn in each
  // of `drawn`.
  void expectDrawn(const std::string& name,
                   const std::vector<std::pair<std::string, std::pair<int, int>>>& desktop,
                   const std::vector<std::pair<std::string, Box>>& drawn = {}) {
    const std::string path = shot("drawn-" + name);
    const ScreenPicture picture(path);
    for (const auto& [what, at] : desktop) {
      const uint32_t seen = picture.at(at.first, at.second);
      int gap = 0;
      for (int shift : {0, 8, 16})
        gap = std::max(
            gap, std::abs(int((seen >> shift) & 255) - int((WindowBeneath::slate >> shift) & 255)));
      EXPECT_LE(gap, 40) << what << " at " << at.first << "," << at.second << " is " << std::hex
                         << seen << ", not the desktop's colour, in " << path;
    }
    AppSession::expectDrawn(path, picture, drawn);
  }
  // The number of black pixels the command bar shows once its field is drawn (its
  // picture: command-bar-<name>.png).
  int commandBarBlack(const std::string& name) {
    openCommandBar();
    if (HasFatalFailure()) return -1;
    const Box bar = windows(700)[0];
    EXPECT_TRUE(eventually([&] { return testkit::commandBarDrawn(display->name(), bar, scale); }));
    return ScreenPicture(shot("command-bar-" + name)).count(bar, 0);
  }

  WindowBeneath desktop{display->name()};
};

// The opened drag panel as users get it (in the drawing mode the application chooses,
// on a screen without a compositor), at full HD and at 2560x1440 at scale 2: every frame
// from the release until the sheet is whole shows no black in the panel's window (the
// sheet's glass shows until the page has drawn, and then what it drew); then the command
// bar's rounded corners show no black pixel either, at the scale's own pixels.
struct OpenedScreen {
  const char* name;
  const char* pixels;
  int scale;
};
void PrintTo(const OpenedScreen& screen, std::ostream* out) { *out << screen.name; }

class OpenedPanel : public DrawnPanels, public ::testing::WithParamInterface<OpenedScreen> {
 protected:
  OpenedPanel() : DrawnPanels(GetParam().pixels) { scale = GetParam().scale; }
};

TEST_P(OpenedPanel, ShowsNoBlackInAnyFrameUntilWholeNorAtTheCommandBarsCorners) {
  start(true);
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));
  dragDotDown(false);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(eventually([&] { return !windows(700).empty(); })) << log();
  // The tray's lowest row may reach the panel window's first.
  const Box window = windows(700)[0];
  const Box panel{window.x, window.y + 2, window.w, window.h - 2};

  // From the release, each frame the screen shows until the sheet is whole, whatever
  // the time it takes; the page says where its open sheet is meanwhile.
  xdotool({"mouseup", "1"});
  auto said = std::async(std::launch::async, [this] { return pageSheet(true); });
  int frames = 0, blackFrames = 0, mostBlack = 0;
  std::optional<Box> sheet;
  // Only a panel that never opens ends the frames.
  const auto limit = std::chrono::steady_clock::now() + testkit::patience;
  for (bool done = false; !done && std::chrono::steady_clock::now() < limit;) {
    const ScreenPicture frame(display->name(), panel);
    const int black = frame.count(panel, 0);
    ++frames;
    blackFrames += black > 0 ? 1 : 0;
    mostBlack = std::max(mostBlack, black);
    if (!sheet && said.wait_for(0s) == std::future_status::ready) {
      sheet = said.get();
      ASSERT_TRUE(sheet) << "the page never said where its open sheet is: " << log();
    }
    done = sheet && whole(frame, onScreen(*sheet, window));
  }
  const std::string path = shot(std::string("opened-panel-") + GetParam().name);
  ASSERT_TRUE(sheet && whole(ScreenPicture(path), onScreen(*sheet, window)))
      << "the panel was not whole long after the release: " << path;
  EXPECT_EQ(blackFrames, 0) << blackFrames << " of " << frames
                            << " frames from the release showed black (up to " << mostBlack
                            << " pixels): " << path;

  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return windows(700).empty(); }));
  EXPECT_EQ(commandBarBlack(GetParam().name), 0)
      << "at the command bar's corners: e2e-shots/command-bar-" << GetParam().name << ".png";
}

INSTANTIATE_TEST_SUITE_P(Screens, OpenedPanel,
                         ::testing::Values(OpenedScreen{"FullHD", "1920x1080", 1},
                                           OpenedScreen{"QHDAtScaleTwo", "2560x1440", 2}),
                         [](const ::testing::TestParamInfo<OpenedScreen>& info) {
                           return info.param.name;
                         });

// Both panels in WebKit's composited drawing and in its plain one (which cannot clear a
// pixel it drew), under a compositor (xcompmgr) and without one (where a clear pixel
// shows black): while pulling and once open, the drag panel's window shows the desktop
// wherever it draws nothing (beside the sheet and below it) and its sheet inside it; so
// do the command bar's rounded corners and the gap between its islands (under a
// compositor, with the islands' soft shadow over it) around its field and results.
struct Drawing {
  const char* name;
  bool compositor;
  bool composited;  // WebKit's compositor, else its plain drawing
};
void PrintTo(const Drawing& drawing, std::ostream* out) { *out << drawing.name; }

class NothingBlack : public DrawnPanels, public ::testing::WithParamInterface<Drawing> {
 protected:
  NothingBlack() {
    extraEnv[GetParam().composited ? "WEBKIT_FORCE_COMPOSITING_MODE"
                                   : "WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
  }
};

TEST_P(NothingBlack, WhereThePanelsDrawNothingTheDesktopShowsAndTheirContentWhereTheyDo) {
  if (GetParam().compositor) startCompositor();
  start(true);
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));

  // The sheet lies on the window's right, under the dot, as deep as the pull.
  dragDotDown(false);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(eventually([&] { return !windows(700).empty(); })) << log();
  const Box panel = windows(700)[0];
  const std::optional<Box> pulled = pageSheet(false);
  ASSERT_TRUE(pulled) << log();
  const Box pulledSheet = onScreen(*pulled, panel);
  // Its title row, drawn.
  const Box pulledTitle{pulledSheet.x + 16, pulledSheet.y + 8, pulledSheet.w - 32, 32};
  ASSERT_TRUE(eventually([&] {
    return ScreenPicture(display->name(), pulledTitle).drawn(pulledTitle);
  })) << shot(std::string("drawn-") + GetParam().name + "-pulling");
  expectDrawn(std::string(GetParam().name) + "-pulling",
              {{"beside the sheet", {panel.x + 20, panel.cy()}},
               {"below the sheet", {panel.x + panel.w - 100, panel.y + panel.h - 20}}},
              {{"the pulled sheet's title row", pulledTitle}});

  // Open, the sheet reaches down to the screen's foot, once its content is drawn.
  xdotool({"mouseup", "1"});
  const std::optional<Box> open = pageSheet(true);
  ASSERT_TRUE(open) << log();
  const Box sheet = onScreen(*open, panel);
  ASSERT_TRUE(eventually([&] { return whole(ScreenPicture(display->name(), sheet), sheet); }))
      << shot(std::string("drawn-") + GetParam().name + "-open");
  expectDrawn(std::string(GetParam().name) + "-open",
              {{"beside the sheet, high", {panel.x + 20, panel.y + 40}},
               {"beside the sheet, low", {panel.x + 20, panel.y + panel.h - 20}}},
              {{"the sheet's title row", {sheet.x + 16, sheet.y + 8, sheet.w - 32, 32}},
               {"the sheet's cards",
                {sheet.x + sheet.w * 2 / 5, sheet.y + sheet.h * 3 / 5, sheet.w * 3 / 5 - 16, 40}}});

  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return windows(700).empty(); }));
  openCommandBar();
  ASSERT_FALSE(HasFatalFailure());
  const Box bar = windows(700)[0];
  ASSERT_TRUE(eventually([&] { return testkit::commandBarDrawn(display->name(), bar, scale); }));
  // The input island is 64 high, 10 above the results.
  expectDrawn(std::string(GetParam().name) + "-command-bar",
              {{"the top left corner", {bar.x + 1, bar.y + 1}},
               {"the bottom right corner", {bar.x + bar.w - 2, bar.y + bar.h - 2}},
               {"the gap between the islands", {bar.cx(), bar.y + 69}}},
              {{"the field", {bar.x + 24, bar.y + 8, bar.w - 48, 48}}});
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
