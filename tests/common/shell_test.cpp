#include "common/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "common/cancelled.h"
#include "common/engine_error.h"

namespace tidewell {
namespace {

TEST(Shell, ReturnsOutputWhateverTheStatus) {
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "echo hi; exit 1"}), "hi\n");
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "echo only-errors >&2"}), "");
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "printf '\\377\\376'"}), "");
  EXPECT_EQ(Shell::run("/bin/cat", {}, std::string("piped")), "piped");
}

TEST(Shell, ATimeOutNamesTheTool) {
  auto start = std::chrono::steady_clock::now();
  try {
    Shell::run("/bin/sleep", {"30"}, std::nullopt, std::nullopt, 0.2);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.description(), "/bin/sleep timed out");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_THROW(Shell::run("/no/such/tool", {}), std::system_error);
}

TEST(Shell, AToolThatIgnoresTheTimeOutIsKilledAndReaped) {
  auto start = std::chrono::steady_clock::now();
  try {
    Shell::run("/bin/sh", {"-c", "trap '' TERM; echo partial; while :; do sleep 1; done"},
               std::nullopt, std::nullopt, 0.2);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.description(), "/bin/sh timed out");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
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
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Shell::run("/bin/sleep", {"30"}, std::nullopt, std::nullopt, 20, source.get_token()),
               Cancelled);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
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
