#include "daystrip/day_strip.h"

#include <gtest/gtest.h>

#include "common/bounds.h"
#include "common/json_io.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

TEST(DayStrip, TerminalsKeepTheMacNamesAndAddLinuxOnes) {
  const auto& set = DayStrip::terminals();
  for (const char* name :
       {"warp", "terminal", "iterm2", "iterm", "ghostty", "kitty", "alacritty", "wezterm", "hyper",
        "tabby", "rio", "gnome-terminal", "konsole", "xterm", "tilix", "terminator"}) {
    EXPECT_TRUE(set.contains(name)) << name;
  }
  EXPECT_FALSE(set.contains("Terminal"));
  EXPECT_FALSE(set.contains("code"));
}

TEST(DayStripJson, LeavesEmptyOptionalsOutAndEscapesSlashes) {
  DayStrip::Result r{"2026-03-04", "ok", {}, {}, std::nullopt};
  EXPECT_EQ(Json::parse(DayStrip::json(r)),
            Json::parse(R"({"day":"2026-03-04","status":"ok","moments":[],"agents":[]})"));

  r.moments.push_back(
      {"09:05", "2026-03-04T09:05:00+01:00", "Safari", "Docs", 12, "frames/12.jpg"});
  r.moments.push_back({"09:25", "2026-03-04T09:25:00+01:00", "Mail", "", 13, std::nullopt});
  DayStrip::Agent withFrame{
      "scr-1", "Fix tests", "claude",        "Warp",   "09:00",
      "09:30", int64_t{14}, "frames/14.jpg", "screen", "2026-03-04T09:30:00+01:00"};
  DayStrip::Agent bare{
      "scr-2", "x",          "codex",      "Terminal", "10:00",
      "10:00", std::nullopt, std::nullopt, "screen",   "2026-03-04T10:00:00+01:00"};
  r.agents = {withFrame, bare};
  const std::string text = DayStrip::json(r);
  EXPECT_NE(text.find(R"("frames\/12.jpg")"), std::string::npos) << text;
  EXPECT_EQ(text.find("frames/"), std::string::npos) << text;
  EXPECT_EQ(text.find("lastTS"), std::string::npos) << text;
  EXPECT_EQ(text.find(' '), text.find("Fix tests") + 3) << "compact";

  const Json j = Json::parse(text);
  EXPECT_EQ(j.at("moments").at(0).at("thumb"), "frames/12.jpg");
  EXPECT_FALSE(j.at("moments").at(1).contains("thumb"));
  EXPECT_EQ(j.at("agents").at(0).at("frame_id"), 14);
  EXPECT_FALSE(j.at("agents").at(1).contains("frame_id"));
  EXPECT_FALSE(j.at("agents").at(1).contains("thumb"));
  EXPECT_FALSE(j.contains("message"));

  // Decoding gives back everything but the engine-only time stamp.
  DayStrip::Result back = DayStrip::Result::fromJson(j);
  for (auto& a : r.agents) a.lastTS.reset();
  EXPECT_EQ(back, r);
}

TEST(DayStripJson, ErrorResultAndFallback) {
  const DayStrip::Result error{"2026-13-01", "error", {}, {}, "bad day"};
  EXPECT_EQ(Json::parse(DayStrip::json(error)),
            Json::parse(R"({"day":"2026-13-01","status":"error","moments":[],"agents":[],
                            "message":"bad day"})"));
  DayStrip::Result broken{"2026-03-04", "ok", {}, {}, std::nullopt};
  broken.moments.push_back({"09:05", "x", "Bad \xff app", "", 1, std::nullopt});
  EXPECT_EQ(DayStrip::json(broken), R"({"day":"2026-03-04","status":"error"})");
}

TEST(DayStripJson, DecodingNeedsEveryRequiredKey) {
  EXPECT_THROW(DayStrip::Moment::fromJson(Json::parse(R"({"t":"09:00","ts":"x","app":"a",
                                                          "title":""})")),
               std::exception);
  EXPECT_THROW(DayStrip::Result::fromJson(Json::parse(R"({"day":"d","status":"ok",
                                                          "moments":[]})")),
               std::exception);
}

