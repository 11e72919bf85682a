#include "common/subprocess.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <string_view>
#include <system_error>

#include "testkit/ready_clock.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

SubprocessResult sh(const std::string& script, SubprocessOptions options = {},
                    std::stop_token stop = {}) {
  return Subprocess::run("/bin/sh", {"-c", script}, options, std::move(stop));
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
// The child and its descendant, which holds the output open, would run for an hour.
TEST(Subprocess, TimeOutEndsAChildThatIgnoresTerm) {
  bool up = false;
  SubprocessOptions o;
  o.timeout = 0.3;
  o.grace = 0.3;
  o.onOutput = [&](std::string_view) { up = true; };
  o.now = testkit::clockFromReady([&] { return up; });
  SubprocessResult r = sh("trap '' TERM; echo up; sleep 3600 & wait; sleep 3600", o);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_TRUE(up);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing left to reap
}

TEST(Subprocess, StopRequestEndsTheChild) {
  // Asked to stop once the child runs (it has written), not after a while.
  std::stop_source source;
  SubprocessOptions o;
  o.onOutput = [&](std::string_view) { source.request_stop(); };
  SubprocessResult r = sh("echo up; sleep 3600", o, source.get_token());
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.signal, SIGTERM);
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

// The descendant holds the output open for an hour; the call returns once the child has
// ended.
TEST(Subprocess, ABackgroundedDescendantDoesNotHoldTheRunner) {
  SubprocessResult r = sh("sleep 3600 & echo $!");
  EXPECT_EQ(r.exitCode, 0);
  const int descendant = std::stoi(r.output);
  EXPECT_EQ(::kill(descendant, SIGKILL), 0) << "the descendant still runs";
}

}  // namespace
}  // namespace tidewell
