/*
 * Checks how AskSearch::recorder spends its requests. It searches the period day by day for each
 * query, fetches fuller text for the windows found, then searches audio, and the tests tell these
 * stages apart by the text length each request asks for. They pin the order and bounds of the
 * requests, the caps on pages, windows and time, and what is counted and logged when searches
 * fail. Time passes only when a test moves the clock.
 */
#include "ask/recorder_search.h"

#include <gtest/gtest.h>

#include <atomic>

#include "fakes/fake_recorder.h"
#include "testkit/dates.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::AudioItem;
using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::LoggedRequest;
using fakes::OcrItem;

// recorder_ is declared before client_, which is built from its config. The clock is started_ plus
// offset_, so it stands still unless a test moves it.
class RecorderSearch : public ::testing::Test {
 protected:
  RecorderSearch() : client_(recorder_.config()) {}

  AskSearch::RecorderResult search(const AskPlan& plan) {
    return AskSearch::recorder(client_, plan, started_, now_, [this](const std::string& line) {
      std::lock_guard guard(logLock_);
      log_.push_back(line);
    });
  }

  // Fills in only the queries and the period; the rest of the plan keeps its defaults.
  AskPlan plan(std::vector<AskQuery> queries, Date from, Date to) const {
    AskPlan p;
    p.queries = std::move(queries);
    p.from = from;
    p.to = to;
    return p;
  }

  // The clock moves on by `seconds` when the first day search arrives.
  void jumpOnFirstSearch(int seconds) {
    recorder_.addRule([this, seconds](const LoggedRequest& r) -> std::optional<FakeReply> {
      if (r.path == "/search" && r.query.at("max_content_length") == "160") {
        int expected = 0;
        // Takes effect only while the offset is 0, so the clock jumps once however many searches
        // follow. The request itself still gets its usual reply.
        offset_.compare_exchange_strong(expected, seconds);
      }
      return std::nullopt;
    });
  }

  // The length tells the stage: "160" for a day search, "2500" for a window fetch, "1200" for
  // audio.
  std::vector<LoggedRequest> searches(const std::string& length) const {
    std::vector<LoggedRequest> out;
    for (const auto& r : recorder_.requests("/search")) {
      if (r.query.at("max_content_length") == length) out.push_back(r);
    }
    return out;
  }

  testkit::ScopedEnv tz_{"TZ", "Europe/Paris"};
  testkit::TempSupport support_;
  FakeRecorder recorder_;
  ScreenpipeClient client_;
  const Date started_ = testkit::localAt("2026-03-04", "14:30");
  std::atomic<int> offset_{0};
  NowFn now_ = [this] { return started_ + std::chrono::seconds(offset_.load()); };
  std::mutex logLock_;
  std::vector<std::string> log_;
};

TEST_F(RecorderSearch, TwoDayPeriodRequestSequence) {
  // One match a second back from 12:00, all in one window and more than the pages read for a day
  // can hold.
  for (int i = 0; i < 400; ++i) {
    recorder_.add(OcrItem{testkit::localAt("2026-03-04", "12:00") - std::chrono::seconds(i),
                          "Numbers", "Sheet", "budget " + std::to_string(i), i}
                      .item());
  }
  recorder_.add(
      OcrItem{testkit::localAt("2026-03-03", "10:00"), "Mail", "Inbox", "budget mail", 900}.item());
  // The application's own window matches too, but must be neither fetched nor returned.
  recorder_.add(
      OcrItem{testkit::localAt("2026-03-04", "11:00"), "Tidewell", "Ask", "budget", 901}.item());
  recorder_.add(AudioItem{testkit::localAt("2026-03-04", "09:00"), "the budget call"}.item());

  const auto result =
      search(plan({{"budget", {}, {}}}, testkit::localAt("2026-03-03", "09:00"), started_));

  // Counts days searched for a query, not requests: two here, though 17 pages were asked for. The
  // audio search is not in it either.
  EXPECT_EQ(result.searches, 2);
  EXPECT_EQ(result.failures, 0);
  // Today's matches run past its page budget: counted and said once.
  EXPECT_EQ(result.cut, 1);
  EXPECT_EQ(log_, std::vector<std::string>{
                      "ask: 1 day search(es) stopped at their page budget with more matches left "
                      "unread"});
  const auto days = searches("160");
  ASSERT_EQ(days.size(), 15u + 2u);  // today: its page budget; yesterday: one page and an empty one
  // The newest day comes first, and days are split at local midnight: today from 00:00 to 14:30,
  // then yesterday from the plan's 09:00 to 00:00.
  for (size_t i = 0; i < days.size(); ++i) {
    const bool today = i < 15;
    EXPECT_EQ(
        Clock::parse(days[i].query.at("start_time")),
        today ? testkit::localAt("2026-03-04", "00:00") : testkit::localAt("2026-03-03", "09:00"));
    EXPECT_EQ(Clock::parse(days[i].query.at("end_time")),
              today ? started_ : testkit::localAt("2026-03-04", "00:00"));
    EXPECT_EQ(days[i].query.at("content_type"), "all");
    EXPECT_EQ(days[i].query.at("q"), "budget");
  }
  // One window fetch for each window (the application's own left out), then audio.
  const auto fetches = searches("2500");
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(fetches[0].query.at("app_name"), "Numbers");
  EXPECT_EQ(fetches[0].query.at("window_name"), "Sheet");
  // The fetch reaches back to the start of the whole period, not just of the day, and ends one
  // second after the window's newest match, here 12:00:01.
  EXPECT_EQ(Clock::parse(fetches[0].query.at("start_time")),
            testkit::localAt("2026-03-03", "09:00"));
  EXPECT_EQ(Clock::parse(fetches[0].query.at("end_time")),
            testkit::localAt("2026-03-04", "12:00") + std::chrono::seconds(1));
  EXPECT_EQ(fetches[1].query.at("app_name"), "Mail");
  const auto audio = searches("1200");
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].query.at("content_type"), "audio");
  EXPECT_EQ(recorder_.requests("/search").back().query.at("content_type"), "audio");

  // One row for each window, then the audio. The 400 matches in "Sheet" come down to a single row.
  ASSERT_EQ(result.rows.size(), 3u);
  EXPECT_EQ(result.rows[0].row.app, "Numbers");
  EXPECT_EQ(result.rows[1].row.app, "Mail");
  EXPECT_EQ(result.rows[2].row.kind, RawRow::Kind::audio);
  // query is the position in the plan's list, so the only query is 0.
  for (const auto& found : result.rows) EXPECT_EQ(found.query, 0);
}