Json row(Json content) { return Json{{"type", "OCR"}, {"content", std::move(content)}}; }

Json content(const std::string& app, const std::string& window, Json frame = 7) {
  return Json{{"timestamp", "2026-03-04T08:05:30.123Z"},
              {"frame_id", std::move(frame)},
              {"app_name", app},
              {"window_name", window},
              {"browser_url", nullptr},
              {"text", "ignored"}};
}

TEST(DayStripMoment, TurnsARowIntoAMomentInLocalTime) {
  testkit::ScopedEnv tz("TZ", "Europe/Paris");
  const auto m = DayStrip::moment(row(content(" Safari", "(3) Inbox - Google Chrome")));
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (DayStrip::Moment{"09:05", "2026-03-04T09:05:30+01:00", " Safari", "Inbox", 7,
                                  std::nullopt}));
  const auto fromText = DayStrip::moment(row(content("Safari", "Docs", "42")));
  ASSERT_TRUE(fromText);
  EXPECT_EQ(fromText->frame_id, 42);
  const auto fromFloat = DayStrip::moment(row(content("Safari", "Docs", 43.0)));
  ASSERT_TRUE(fromFloat);
  EXPECT_EQ(fromFloat->frame_id, 43);
}

TEST(DayStripMoment, RowsThatGiveNoMoment) {
  struct Case {
    const char* name;
    Json row;
  };
  Json noTime = content("Safari", "Docs");
  noTime["timestamp"] = "yesterday";
  const std::vector<Case> cases = {
      {"no content", Json{{"type", "OCR"}}},
      {"content is text", row("text")},
      {"bad time", row(noTime)},
      {"frame 0", row(content("Safari", "Docs", 0))},
      {"negative frame", row(content("Safari", "Docs", -3))},
      {"frame text not a number", row(content("Safari", "Docs", "12a"))},
      {"frame with a fraction", row(content("Safari", "Docs", 12.5))},
      // Whole numbers beyond 64 bits.
      {"frame 2^63", row(content("Safari", "Docs", 9223372036854775808.0))},
      {"frame 1e300", row(content("Safari", "Docs", 1e300))},
      {"frame 2^64 as an integer",
       row(content("Safari", "Docs", Json::parse("18446744073709551615")))},
      {"frame missing", row(content("Safari", "Docs", nullptr))},
      {"own app", row(content("Tidewell.app", "Panel"))},
      {"own app in capitals with spaces", row(content("  TIDEWELL ", "Panel"))},
      {"password manager", row(content("1Password", "Vault"))},
  };
  for (const Case& c : cases) EXPECT_FALSE(DayStrip::moment(c.row)) << c.name;
}

// A row's application name, title and address are cut to their bounds before any rule
// reads them; what the rules look for at their start still counts.
TEST(DayStripMoment, LongFieldsAreCutBeforeTheRulesReadThem) {
  const std::string huge(1'500'000, 'a');
  Json longRow = content("Safari" + huge, "Docs " + huge);
  longRow["browser_url"] = "https://docs.test/?q=" + huge;
  const auto m = DayStrip::moment(row(longRow));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->app.size(), Bound::kAppNameChars);
  EXPECT_LE(m->title.size(), Bound::kWindowTitleChars);

  Json bank = content("Safari", "Docs");
  bank["browser_url"] = "https://www.paypal.com/signin?q=" + huge;
  EXPECT_FALSE(DayStrip::moment(row(bank)));
}

TEST(DayStripMoment, MessagingKeepsOnlyTheApp) {
  const auto m = DayStrip::moment(row(content("WhatsApp", "Chat with Anna")));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "");
  EXPECT_EQ(m->app, "WhatsApp");
}

}  // namespace
}  // namespace tidewell
