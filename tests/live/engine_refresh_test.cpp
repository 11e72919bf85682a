// The engine's start-up and its refresh cycle.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "actions/session_tail.h"
#include "live/engine_fixture.h"
#include "privacy/panel_log.h"
#include "search/indexer.h"
#include "testkit/large_day.h"
#include "usecases/use_cases.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testkit::dayFileAt;
using testkit::dayItem;
using testkit::EngineFixture;
using testkit::ScopedEnv;

constexpr const char* kNoBackend =
    "No Claude backend: add an Anthropic API key, or install the `claude` CLI.";

// The inode under `path`: a replaced file has another.
ino_t inodeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

class EngineStart : public EngineFixture {};

TEST_F(EngineStart, SettlesStaleRunsClosesPanelsAndSetsItsTimer) {
  Item running = dayItem("a");
  running.status = "running";
  running.who = "agent";
  running.run = tidewell::Run{.progress = 0.4, .error = "half way"};
  Item runningToo = dayItem("b");
  runningToo.status = "running";
  Item open = dayItem("c");
  open.run = tidewell::Run{.progress = 1};
  store.save(dayFileAt(now, {running, open, runningToo}));
  PanelLog::shown("drag", now - 10min);

  const int here = dayReads.here();
  start();
  EXPECT_EQ(dayReads.here(), here) << "the day is read on a worker";

  std::optional<TodayFile> file;
  ASSERT_TRUE(main.runUntil([&] {
    file = store.load();
    return file && file->items.size() == 3 && file->items[0].status != "running";
  }));
  for (const Item& item : {file->items[0], file->items[2]}) {
    EXPECT_EQ(item.status, "unfinished") << item.id;
    EXPECT_EQ(item.who, "me") << item.id;
    EXPECT_FALSE(item.run) << item.id;
  }
  EXPECT_EQ(file->items[1], open);
  EXPECT_TRUE(main.runUntil([] {
    return PanelLog::periods(Clock::now()).size() == 1 &&
           PanelLog::periods(Clock::now())[0].end < Clock::now() - 5min;
  }));
  ASSERT_EQ(main.timers().size(), 1u);
  EXPECT_EQ(main.timers().begin()->second, 900);
  EXPECT_EQ(configReads, 0) << "no refresh at start";

  engine.reset();
  EXPECT_TRUE(main.timers().empty());
}

// A session the engine follows into an item that was left running keeps its run: the runs
// handed back at the start are those of an earlier process.
TEST_F(EngineStart, ARunStartedMeanwhileKeepsItsItem) {
  Item left = dayItem("left");
  left.status = "running";
  store.save(dayFileAt(now, {left, dayItem("mail")}));
  dayReads.holdLooks();  // the start's look for runs left running
  start();
  ASSERT_TRUE(dayReads.door.holding(1));
  const std::string session = "0b6f3c1e-7d2a-4c59-9a8e-1f2d3c4b5a69";
  engine->trackSession("mail", session, "Terminal", support.root().path().string(), "prompt");
  ASSERT_TRUE(main.runUntil([&] {
    const auto item = store.item("mail");
    return item && item->status == "running" && item->run->session_id == session;
  }));
  dayReads.door.open();
  ASSERT_TRUE(main.runUntil([&] { return store.item("left")->status == "unfinished"; }));
  const Item followed = *store.item("mail");
  EXPECT_EQ(followed.status, "running");
  EXPECT_EQ(followed.run->session_id, session);
  engine.reset();
}

TEST_F(EngineStart, WithoutADayFileNothingIsReset) {
  start();
  EXPECT_FALSE(std::filesystem::exists(dayPath));
  EXPECT_TRUE(log().empty());
}

TEST_F(EngineStart, AnEngineTakesBackWhatItHandedOutSoTheNextOneWorks) {
  // A page action on an ordinary item files its draft, which, with no vault, notes
  // the failure in the item of the engine's own day file.
  const auto filed = [](TodayStore& days) { return days.item("mail")->obsidian_error.has_value(); };
  {
    TodayStore first{support / "first" / "today.json"};
    first.save(dayFileAt(now, {dayItem("mail")}));
    LiveEngine::Setup own = setup();
    own.store = &first;
    LiveEngine engine(main, own);
    engine.useCase("apply", "mail");
    UseCases::drain();
    EXPECT_TRUE(filed(first));
    engine.trackSession("mail", "0b6f3c1e-7d2a-4c59-9a8e-1f2d3c4b5a69", "Terminal",
                        support.root().path().string(), "prompt");
    ASSERT_TRUE(SessionTail::following("mail"));
  }
  EXPECT_FALSE(SessionTail::following("mail")) << "no session is followed into a store gone";
  // Between engines an action finds no day file to work on.
  EXPECT_THROW(UseCases::store(), std::logic_error);
  UseCases::submit("apply", "mail");
  UseCases::drain();

  store.save(dayFileAt(now, {dayItem("mail")}));
  start();
  engine->useCase("apply", "mail");
  UseCases::drain();
  EXPECT_TRUE(filed(store));
}