TEST_F(RecorderSearch, QueriesWithoutFiltersAndEmptyPeriods) {
  EXPECT_EQ(search(plan({}, started_ - std::chrono::hours(2), started_)).searches, 0);
  // Neither a query with three blank fields nor one with none set has anything to filter by. Sent
  // as they are, they would match everything.
  EXPECT_EQ(
      search(plan({{"", "", ""}, AskQuery{}}, started_ - std::chrono::hours(2), started_)).searches,
      0);
  EXPECT_TRUE(recorder_.requests("/search").empty());

  // A period that is not a period: only the audio search.
  const auto result = search(plan({{"budget", {}, {}}}, started_, started_));
  EXPECT_EQ(result.searches, 0);
  ASSERT_EQ(recorder_.requests("/search").size(), 1u);
  EXPECT_EQ(recorder_.requests("/search")[0].query.at("content_type"), "audio");

  // A fifth query is never searched; window and app become their filters.
  search(plan({{{}, {}, "Slack"}, {{}, "Mail", {}}, {"a", {}, {}}, {"b", {}, {}}, {"e", {}, {}}},
              started_ - std::chrono::hours(1), started_));
  std::set<std::string> seen;
  // A set, because a query may be searched on more than one page or day; only which filters were
  // used matters.
  for (const auto& r : searches("160")) {
    for (const char* key : {"q", "app_name", "window_name"}) {
      if (r.query.contains(key)) seen.insert(std::string(key) + "=" + r.query.at(key));
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"window_name=Slack", "app_name=Mail", "q=a", "q=b"}));
}

TEST_F(RecorderSearch, WindowCapsAndFetchedText) {
  // Twenty windows, one a minute going back. The five newest are Terminal and the other fifteen
  // Code, so Terminal would take five places if nothing held it back.
  for (int i = 0; i < 20; ++i) {
    const bool terminal = i < 5;
    recorder_.add(OcrItem{started_ - std::chrono::minutes(i + 1), terminal ? "Terminal" : "Code",
                          "win " + std::to_string(i), "budget short " + std::to_string(i), i}
                      .item());
  }
  // Two titles that clean to one window; the first found is its row.
  recorder_.add(
      OcrItem{started_ - std::chrono::minutes(30), "Firefox", "(3) Pricing", "budget a"}.item());
  // A window whose every fetched row is an own panel keeps its first row.
  recorder_.addRule([](const LoggedRequest& r) -> std::optional<FakeReply> {
    // The order of these checks matters: window_name is read only once the request is known to be
    // a window fetch, as other searches may not have it.
    if (r.path != "/search" || r.query.at("max_content_length") != "2500" ||
        r.query.at("window_name") != "win 5") {
      return std::nullopt;
    }
    // The only row is the application's own panel text, so nothing fetched for this window can be
    // used.
    return FakeReply::json({{"data",
                             {{{"type", "OCR"},
                               {"content",
                                {{"frame_id", 5},
                                 {"text", "Ask your history"},
                                 {"timestamp", "2026-03-04T13:00:00Z"},
                                 {"file_path", ""},
                                 {"offset_index", 0},
                                 {"app_name", "Code"},
                                 {"window_name", "win 5"},
                                 {"tags", Json::array()},
                                 {"frame", nullptr},
                                 {"frame_name", nullptr},
                                 {"browser_url", nullptr},
                                 {"focused", true},
                                 {"device_name", "monitor_1"}}}}}},
                            {"pagination", {{"limit", 20}, {"offset", 0}, {"total", 1}}}});
  });

  const auto result =
      search(plan({{"budget", {}, {}}}, started_ - std::chrono::hours(1), started_));
  // Twelve windows are kept in all. Three are Terminal, which leaves nine for the rest; Code goes
  // well past three, so the lower cap does not hold for it.
  ASSERT_EQ(result.rows.size(), 12u);
  EXPECT_EQ(std::count_if(result.rows.begin(), result.rows.end(),
                          [](const auto& f) { return f.row.app == "Terminal"; }),
            3);
  // One fetch for each window kept, so the caps are applied before fetching and the windows
  // dropped cost no request.
  EXPECT_EQ(searches("2500").size(), 12u);
  const auto win5 = std::find_if(result.rows.begin(), result.rows.end(),
                                 [](const auto& f) { return f.row.window == "win 5"; });
  ASSERT_NE(win5, result.rows.end());
  // The short text from the day search stands in when the fetch gives nothing usable.
  EXPECT_EQ(win5->row.text, "budget short 5");
}

