// The shell's own recorder probes against the fake recorder, and the token tool run
// through the fake command-line tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>

#include "fakes/fake_recorder.h"
#include "shell/app_config.h"
#include "shell/screenpipe_local.h"
#include "testkit/ready_clock.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;
using fakes::FakeReply;
using StatusKind = ScreenpipeStatus::Kind;
using ProbeState = ScreenpipeLocal::HealthProbe::State;
using ScreenpipeLocal::SearchProbe;
using testkit::ScopedEnv;
using testkit::TempSupport;
using testkit::writeFile;

const Date kNow = *Clock::parse("2026-03-04T10:00:00Z");

class RecorderProbesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(AppConfig::set("screenpipe_url", Json(recorder.base())), std::nullopt);
  }
  void answerHealth(int status, const std::string& body,
                    const std::string& type = "application/json") {
    recorder.queue("/health", FakeReply{status, body, type});
  }

  TempSupport support;
  FakeRecorder recorder;
};

TEST_F(RecorderProbesTest, BaseAddressFallsBackToTheDefaultUnlessHttpWithAHost) {
  struct Case {
    std::string configured;
    std::string expected;
  } cases[] = {
      {" http://127.0.0.1:4040/ \n", "http://127.0.0.1:4040"},
      {"https://recorder.local", "https://recorder.local"},
      {"127.0.0.1:3030", "http://localhost:3030"},
      {"ftp://127.0.0.1", "http://localhost:3030"},
      {"HTTP://127.0.0.1", "http://localhost:3030"},
      {"http://", "http://localhost:3030"},
      {"http:///health", "http://localhost:3030"},
      {"http://a b", "http://localhost:3030"},
      {"", "http://localhost:3030"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppConfig::set("screenpipe_url", Json(c.configured)), std::nullopt);
    EXPECT_EQ(ScreenpipeLocal::base(), c.expected) << c.configured;
  }
}

TEST_F(RecorderProbesTest, PeriodicStatusReadsTheHealthAnswer) {
  std::string fresh = Clock::isoPlain(kNow - std::chrono::seconds(10));
  std::string stale = Clock::isoPlain(kNow - std::chrono::seconds(301));
  auto degraded = [](const std::string& stamp) {
    return Json{{"status", "degraded"}, {"frame_status", "ok"}, {"last_frame_timestamp", stamp}}
        .dump();
  };
  struct Case {
    int status;
    std::string body;
    ScreenpipeStatus expected;
  } cases[] = {
      {200, R"({"status":"healthy"})", ScreenpipeStatus::recording()},
      {500, R"({"status":"healthy"})", ScreenpipeStatus::recording()},
      {200, R"({"status":"ok"})", ScreenpipeStatus::recording()},
      {503, degraded(fresh), ScreenpipeStatus::recording()},
      {503, degraded(stale), ScreenpipeStatus::degraded("degraded")},
      {404, degraded(fresh), ScreenpipeStatus::degraded("degraded")},
      {200, R"({"status":"Healthy"})", ScreenpipeStatus::degraded("Healthy")},
      {200, "", ScreenpipeStatus::degraded("unknown")},
      {200, "<html>hi</html>", ScreenpipeStatus::degraded("unknown")},
      {200, R"({"status":3})", ScreenpipeStatus::degraded("unknown")},
      {200, R"({"status":""})", ScreenpipeStatus::degraded("unknown")},
  };
  for (const Case& c : cases) {
    answerHealth(c.status, c.body);
    EXPECT_EQ(ScreenpipeLocal::status(kNow), c.expected) << c.status << " " << c.body;
  }
}

TEST_F(RecorderProbesTest, HealthProbeTellsUpFromDown) {
  struct Case {
    int status;
    std::string body;
    ScreenpipeLocal::HealthProbe expected;
  } cases[] = {
      {500, R"({"status":"healthy"})", {ProbeState::up, std::nullopt}},
      {200,
       R"({"status":3,"last_frame_timestamp":"2026-03-04T09:59:00.123456789Z"})",
       {ProbeState::up, *Clock::parse("2026-03-04T09:59:00.123Z")}},
      {200,
       R"({"status":"ok","last_frame_timestamp":"2026-03-04T09:59:00.5Z"})",
       {ProbeState::up, *Clock::parse("2026-03-04T09:59:00.500Z")}},
      {200,
       R"({"status":"ok","last_frame_timestamp":"2026-03-04T09:59:00Z"})",
       {ProbeState::up, *Clock::parse("2026-03-04T09:59:00Z")}},
      {200,
       R"({"status":"ok","last_frame_timestamp":"yesterday"})",
       {ProbeState::up, std::nullopt}},
      {200, "", {ProbeState::down, std::nullopt}},
      {200, "[]", {ProbeState::down, std::nullopt}},
      {200, R"({"frame_status":"ok"})", {ProbeState::down, std::nullopt}},
  };
  for (const Case& c : cases) {
    answerHealth(c.status, c.body);
    EXPECT_EQ(ScreenpipeLocal::probeHealth(AppConfig::read()), c.expected) << c.body;
  }
}

