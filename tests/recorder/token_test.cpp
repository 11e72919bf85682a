// Finding the recorder's token: configuration, command-line tools, environment.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>

#include "common/engine_error.h"
#include "recorder/screenpipe_client.h"
#include "testkit/ready_clock.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::ScopedEnv;
using testkit::writeFile;

// A home folder and a search path of their own, with no recorder tool on them
// until a test installs one, and every call of a fake tool logged.
class TokenLookup : public ::testing::Test {
 protected:
  TokenLookup()
      : home_("HOME", dir_.path() / "home"),
        path_("PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin"),
        key_("SCREENPIPE_LOCAL_API_KEY", std::nullopt),
        log_("FAKE_SCREENPIPE_LOG", (dir_.path() / "calls.log").string()) {
    fs::create_directories(dir_.path() / "bin");
    fs::create_directories(dir_.path() / "home");
  }

  // Installs the fake tool (or `fake`) as `where`/screenpipe; `output` is what it prints.
  fs::path install(const fs::path& where, const std::optional<std::string>& output,
                   const char* fake = "screenpipe") {
    fs::create_directories(where);
    fs::path tool = where / "screenpipe";
    fs::create_symlink(fs::path(TIDEWELL_FAKES_DIR) / fake, tool);
    if (output) writeFile(tool.string() + ".out", *output);
    return tool;
  }
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path home() const { return dir_.path() / "home"; }
  std::string calls() const { return readFile(dir_.path() / "calls.log"); }

  static ScreenpipeClient client(std::optional<std::string> token = std::nullopt) {
    Config config;
    config.screenpipe_token = std::move(token);
    return ScreenpipeClient(config);
  }

 private:
  testkit::TempDir dir_;
  ScopedEnv home_, path_, key_, log_;
};

TEST_F(TokenLookup, AConfiguredTokenWinsWithoutRunningAnything) {
  install(bin(), "from-tool\n");
  ScopedEnv key("SCREENPIPE_LOCAL_API_KEY", "from-env");
  EXPECT_EQ(client(" configured ").token(), " configured ");  // taken as it is
  EXPECT_EQ(calls(), "");
  // An empty configured token counts as none.
  EXPECT_EQ(client("").token(), "from-tool");
}

TEST_F(TokenLookup, TheToolOnTheSearchPathPrintsTheTokenAfterItsBanner) {
  ScopedEnv token("FAKE_SCREENPIPE_TOKEN", "\tsp-123abc  ");
  fs::path tool = install(bin(), std::nullopt);
  ScreenpipeClient c = client();
  EXPECT_EQ(c.token(), "sp-123abc");
  EXPECT_EQ(c.token(), "sp-123abc");  // kept: the tool ran once
  EXPECT_EQ(calls(), tool.string() + " auth token\n");
}

TEST_F(TokenLookup, ASentenceOrGarbageIsNoTokenAndTheNextToolIsAsked) {
  fs::path sentence = install(bin(), "Error: not logged in\n\n");
  fs::path control = install(home() / ".local/bin",
                             "abc\x01"
                             "def\n");
  fs::path good = install(home() / ".bun/bin", "banner line\nsp-good\n   \n");
  EXPECT_EQ(client().token(), "sp-good");
  EXPECT_EQ(calls(), sentence.string() + " auth token\n" + control.string() + " auth token\n" +
                         good.string() + " auth token\n");
}

TEST_F(TokenLookup, InstalledVersionsAreTriedNewestNameFirst) {
  install(home() / ".screenpipe/cli/0.1.0", "sp-old\n");
  install(home() / ".screenpipe/cli/0.2.0", "sp-new\n");
  EXPECT_EQ(client().token(), "sp-new");
}

TEST_F(TokenLookup, AFailingToolIsPassedOver) {
  ScopedEnv status("FAKE_SCREENPIPE_STATUS", "1");
  install(bin(), "");  // prints nothing
  ScopedEnv key("SCREENPIPE_LOCAL_API_KEY", "from-env");
  EXPECT_EQ(client().token(), "from-env");
}

TEST_F(TokenLookup, NothingAnywhereIsNoToken) {
  ScopedEnv key("SCREENPIPE_LOCAL_API_KEY", "");
  try {
    client().token();
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::noScreenpipeToken);
  }
}

// The tool's time-out starts once the tool is ready (it ignores SIGTERM and has printed
// half a token, then logs its call): it is killed after its grace, the half-printed line
// is no token, and the environment answers.
TEST_F(TokenLookup, AHangingToolCostsItsTimeOutThenTheEnvironmentAnswers) {
  const fs::path tool = install(bin(), std::nullopt, "screenpipe-hangs");
  ScopedEnv key("SCREENPIPE_LOCAL_API_KEY", "from-env");
  ScreenpipeClient c = client();
  c.toolTimeout = 0.3;
  c.toolClock = testkit::clockFromReady([&] { return !calls().empty(); });
  EXPECT_EQ(c.token(), "from-env");
  EXPECT_EQ(calls(), tool.string() + " auth token\n") << "ended before it was ready";
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace tidewell
