#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>

#include <sys/resource.h>
#include <unistd.h>

#include "search/indexer_fixture.h"
#include "testkit/background_process.h"
#include "testkit/dates.h"
#include "testkit/patience.h"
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

// A settings file that cannot be read: no pass nor catch-up reads the recorder on
// defaults in place of the one the file names, and nothing moves; the log says why
// once, and again when the reason changes. The pass after the file is mended reads.
TEST(IndexerPass, WaitsWhileTheSettingsCannotBeRead) {
  Scene s;
  s.indexer->loadConfig = Config::load;
  const auto file = s.support / "config.json";
  for (const char* text : {"{", "{", "[1]"}) {
    testkit::writeFile(file, text);
    EXPECT_EQ(s.indexer->run(0), 0);
    s.indexer->catchUp(1);
  }
  EXPECT_TRUE(s.recorder.requests().empty());
  EXPECT_EQ(s.log(),
            (std::vector<std::string>{
                "waiting for the settings: " + Config::unreadableMessage("not JSON"),
                "waiting for the settings: " + Config::unreadableMessage("not a JSON object")}));
  EXPECT_FALSE(s.cursor("fwd"));

  testkit::writeFile(file, s.recorder.config().toJson().dump());
  s.indexer->run(0);
  EXPECT_FALSE(s.recorder.requests("/search").empty());
  EXPECT_EQ(s.cursor("fwd"), T);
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

  // A second stretch skipped while the gap is open widens it.
  const Date older = plusS(T, -72 * 3600);
  s.index->setMeta("fwd", stamp(older));
  s.indexer->forward();
  EXPECT_EQ(s.cursor("gap_from"), older);
  EXPECT_EQ(s.cursor("gap_to"), plusS(T, -86400));

  for (int i = 1; i <= 24; ++i) {
    EXPECT_EQ(s.indexer->backfillStep(), (Indexer::Step{0, true}));
    EXPECT_EQ(s.cursor("back"), old);
  }
  EXPECT_TRUE(s.logged("gap 2026-06-19T08:00:00Z +0 docs"));
  EXPECT_TRUE(s.logged("gap 2026-06-17T10:00:00Z +0 docs"));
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

// The recorder would send an incomplete read the same again: the forward position
// moves on, and the read is counted.
TEST(IndexerForward, AnIncompleteReadMovesOnAndIsCounted) {
  Scene s;
  const Date from = plusS(T, -600);
  s.index->setMeta("fwd", stamp(from));
  s.recorder.add(
      OcrItem{plusS(T, -60), "Mail", "Inbox", "answer the landlord about the lease", 1}.item());
  s.recorder.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/search" && r.query.at("content_type") == "audio") {
      return FakeReply::payloadBudget();
    }
    return std::nullopt;
  });
  EXPECT_EQ(s.indexer->forward(), 1);
  EXPECT_EQ(s.cursor("fwd"), T);
  EXPECT_EQ(s.meta("incomplete"), "1");
  EXPECT_TRUE(s.logged("forward incomplete"));
  EXPECT_TRUE(s.logged("forward +1 docs"));

  s.time.advance(60);
  s.recorder.forgetRequests();
  s.index->setMeta("settled", "");  // no second look at an older stretch in this pass
  s.indexer->forward();
  EXPECT_EQ(s.ocrSpan(),
            std::make_pair(Clock::isoPlain(plusS(T, -60)), Clock::isoPlain(plusS(T, 60))));
  EXPECT_EQ(s.cursor("fwd"), plusS(T, 60));
  EXPECT_EQ(s.meta("incomplete"), "2");
  EXPECT_FALSE(s.meta("fwd_fail"));
}

