/*
 * Checks how a day strip turns recorded terminal windows into agent sessions, using a fake
 * recorder in place of the real service. Each test loads the fake with frames, a window summary or
 * failing replies, calls `strip.agents` over one fixed day, then checks both the sessions returned
 * and the requests the fake logged. The path under test is one summary request for the window
 * list, then a search for a session's newest frame and, when there are more frames, a second
 * search for its oldest. The request logs matter as much as the results: they show which windows
 * were dropped before any search.
 */
#include <gtest/gtest.h>

#include "daystrip/day_strip.h"
#include "fakes/fake_recorder.h"
#include "recorder/screenpipe_client.h"
#include "testkit/dates.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::OcrItem;

// Member order matters: `client` is built from `recorder.config()` and `strip` from `client`, so
// each must be declared after what it uses. The UTC zone makes clock strings such as "09:05" match
// the UTC capture times on any machine.
struct SessionsFixture : ::testing::Test {
  testkit::ScopedEnv tz{"TZ", "UTC"};
  testkit::TempSupport support;
  FakeRecorder recorder;
  ScreenpipeClient client{recorder.config()};
  DayStrip strip{client};
  const Date from = testkit::utc("2026-03-04T00:00:00Z");
  const Date to = testkit::utc("2026-03-04T23:00:00Z");

  void capture(const char* at, const std::string& app, const std::string& window, int64_t frame) {
    recorder.add(OcrItem{testkit::utc(at), app, window, "text", frame}.item());
  }
  std::vector<fakes::LoggedRequest> sessionSearches() const { return recorder.requests("/search"); }
};

// The three Warp titles differ only in their leading mark, so they fold into one session from
// 09:05 to 10:15. The Safari frame at 08:00 carries the same task but is not from a terminal app;
// if it counted, there would be a second session or an earlier start.
TEST_F(SessionsFixture, ASessionRunsFromItsOldestToItsNewestFrame) {
  capture("2026-03-04T09:05:00Z", "Warp", "api-server — ✳ Add retry to uploads", 11);
  capture("2026-03-04T09:40:00Z", "Warp", "api-server — ✻ Add retry to uploads", 12);
  capture("2026-03-04T10:15:00Z", "Warp", "api-server — ✳ Add retry to uploads", 13);
  capture("2026-03-04T08:00:00Z", "Safari", "✳ Add retry to uploads", 14);
  const auto agents = strip.agents(from, to);
  ASSERT_EQ(agents.size(), 1u);
  // The id hashes the key without its status mark, so it stays the same while the mark in the
  // title changes. Frame 13 and the full timestamp both come from the newest frame, not the first.
  const DayStrip::Agent expected{
      "scr-" + DayStrip::stableID("Warp|api-server|Add retry to uploads"),
      "Add retry to uploads",
      "claude",
      "Warp",
      "09:05",
      "10:15",
      int64_t{13},
      std::nullopt,
      "screen",
      "2026-03-04T10:15:00Z"};
  EXPECT_EQ(agents[0], expected);

  const auto summary = recorder.requests("/activity-summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].query,
            (std::map<std::string, std::string>{{"start_time", "2026-03-04T00:00:00Z"},
                                                {"end_time", "2026-03-04T23:00:00Z"},
                                                {"include_key_texts", "false"},
                                                {"include_snippets", "false"},
                                                {"include_memories", "false"},
                                                {"include_guidance", "false"}}));
  // Both windows share one key: looked up once, newest then oldest.
  const auto searches = sessionSearches();
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[0].query,
            (std::map<std::string, std::string>{{"content_type", "ocr"},
                                                {"limit", "1"},
                                                {"window_name", "Add retry to uploads"},
                                                {"app_name", "Warp"},
                                                {"start_time", "2026-03-04T00:00:00Z"},
                                                {"end_time", "2026-03-04T23:00:00Z"},
                                                {"max_content_length", "1"}}));
  // Results come newest first with a limit of 1, so the oldest of 3 frames sits at offset 3 - 1 =
  // 2.
  EXPECT_EQ(searches[1].query.at("offset"), "2");
}

