// The application as a process, on a virtual display of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/subprocess.h"
#include "shell_display/app_environment.h"
#include "testkit/background_process.h"
#include "testkit/gtk_complaints.h"
#include "testkit/patience.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::BackgroundProcess;
using testkit::eventually;
using testkit::readFile;
using testkit::TempDir;
using testkit::VirtualDisplay;

class AppProcess : public ::testing::Test {
 protected:
  void TearDown() override { testkit::expectNoGtkComplaints(dir / "stdout.txt"); }
  // No tray runs here: the note on the hidden dot was shown at an earlier start, so no
  // window of the application's shows.
  std::map<std::string, std::string> environment() {
    testkit::writeFile(dir / "config/Tidewell/defaults.ini", "[defaults]\nnotchHintShown=true\n");
    return testkit::appEnvironment(display, dir.path());
  }
  std::string log() { return readFile(dir / "state/Tidewell/tidewell.log"); }
  bool logged(const std::string& part) {
    return eventually([&] { return log().find(part) != std::string::npos; });
  }
  // Once its start-up has ended, both pages have loaded and it has found the dot
  // hidden, the application runs and shows no window.
  void expectUpWithoutAWindow(BackgroundProcess& app) {
    for (const char* part :
         {"Tidewell: started in ", "Tidewell[drag] page loaded", "Tidewell[cmd] page loaded",
          "Tidewell: the hidden dot's note was shown before"})
      ASSERT_TRUE(logged(part)) << part << "\n" << log() << readFile(dir / "stdout.txt");
    EXPECT_TRUE(app.running()) << readFile(dir / "stdout.txt");
    EXPECT_EQ(windows(std::to_string(app.pid())), 0);
  }
  int windows(const std::string& pid) {
    auto env = Subprocess::currentEnvironment();
    env["DISPLAY"] = display.name();
    SubprocessOptions options;
    options.env = env;
    options.timeout = testkit::patienceSeconds;
    std::string out =
        Subprocess::run("/usr/bin/xdotool", {"search", "--onlyvisible", "--pid", pid}, options)
            .output;
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  }

  VirtualDisplay display;
  TempDir dir;
};

TEST_F(AppProcess, StaysUpWithoutAWindowAndLogsTheSampleEngine) {
  auto env = environment();
  env["TIDEWELL_STUB"] = "";
  ASSERT_TRUE(display.answering());
  BackgroundProcess app(TIDEWELL_APP_BINARY, {}, env, (dir / "stdout.txt").string());
  ASSERT_TRUE(logged("Tidewell: using StubEngine (sample data)")) << readFile(dir / "stdout.txt");
  expectUpWithoutAWindow(app);
  // The sample engine never writes the day file.
  EXPECT_FALSE(std::filesystem::exists(dir / "support/today.json"));
}

TEST_F(AppProcess, WithoutTheSampleSwitchItRunsTheLiveEngine) {
  auto env = environment();
  env["TIDEWELL_NO_INDEX"] = "";
  env["TIDEWELL_NO_MEETING_WATCH"] = "";
  ASSERT_TRUE(display.answering());
  BackgroundProcess app(TIDEWELL_APP_BINARY, {}, env, (dir / "stdout.txt").string());
  ASSERT_TRUE(logged("Tidewell: using LiveEngine")) << readFile(dir / "stdout.txt");
  expectUpWithoutAWindow(app);
  // No refresh was asked for, so nothing wrote the day file.
  EXPECT_FALSE(std::filesystem::exists(dir / "support/today.json"));
}

}  // namespace
}  // namespace tidewell