// A busy half-hour: 480 frames, each page of 20 costing about 1 MiB (more than the
// 16 MiB a harvest's slice may hold). The forward read takes it whole, in pieces each
// stored before the next is read, and the next pass does not read it again.
TEST(IndexerForward, ABusyHalfHourIsReadWholeInPiecesAndNotReadAgain) {
  Scene s;
  const std::string pad(52'000, 'p');
  for (int k = 0; k < 480; ++k) {
    Json item = OcrItem{plusS(T, -120 - 3.5 * k), "Editor", "Draft",
                        "draft paragraph number " + std::to_string(k), k + 1}
                    .item();
    item["content"]["pad"] = pad;  // a field the client does not read
    s.recorder.add(item);
  }
  // Rows read but not yet stored, as each page of the busy slice is asked for.
  std::atomic<int64_t> mostHeld = 0;
  s.recorder.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/search" && r.query.at("content_type") == "ocr" &&
        r.query.at("start_time") == Clock::isoPlain(plusS(T, -1800))) {
      const int64_t held = std::stoll(r.query.at("offset")) - s.docs("screen");
      mostHeld = std::max(mostHeld.load(), held);
    }
    return std::nullopt;
  });
  EXPECT_EQ(s.indexer->forward(), 480);
  EXPECT_EQ(s.docs("screen"), 480);
  size_t pages = 0;
  for (const auto& r : s.searches("ocr"))
    pages += r.query.at("start_time") == Clock::isoPlain(plusS(T, -1800));
  EXPECT_EQ(pages, 25u);  // 24 full pages and the empty one that ends the slice
  EXPECT_FALSE(s.logged("forward incomplete"));
  EXPECT_EQ(s.cursor("fwd"), T);
  // At most a piece (8 MiB, eight of these pages) and a page are held at once.
  EXPECT_GT(mostHeld, 0);
  EXPECT_LE(mostHeld, 9 * 20);

  s.time.advance(60);
  s.recorder.forgetRequests();
  s.index->setMeta("settled", "");  // no second look at an older stretch in this pass
  EXPECT_EQ(s.indexer->forward(), 0);
  for (const auto& r : s.searches("ocr")) EXPECT_EQ(r.query.at("offset"), "0");
  EXPECT_EQ(s.ocrSpan().first, Clock::isoPlain(plusS(T, -60)));
}