TEST_F(RecorderProbesTest, SearchProbeSendsTheHeadersAndReadsTheStatus) {
  recorder.requireToken("tok-1");
  EXPECT_EQ(ScreenpipeLocal::probeSearch("tok-1", AppConfig::read(), kNow), SearchProbe::code(200));
  auto sent = recorder.requests("/search").back();
  EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(sent.header("x-screenpipe-client"), "api");
  EXPECT_EQ(sent.query.at("limit"), "1");
  EXPECT_EQ(sent.query.at("start_time"), "2026-03-04T09:50:00Z");

  EXPECT_EQ(ScreenpipeLocal::probeSearch("", AppConfig::read(), kNow), SearchProbe::code(401));
  EXPECT_EQ(recorder.requests("/search").back().header("authorization"), "");

  struct Case {
    FakeReply reply;
    SearchProbe expected;
  } cases[] = {
      {FakeReply::error(403, "no"), SearchProbe::code(403)},
      {FakeReply::busy(), SearchProbe::code(503)},
      {FakeReply::json(Json::array()), SearchProbe{}},
      {FakeReply::cutConnection(), SearchProbe{}},
  };
  for (const Case& c : cases) {
    recorder.queue("/search", c.reply);
    EXPECT_EQ(ScreenpipeLocal::probeSearch("tok-1", AppConfig::read(), kNow), c.expected)
        << c.reply.status;
  }
}

TEST_F(RecorderProbesTest, HealthHeadersFollowTheStoredToken) {
  ScreenpipeLocal::probeHealth(AppConfig::read());
  EXPECT_EQ(recorder.requests("/health").back().header("authorization"), "");
  EXPECT_EQ(AppConfig::set("screenpipe_token", Json("tok-2")), std::nullopt);
  ScreenpipeLocal::status(kNow);
  EXPECT_EQ(recorder.requests("/health").back().header("authorization"), "Bearer tok-2");
  EXPECT_EQ(recorder.requests("/health").back().header("x-screenpipe-client"), "api");
}

// The slow answers come only once the test has ended (the gate goes first), long after
// each probe's limit.
TEST_F(RecorderProbesTest, NoAnswerAndSlowAnswersAreToldApartByTheProbes) {
  std::promise<void> gate;
  const std::shared_future<void> late = gate.get_future().share();
  recorder.queue("/health", FakeReply::json({{"status", "ok"}}).heldUntil(late));
  EXPECT_EQ(ScreenpipeLocal::probeHealth(AppConfig::read(), {}, 0.3).state, ProbeState::busy);
  recorder.queue("/search", FakeReply::json(Json::object()).heldUntil(late));
  EXPECT_EQ(ScreenpipeLocal::probeSearch("", AppConfig::read(), kNow, {}, 0.3).kind,
            SearchProbe::Kind::timedOut);
  recorder.queue("/health", FakeReply::json({{"status", "ok"}}).heldUntil(late));
  EXPECT_EQ(ScreenpipeLocal::status(kNow, {}, 0.3), ScreenpipeStatus::down());

  EXPECT_EQ(AppConfig::set("screenpipe_url", Json("http://127.0.0.1:1")), std::nullopt);
  EXPECT_EQ(ScreenpipeLocal::status(kNow), ScreenpipeStatus::down());
  EXPECT_EQ(ScreenpipeLocal::probeHealth(AppConfig::read()).state, ProbeState::down);
  EXPECT_EQ(ScreenpipeLocal::probeSearch("", AppConfig::read(), kNow).kind,
            SearchProbe::Kind::failed);
}