TEST_F(EngineStart, EnvironmentSwitchesTheIndexerAndTheCallWatcherOff) {
  struct Case {
    std::optional<std::string> noIndex;
    std::optional<std::string> noWatch;
    bool indexes;
    bool watches;
  };
  for (const Case& c : {Case{"", "", false, false}, Case{std::nullopt, "1", true, false},
                        Case{"1", std::nullopt, false, true}}) {
    ScopedEnv indexEnv("TIDEWELL_NO_INDEX", c.noIndex);
    ScopedEnv watch("TIDEWELL_NO_MEETING_WATCH", c.noWatch);
    fakes::FakeRecorder other;
    {
      std::lock_guard guard(lock);
      config = other.config();
    }
    makeIndexer();
    indexerNaps = 0;
    configReads = 0;
    start();
    EXPECT_TRUE(main.runUntil([&] {
      return (c.indexes ? !other.requests("/search").empty() : true) &&
             (c.watches ? !other.requests("/meetings").empty() : true);
    }));
    engine.reset();
    indexer.reset();
    // Started, the indexer's loop pauses at once; the call watcher is made from the
    // configuration, which nothing else of the start-up reads.
    EXPECT_EQ(indexerNaps > 0, c.indexes);
    EXPECT_EQ(configReads > 0, c.watches);
    EXPECT_EQ(!other.requests("/search").empty(), c.indexes);
    EXPECT_EQ(!other.requests("/meetings").empty(), c.watches);
  }
}

// The threads of this process that run the background indexer's loop, told by their
// name: whatever the process's priority, theirs may be the same (nice 19 has none lower).
int backgroundThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name == Indexer::kThreadName;
  }
  return n;
}

// An engine given no indexer makes its own, and its thread ends with the engine: none
// is left reading the support folder of whatever the environment names next.
TEST_F(EngineStart, AnEnginesOwnIndexerEndsWithIt) {
  ScopedEnv indexEnv("TIDEWELL_NO_INDEX", std::nullopt);
  writeConfigFile();
  LiveEngine::Setup own = setup();
  own.index = nullptr;
  own.indexer = nullptr;
  ASSERT_EQ(backgroundThreads(), 0);
  engine = std::make_unique<LiveEngine>(main, std::move(own));
  ASSERT_TRUE(main.runUntil([] { return backgroundThreads() == 1; }));
  engine.reset();
  EXPECT_TRUE(main.runUntil([] { return backgroundThreads() == 0; }));
}

class EngineRefresh : public EngineFixture {
 protected:
  // Starts the engine, runs one refresh to its end and ends the engine: the day file
  // the refresh left.
  std::optional<TodayFile> refreshed() {
    start();
    engine->refresh();
    EXPECT_TRUE(settle());
    engine.reset();
    return store.load();
  }
};

TEST_F(EngineRefresh, WritesTheDayFileAndReleasesTheIndexer) {
  recorder.add(fakes::OcrItem{now - 5min, "Code", "main.cpp", "int main() {}", 1}.item());
  start();
  engine->refresh();
  EXPECT_TRUE(indexer->paused());
  ASSERT_TRUE(settle());
  const auto file = store.load();
  ASSERT_TRUE(file);
  EXPECT_NE(file->status, "");
  EXPECT_EQ(configReads, 1);
  EXPECT_FALSE(recorder.requests("/health").empty());
}

TEST_F(EngineRefresh, RequestsDuringAPassAreDroppedButEndedCallsGiveExactlyOneMore) {
  start();
  gate.close();
  engine->callEnded();  // idle: a refresh starts at once
  ASSERT_TRUE(gate.holding(1));
  engine->refresh();
  main.fireTimers();
  engine->callEnded();
  engine->callEnded();
  engine->callEnded();
  EXPECT_EQ(main.waiting(), 0u);
  gate.open();
  // The one more refresh comes from the main queue once the first has ended.
  ASSERT_TRUE(main.runUntil([&] { return configReads == 2; }));
  // A refresh lets the indexer go only after it has posted what follows it.
  ASSERT_TRUE(settle());
  EXPECT_EQ(main.waiting(), 0u) << "no refresh after the one more";
  EXPECT_EQ(configReads, 2);
}

