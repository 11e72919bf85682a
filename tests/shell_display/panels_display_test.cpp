// The tray dot and the floating panels of the running application on a virtual
// display, with trayer as the system tray and xdotool as the user. Screenshots go to
// panel-shots/ in the working folder.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>

#include "common/subprocess.h"
#include "shell_display/app_environment.h"
#include "testkit/background_process.h"
#include "testkit/gtk_complaints.h"
#include "testkit/temp_support.h"
#include "testkit/window_beneath.h"
#include "testkit/x_user.h"

namespace tidewell {
namespace {

using testkit::BackgroundProcess;
using testkit::eventually;
using testkit::occurrences;
using testkit::readFile;
using testkit::TempDir;
using testkit::VirtualDisplay;
using testkit::WindowBeneath;

using Geometry = testkit::ScreenBox;

// The dot's menu is wider than any other small window of the application.
constexpr int menuWidth = 300;

struct Colour {
  double r = 0, g = 0, b = 0;
  double luminance() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
  bool grey() const { return std::abs(r - g) + std::abs(g - b) < 0.08; }
};

// The colour at (x, y) of a PNG screenshot.
Colour colourAt(const std::string& png, int x, int y) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  Colour c;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
    c = {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
  }
  cairo_surface_destroy(image);
  return c;
}

class Panels : public ::testing::Test {
 protected:
  // The application is ended first: what it says as it quits counts too.
  void TearDown() override {
    app.reset();
    testkit::expectNoGtkComplaints(dir / "stdout.txt");
  }
  std::map<std::string, std::string> environment() {
    auto env = testkit::appEnvironment(display, dir.path());
    env["TIDEWELL_STUB"] = "";
    return env;
  }
  std::string xdotool(const std::vector<std::string>& args) { return user.run(args); }
  void startTray(std::vector<std::string> look = {"--transparent", "false"}) {
    tray = user.startTray(environment(), (dir / "trayer.txt").string(), std::move(look));
  }
  // With `welcome`, the application starts as on a first start, with its welcome window.
  void startApp(bool welcome = false) {
    ASSERT_TRUE(display.answering());
    auto env = environment();
    if (welcome) env.erase("TIDEWELL_SKIP_ONBOARDING");
    app = std::make_unique<BackgroundProcess>(TIDEWELL_APP_BINARY, std::vector<std::string>{}, env,
                                              (dir / "stdout.txt").string());
    ASSERT_TRUE(logged("using StubEngine")) << readFile(dir / "stdout.txt");
  }
  std::string log() { return readFile(dir / "state/Tidewell/tidewell.log"); }
  // Whether the log holds `part`, once it does.
  bool logged(const std::string& part) {
    return eventually([&] { return log().find(part) != std::string::npos; });
  }
  std::string panelLog() { return readFile(dir / "support/panels.log"); }
  // The dot's rectangle once the tray holds it.
  Geometry dot() { return user.trayDot(); }
  // The visible windows of the application at least `min` wide (the dot's own is not).
  std::vector<Geometry> windows(int min = 33) { return user.windows(app->pid(), min); }
  void shot(const std::string& name) {
    std::filesystem::create_directories("panel-shots");
    display.screenshot("panel-shots/" + name + ".png");
  }
  void click(int x, int y) {
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }
  // Pulls the dot down and lets go: the drag panel unrolls and stays open.
  void pull(const Geometry& d) {
    ASSERT_TRUE(user.pullDot(d, {30, 80, 160, 260, 360}, true, [&] { return log(); }));
  }
  bool hiddenTimes(int times) {
    return eventually([&] { return occurrences(panelLog(), "\tpull\thidden\n") >= times; });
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
  ASSERT_TRUE(logged("released dragging=false"));
  ASSERT_TRUE(eventually([&] { return !windows(menuWidth).empty(); })) << log();
  shot("dot-menu");
  xdotool({"key", "Escape"});
  // The dot's tool tip may show then, under the pointer: it is narrower than the menu.
  ASSERT_TRUE(eventually([&] { return windows(menuWidth).empty(); }));

  pull(d);
  EXPECT_NE(log().find("beginDrag dot=("), std::string::npos) << log();
  pageShot("drag-panel");
  std::vector<Geometry> open = windows(700);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].w, 1220);
  EXPECT_EQ(open[0].x, 1280 - 1220);
  EXPECT_EQ(open[0].y + open[0].h, 800);

