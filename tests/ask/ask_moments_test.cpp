#include "ask/ask_moments.h"

#include <gtest/gtest.h>

#include "common/bounds.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using AskHeuristics::FoundRow;

const std::string kFixtures = std::string(TIDEWELL_TEST_DIR) + "/fixtures/";
const std::string kKey = "sk-ant-api03-EXAMPLEexample0123456789EXAMPLEexample01";

class AskMoments : public ::testing::Test {
 protected:
  Date minute(int m) const { return now_ - std::chrono::minutes(m); }

  FoundRow screen(int minutesAgo, std::string app, std::string window, std::string text,
                  int query = 0) const {
    RawRow row;
    row.kind = RawRow::Kind::screen;
    row.date = minute(minutesAgo);
    row.app = std::move(app);
    row.window = std::move(window);
    row.text = std::move(text);
    row.frameID = 1000 + minutesAgo;
    return {row, query};
  }

  FoundRow audio(int minutesAgo, std::string text, int query = 0) const {
    RawRow row;
    row.kind = RawRow::Kind::audio;
    row.date = minute(minutesAgo);
    row.app = "Messages";  // audio rows are never classified
    row.text = std::move(text);
    return {row, query};
  }

  std::vector<AskMoment> moments(const std::vector<FoundRow>& rows) const {
    return AskHeuristics::moments(rows, {"budget"}, now_, "en");
  }

  testkit::ScopedEnv tz_{"TZ", "Europe/Paris"};
  const Date now_ = *Clock::local("2026-03-04", "10:00");
};

TEST_F(AskMoments, DropsRowsThatMustNotBeShown) {
  const std::vector<FoundRow> rows = {
      screen(1, "TideWell", "Ask", "budget"),
      screen(2, "Firefox", "", ""),
      screen(3, "Firefox", "Home", "budget · Ask your history"),
      screen(4, "Firefox", "Home", "Unfinished 4 \u00b7 today Running 1"),
      screen(5, "Signal", "L\u00e9a", "the budget"),
      screen(6, "1Password 7", "Vault", "budget"),
      audio(7, "we talked about the budget"),
      screen(8, "Firefox", "Budget sheet", ""),
  };
  const auto out = moments(rows);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].app, "Audio");
  EXPECT_EQ(out[0].kind, "audio");
  EXPECT_EQ(out[1].quote, "Budget sheet");  // an empty text falls back to the window
  EXPECT_TRUE(AskHeuristics::moments({}, {}, now_, "en").empty());
}

TEST_F(AskMoments, OneRowPerPlace) {
  auto older = screen(9, "Firefox", "(2) Inbox", "old");
  auto newer = screen(3, "Firefox", "Inbox", "new");
  auto sameTimeFirst = screen(5, "Code", "main.cpp", "first");
  auto sameTimeSecond = screen(5, "Code", "main.cpp", "second");
  const auto out =
      moments({older, newer, sameTimeFirst, sameTimeSecond, audio(1, std::string(40, 'a') + " one"),
               audio(2, std::string(40, 'a') + " two")});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].quote, std::string(40, 'a') + " one");
  EXPECT_EQ(out[1].quote, "new");
  EXPECT_EQ(out[2].quote, "first");
  EXPECT_EQ(out[0].ref, 1);
  EXPECT_EQ(out[2].ref, 3);
}

TEST_F(AskMoments, PicksRoundRobinOverTheQueries) {
  std::vector<FoundRow> one;
  for (int i = 0; i < 50; ++i) one.push_back(screen(i, "App" + std::to_string(i), "w", "t"));
  EXPECT_EQ(moments(one).size(), 30u);

  std::vector<FoundRow> four;
  for (int q = 0; q < 4; ++q) {
    for (int i = 0; i < 10; ++i) {
      four.push_back(screen(q * 10 + i, "App" + std::to_string(q * 10 + i), "w", "t", q));
    }
  }
  const auto spread = moments(four);
  EXPECT_EQ(spread.size(), 32u);
  // Query 3's rows are the oldest, yet its eight newest are all picked.
  EXPECT_EQ(spread.back().app, "App37");

  // Terminal rows: three at most; the others are still taken at their own depth.
  std::vector<FoundRow> terminals;
  for (int i = 0; i < 8; ++i)
    terminals.push_back(screen(i, "Terminal", "tab " + std::to_string(i), "t"));
  for (int i = 8; i < 12; ++i)
    terminals.push_back(screen(i, "Code", "file " + std::to_string(i), "t"));
  const auto capped = moments(terminals);
  ASSERT_EQ(capped.size(), 7u);
  EXPECT_EQ(std::count_if(capped.begin(), capped.end(),
                          [](const AskMoment& m) { return m.app == "Terminal"; }),
            3);
}

