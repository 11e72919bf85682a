#include "common/subprocess.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "testkit/temp_support.h"

namespace tidewell {
namespace {

SubprocessResult sh(const std::string& script, SubprocessOptions options = {},
                    std::stop_token stop = {}) {
  return Subprocess::run("/bin/sh", {"-c", script}, options, std::move(stop));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Subprocess, ReturnsOutputErrorAndStatus) {
  SubprocessResult r = sh("printf out; printf err >&2; exit 3");
  EXPECT_EQ(r.output, "out");
  EXPECT_EQ(r.error, "err");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(r.timedOut);
}

TEST(Subprocess, PassesArgumentsVerbatimAndSetsFolderAndEnvironment) {
  testkit::TempDir dir;
  SubprocessOptions o;
  o.cwd = dir.path();
  o.env = std::map<std::string, std::string>{{"ONLY", "this"}};
  SubprocessResult r =
      Subprocess::run("/bin/sh", {"-c", "pwd; echo \"$ONLY|$HOME|$1\"", "x", "a b;$(id)"}, o);
  EXPECT_EQ(r.output, dir.path().string() + "\nthis||a b;$(id)\n");
}

TEST(Subprocess, FeedsLargeInputWhileDrainingAChattyChild) {
  SubprocessOptions o;
  o.input = std::string(200 * 1024, 'x');
  // The child floods standard error before reading its input: a runner that wrote
  // all input first, or never drained standard error, would deadlock here.
  SubprocessResult r = sh("head -c 300000 /dev/zero >&2; wc -c", o);
  EXPECT_EQ(r.output, "204800\n");
  EXPECT_EQ(r.error.size(), 64u * 1024);
}

TEST(Subprocess, StreamsOutputAsItArrives) {
  SubprocessOptions o;
  std::string seen;
  o.onOutput = [&](std::string_view chunk) { seen += chunk; };
  SubprocessResult r = sh("echo A; sleep 0.1; echo B", o);
  EXPECT_EQ(seen, "A\nB\n");
  EXPECT_TRUE(r.output.empty());
}

// The time-out's clock stands still until the child says it ignores SIGTERM, so the
// time-out meets the child it is meant for however slowly a loaded machine starts it.
TEST(Subprocess, TimeOutEndsAChildThatIgnoresTerm) {
  using Steady = std::chrono::steady_clock;
  std::optional<Steady::time_point> up;
  SubprocessOptions o;
  o.timeout = 0.3;
  o.grace = 0.3;
  o.onOutput = [&](std::string_view) { up = up.value_or(Steady::now()); };
  o.now = [&] { return Steady::time_point() + (up ? Steady::now() - *up : Steady::duration()); };
  SubprocessResult r = sh("trap '' TERM; echo up; sleep 30 & wait; sleep 30", o);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  ASSERT_TRUE(up);
  EXPECT_LT(secondsSince(*up), 5);                 // not the 30 s of its descendant
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing left to reap
}

TEST(Subprocess, StopRequestEndsTheChild) {
  // Asked to stop once the child runs (it has written), not after a while.
  std::stop_source source;
  SubprocessOptions o;
  o.onOutput = [&](std::string_view) { source.request_stop(); };
  auto start = std::chrono::steady_clock::now();
  SubprocessResult r = sh("echo up; sleep 30", o, source.get_token());
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_LT(secondsSince(start), 5);
}

TEST(Subprocess, AStoppedCallNeverStartsTheChild) {
  testkit::TempDir dir;
  std::stop_source source;
  source.request_stop();
  SubprocessResult r = sh("touch " + (dir / "ran").string(), {}, source.get_token());
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST(Subprocess, LaunchFailureThrows) {
  EXPECT_THROW(Subprocess::run("/nonexistent/tool", {}), std::system_error);
}

TEST(Subprocess, ABackgroundedDescendantDoesNotHoldTheRunner) {
  auto start = std::chrono::steady_clock::now();
  SubprocessResult r = sh("sleep 5 & echo done");
  EXPECT_EQ(r.output, "done\n");
  EXPECT_LT(secondsSince(start), 4);
}

}  // namespace
}  // namespace tidewell