  // A click beside the panel closes it.
  click(20, 400);
  ASSERT_TRUE(hiddenTimes(1));
  EXPECT_EQ(occurrences(panelLog(), "\tpull\tshown\n"), 1) << panelLog();
  EXPECT_EQ(occurrences(panelLog(), "\tpull\thidden\n"), 1) << panelLog();
  EXPECT_TRUE(app->running());
}

TEST_F(Panels, TheOpenDragPanelTakesClicksOnItsSheetOnlyAndTheDotClosesItWithoutItsMenu) {
  WindowBeneath beneath(display.name());
  startTray();
  startApp();
  Geometry d = dot();
  ASSERT_GT(d.w, 0) << readFile(dir / "stdout.txt");

  // A click on the dot closes the open panel and opens no menu: the next click
  // reaches the window beneath, where an open menu's grab would have taken it.
  pull(d);
  ASSERT_TRUE(eventually([&] { return !windows(700).empty(); }));
  click(d.cx(), d.cy());
  ASSERT_TRUE(hiddenTimes(1)) << log();
  click(20, 400);
  ASSERT_TRUE(eventually([&] { return beneath.presses() >= 1; }));
  EXPECT_EQ(beneath.presses(), 1);
  EXPECT_TRUE(windows(menuWidth).empty());

  // The sheet (740 pixels wide, at the right of the 1220-pixel panel) takes its
  // clicks; where the panel draws nothing, a click reaches the window beneath and
  // closes the panel.
  pull(d);
  pageShot("drag-panel-over-a-window");
  std::vector<Geometry> open = windows(700);
  ASSERT_EQ(open.size(), 1u);
  click(open[0].x + 1220 - 12 - 370, 60);  // the sheet's header
  click(open[0].x + 200, 400);
  ASSERT_TRUE(hiddenTimes(2)) << log();
  ASSERT_TRUE(eventually([&] { return beneath.presses() >= 2; }));
  EXPECT_EQ(beneath.presses(), 2);
  EXPECT_EQ(occurrences(panelLog(), "\tpull\tshown\n"), 2) << panelLog();
}