// With a single frame the newest is also the oldest, so kitty costs one search. Terminal has two
// frames and costs two, which makes three in all. Its second search fails, so the start falls back
// to the newest frame's 11:30 instead of the true 11:00.
TEST_F(SessionsFixture, OneFrameMakesNoOffsetSearchAndAFailedOneKeepsTheSession) {
  capture("2026-03-04T09:05:00Z", "kitty", "web — (claude)", 21);
  capture("2026-03-04T11:00:00Z", "Terminal", "codex — fix tests", 22);
  capture("2026-03-04T11:30:00Z", "Terminal", "codex — fix tests", 23);
  // Fails only searches that carry an offset; returning nullopt leaves other requests to the
  // fake's normal answer.
  recorder.addRule([](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/search" && r.query.count("offset")) return FakeReply::error(500, "no");
    return std::nullopt;
  });
  const auto agents = strip.agents(from, to);
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[0].name, "(claude)");
  EXPECT_EQ(agents[0].start, "09:05");
  EXPECT_EQ(agents[0].end, "09:05");
  EXPECT_EQ(agents[1].agent, "codex");
  EXPECT_EQ(agents[1].start, "11:30");
  EXPECT_EQ(agents[1].end, "11:30");
  EXPECT_EQ(sessionSearches().size(), 3u);
}

// The cap is applied in summary order, before the searches and the sort. Task 6 starts earliest,
// at 10:00, yet is the one left out because it is listed last. Of the rest, Task 5 at 11:00 comes
// first and Task 0 at 16:00 last.
TEST_F(SessionsFixture, AtMostSixSessionsSortedByStart) {
  // Summary order: sessions 0..6; session i starts at 16:00 minus i hours.
  Json windows = Json::array();
  for (int i = 0; i < 7; ++i) {
    const std::string task = "Task " + std::to_string(i);
    windows.push_back({{"app_name", "Ghostty"}, {"window_name", "repo — ✳ " + task}});
    capture(Clock::isoPlain(testkit::utc("2026-03-04T16:00:00Z") - std::chrono::hours(i)).c_str(),
            "Ghostty", "repo — ✳ " + task, 30 + i);
  }
  recorder.setActivitySummary({{"windows", windows}});
  const auto agents = strip.agents(from, to);
  ASSERT_EQ(agents.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(agents[i].name, "Task " + std::to_string(5 - i));
  for (const auto& r : sessionSearches()) EXPECT_NE(r.query.at("window_name"), "Task 6");
}

TEST_F(SessionsFixture, WindowsThatMakeNoSession) {
  recorder.setActivitySummary(
      {{"windows", Json::array({
                       {{"app_name", "Warp"}, {"window_name", "bank — ✳ Check the bank login"}},
                       {{"app_name", "Warp"}, {"window_name", "build — node — 120x40"}},
                       {{"app_name", "Safari"}, {"window_name", "✳ Fix it"}},
                       {{"app_name", "Warp"}, {"window_name", "repo — ✳ Gone"}},
                       {{"app_name", "Warp"}, {"window_name", "repo — ✻ Gone"}},
                       {{"app_name", "Warp"}, {"window_name", "repo — ✳ Empty"}},
                       "not an object",
                   })}});
  // "Gone" gets an error and any other search gets an empty result with a total of 0; neither may
  // yield a session.
  recorder.addRule([](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path != "/search") return std::nullopt;
    if (r.query.at("window_name") == "Gone") return FakeReply::error(500, "no");
    return FakeReply::json({{"data", Json::array()}, {"pagination", {{"total", 0}}}});
  });
  EXPECT_TRUE(strip.agents(from, to).empty());
  // The failed session is not tried again for its second window.
  const auto searches = sessionSearches();
  // Only two of the seven entries reach a search. The bank login title is dropped before that
  // although it has a terminal app and a mark, as are the title naming no agent, the Safari window
  // and the entry that is not an object.
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[0].query.at("window_name"), "Gone");
  EXPECT_EQ(searches[1].query.at("window_name"), "Empty");
}

// Covers a summary request that fails and one that succeeds with `windows` as a string instead of
// an array. Both must give an empty list without throwing, and neither may lead to a search.
TEST_F(SessionsFixture, AFailedOrOddSummaryGivesNoSessions) {
  recorder.queue("/activity-summary", FakeReply::error(500, "down"));
  EXPECT_TRUE(strip.agents(from, to).empty());
  recorder.setActivitySummary({{"windows", "none"}});
  EXPECT_TRUE(strip.agents(from, to).empty());
  EXPECT_TRUE(sessionSearches().empty());
}

}  // namespace
}  // namespace tidewell
