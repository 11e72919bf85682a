// The setup check's rows: the recorder's health and token, the Claude routes, and the
// invite check against a fake proxy on loopback.
#include "shell/setup_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "fakes/fake_recorder.h"
#include "testkit/loopback_server.h"
#include "testkit/temp_support.h"
#include "tests/shell/manual_loop.h"

namespace tidewell {
namespace {

using Action = CheckRow::Action;
using Kind = CheckRow::Kind;
using State = CheckRow::State;
using ScreenpipeLocal::HealthProbe;
using ScreenpipeLocal::SearchProbe;

const Date kCheckNow = *Clock::parse("2026-03-04T10:00:00Z");
// A read of a settings file that holds nothing.
const AppConfig::Stored kNothingStored{Json::object(), ""};

// The proxy's invite check: answers GET /check with the scripted reply and keeps the
// invite header it got.
class FakeProxy {
 public:
  FakeProxy() {
    server_.server().Get("/base/check",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           std::lock_guard lock(mutex_);
                           invites_.push_back(req.get_header_value("X-Tidewell-Invite"));
                           res.status = status_;
                           res.set_content(body_, "application/json");
                         });
    server_.start();
  }
  void reply(int status, const std::string& body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = body;
  }
  std::vector<std::string> invites() {
    std::lock_guard lock(mutex_);
    return invites_;
  }
  std::string base() const { return server_.base() + "/base/"; }

