// The running application's global shortcut, its toggle for desktop shortcuts and its
// debug commands, on a virtual display with a session bus of its own.
#include <gtest/gtest.h>

#include "common/subprocess.h"
#include "shell_display/app_environment.h"
#include "testkit/background_process.h"
#include "testkit/gtk_complaints.h"
#include "testkit/patience.h"
#include "testkit/temp_support.h"
#include "testkit/x_user.h"

namespace tidewell {
namespace {

using testkit::BackgroundProcess;
using testkit::eventually;
using testkit::readFile;
using testkit::TempDir;
using testkit::VirtualDisplay;

class AppShortcut : public ::testing::Test {
 protected:
  AppShortcut() : bus(dir.path()) {}
  void TearDown() override {
    for (const std::filesystem::path& home : homes)
      testkit::expectNoGtkComplaints(home / "stdout.txt");
  }
  std::string busAddress() { return bus.address(); }
  // The environment of a copy whose folders are under `home`.
  std::map<std::string, std::string> environment(const std::filesystem::path& home) {
    auto env = testkit::appEnvironment(display, home);
    env["TIDEWELL_STUB"] = "";
    env["DBUS_SESSION_BUS_ADDRESS"] = busAddress();
    return env;
  }
  std::unique_ptr<BackgroundProcess> start(const std::filesystem::path& home,
                                           std::map<std::string, std::string> extra = {}) {
    auto env = environment(home);
    env.merge(extra);
    homes.push_back(home);
    EXPECT_TRUE(display.answering());
    auto app = std::make_unique<BackgroundProcess>(TIDEWELL_APP_BINARY, std::vector<std::string>{},
                                                   env, (home / "stdout.txt").string());
    EXPECT_TRUE(logged(home, "hotkey Ctrl+Alt+P")) << readFile(home / "stdout.txt");
    return app;
  }
  std::string log(const std::filesystem::path& home) {
    return readFile(home / "state/Tidewell/tidewell.log");
  }
  // Whether the log of the copy under `home` holds `part`, once it does.
  bool logged(const std::filesystem::path& home, const std::string& part) {
    return eventually([&] { return log(home).find(part) != std::string::npos; });
  }
  std::string panelLog() { return readFile(dir / "support/panels.log"); }
  bool panelLogHas(const std::string& part, int times) {
    return eventually([&] { return testkit::occurrences(panelLog(), part) >= times; });
  }
  SubprocessResult run(const std::string& path, const std::vector<std::string>& args) {
    SubprocessOptions options;
    options.env = environment(dir.path());
    options.timeout = testkit::patienceSeconds;
    return Subprocess::run(path, args, options);
  }
  SubprocessResult debug(const std::string& busName, const std::string& command) {
    return run("/usr/bin/gdbus",
               {"call", "--session", "--dest", busName, "--object-path", "/dev/tidewell/Debug",
                "--method", "dev.tidewell.Debug.Command", command});
  }
  void shot(const std::string& name) {
    std::filesystem::create_directories("shortcut-shots");
    display.screenshot("shortcut-shots/" + name + ".png");
  }

