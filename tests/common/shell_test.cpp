#include "common/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "testkit/ready_clock.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

TEST(Shell, ReturnsOutputWhateverTheStatus) {
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "echo hi; exit 1"}), "hi\n");
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "echo only-errors >&2"}), "");
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "printf '\\377\\376'"}), "");
  EXPECT_EQ(Shell::run("/bin/cat", {}, std::string("piped")), "piped");
}

// The tools below would run for an hour: that a call returns at all shows the time-out
// or the stop request ended them.
TEST(Shell, ATimeOutNamesTheTool) {
  try {
    Shell::run("/bin/sleep", {"3600"}, std::nullopt, std::nullopt, 0.2);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.description(), "/bin/sleep timed out");
  }
  EXPECT_THROW(Shell::run("/no/such/tool", {}), std::system_error);
}

// The time-out's clock starts once the tool ignores SIGTERM, which it does only after a
// slow start (as on a loaded machine): the time-out meets the tool it is meant for, which
// is killed once its grace has passed.
TEST(Shell, AToolThatIgnoresTheTimeOutIsKilledAndReaped) {
  testkit::TempDir dir;
  const std::filesystem::path ready = dir / "ready";
  try {
    Shell::run("/bin/sh", {"-c", "sleep 0.5; trap '' TERM; : >ready; while :; do sleep 1; done"},
               std::nullopt, dir.path(), 0.2, {},
               testkit::clockFromReady([&] { return std::filesystem::exists(ready); }));
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.description(), "/bin/sh timed out");
  }
  EXPECT_TRUE(std::filesystem::exists(ready)) << "ended before it ignored SIGTERM";
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no zombie left behind
  EXPECT_EQ(errno, ECHILD);
}

TEST(Shell, AChattyToolNeverStallsTheRunner) {
  // More than a pipe holds on both outputs at once.
  std::string out = Shell::run(
      "/bin/sh", {"-c", "head -c 300000 /dev/zero >&2; head -c 500000 /dev/zero | tr '\\0' x"},
      std::string(200000, 'i'));
  EXPECT_EQ(out, std::string(500000, 'x'));
}

TEST(Shell, AStopRequestEndsTheToolWithCancelled) {
  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    source.request_stop();
  });
  EXPECT_THROW(
      Shell::run("/bin/sleep", {"3600"}, std::nullopt, std::nullopt, 3600, source.get_token()),
      Cancelled);
  stopper.join();
}

TEST(Shell, WhichFindsToolsOnThePath) {
  std::optional<std::string> sh = Shell::which("sh");
  ASSERT_TRUE(sh);
  EXPECT_TRUE(sh->ends_with("/sh") && ::access(sh->c_str(), X_OK) == 0) << *sh;
  EXPECT_FALSE(Shell::which("no-such-tool-tidewell"));
  // The output's trailing line break is not part of the path.
  EXPECT_FALSE(sh->ends_with("\n"));
}

}  // namespace
}  // namespace tidewell