// A recorder whose pages carry megabytes of fields the client does not keep: a
// half-hour's read stops at its byte budget, far below its page budget, and the read
// is counted incomplete and logged; the other half-hours are read. So it is for every
// read of the indexer: forward, into a gap, and backward.
TEST(IndexerForward, AHalfHourOfHugePagesStopsAtItsByteBudget) {
  struct Case {
    std::string read;
    std::vector<std::pair<std::string, Date>> positions;
    std::function<int(Indexer&)> run;
    std::pair<std::string, std::optional<Date>> after;
  };
  const std::vector<Case> cases = {
      {"forward", {{"fwd", plusS(T, -3600)}}, [](Indexer& i) { return i.forward(); }, {"fwd", T}},
      {"gap",
       {{"gap_from", plusS(T, -3600)}, {"gap_to", T}},
       [](Indexer& i) { return i.backfillStep().value_or(Indexer::Step{-1}).n; },
       {"gap_to", std::nullopt}},
      {"backward",
       {{"back", T}},
       [](Indexer& i) { return i.backfillStep().value_or(Indexer::Step{-1}).n; },
       {"back", plusS(T, -7200)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    Scene s;
    for (const auto& [key, at] : c.positions) s.index->setMeta(key, stamp(at));
    const std::string pad(110'000, 'p');  // a page of 20 costs about 2.2 MB
    for (int k = 0; k < 300; ++k) {
      Json item = OcrItem{plusS(T, -60 - 5.0 * k), "Editor", "Draft",
                          "draft paragraph number " + std::to_string(k), k + 1}
                      .item();
      item["content"]["pad"] = pad;
      s.recorder.add(item);
    }
    s.recorder.add(OcrItem{plusS(T, -2700), "Mail", "Inbox", "answer the landlord", 999}.item());
    s.indexer->halfHourBytes = 4'000'000;
    EXPECT_EQ(c.run(*s.indexer), 41);
    size_t pages = 0;
    for (const auto& r : s.searches("ocr"))
      pages += r.query.at("start_time") == Clock::isoPlain(plusS(T, -1800));
    EXPECT_EQ(pages, 2u);  // of 16 (15 full pages and the empty one)
    EXPECT_EQ(s.integer("SELECT count(*) FROM docs WHERE frame_id=999"), 1);
    EXPECT_EQ(s.meta("incomplete"), "1");
    EXPECT_TRUE(
        s.logged("read budget reached in the half-hour from 2026-06-20T09:30:00Z after "
                 "4.2 MB; going on with what was read"));
    EXPECT_EQ(s.cursor(c.after.first), c.after.second);
  }
}

// Text recognition minutes behind capture on a busy machine: over an hour, 400 frames
// arrive as they are captured and 60 more between 2 and 20 minutes after. Passes two
// minutes apart take in every frame once the recorder's lag has passed, each once, and
// count each once.
TEST(IndexerForward, FramesRecognisedLateStillReachTheIndexOnce) {
  Scene s("1", plusS(T, -3600));
  const auto frame = [](int k, Date at) {
    return OcrItem{at, "Editor", "Report", "report paragraph number " + std::to_string(k), k}
        .item();
  };
  for (int k = 1; k <= 400; ++k) {
    const Date at = plusS(T, -3600 + 9.0 * k);
    s.recorder.addLate(frame(k, at), at);
  }
  for (int j = 1; j <= 60; ++j) {
    const Date at = plusS(T, -3600 + 57.0 * j);
    s.recorder.addLate(frame(1000 + j, at), plusS(at, 120 + (j * 137) % 1080));
  }
  const auto late = [&] { return s.integer("SELECT count(*) FROM docs WHERE frame_id > 1000"); };
  int counted = 0;
  const auto passesUntil = [&](Date end) {
    for (; s.time.now() <= end; s.time.advance(120)) counted += s.indexer->forward();
  };
  passesUntil(plusS(T, 1200));
  EXPECT_EQ(s.integer("SELECT count(*) FROM docs WHERE frame_id <= 400"), 400);
  const int64_t lateWithinTheHour = late();
  EXPECT_LT(lateWithinTheHour, 60);  // most arrived after their stretch was read
  passesUntil(plusS(T, 3600 + 300));
  EXPECT_EQ(late(), 60) << "20 minutes after the last frame: " << lateWithinTheHour;
  EXPECT_EQ(s.docs("screen"), 460);
  EXPECT_EQ(counted, 460);
}

// A forward read stopped part way (here by a hold) leaves what it did not reach to the
// gap steps, which read it from where the read stopped; nothing is read twice. With
// another gap open below, the position stays, and the stretch is read again.
TEST(IndexerForward, AStoppedForwardReadLeavesTheRestToTheGapSteps) {
  Scene s;
  for (int slice = 0; slice < 6; ++slice)
    s.recorder.add(OcrItem{plusS(T, -900 - 1800 * slice), "Editor", "Plan",
                           "plan section " + std::to_string(slice), slice + 1}
                       .item());
  // A hold, once armed, taken when the third slice is first asked for.
  const std::string third = Clock::isoPlain(plusS(T, -5400));
  std::atomic<bool> armed = true;
  s.recorder.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/search" && r.query.at("start_time") == third && armed.exchange(false))
      s.indexer->pause();
    return std::nullopt;
  });
  EXPECT_EQ(s.indexer->forward(), 2);
  EXPECT_EQ(s.cursor("fwd"), T);
  EXPECT_EQ(s.cursor("gap_from"), plusS(T, -10860));
  EXPECT_EQ(s.cursor("gap_to"), plusS(T, -3600));
  EXPECT_TRUE(s.logged("forward stopped at 2026-06-20T09:00:00Z"));

  s.indexer->resume();
  s.recorder.forgetRequests();
  EXPECT_EQ(s.indexer->backfillStep(), (Indexer::Step{4, true}));
  EXPECT_EQ(s.indexer->backfillStep(), (Indexer::Step{0, true}));
  EXPECT_EQ(s.meta("gap_to"), "");
  EXPECT_EQ(s.docs("screen"), 6);
  EXPECT_EQ(s.ocrSpan(),
            std::make_pair(Clock::isoPlain(plusS(T, -10860)), Clock::isoPlain(plusS(T, -3600))));

  // Another gap, below the forward read's start, is open.
  s.index->setMeta("gap_from", stamp(plusS(T, -30 * 3600)));
  s.index->setMeta("gap_to", stamp(plusS(T, -28 * 3600)));
  s.index->setMeta("fwd", stamp(plusS(T, -7200)));
  armed = true;
  s.indexer->forward();
  EXPECT_EQ(s.cursor("fwd"), plusS(T, -7200));
  EXPECT_EQ(s.cursor("gap_to"), plusS(T, -28 * 3600));
}

// ---- Every stretch of the window is read, whatever the order of passes

// A frame an hour over the three days before T, a day of history unless a script says
// otherwise, and a script of the indexer's moves before a last forward pass at T and
// backward steps until none is due: every frame from the floor up to T is then in the
// index once.
struct Course : Scene {
  Course() {
    for (int k = 0; k < 72; ++k) {
      const Date at = plusS(T, -3600 - 3600.0 * k);
      frames.push_back(at);
      recorder.add(OcrItem{at, "Editor", "Journal",
                           "journal capture number " + std::to_string(k) + " of the week", k + 1}
                       .item());
    }
    recorder.addRule([this](const LoggedRequest& r) -> std::optional<FakeReply> {
      if (r.path != "/search") return std::nullopt;
      if (down) return FakeReply::error(500, "down");
      if (holdAt > 0 && --holdAt == 0) indexer->pause();
      return std::nullopt;
    });
  }

  enum class Move { at, forward, forwardHeld, forwardDown, step, stepHeld, quit, days };
  struct Play {
    Move move;
    double value = 0;  // hours before T; the request a hold comes at; steps; days
  };

  void play(const Play& p) {
    switch (p.move) {
      case Move::at:
        time.set(plusS(T, -3600 * p.value));
        break;
      case Move::forward:
        indexer->forward();
        break;
      case Move::forwardHeld:
      case Move::stepHeld:
        holdAt = static_cast<int>(p.value);
        p.move == Move::forwardHeld ? (void)indexer->forward() : (void)indexer->backfillStep();
        holdAt = 0;
        indexer->resume();
        break;
      case Move::forwardDown:
        down = true;
        indexer->forward();
        down = false;
        break;
      case Move::step:
        for (int i = 0; i < p.value; ++i) indexer->backfillStep();
        break;
      case Move::quit:
        restart();
        break;
      case Move::days:
        ::setenv("TIDEWELL_INDEX_DAYS", std::to_string(static_cast<int>(p.value)).c_str(), 1);
        break;
    }
  }

  // The last forward pass at T, then backward steps until none is due.
  void finish() {
    time.set(T);
    indexer->forward();
    for (int i = 0; i < 400; ++i) {
      const auto step = indexer->backfillStep();
      if (!step || !step->more) break;
    }
  }

  // The frames of the window (from the floor, local midnight some days before T, up to
  // T) that the recorder serves, and those of them the index holds.
  std::pair<int, int> servedAndIndexed() {
    const Date floor = plusS(testkit::utc("2026-06-20T00:00:00Z"), -86400.0 * Indexer::days());
    int served = 0, indexed = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
      if (frames[k] < floor) continue;
      ++served;
      indexed += static_cast<int>(
          integer("SELECT count(*) FROM docs WHERE frame_id=?", {static_cast<int64_t>(k + 1)}));
    }
    return {served, indexed};
  }

  std::vector<Date> frames;
  std::atomic<bool> down = false;
  std::atomic<int> holdAt = 0;
};