// A settings file that cannot be read names no recorder: no probe asks the default
// address in place of the user's; the status says the settings were not read (not that
// it is still checking, for good) and the setup check's rows say why nothing was checked.
TEST_F(RecorderProbesTest, AnUnreadableSettingsFileLeavesTheRecorderUnasked) {
  writeFile(support / "config.json", "{\"screenpipe_url\": \"" + recorder.base() + "\",");
  EXPECT_EQ(ScreenpipeLocal::base(), std::nullopt);
  EXPECT_EQ(ScreenpipeLocal::status(kNow), ScreenpipeStatus::noSettings());
  EXPECT_EQ(ScreenpipeLocal::probeHealth(AppConfig::read()).state, ProbeState::noSettings);
  EXPECT_EQ(ScreenpipeLocal::probeSearch("tok-1", AppConfig::read(), kNow).kind,
            SearchProbe::Kind::noSettings);
  EXPECT_TRUE(recorder.requests().empty());
}

TEST(RecorderTokenTest, TokenIsTheLastLineWithoutABlank) {
  struct Case {
    std::string output;
    std::optional<std::string> expected;
  } cases[] = {
      {"warning: old config\nsp-abc123\n", "sp-abc123"},
      {"\n\n  sp-abc123  \n\n", "sp-abc123"},
      {"sp-abc123\nthe token is above\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenpipeLocal::tokenInOutput(c.output), c.expected);
}

class TokenToolTest : public ::testing::Test {
 protected:
  std::string install(const std::string& script, const std::string& out = "") {
    std::filesystem::path tool = dir / "bin/screenpipe";
    std::filesystem::create_directories(tool.parent_path());
    std::filesystem::copy_file(std::string(TIDEWELL_FAKES_DIR) + "/" + script, tool,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(tool.c_str(), 0755);
    if (!out.empty()) writeFile(tool.string() + ".out", out);
    return tool.string();
  }
  testkit::TempDir dir;
};

TEST_F(TokenToolTest, ExitStatusDecides) {
  std::string tool = install("screenpipe", "banner\nsp-tok\n");
  EXPECT_EQ(ScreenpipeLocal::runTokenTool(tool, 6), "sp-tok");
  ScopedEnv failing("FAKE_SCREENPIPE_STATUS", "1");
  EXPECT_EQ(ScreenpipeLocal::runTokenTool(tool, 6), std::nullopt);
}

// The limit starts once the tool ignores SIGTERM and has printed half a token (it logs
// its call then); the tool, which would run for ever, is ended, and its line is no token.
TEST_F(TokenToolTest, AToolThatIgnoresTerminateIsEndedWithinItsLimit) {
  const std::string tool = install("screenpipe-hangs");
  const std::filesystem::path calls = dir / "calls.log";
  ScopedEnv log("FAKE_SCREENPIPE_LOG", calls.string());
  EXPECT_EQ(ScreenpipeLocal::runTokenTool(tool, 0.3, {}, testkit::clockFromReady([&] {
                                            return !testkit::readFile(calls).empty();
                                          })),
            std::nullopt);
  EXPECT_EQ(testkit::readFile(calls), tool + " auth token\n") << "ended before it was ready";
}

TEST_F(TokenToolTest, FinderPrefersTheSearchPathThenTheNewestInstalledVersion) {
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv path("PATH", (dir / "nowhere").string());
  for (const char* version : {"0.2.9", "0.2.10", "0.2.1"}) {
    std::filesystem::path tool = dir / ".screenpipe/cli" / version / "screenpipe";
    writeFile(tool, "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
  }
  EXPECT_EQ(ScreenpipeLocal::findCLI(), (dir / ".screenpipe/cli/0.2.10/screenpipe").string());
  std::string onPath = install("screenpipe");
  ScopedEnv path2("PATH", (dir / "bin").string());
  EXPECT_EQ(ScreenpipeLocal::findCLI(), onPath);
}

TEST_F(TokenToolTest, AppIsFoundByItsDesktopEntry) {
  ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
  ScopedEnv dataDirs("XDG_DATA_DIRS", (dir / "system").string());
  EXPECT_EQ(ScreenpipeLocal::appPath(), std::nullopt);
  writeFile(dir / "system/applications/screenpipe.desktop", "[Desktop Entry]\n");
  EXPECT_EQ(ScreenpipeLocal::appPath(), dir / "system/applications/screenpipe.desktop");
}

}  // namespace
}  // namespace tidewell