// What stands in the way of reading the day is said by the day file: no route to the
// model, or a settings file that cannot be read (it holds the routes and the recorder
// the user chose, so nothing is read with defaults in their place). No file: a new
// empty one. A file with items and a first look: only the status, the error and the
// message change.
TEST_F(EngineRefresh, WhatStandsInTheWayIsTheDaysErrorAndTheDayKeepsWhatItHad) {
  Item kept = dayItem("kept");
  TodayFile earlier = dayFileAt(now - 2h, {kept});
  earlier.first_look = FirstLook{};
  const auto configFile = support / "config.json";
  struct Case {
    const char* code;
    std::function<void()> arrange;
    std::string message;
    bool readsNothing;
  } cases[] = {
      {"apikey", [&] { noBackend(); }, kNoBackend, false},
      {"settings", [&] { testkit::writeFile(configFile, R"({"invite": "test-invite",})"); },
       Config::unreadableMessage("not JSON"), true},
  };
  for (const Case& c : cases) {
    for (const std::optional<TodayFile>& before :
         {std::optional<TodayFile>{}, std::optional(earlier)}) {
      std::filesystem::remove(dayPath);
      if (before) store.save(*before);
      c.arrange();
      const size_t asked = model.requests().size();
      const size_t read = recorder.requests().size();
      const auto file = refreshed();
      ASSERT_TRUE(file);
      EXPECT_EQ(file->status, "error");
      EXPECT_EQ(file->error, c.code);
      EXPECT_EQ(file->message, c.message);
      if (before) {
        EXPECT_EQ(file->items, before->items);
        EXPECT_EQ(file->generated_at, before->generated_at);
        // The same error again leaves the day as it is: nothing is written (a write
        // replaces the file, so another inode would hold the day).
        const ino_t written = inodeOf(dayPath);
        const std::string bytes = testkit::readFile(dayPath);
        ASSERT_TRUE(refreshed());
        EXPECT_EQ(inodeOf(dayPath), written) << c.code;
        EXPECT_EQ(testkit::readFile(dayPath), bytes) << c.code;
      } else {
        EXPECT_TRUE(file->items.empty());
      }
      EXPECT_TRUE(logged("Tidewell engine: refresh failed (" + std::string(c.code) + ")"));
      EXPECT_FALSE(indexer->paused());
      if (c.readsNothing) {
        EXPECT_EQ(model.requests().size(), asked) << c.code;
        EXPECT_EQ(recorder.requests().size(), read) << c.code;
      }
    }
  }
}

TEST_F(EngineRefresh, EndsWithUseCasesFirstLookThumbnailsAndUseCasesAgain) {
  // The tail runs after a failed detection too: the sync is seen through the
  // Obsidian hook, the first look through its read of the newest screen rows and
  // the thumbnails through their downloads.
  std::mutex eventsLock;
  std::vector<std::string> events;
  // Repeated requests of one kind count once.
  auto note = [&](const std::string& e) {
    std::lock_guard guard(eventsLock);
    if (e == "usecases" || events.empty() || events.back() != e) events.push_back(e);
  };
  auto watchSync = [&] {
    UseCases::setObsidian({.offer = [&](const std::string&, Date) -> std::optional<Item> {
      note("usecases");
      return std::nullopt;
    }});
  };
  recorder.addRule([&](const fakes::LoggedRequest& r) -> std::optional<fakes::FakeReply> {
    if (r.path.rfind("/frames/", 0) == 0) note("thumbnails");
    if (r.path == "/search" && r.query.count("limit") && r.query.at("limit") == "20") {
      note("first look");
    }
    return std::nullopt;
  });
  recorder.setFrame(7, fakes::FakeRecorder::jpeg());

  struct Case {
    std::vector<Item> items;
    std::vector<std::string> tail;
  };
  for (const Case& c : {Case{{}, {"usecases", "first look", "usecases"}},
                        Case{{dayItem("x", 7)}, {"usecases", "thumbnails", "usecases"}}}) {
    store.save(dayFileAt(now, c.items));
    {
      std::lock_guard guard(eventsLock);
      events.clear();
    }
    // The start-up's own sync waits at its first look at the clock until the hook is
    // in place, so that its one offer is seen and left out.
    holdClock = true;
    clockGate.close();
    start();
    ASSERT_TRUE(clockGate.holding(2));  // the sync and the panel log's closing
    watchSync();
    holdClock = false;
    clockGate.open();
    ASSERT_TRUE(main.runUntil([&] {
      std::lock_guard guard(eventsLock);
      return events == std::vector<std::string>{"usecases"};
    }));
    {
      std::lock_guard guard(eventsLock);
      events.clear();
    }
    engine->refresh();
    ASSERT_TRUE(settle());
    engine.reset();
    std::lock_guard guard(eventsLock);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector(events.end() - 3, events.end()), c.tail);
  }
}