 private:
  testkit::LoopbackServer server_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::vector<std::string> invites_;
};

TEST(SetupCheckTest, AgeReadsInSecondsMinutesAndHours) {
  struct Case {
    double seconds;
    std::string text;
  } cases[] = {{-5, "0 s"},    {0.9, "0 s"},     {89, "89 s"},  {90, "2 min"},
               {149, "2 min"}, {5399, "90 min"}, {5400, "2 h"}, {1e300, "2500000000000 h"}};
  for (const Case& c : cases) EXPECT_EQ(SetupCheck::age(c.seconds), c.text) << c.seconds;
}

TEST(SetupCheckTest, HealthRowsFollowTheProbeAndTheLastFrame) {
  auto rows = [](HealthProbe probe, bool installed = true) {
    return SetupCheck::healthRows(probe, kCheckNow, installed);
  };
  auto down = rows({HealthProbe::State::down, {}}, false);
  ASSERT_EQ(down.size(), 2u);
  EXPECT_EQ(down[0], (CheckRow{Kind::running,
                               State::bad,
                               "screenpipe isn't running",
                               "Install screenpipe, open it, then check again.",
                               {Action::openScreenpipe}}));
  EXPECT_EQ(down[1], (CheckRow{Kind::recording,
                               State::bad,
                               "screenpipe isn't recording",
                               "Needs screenpipe first.",
                               {}}));
  EXPECT_EQ(rows({HealthProbe::State::down, {}})[0].detail, "Open screenpipe, then check again.");

  auto busy = rows({HealthProbe::State::busy, {}});
  EXPECT_EQ(busy[0].state, State::warn);
  EXPECT_EQ(busy[1].title, "Can't tell if it's recording");

  auto future = rows({HealthProbe::State::up, kCheckNow + std::chrono::seconds(3)});
  EXPECT_EQ(future[0], (CheckRow{Kind::running, State::ok, "screenpipe is running", "", {}}));
  EXPECT_EQ(
      future[1],
      (CheckRow{
          Kind::recording, State::ok, "screenpipe is recording", "Last capture 0 s ago.", {}}));

  auto old = rows({HealthProbe::State::up, kCheckNow - std::chrono::seconds(300)});
  EXPECT_EQ(old[1], (CheckRow{Kind::recording,
                              State::bad,
                              "screenpipe isn't recording",
                              "Last capture 5 min ago. Open it and check that recording is on.",
                              {Action::openScreenpipe}}));
  EXPECT_EQ(rows({HealthProbe::State::up, std::nullopt})[1].detail,
            "Open it and check that recording is on.");
}

TEST(SetupCheckTest, TokenRowFollowsTheSearchAnswer) {
  ::testing::internal::CaptureStderr();
  struct Case {
    std::string token;
    SearchProbe probe;
    State state;
    std::string title;
    std::vector<Action> actions;
  } cases[] = {
      {"t", SearchProbe::code(200), State::ok, "screenpipe token is valid", {}},
      {"", SearchProbe::code(200), State::ok, "screenpipe needs no token", {}},
      {"t",
       SearchProbe::code(403),
       State::bad,
       "screenpipe refused the token",
       {Action::findToken}},
      {"", SearchProbe::code(401), State::bad, "No screenpipe token yet", {Action::findToken}},
      {"t", SearchProbe::code(429), State::warn, "screenpipe is busy", {}},
      {"t", SearchProbe::code(503), State::warn, "screenpipe is busy", {}},
      {"t", {SearchProbe::Kind::timedOut}, State::warn, "screenpipe is busy", {}},
      {"t",
       SearchProbe::code(500),
       State::bad,
       "screenpipe had a problem",
       {Action::openScreenpipe}},
      {"t", SearchProbe::code(0), State::bad, "screenpipe had a problem", {Action::openScreenpipe}},
      {"t", {SearchProbe::Kind::failed}, State::bad, "Can't test the token", {}},
  };
  for (const Case& c : cases) {
    CheckRow row = SetupCheck::tokenRow(c.token, c.probe);
    EXPECT_EQ(row.kind, Kind::token);
    EXPECT_EQ(row.state, c.state) << c.title;
    EXPECT_EQ(row.title, c.title);
    EXPECT_EQ(row.actions, c.actions) << c.title;
  }
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Tidewell: setup check, /search answered 500"), std::string::npos);
  EXPECT_NE(log.find("Tidewell: setup check, /search answered 0"), std::string::npos);
}

TEST(SetupCheckTest, ClaudeRowsOfTheRoutesThatSendNothing) {
  EXPECT_EQ(SetupCheck::claudeRow(ClaudeRoute::apiKey, "", "sk-wrong", kNothingStored).state,
            State::ok);
  CheckRow bad = SetupCheck::claudeRow(ClaudeRoute::apiKey, "", "key-123", kNothingStored);
  EXPECT_EQ(bad.title, "That doesn't look like an API key");
  EXPECT_EQ(bad.detail, "An Anthropic key starts with sk-ant-.");
  EXPECT_EQ(bad.actions, std::vector<Action>{Action::editClaude});
  EXPECT_EQ(SetupCheck::claudeRow(ClaudeRoute::claudeCode, "", "", kNothingStored).title,
            "Claude is ready (Claude Code)");
  CheckRow none = SetupCheck::claudeRow(ClaudeRoute::none, "", "", kNothingStored);
  EXPECT_EQ(none.title, "Claude isn't connected");
  EXPECT_EQ(none.actions, std::vector<Action>{Action::editClaude});
}

TEST(SetupCheckTest, InviteRepliesBecomeRows) {
  struct Case {
    long status;
    std::string body;
    State state;
    std::string title;
    std::string detail;
  } cases[] = {
      {200, R"({"ok":true,"quota":100,"used":40})", State::ok,
       "Connected to Tidewell (invite code)", "60 of 100 Claude requests left today."},
      {200, R"({"ok":true,"quota":100,"used":100})", State::warn, "Today's limit is reached",
       "Your invite works. The 100 daily requests come back tomorrow."},
      {200, R"({"ok":true,"quota":100,"used":120})", State::warn, "Today's limit is reached",
       "Your invite works. The 100 daily requests come back tomorrow."},
      {200, R"({"ok":true,"quota":50})", State::ok, "Connected to Tidewell (invite code)",
       "50 of 50 Claude requests left today."},
      {200, R"({"ok":true,"quota":-9223372036854775807,"used":9223372036854775807})", State::warn,
       "Today's limit is reached",
       "Your invite works. The -9223372036854775807 daily requests come back tomorrow."},
      {200, R"({"ok":true,"quota":9223372036854775807,"used":-5})", State::ok,
       "Connected to Tidewell (invite code)",
       "9223372036854775807 of 9223372036854775807 Claude requests left today."},
      {200, R"({"ok":true,"quota":"100"})", State::ok, "Connected to Tidewell (invite code)", ""},
      {200, R"({"ok":false})", State::bad, "Tidewell didn't answer as expected",
       "Check your internet connection, then check again."},
      {200, "not json", State::bad, "Tidewell didn't answer as expected",
       "Check your internet connection, then check again."},
      {401, R"({"error":"invalid_invite"})", State::bad, "This invite code isn't valid",
       "Check it with the Tidewell team."},
      {401, R"({"error":"other"})", State::bad, "Tidewell didn't answer as expected",
       "Check your internet connection, then check again."},
      {404, R"({"error":"not_found"})", State::warn, "Invite code saved, not verified",
       "Tidewell can't check codes yet."},
      {403, "", State::bad, "Tidewell is having a problem", "Try again in a minute."},
      {429, R"({"error":"invalid_invite"})", State::bad, "Tidewell is having a problem",
       "Try again in a minute."},
  };
  for (const Case& c : cases) {
    CheckRow row = SetupCheck::inviteReply(std::make_pair(c.status, c.body));
    EXPECT_EQ(row.kind, Kind::claude);
    EXPECT_EQ(row.state, c.state) << c.body;
    EXPECT_EQ(row.title, c.title) << c.body;
    EXPECT_EQ(row.detail, c.detail) << c.body;
  }
  EXPECT_EQ(SetupCheck::inviteReply(std::nullopt).title, "Can't reach Tidewell");
}

TEST(SetupCheckTest, InviteCheckAsksTheConfiguredProxy) {
  testkit::TempSupport support;
  FakeProxy proxy;
  EXPECT_EQ(AppConfig::set("proxy_url", Json(" " + proxy.base() + "\n")), std::nullopt);
  proxy.reply(200, R"({"ok":true})");
  EXPECT_EQ(SetupCheck::inviteRow("INV-123", AppConfig::read()).title,
            "Connected to Tidewell (invite code)");
  EXPECT_EQ(proxy.invites(), std::vector<std::string>{"INV-123"});

  for (std::string hidden : {"INV 123", "INV\t123", "INV\u200b123", "\u201cINV\u201d"}) {
    EXPECT_EQ(SetupCheck::inviteRow(hidden, AppConfig::read()).detail,
              "It has a hidden character. Copy it again.");
  }
  EXPECT_EQ(proxy.invites().size(), 1u);

  for (std::string other : {"ftp://proxy.example", "http://", "not a url"}) {
    EXPECT_EQ(AppConfig::set("proxy_url", Json(other)), std::nullopt);
    EXPECT_EQ(SetupCheck::proxyURL(AppConfig::read()), "https://proxy.tidewell.invalid") << other;
  }
  EXPECT_EQ(AppConfig::set("proxy_url", Json("http://127.0.0.1:1")), std::nullopt);
  EXPECT_EQ(SetupCheck::inviteRow("INV-123", AppConfig::read()).title, "Can't reach Tidewell");

  // A settings file that cannot be read names no proxy: the invite is not sent to the
  // built-in one in place of the user's.
  testkit::writeFile(support / "config.json", "{\"proxy_url\": \"" + proxy.base() + "\",");
  EXPECT_EQ(SetupCheck::proxyURL(AppConfig::read()), std::nullopt);
  const CheckRow row = SetupCheck::inviteRow("INV-123", AppConfig::read());
  EXPECT_EQ(row, SetupCheck::notChecked(Kind::claude));
  EXPECT_EQ(proxy.invites().size(), 1u);
}

// A run reads the settings once, for every row: while the file cannot be read, each row
// says it was not checked and why. The Claude row judges no route on the file's empty
// fields (the `claude` tool on this computer, or no route at all) and sends no invite,
// as the recorder's rows ask nothing.
TEST(SetupCheckTest, WhileTheSettingsFileCannotBeReadNoRowIsChecked) {
  testkit::TempSupport support;
  FakeProxy proxy;
  fakes::FakeRecorder recorder;
  EXPECT_EQ(AppConfig::set("screenpipe_url", Json(recorder.base())), std::nullopt);
  EXPECT_EQ(AppConfig::set("proxy_url", Json(proxy.base())), std::nullopt);
  testkit::writeFile(support / "config.json", testkit::readFile(support / "config.json") + ",");
  const std::string why = "Tidewell can’t read its settings file: fix or remove it first.";
  const std::vector<CheckRow> notChecked = {
      {Kind::running, State::warn, "screenpipe not checked", why, {}},
      {Kind::recording, State::warn, "Recording not checked", why, {}},
      {Kind::token, State::warn, "Token not checked", why, {}},
      {Kind::claude, State::warn, "Claude not checked", why, {}}};
  for (ClaudeRoute route :
       {ClaudeRoute::claudeCode, ClaudeRoute::none, ClaudeRoute::invite, ClaudeRoute::apiKey}) {
    testing::ManualLoop loop;
    Workers workers;
    std::vector<CheckRow> rows;
    SetupCheck::run({"sp-1", "INV-1", "sk-ant-1", route}, workers, loop,
                    [&](const std::vector<CheckRow>& group) {
                      rows.insert(rows.end(), group.begin(), group.end());
                    });
    ASSERT_TRUE(loop.runUntil([&] { return rows.size() == notChecked.size(); }));
    std::sort(rows.begin(), rows.end(),
              [](const CheckRow& a, const CheckRow& b) { return a.id() < b.id(); });
    EXPECT_EQ(rows, notChecked) << static_cast<int>(route);
  }
  EXPECT_TRUE(proxy.invites().empty());
  EXPECT_TRUE(recorder.requests().empty());
}

}  // namespace
}  // namespace tidewell
