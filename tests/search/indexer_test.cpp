#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include <sys/resource.h>
#include <unistd.h>

#include "search/indexer_fixture.h"
#include "testkit/background_process.h"
#include "testkit/dates.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using fakes::FakeReply;
using fakes::LoggedRequest;
using fakes::OcrItem;
using testkit::IndexerFixture;
using testkit::ScopedEnv;

const Date T = testkit::utc("2026-06-20T10:00:00Z");
Date plusS(Date d, double s) {
  return d + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(s));
}
std::string stamp(Date d) { return std::to_string(static_cast<int64_t>(Clock::epochSeconds(d))); }

// A UTC clock and a history depth for the test's scope.
struct Scene : IndexerFixture {
  explicit Scene(std::optional<std::string> days = "1", Date now = T)
      : IndexerFixture(now), daysEnv("TIDEWELL_INDEX_DAYS", std::move(days)) {}
  ScopedEnv tz{"TZ", "UTC"};
  ScopedEnv noVault{"TIDEWELL_OBSIDIAN_VAULT", (support / "no-vault").string()};
  ScopedEnv daysEnv;

  std::optional<Date> cursor(const std::string& key) { return indexer->cursor(key); }
  // The oldest start and newest end asked of the recorder's screen text.
  std::pair<std::string, std::string> ocrSpan() {
    const auto ocr = searches("ocr");
    std::string lo = ocr.at(0).query.at("start_time"), hi = ocr.at(0).query.at("end_time");
    for (const auto& r : ocr) {
      lo = std::min(lo, r.query.at("start_time"));
      hi = std::max(hi, r.query.at("end_time"));
    }
    return {lo, hi};
  }
  bool logged(const std::string& line) {
    const auto lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST(IndexerDays, ReadsTheHistoryDepthFromTheEnvironment) {
  const std::vector<std::pair<std::optional<std::string>, int>> cases = {
      {"0", 1},  {"-3", 1}, {"+3", 3}, {"45", 30},        {"12", 12}, {"3.5", 7}, {"abc", 7},
      {" 5", 7}, {"5 ", 7}, {"", 7},   {std::nullopt, 7}, {"+", 7},   {"+-2", 7}};
  for (const auto& [value, days] : cases) {
    ScopedEnv env("TIDEWELL_INDEX_DAYS", value);
    EXPECT_EQ(Indexer::days(), days) << value.value_or("(unset)");
  }
}

TEST(IndexerPass, AnIndexThatFailedToOpenIsTriedAgainAtTheNextPass) {
  Scene s;
  testkit::writeFile(s.support.path(), "a file where the folder should be");
  EXPECT_EQ(s.index->count(), 0);
  std::filesystem::remove(s.support.path());
  s.indexer->run(0);
  EXPECT_EQ(s.index->meta("keyv"), SearchIndex::keyVersion);
}

TEST(IndexerHolds, CountsHoldsAndNeverGoesBelowNone) {
  Scene s;
  s.indexer->resume();
  EXPECT_FALSE(s.indexer->paused());
  s.indexer->pause();
  s.indexer->pause();
  s.indexer->resume();
  EXPECT_TRUE(s.indexer->paused());
  s.indexer->resume();
  EXPECT_FALSE(s.indexer->paused());
  s.indexer->pause();
  s.indexer->catchUp(1.5);  // a hold: returns without reading
  EXPECT_TRUE(s.recorder.requests("/search").empty());
}

TEST(IndexerForward, FirstPassThenBackwardStepsDownToTheFloor) {
  Scene s;
  EXPECT_EQ(s.indexer->forward(), 0);
  EXPECT_EQ(s.ocrSpan(), std::make_pair(Clock::isoPlain(plusS(T, -10860)), Clock::isoPlain(T)));
  EXPECT_EQ(s.cursor("fwd"), T);
  EXPECT_EQ(s.cursor("back"), plusS(T, -10800));
  EXPECT_EQ(s.meta("fwd_fail"), "");

  // Floor with one day of history: 19 June 00:00, 34 hours before T.
  const Date floor = testkit::utc("2026-06-19T00:00:00Z");
  s.recorder.add(
      OcrItem{plusS(T, -12000), "Editor", "Plan", "older capture about the plan", 5}.item());
  std::vector<Indexer::Step> steps;
  while (steps.size() < 40) {
    const auto step = s.indexer->backfillStep();
    ASSERT_TRUE(step);
    steps.push_back(*step);
    if (!step->more) break;
  }
  ASSERT_EQ(steps.size(), 16u);  // 31 hours: fifteen steps of two hours and one of one
  EXPECT_EQ(steps[0], (Indexer::Step{1, true}));
  EXPECT_TRUE(s.logged("backfill 2026-06-20T05:00:00Z +1 docs"));
  EXPECT_TRUE(s.logged("backfill 2026-06-19T00:00:00Z +0 docs"));
  EXPECT_EQ(s.cursor("back"), floor);
  EXPECT_FALSE(s.meta("backfill_done"));

  EXPECT_EQ(s.indexer->backfillStep(), (Indexer::Step{0, false}));
  EXPECT_EQ(s.meta("backfill_done"), "2026-06-20T10:00:00Z");
  EXPECT_EQ(s.metaTime("pruned_at"), Clock::epochSeconds(T));
}

TEST(IndexerForward, AForwardPositionMoreThanADayOldLeavesAGapFilledFirst) {
  Scene s("7");
  const Date old = plusS(T, -48 * 3600);
  s.index->setMeta("fwd", stamp(old));
  s.indexer->forward();
  EXPECT_EQ(s.ocrSpan().first, Clock::isoPlain(plusS(T, -86400)));
  EXPECT_EQ(s.cursor("gap_from"), old);
  EXPECT_EQ(s.cursor("gap_to"), plusS(T, -86400));
  EXPECT_EQ(s.cursor("back"), old);

  // A second stretch skipped while the gap is open is not recorded.
  s.index->setMeta("fwd", stamp(plusS(T, -72 * 3600)));
  s.indexer->forward();
  EXPECT_EQ(s.cursor("gap_from"), old);
  EXPECT_EQ(s.cursor("gap_to"), plusS(T, -86400));

  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(s.indexer->backfillStep(), (Indexer::Step{0, true}));
    EXPECT_EQ(s.cursor("back"), old);
  }
  EXPECT_TRUE(s.logged("gap 2026-06-19T08:00:00Z +0 docs"));
  EXPECT_TRUE(s.logged("gap 2026-06-18T10:00:00Z +0 docs"));
  EXPECT_EQ(s.meta("gap_from"), "");
  EXPECT_EQ(s.meta("gap_to"), "");

  EXPECT_EQ(s.indexer->backfillStep(), (Indexer::Step{0, true}));
  EXPECT_EQ(s.cursor("back"), plusS(old, -7200));
}

TEST(IndexerForward, AForwardPositionAheadOfTheClockMovesBackToNow) {
  Scene s;
  s.index->setMeta("fwd", stamp(plusS(T, 120)));
  EXPECT_EQ(s.indexer->forward(), 0);
  EXPECT_TRUE(s.recorder.requests("/search").empty());
  EXPECT_EQ(s.cursor("fwd"), T);
}

TEST(IndexerForward, IncompleteReadsKeepThePositionForAnHour) {
  Scene s;
  const Date from = plusS(T, -600);
  s.index->setMeta("fwd", stamp(from));
  s.recorder.add(
      OcrItem{plusS(T, -60), "Mail", "Inbox", "answer the landlord about the lease", 1}.item());
  bool refuse = true;
  s.recorder.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    if (refuse && r.path == "/search" && r.query.at("content_type") == "audio") {
      return FakeReply::payloadBudget();
    }
    return std::nullopt;
  });
  EXPECT_EQ(s.indexer->forward(), 1);
  EXPECT_EQ(s.cursor("fwd"), from);
  EXPECT_EQ(s.cursor("fwd_fail"), T);
  EXPECT_TRUE(s.logged("forward incomplete"));
  EXPECT_TRUE(s.logged("forward +1 docs"));

  s.time.advance(3600);
  s.indexer->forward();
  EXPECT_EQ(s.cursor("fwd"), from);
  EXPECT_EQ(s.cursor("fwd_fail"), T);

  s.time.advance(1);
  s.indexer->forward();
  EXPECT_EQ(s.cursor("fwd"), plusS(T, 3601));
  EXPECT_EQ(s.meta("fwd_fail"), "");

  s.time.advance(60);
  s.indexer->forward();  // incomplete again, then complete: cleared at once
  EXPECT_EQ(s.cursor("fwd_fail"), plusS(T, 3661));
  refuse = false;
  s.time.advance(60);
  s.indexer->forward();
  EXPECT_EQ(s.meta("fwd_fail"), "");
  EXPECT_EQ(s.cursor("fwd"), plusS(T, 3721));
}

