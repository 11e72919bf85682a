// The application as a process, on a virtual display of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "common/subprocess.h"
#include "shell_display/app_environment.h"
#include "testkit/background_process.h"
#include "testkit/gtk_complaints.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testkit::BackgroundProcess;
using testkit::eventually;
using testkit::readFile;
using testkit::TempDir;
using testkit::VirtualDisplay;

class AppProcess : public ::testing::Test {
 protected:
  void TearDown() override { testkit::expectNoGtkComplaints(dir / "stdout.txt"); }
  std::map<std::string, std::string> environment() {
    return testkit::appEnvironment(display, dir.path());
  }
  std::string log() { return readFile(dir / "state/Tidewell/tidewell.log"); }
  int windows(const std::string& pid) {
    auto env = Subprocess::currentEnvironment();
    env["DISPLAY"] = display.name();
    SubprocessOptions options;
    options.env = env;
    options.timeout = 10;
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
  ASSERT_TRUE(eventually(
      [&] { return log().find("Tidewell: using StubEngine (sample data)") != std::string::npos; },
      20s))
      << readFile(dir / "stdout.txt");
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(app.running()) << readFile(dir / "stdout.txt");
  EXPECT_EQ(windows(std::to_string(app.pid())), 0);
  // The sample engine never writes the day file.
  EXPECT_FALSE(std::filesystem::exists(dir / "support/today.json"));
}

TEST_F(AppProcess, WithoutTheSampleSwitchItRunsTheLiveEngine) {
  auto env = environment();
  env["TIDEWELL_NO_INDEX"] = "";
  env["TIDEWELL_NO_MEETING_WATCH"] = "";
  ASSERT_TRUE(display.answering());
  BackgroundProcess app(TIDEWELL_APP_BINARY, {}, env, (dir / "stdout.txt").string());
  ASSERT_TRUE(eventually(
      [&] { return log().find("Tidewell: using LiveEngine") != std::string::npos; }, 20s))
      << readFile(dir / "stdout.txt");
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(app.running()) << readFile(dir / "stdout.txt");
  EXPECT_EQ(windows(std::to_string(app.pid())), 0);
  // No refresh was asked for, so nothing wrote the day file.
  EXPECT_FALSE(std::filesystem::exists(dir / "support/today.json"));
}

}  // namespace
}  // namespace tidewell