TEST_F(Panels, TheDotIsDrawnInTheInkOfADarkOrALightPanel) {
  // No recorder answers: the dot's centre turns the paused grey, in the panel's ink.
  testkit::writeFile(dir / "support/config.json", R"({"screenpipe_url":"http://127.0.0.1:1"})");
  struct Case {
    std::string panel;
    std::vector<std::string> look;
  };
  const Case cases[] = {{"dark", {"--transparent", "true", "--tint", "0x2b2b2b", "--alpha", "0"}},
                        {"light", {"--transparent", "false"}}};
  std::map<std::string, double> ink;  // the centre's luminance on each panel
  for (const Case& c : cases) {
    startTray(c.look);
    startApp();
    Geometry d = dot();
    ASSERT_GT(d.w, 0) << readFile(dir / "stdout.txt");
    std::filesystem::create_directories("panel-shots");
    const std::string file = "panel-shots/dot-on-a-" + c.panel + "-panel.png";
    Colour panel, centre;
    EXPECT_TRUE(eventually([&] {
      display.screenshot(file);
      panel = colourAt(file, d.x + 1, d.y + 1);
      centre = colourAt(file, d.cx(), d.cy());
      return centre.grey() && std::abs(centre.luminance() - panel.luminance()) > 0.25;
    })) << c.panel
        << " panel " << panel.luminance() << ", centre " << centre.luminance();
    ink[c.panel] = centre.luminance();
    app.reset();
    tray.reset();
  }
  // The ink follows the panel. The paused centre is the ink at part strength over the
  // panel, so both come out mid-grey, the one on the dark panel lighter (0.55 against
  // 0.47 here); a dot of one fixed grey would give the same centre on both.
  EXPECT_GT(ink["dark"], ink["light"] + 0.04);
}

TEST_F(Panels, CommandBarOpensAtItsFrameAndHidesWhenItLosesTheKeyboard) {
  startTray();
  startApp();
  ASSERT_TRUE(logged("hotkey Ctrl+Alt+P registered")) << log();
  xdotool({"key", "ctrl+alt+p"});
  ASSERT_TRUE(eventually([&] { return panelLog().find("cmd\tshown") != std::string::npos; }))
      << log();
  // The log line of the showing waits for the keyboard to arrive.
  EXPECT_TRUE(logged("Tidewell: command bar shown (expanded, key: true)")) << log();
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
  std::string other = user.window("^panel$", true);
  ASSERT_FALSE(other.empty());
  xdotool({"windowfocus", other});
  ASSERT_TRUE(eventually([&] { return panelLog().find("cmd\thidden") != std::string::npos; }))
      << log() << "focus was on: " << focused;
  // Said once the bar is hidden, so waited for too.
  const std::regex lost(
      R"(Tidewell: command bar lost focus \(key window: (true|false), buttons: 0\))");
  EXPECT_TRUE(eventually([&] { return std::regex_search(log(), lost); })) << log();
}

TEST_F(Panels, TheMenusKeysWorkInTheMenuAndInTheApplicationsWindows) {
  startTray();
  startApp();
  Geometry d = dot();
  ASSERT_GT(d.w, 0) << readFile(dir / "stdout.txt");
  ASSERT_TRUE(logged("hotkey Ctrl+Alt+P registered")) << log();
  // Ctrl+, in the open menu closes it and opens Settings.
  xdotool({"mousemove", std::to_string(d.cx()), std::to_string(d.cy()), "click", "1"});
  ASSERT_TRUE(eventually([&] { return !windows(menuWidth).empty(); })) << log();
  xdotool({"key", "ctrl+comma"});
  ASSERT_TRUE(logged("window 'Tidewell Settings' shown")) << log();
  // Ctrl+R in the command bar refreshes.
  xdotool({"key", "ctrl+alt+p"});
  ASSERT_TRUE(eventually([&] { return panelLog().find("cmd\tshown") != std::string::npos; }));
  ASSERT_TRUE(eventually([&] {
    return xdotool({"getwindowfocus", "getwindowgeometry", "--shell"}).find("WIDTH=1000") !=
           std::string::npos;
  }));
  xdotool({"key", "ctrl+r"});
  ASSERT_TRUE(logged("refresh now")) << log();
  // Ctrl+Q in the settings window quits.
  std::string settings = user.window("^Tidewell Settings$");
  ASSERT_FALSE(settings.empty()) << log();
  xdotool({"windowfocus", "--sync", settings, "key", "ctrl+q"});
  EXPECT_TRUE(eventually([&] { return !app->running(); })) << log();
  EXPECT_NE(log().find("Tidewell: quit"), std::string::npos);
}

TEST_F(Panels, CtrlWClosesTheFocusedSettingsOrWelcomeWindow) {
  startTray();
  startApp(true);
  auto shownWindow = [&](const std::string& name) {
    return xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"});
  };
  std::string welcome = user.window("^Welcome to Tidewell$", true);
  ASSERT_FALSE(welcome.empty()) << log();
  xdotool({"windowfocus", "--sync", welcome, "key", "ctrl+comma"});
  std::string settings = user.window("^Tidewell Settings$", true);
  ASSERT_FALSE(settings.empty()) << log();
  // The focused one closes, the other stays.
  xdotool({"windowfocus", "--sync", settings, "key", "ctrl+w"});
  EXPECT_TRUE(eventually([&] { return shownWindow("Tidewell Settings").empty(); })) << log();
  EXPECT_EQ(user.window("^Welcome to Tidewell$", true), welcome) << log();
  xdotool({"windowfocus", "--sync", welcome, "key", "ctrl+w"});
  EXPECT_TRUE(eventually([&] { return shownWindow("Welcome to Tidewell").empty(); }));
  // Closed, not quit: the application still answers the shortcut after the keys.
  ASSERT_TRUE(logged("hotkey Ctrl+Alt+P registered")) << log();
  xdotool({"key", "ctrl+alt+p"});
  EXPECT_TRUE(eventually([&] { return panelLog().find("cmd\tshown") != std::string::npos; }))
      << log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(log().find("Tidewell: quit"), std::string::npos);
}

TEST_F(Panels, WithoutATrayTheHiddenDotNoteShowsOnce) {
  startApp();
  auto shown = [&] {
    return readFile(dir / "config/Tidewell/defaults.ini").find("notchHintShown=true") !=
           std::string::npos;
  };
  ASSERT_TRUE(eventually(shown));
  ASSERT_TRUE(logged("Tidewell: the hidden dot's note shown\n")) << log();
  ASSERT_TRUE(eventually([&] { return !windows().empty(); }));
  shot("hidden-dot-note");
  // A click elsewhere dismisses it (1.5 s later, before it would fade by itself).
  xdotool({"mousemove", "20", "700", "click", "1"});
  EXPECT_TRUE(logged("Tidewell: the hidden dot's note heard the user: it fades")) << log();
  EXPECT_TRUE(eventually([&] { return windows().empty(); }));
  app.reset();
  startApp();  // a later launch: no note
  EXPECT_TRUE(logged("Tidewell: the hidden dot's note was shown before")) << log();
  EXPECT_TRUE(windows().empty());
}

}  // namespace
}  // namespace tidewell