TEST_F(RecorderSearch, TitlesThatCleanAlikeAreOneWindow) {
  recorder_.add(
      OcrItem{started_ - std::chrono::minutes(1), "Firefox", "(3) Pricing", "budget a"}.item());
  recorder_.add(
      OcrItem{started_ - std::chrono::minutes(2), "Firefox", "Pricing", "budget b"}.item());
  const auto result =
      search(plan({{"budget", {}, {}}}, started_ - std::chrono::hours(1), started_));
  ASSERT_EQ(searches("2500").size(), 1u);
  // The fetch uses the title as the recorder has it, from the newer of the two rows. The cleaned
  // title is only for telling windows apart.
  EXPECT_EQ(searches("2500")[0].query.at("window_name"), "(3) Pricing");
}

TEST_F(RecorderSearch, TimeBudgets) {
  recorder_.add(OcrItem{started_ - std::chrono::minutes(1), "Code", "main.cpp", "budget"}.item());
  jumpOnFirstSearch(20);
  // Going back 72 hours from 14:30 touches four days, so two queries could make eight day
  // searches. The jump during the first one stops the other seven.
  const auto late = search(
      plan({{"budget", {}, {}}, {"other", {}, {}}}, started_ - std::chrono::hours(72), started_));
  // One day search in all, then no more; the window is still fetched (20 s ≤ 30 s)
  // and both queries still get their audio search.
  EXPECT_EQ(late.searches, 1);
  EXPECT_EQ(searches("2500").size(), 1u);
  EXPECT_EQ(searches("1200").size(), 2u);
}

TEST_F(RecorderSearch, NoWindowFetchAfterThirtySeconds) {
  recorder_.add(OcrItem{started_ - std::chrono::minutes(1), "Code", "main.cpp", "budget"}.item());
  // One second past the limit for window fetches, against the 20 of the test before. The window is
  // not lost: its row keeps the day search's text.
  jumpOnFirstSearch(31);
  const auto result =
      search(plan({{"budget", {}, {}}}, started_ - std::chrono::hours(1), started_));
  EXPECT_TRUE(searches("2500").empty());
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].row.text, "budget");
}

// Does without the fixture because it needs a recorder that cannot be reached.
TEST(RecorderSearchFailures, EverySearchFailing) {
  testkit::ScopedEnv tz("TZ", "Europe/Paris");
  Config config;
  config.screenpipe_url = "http://127.0.0.1:1";
  config.screenpipe_token = "t";
  ScreenpipeClient client(config);
  client.requestTimeout = 2;
  const Date started = testkit::localAt("2026-03-04", "14:30");
  AskPlan plan;
  plan.queries = {{"budget", {}, {}}};
  // From noon on 2 March to 14:30 on 4 March is three calendar days, hence three searches. One
  // failing does not stop the next.
  plan.from = testkit::localAt("2026-03-02", "12:00");
  plan.to = started;
  std::vector<std::string> log;
  const auto result = AskSearch::recorder(
      client, plan, started, [&] { return started; },
      [&](const std::string& line) { log.push_back(line); });
  EXPECT_EQ(result.searches, 3);
  EXPECT_EQ(result.failures, 3);
  // Keeps the error itself, so a caller can tell a recorder that failed throughout from a period
  // with no matches.
  ASSERT_TRUE(result.lastError);
  EXPECT_EQ(log, std::vector<std::string>(3, "ask: search failed (network)"));
  EXPECT_TRUE(result.rows.empty());
}

TEST_F(RecorderSearch, RefusedSearchesAreCountedAndLogged) {
  recorder_.addRule([](const LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/search") return FakeReply::error(500, "boom");
    return std::nullopt;
  });
  const auto result =
      search(plan({{"budget", {}, {}}}, started_ - std::chrono::hours(1), started_));
  EXPECT_EQ(result.searches, 1);
  EXPECT_EQ(result.failures, 1);
  // The recorder did answer, so the log gives screenpipe_refused instead of network. The hour lies
  // within one day, which makes a single search.
  EXPECT_EQ(log_, std::vector<std::string>{"ask: search failed (screenpipe_refused)"});
}

}  // namespace
}  // namespace tidewell