TEST_F(AskMoments, FieldsOfAMoment) {
  auto secret = screen(60 * 24, "Code", "main.cpp", "the budget key " + kKey);
  secret.row.url = "https://example.com/x";
  auto ui = screen(1, "Finder", "Documents", "budget.xlsx");
  ui.row.kind = RawRow::Kind::ui;
  const auto out = moments({secret, ui});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, "screen");
  EXPECT_EQ(out[0].t, "09:59");
  EXPECT_EQ(out[0].frame_id, 1001);
  EXPECT_EQ(out[1].t, "yesterday 10:00");
  EXPECT_EQ(out[1].at, "2026-03-03T10:00:00+01:00");
  EXPECT_EQ(out[1].url, "https://example.com/x");
  EXPECT_FALSE(out[1].frame_id);
  EXPECT_EQ(out[1].quote, "the budget key sk-ant-[hidden]");
  EXPECT_FALSE(out[1].thumb);
}

TEST_F(AskMoments, DigestOfASummary) {
  const Json summary = Json::parse(testkit::readFile(kFixtures + "summary.json"));
  const auto digest = AskHeuristics::digest(summary);
  EXPECT_EQ(digest.text, testkit::readFile(kFixtures + "digest.txt"));
  EXPECT_EQ(digest.urls, std::vector<std::string>{"https://notion.so/acme/pricing"});

  EXPECT_EQ(AskHeuristics::digest(Json::object()), AskHeuristics::Digest{});
  EXPECT_EQ(AskHeuristics::digest({{"windows", Json::array()},
                                   {"key_texts", Json::array()},
                                   {"audio_summary", {{"top_transcriptions", Json::array()}}}})
                .text,
            "WINDOWS (most time first):");

  const std::string url = "https://example.com/" + std::string(180, 'p');
  const auto longLine = AskHeuristics::digest({{"windows",
                                                {{{"app_name", "Firefox"},
                                                  {"window_name", std::string(150, 't')},
                                                  {"browser_url", url},
                                                  {"minutes", 1}}}}});
  EXPECT_EQ(longLine.text, "WINDOWS (most time first):\n- Firefox \u00b7 " + std::string(90, 't') +
                               " \u00b7 " + url.substr(0, 120) + " \u00b7 1 min");
  EXPECT_EQ(longLine.urls, std::vector<std::string>{url});
}

// The summary's application names, addresses and texts are cut to their bounds before any
// rule reads them or a prompt holds them.
TEST_F(AskMoments, LongFieldsOfASummaryAreCutBeforeTheRulesReadThem) {
  const std::string huge(1'500'000, 'a');
  const Json entry = {{"app_name", "Firefox" + huge},
                      {"window_name", "Docs"},
                      {"text", "budget " + huge},
                      {"timestamp", "2026-03-04T08:05:00Z"}};
  const Json summary = {{"apps", {{{"name", "Firefox" + huge}, {"minutes", 3}}}},
                        {"windows",
                         {{{"app_name", "Firefox" + huge},
                           {"window_name", "Docs"},
                           {"browser_url", "https://docs.test/?q=" + huge},
                           {"minutes", 1}}}},
                        {"key_texts", {entry}},
                        {"snippets", {entry}}};
  const auto digest = AskHeuristics::digest(summary);
  EXPECT_LT(digest.text.size(), 4 * Bound::kAppNameChars + 1000);
  ASSERT_EQ(digest.urls.size(), 1u);
  EXPECT_EQ(digest.urls[0].size(), Bound::kUrlChars);
  const auto out = AskHeuristics::snippetMoments(summary, {"budget"}, now_, "en", 1, {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].app.size(), Bound::kAppNameChars);
}

TEST_F(AskMoments, SnippetMoments) {
  const Json summary = Json::parse(testkit::readFile(kFixtures + "summary.json"));
  AskMoment existing;
  existing.frame_id = 7;
  const auto out = AskHeuristics::snippetMoments(summary, {"budget"}, now_, "en", 5, {existing});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].ref, 5);
  EXPECT_EQ(out[0].app, "Firefox");
  EXPECT_EQ(out[0].window, "Budget");
  EXPECT_EQ(out[0].t, "09:05");
  EXPECT_FALSE(out[0].frame_id);
  EXPECT_EQ(out[1].app, "Audio");  // only a "speaker" key
  EXPECT_EQ(out[1].kind, "audio");
  EXPECT_EQ(out[1].t, "yesterday 17:00");
  EXPECT_EQ(out[2].app, "Screen");
  EXPECT_EQ(out[2].kind, "screen");  // "Audio" is not "audio"
  EXPECT_EQ(out[2].frame_id, 9);
  EXPECT_EQ(out[2].quote, "plain");
  EXPECT_EQ(out[3].ref, 8);
  EXPECT_FALSE(out[3].frame_id);  // its text holds a credential
  EXPECT_EQ(out[3].quote, "key sk-ant-[hidden]");

  // With no moment showing frame 7, its snippet becomes a moment too.
  EXPECT_EQ(AskHeuristics::snippetMoments(summary, {}, now_, "en", 1, {})[0].frame_id, 7);
  EXPECT_TRUE(AskHeuristics::snippetMoments(Json::object(), {}, now_, "en", 1, {}).empty());
}

}  // namespace
}  // namespace tidewell