TEST(IndexerPass, ARecorderThatIsDownWritesNoForwardPosition) {
  Scene s;
  s.recorder.addRule([](const LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/search") return FakeReply::error(500, "down");
    return std::nullopt;
  });
  EXPECT_EQ(s.indexer->run(45), 0);
  EXPECT_FALSE(s.cursor("fwd"));
  EXPECT_FALSE(s.meta("fwd_fail"));
  EXPECT_EQ(s.cursor("back"), plusS(T, -10800));
  EXPECT_EQ(s.log(), (std::vector<std::string>{"read failed (screenpipe_refused)",
                                               "read failed (screenpipe_refused)"}));
}

TEST(IndexerPass, PrunesBehindTheFloorAtMostHourly) {
  Scene s("7");
  const auto doc = [](Date ts, const std::string& text) {
    return IndexDoc{"screen", ts, "Editor", "Report", "", text, std::nullopt, "", ""};
  };
  s.index->add({doc(testkit::utc("2026-06-05T12:00:00Z"), "quarterly report draft for the team"),
                doc(testkit::utc("2026-06-07T12:00:00Z"), "budget review notes for finance")});
  ASSERT_EQ(s.docs("screen"), 2);
  s.index->setMeta("back", stamp(testkit::utc("2026-06-13T00:00:00Z")));

  EXPECT_EQ(s.indexer->backfillStep(), (Indexer::Step{0, false}));
  EXPECT_EQ(s.integer("SELECT count(*) FROM docs WHERE window='Report'"), 1);
  EXPECT_EQ(s.integer("SELECT count(*) FROM docs WHERE ts < ?",
                      {Clock::epochSeconds(testkit::utc("2026-06-06T00:00:00Z"))}),
            0);
  EXPECT_EQ(s.metaTime("pruned_at"), Clock::epochSeconds(T));
  EXPECT_EQ(s.meta("backfill_done"), "2026-06-20T10:00:00Z");

  s.index->add({doc(testkit::utc("2026-06-04T12:00:00Z"), "another old capture of the report")});
  s.time.advance(3600);
  s.indexer->backfillStep();
  EXPECT_EQ(s.docs("screen"), 2);
  s.time.advance(1);
  s.indexer->backfillStep();
  EXPECT_EQ(s.docs("screen"), 1);
  EXPECT_EQ(s.meta("backfill_done"), "2026-06-20T10:00:00Z");
}