  VirtualDisplay display;
  testkit::XUser user{display.name()};
  TempDir dir;
  testkit::PrivateBus bus;
  std::vector<std::filesystem::path> homes;  // of the copies started
};

TEST_F(AppShortcut, TheShortcutTogglesTheCommandBarAndASecondCopyCannotTakeIt) {
  auto app = start(dir.path());
  EXPECT_NE(log(dir.path()).find("Tidewell: hotkey Ctrl+Alt+P registered (pid "),
            std::string::npos);

  run("/usr/bin/xdotool", {"key", "ctrl+alt+p"});
  ASSERT_TRUE(panelLogHas("\tcmd\tshown", 1)) << log(dir.path());
  EXPECT_NE(log(dir.path()).find("Tidewell: hotkey Ctrl+Alt+P (pid " + std::to_string(app->pid())),
            std::string::npos);
  // Shown once it has the keyboard: the next press goes to the bar.
  ASSERT_TRUE(logged(dir.path(), "Tidewell: command bar shown (")) << log(dir.path());
  run("/usr/bin/xdotool", {"key", "ctrl+alt+p"});
  ASSERT_TRUE(panelLogHas("\tcmd\thidden", 1)) << log(dir.path());

  // Where no key grab exists, a desktop shortcut runs the toggle.
  EXPECT_EQ(run(TIDEWELL_APP_BINARY, {"--toggle-command-bar"}).exitCode, 0);
  ASSERT_TRUE(panelLogHas("\tcmd\tshown", 2)) << log(dir.path());

  // A second copy finds the keys taken and names the first.
  ASSERT_TRUE(app->running()) << readFile(dir / "stdout.txt");
  TempDir second;
  auto copy = start(second.path());
  ASSERT_TRUE(app->running()) << readFile(dir / "stdout.txt");
  // Copies of other test runs on this machine, on other displays, are not counted.
  auto namesTheFirst = [&] {
    return log(second.path())
               .find("Tidewell: 1 other Tidewell process(es) running (pid " +
                     std::to_string(app->pid()) + "): they can catch the shortcut\n") !=
           std::string::npos;
  };
  EXPECT_TRUE(eventually(namesTheFirst)) << log(second.path());
  EXPECT_NE(log(second.path()).find("Tidewell: hotkey Ctrl+Alt+P registration failed (10)"),
            std::string::npos);

  // With no copy running, the toggle says so.
  copy.reset();
  app.reset();
  SubprocessResult none = run(TIDEWELL_APP_BINARY, {"--toggle-command-bar"});
  EXPECT_EQ(none.exitCode, 1);
}

// Help names the toggle a desktop shortcut runs; given among other options it is read
// as well, and with no copy running it says so and starts none.
TEST_F(AppShortcut, HelpListsTheToggleForDesktopShortcuts) {
  SubprocessResult help = run(TIDEWELL_APP_BINARY, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("  --toggle-command-bar"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("Open or close the command bar of the running Tidewell"),
            std::string::npos)
      << help.output;
  SubprocessResult toggle =
      run(TIDEWELL_APP_BINARY, {"--display=" + display.name(), "--toggle-command-bar"});
  EXPECT_FALSE(toggle.timedOut);
  EXPECT_EQ(toggle.exitCode, 1);
  EXPECT_NE(toggle.error.find("no running Tidewell answered"), std::string::npos) << toggle.error;
  EXPECT_EQ(log(dir.path()), "");  // no copy started
}

TEST_F(AppShortcut, DebugCommandsArriveOverTheSessionBus) {
  auto app = start(dir.path(), {{"TIDEWELL_DEBUG", ""}, {"TIDEWELL_DEBUG_TAG", "t1"}});
  ASSERT_TRUE(logged(dir.path(), "Tidewell: debug hooks on, dot at "));
  const std::string name = "dev.tidewell.debug.t1";
  // Only the tagged name answers.
  EXPECT_NE(debug("dev.tidewell.debug", "where").exitCode, 0);

  ASSERT_EQ(debug(name, "where").exitCode, 0);
  EXPECT_TRUE(eventually([&] {
    return log(dir.path()).find("Tidewell: dot at ") != std::string::npos &&
           log(dir.path()).find("(pid " + std::to_string(app->pid()) + ")") != std::string::npos;
  }));

  // The menu: wider than any other small window of the application.
  ASSERT_EQ(debug(name, "menu").exitCode, 0);
  ASSERT_TRUE(eventually([&] { return !user.windows(app->pid(), 300).empty(); }));
  shot("status-menu");
  run("/usr/bin/xdotool", {"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return user.windows(app->pid(), 300).empty(); }));

  // Hidden once the unroll has ended.
  ASSERT_EQ(debug(name, "unroll").exitCode, 0);
  ASSERT_TRUE(panelLogHas("\tpull\tshown", 1)) << log(dir.path());
  ASSERT_TRUE(logged(dir.path(), "Tidewell: drag panel open")) << log(dir.path());
  ASSERT_EQ(debug(name, "hide").exitCode, 0);
  ASSERT_TRUE(panelLogHas("\tpull\thidden", 1)) << log(dir.path());

  ASSERT_EQ(debug(name, "drag:200:go").exitCode, 0);
  ASSERT_TRUE(panelLogHas("\tpull\tshown", 2)) << log(dir.path());

  ASSERT_EQ(debug(name, "js:cmd:console.warn('from:the:bus')").exitCode, 0);
  EXPECT_TRUE(logged(dir.path(), "Tidewell[cmd] warn: from:the:bus")) << log(dir.path());

  ASSERT_EQ(debug(name, "Unroll:12").exitCode, 0);
  EXPECT_TRUE(logged(dir.path(), "Tidewell: unknown debug command Unroll:12"));
  EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace tidewell