struct Order {
  std::string name;
  std::vector<Course::Play> plays;
};

void expectNothingLost(const std::vector<Order>& orders) {
  for (const auto& order : orders) {
    Course c;
    for (const auto& play : order.plays) c.play(play);
    c.finish();
    const auto [served, indexed] = c.servedAndIndexed();
    EXPECT_EQ(indexed, served) << order.name;
    EXPECT_GE(served, 34) << order.name;
    EXPECT_FALSE(c.indexer->paused()) << order.name;
  }
}

using M = Course::Move;

// A forward pass 28 hours after the one before leaves four hours unread above the older
// position; with a day of history the floor lies 34 hours before T.
TEST(IndexerCourse, AnOpenGapOrADeeperHistoryLosesNothing) {
  expectNothingLost({
      {"a gap still open at quit",
       {{M::at, 56}, {M::forward}, {M::at, 28}, {M::forward}, {M::quit}}},
      {"part of the gap filled before",
       {{M::at, 56}, {M::forward}, {M::at, 28}, {M::forward}, {M::step, 1}}},
      {"a gap step stopped by a hold",
       {{M::at, 56}, {M::forward}, {M::at, 28}, {M::forward}, {M::stepHeld, 2}}},
      {"the history deepened after the backward steps reached the floor",
       {{M::at, 3}, {M::forward}, {M::step, 20}, {M::days, 2}}},
  });
}

TEST(IndexerCourse, AStoppedOrFailedReadLosesNothing) {
  expectNothingLost({
      {"a forward read stopped by a hold above an open gap",
       {{M::at, 56}, {M::forward}, {M::at, 28}, {M::forward}, {M::at, 27}, {M::forwardHeld, 3}}},
      {"a forward read stopped by a hold with no gap",
       {{M::at, 3}, {M::forward}, {M::at, 1}, {M::forwardHeld, 2}}},
      {"a forward read stopped by a hold, then a day away",
       {{M::at, 40}, {M::forward}, {M::at, 38}, {M::forwardHeld, 4}}},
      {"the recorder down for two forward passes after a day away",
       {{M::at, 56}, {M::forward}, {M::at, 30}, {M::forwardDown}, {M::at, 29}, {M::forwardDown}}},
  });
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
  ASSERT_TRUE(testkit::eventually([&] { return asked.load(); }));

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
    ASSERT_TRUE(changed.wait_for(guard, testkit::patience, [&] {
      return !waits.empty() && waits.back() == std::chrono::minutes(1);
    }));
    EXPECT_EQ(waits.front(), std::chrono::seconds(4));
    // Searches typed meanwhile come first, however nice the process runs.
    const int ownNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    EXPECT_EQ(loopNice, std::min(ownNice + 10, 19));
    EXPECT_EQ(std::count(waits.begin(), waits.end(), std::chrono::seconds(4)), 1);
    EXPECT_FALSE(recorder.requests("/search").empty());
  }  // the indexer ends its loop
  EXPECT_EQ(base.index->meta("fwd"), stamp(T));
}

}  // namespace
}  // namespace tidewell