TEST(IndexerPass, AHoldEndsTheBackwardLoopBeforeTheNextStep) {
  Scene s;
  s.recorder.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/search" && r.query.at("start_time") < Clock::isoPlain(plusS(T, -10860))) {
      s.indexer->pause();
    }
    return std::nullopt;
  });
  s.indexer->run(45);
  EXPECT_TRUE(s.indexer->paused());
  EXPECT_EQ(s.cursor("back"), plusS(T, -10800));
  EXPECT_TRUE(s.logged("read failed (screenpipe)"));
}

TEST(IndexerPass, TheVaultIsScannedInTheFirstPassThenEveryTenMinutesHoldOrNot) {
  Scene s;
  testkit::TempDir dir;
  ScopedEnv vault("TIDEWELL_OBSIDIAN_VAULT", (dir / "Vault").string());
  testkit::writeFile(dir / "Vault" / "A.md", "first note of the vault");
  s.indexer->run(0);
  EXPECT_TRUE(s.logged("notes +1"));

  testkit::writeFile(dir / "Vault" / "B.md", "second note of the vault");
  s.indexer->pause();
  s.time.advance(600);
  s.indexer->run(0);
  EXPECT_EQ(s.docs("note"), 1);
  s.time.advance(1);
  s.indexer->run(0);
  EXPECT_EQ(s.docs("note"), 2);
}