TEST_F(EngineRefresh, TheAnalysisWindowIsHeldWithinADay) {
  recorder.add(fakes::OcrItem{now - 5min, "Code", "main.cpp", "int main() {}", 1}.item());
  for (const auto& [window, hours] : std::vector<std::pair<std::string, double>>{
           {"48h", 24}, {"0", 3}, {"-2h", 3}, {"90m", 1.5}}) {
    {
      std::lock_guard guard(lock);
      config.analysis_window = window;
    }
    const auto file = refreshed();
    ASSERT_TRUE(file);
    ASSERT_EQ(file->source.window.size(), 2u) << window;
    const double span = Clock::seconds(*Clock::parse(file->source.window[1]),
                                       *Clock::parse(file->source.window[0]));
    EXPECT_NEAR(span, hours * 3600, 1) << window;
  }
}

TEST_F(EngineRefresh, StaleAtSixHundredSecondsElseOnlyTheFirstLook) {
  // age → (full refresh, first-look refresh)
  struct Case {
    double age;
    bool look;
    bool full;
  };
  const Date stamp = now;
  for (const Case& c : {Case{599, true, false}, Case{600, true, true}, Case{599, false, false},
                        Case{-599, true, false}, Case{-601, false, true}}) {
    TodayFile file = dayFileAt(stamp, {});
    if (c.look) file.first_look = FirstLook{};
    std::filesystem::remove(dayPath);  // a save keeps the look on disk
    store.save(file);
    setClock(stamp + std::chrono::milliseconds(static_cast<int64_t>(c.age * 1000)));
    const int before = configReads;
    const size_t health = recorder.requests("/health").size();
    start();
    engine->refreshIfStale();
    ASSERT_TRUE(settle());
    engine.reset();
    EXPECT_EQ(configReads - before, (c.full || c.look) ? 1 : 0) << c.age;
    EXPECT_EQ(recorder.requests("/health").size() > health, c.full) << c.age;
  }
}

TEST_F(EngineRefresh, AnUnreadableStampOrNoFileRefreshes) {
  for (const std::string& stamp : {std::string("not a time"), std::string()}) {
    if (stamp.empty()) {
      std::filesystem::remove(dayPath);
    } else {
      TodayFile file = dayFileAt(now, {});
      file.generated_at = stamp;
      store.save(file);
    }
    const int before = configReads;
    start();
    engine->refreshIfStale();
    ASSERT_TRUE(settle());
    engine.reset();
    EXPECT_EQ(configReads - before, 1);
  }
}

// A pull asks as it opens, on the main thread: the day on disk is judged on a worker, even
// when another writer has put a day of 16 MiB in place of the one the engine holds, and
// judged as it is there (stale, it is refreshed; fresh, not, whatever the day held said).
TEST_F(EngineRefresh, ADayReplacedOnDiskIsJudgedWithoutAReadOnTheAskingThread) {
  noBackend();  // a refresh ends at once, saying so on the day
  struct Case {
    const char* name;
    std::chrono::seconds heldAge;
    std::function<std::string()> replaced;
    bool refreshed;
  };
  const Case cases[] = {
      {"stale 16 MiB day over a fresh one", 0s,
       [&] { return testkit::largeDay(8500, Clock::isoFmt(now - 1h)); }, true},
      {"fresh day over a stale one", 1h,
       [&] { return TodayStore::encode(dayFileAt(now - 1min, {dayItem("mail")})); }, false},
  };
  for (const Case& c : cases) {
    store.save(dayFileAt(now - c.heldAge, {dayItem("mail")}));
    ASSERT_TRUE(store.day());  // the day the engine holds
    replaceDay(c.replaced());
    start();
    const int here = dayReads.here();
    const int configs = configReads;
    gate.close();  // a refresh waits at its read of the settings
    engine->refreshIfStale();
    EXPECT_EQ(dayReads.here(), here) << c.name;
    // Judged: a refresh has begun, or none did and the indexer goes on.
    ASSERT_TRUE(main.runUntil([&] { return configReads > configs || !indexer->paused(); }));
    EXPECT_EQ(configReads > configs, c.refreshed) << c.name;
    // What the refresh writes is no matter here: a day missing is the quickest to say so.
    std::filesystem::remove(dayPath);
    gate.open();
    ASSERT_TRUE(settle()) << c.name;
    engine.reset();
    EXPECT_EQ(dayReads.here(), here) << c.name;
  }
}

TEST_F(EngineRefresh, WaitsAtMostSixtyPollsForADayStripRead) {
  start();
  gate.close();
  engine->loadDay("2026-03-01", [](const std::string&) {});
  ASSERT_TRUE(gate.holding(1));  // the load has begun its read of the strip
  engine->refresh();
  ASSERT_TRUE(gate.holding(2));  // the refresh gave up waiting and went on
  EXPECT_EQ(sleptFor(), 60s);
  gate.open();
  ASSERT_TRUE(settle());
}

}  // namespace
}  // namespace tidewell
