// The tray dot and the floating panels of the running application on a virtual
// display, with trayer as the system tray and xdotool as the user. Screenshots go to
// panel-shots/ in the working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>

#include "common/subprocess.h"
#include "shell_display/app_environment.h"
#include "testkit/background_process.h"
#include "testkit/temp_support.h"
#include "testkit/x_user.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testkit::BackgroundProcess;
using testkit::eventually;
using testkit::readFile;
using testkit::TempDir;
using testkit::VirtualDisplay;

using Geometry = testkit::ScreenBox;

class Panels : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment() {
    auto env = testkit::appEnvironment(display, dir.path());
    env["TIDEWELL_STUB"] = "";
    // Software GL under the sanitizers takes many seconds to start: draw without it.
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    return env;
  }
  std::string xdotool(const std::vector<std::string>& args) { return user.run(args); }
  void startTray() { tray = user.startTray(environment(), (dir / "trayer.txt").string()); }
  void startApp() {
    ASSERT_TRUE(display.answering());
    app = std::make_unique<BackgroundProcess>(TIDEWELL_APP_BINARY, std::vector<std::string>{},
                                              environment(), (dir / "stdout.txt").string());
    ASSERT_TRUE(
        eventually([&] { return log().find("using StubEngine") != std::string::npos; }, 20s))
        << readFile(dir / "stdout.txt");
  }
  std::string log() { return readFile(dir / "state/Tidewell/tidewell.log"); }
  std::string panelLog() { return readFile(dir / "support/panels.log"); }
  int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The dot's rectangle once the tray holds it.
  Geometry dot() { return user.trayDot(); }
  // The visible windows of the application at least `min` wide (the dot's own is not).
  std::vector<Geometry> windows(int min = 33) { return user.windows(app->pid(), min); }
  void shot(const std::string& name) {
    std::filesystem::create_directories("panel-shots");
    display.screenshot("panel-shots/" + name + ".png");
  }
  void pageShot(const std::string& name) {
    std::filesystem::create_directories("panel-shots");
    EXPECT_TRUE(display.screenshotOnceDrawn("panel-shots/" + name + ".png")) << name;
  }

  VirtualDisplay display;
  testkit::XUser user{display.name()};
  TempDir dir;
  std::unique_ptr<BackgroundProcess> tray;
  std::unique_ptr<BackgroundProcess> app;
};

TEST_F(Panels, ClickOpensTheMenuAndAPullUnrollsTheDragPanel) {
  startTray();
  startApp();
  Geometry d = dot();
  ASSERT_GT(d.w, 0) << readFile(dir / "stdout.txt");
  std::string cx = std::to_string(d.x + d.w / 2), cy = std::to_string(d.y + d.h / 2);

  xdotool({"mousemove", cx, cy, "click", "1"});
  ASSERT_TRUE(
      eventually([&] { return log().find("released dragging=false") != std::string::npos; }, 5s));
  ASSERT_TRUE(eventually([&] { return !windows().empty(); }, 5s));  // the menu
  shot("dot-menu");
  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return windows().empty(); }, 5s));

  xdotool({"mousemove", cx, cy, "mousedown", "1"});
  std::this_thread::sleep_for(150ms);
  for (int y : {30, 80, 160, 260, 360}) {
    xdotool({"mousemove", cx, std::to_string(y)});
    std::this_thread::sleep_for(60ms);
  }
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(
      eventually([&] { return log().find("released dragging=true") != std::string::npos; }, 5s));
  EXPECT_NE(log().find("beginDrag dot=("), std::string::npos) << log();
  pageShot("drag-panel");
  std::vector<Geometry> open = windows(700);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].w, 1220);
  EXPECT_EQ(open[0].x, 1280 - 1220);
  EXPECT_EQ(open[0].y + open[0].h, 800);

  // A click beside the panel closes it.
  xdotool({"mousemove", "20", "400", "click", "1"});
  ASSERT_TRUE(eventually([&] { return panelLog().find("pull\thidden") != std::string::npos; }, 5s));
  EXPECT_EQ(count(panelLog(), "\tpull\tshown\n"), 1) << panelLog();
  EXPECT_EQ(count(panelLog(), "\tpull\thidden\n"), 1) << panelLog();
  EXPECT_TRUE(app->running());
}

TEST_F(Panels, CommandBarOpensAtItsFrameAndHidesWhenItLosesTheKeyboard) {
  startTray();
  startApp();
  ASSERT_TRUE(eventually(
      [&] { return log().find("hotkey Ctrl+Alt+P registered") != std::string::npos; }, 10s))
      << log();
  xdotool({"key", "ctrl+alt+p"});
  ASSERT_TRUE(eventually([&] { return panelLog().find("cmd\tshown") != std::string::npos; }, 10s))
      << log();
  pageShot("command-bar");
  // Expanded, 14 % of the 800-pixel work area below its top, centred.
  std::vector<Geometry> open = windows(700);
  ASSERT_EQ(open.size(), 1u) << log();
  EXPECT_EQ(open[0].x, 140);
  EXPECT_EQ(open[0].y, 112);
  EXPECT_EQ(open[0].w, 1000);
  EXPECT_EQ(open[0].h, 600);

  // The keyboard goes to another window: the bar closes.
  std::string focused = xdotool({"getwindowfocus", "getwindowname"});
  std::string other = xdotool({"search", "--onlyvisible", "--name", "^panel$"});
  xdotool({"windowfocus", other.substr(0, other.find('\n'))});
  ASSERT_TRUE(eventually([&] { return panelLog().find("cmd\thidden") != std::string::npos; }, 5s))
      << log() << "focus was on: " << focused;
  EXPECT_TRUE(std::regex_search(
      log(),
      std::regex(R"(Tidewell: command bar lost focus \(key window: (true|false), buttons: 0\))")))
      << log();
}

TEST_F(Panels, WithoutATrayTheHiddenDotNoteShowsOnce) {
  startApp();
  auto shown = [&] {
    return readFile(dir / "config/Tidewell/defaults.ini").find("notchHintShown=true") !=
           std::string::npos;
  };
  ASSERT_TRUE(eventually(shown, 60s));
  ASSERT_TRUE(eventually([&] { return !windows().empty(); }, 5s));
  shot("hidden-dot-note");
  // It fades by itself.
  EXPECT_TRUE(eventually([&] { return windows().empty(); }, 30s));
  app.reset();
  startApp();  // a later launch: no note
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(windows().empty());
}

}  // namespace
}  // namespace tidewell