// Holds the recorder's answers until released (also when the test ends early).
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  bool released = false;
  void release() {
    if (!released) open.set_value();
    released = true;
  }
  ~Gate() { release(); }
};

TEST(IndexerCatchUp, ReturnsAfterItsTimeWhileTheReadGoesOn) {
  std::atomic<bool> asked = false;  // outlives the recorder's rule
  Scene s;
  Gate gate;
  s.recorder.addRule(
      [future = gate.opened, &asked](const LoggedRequest&) -> std::optional<FakeReply> {
        asked = true;
        future.wait();
        return std::nullopt;
      });
  s.indexer->catchUp(1.5);
  const auto waits = s.time.waits();
  EXPECT_NE(std::find(waits.begin(), waits.end(), std::chrono::milliseconds(1500)), waits.end());
  // The read has asked the recorder, so its start is fixed before the clock moves on.
  ASSERT_TRUE(testkit::eventually([&] { return asked.load(); }, std::chrono::seconds(60)));

  EXPECT_EQ(s.indexer->run(45), 0);  // the catch-up still reads
  s.indexer->catchUp(1.5);
  const Date before = s.time.now();
  s.indexer->idle(10);
  EXPECT_GE(Clock::seconds(s.time.now(), before), 10);
  EXPECT_FALSE(s.cursor("fwd"));

  gate.release();
  s.indexer->idle(1e6);
  ASSERT_TRUE(s.cursor("fwd"));  // the forward read's start, before or after the wait began
  EXPECT_GE(*s.cursor("fwd"), T);
  EXPECT_LE(*s.cursor("fwd"), plusS(T, 1.5));
  EXPECT_EQ(s.firstPages("ocr").size(), 7u);  // one forward read: T-10860 … T
}

TEST(IndexerLoop, StartsOnceFirstPassAfterFourSecondsThenEveryMinuteBelowTheAppsPriority) {
  testkit::IndexFixture base;
  ScopedEnv days("TIDEWELL_INDEX_DAYS", "1");
  ScopedEnv noVault("TIDEWELL_OBSIDIAN_VAULT", (base.support / "none").string());
  fakes::FakeRecorder recorder;
  TodayStore store{base.support / "today.json"};
  std::mutex mutex;
  std::condition_variable_any changed;
  std::vector<std::chrono::milliseconds> waits;
  int loopNice = 0;
  SleepFn sleep = [&](std::chrono::milliseconds d, std::stop_token stop) {
    std::unique_lock guard(mutex);
    if (waits.empty()) loopNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    waits.push_back(d);
    changed.notify_all();
    if (d == std::chrono::minutes(1)) changed.wait(guard, stop, [] { return false; });
    Cancelled::check(stop);
  };
  {
    Indexer indexer(
        *base.index, store, [] { return T; }, sleep);
    indexer.log = [](const std::string&) {};
    indexer.loadConfig = [&] { return recorder.config(); };
    indexer.start();
    indexer.start();
    std::unique_lock guard(mutex);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] {
      return !waits.empty() && waits.back() == std::chrono::minutes(1);
    }));
    EXPECT_EQ(waits.front(), std::chrono::seconds(4));
    EXPECT_GE(loopNice, 10);  // searches typed meanwhile come first
    EXPECT_EQ(std::count(waits.begin(), waits.end(), std::chrono::seconds(4)), 1);
    EXPECT_FALSE(recorder.requests("/search").empty());
  }  // the indexer ends its loop
  EXPECT_EQ(base.index->meta("fwd"), stamp(T));
}

}  // namespace
}  // namespace tidewell
