// EngineFixture: a live engine on a manual main queue in a temporary support folder,
// reading the fake recorder, with a clock the test sets, quick sleeps, time limits
// that run out only when the test fires `limits`, a day-file store and a history
// index of its own (its indexer not started unless a test asks), no call watcher, and
// a configuration that the test can hold up to keep a task in the middle.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/cancelled.h"
#include "day/paths.h"
#include "day/today_store.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_recorder.h"
#include "live/live_engine.h"
#include "search/indexer.h"
#include "search/search_index.h"
#include "testkit/manual_queue.h"
#include "testkit/manual_timer.h"
#include "testkit/patience.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell::testkit {

// A door the configuration read waits at while it is closed.
class Gate {
 public:
  void close() {
    std::lock_guard guard(lock_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Lets one caller held at the closed door through.
  void letOne() {
    {
      std::lock_guard guard(lock_);
      ++passes_;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock guard(lock_);
    ++waiting_;
    most_ = std::max(most_, waiting_);
    changed_.notify_all();
    changed_.wait(guard, [&] { return open_ || passes_ > 0; });
    if (!open_) --passes_;
    --waiting_;
  }
  // Waits until `n` callers are held at the door.
  bool holding(int n) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, testkit::patience, [&] { return waiting_ >= n; });
  }
  // The most callers held at the door at once.
  int most() {
    std::lock_guard guard(lock_);
    return most_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = true;
  int passes_ = 0;
  int waiting_ = 0;
  int most_ = 0;
};

// The reads of the whole day file a store makes on the thread that made this object (the
// test's, on which the main queue runs). Its looks through the file's bytes may be held
// at `door`.
class DayReads {
 public:
  TodayStore::Hooks hooks() {
    TodayStore::Hooks hooks;
    hooks.onRead = [this](bool look) {
      if (std::this_thread::get_id() == home_) ++here_;
      if (look && holdLooks_) door.pass();
    };
    return hooks;
  }
  int here() const { return here_; }
  // From now on every look through the file's bytes waits at `door` until it opens.
  void holdLooks() {
    door.close();
    holdLooks_ = true;
  }

  Gate door;

 private:
  const std::thread::id home_ = std::this_thread::get_id();
  std::atomic<int> here_ = 0;
  std::atomic<bool> holdLooks_ = false;
};

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture() : index((support.root() / "index.sqlite").string()) {
    config = recorder.config();
    config.invite = "test-invite";
    config.proxy_url = model.base();
    makeIndexer();
  }
  ~EngineFixture() override {
    dayReads.door.open();  // a test that failed while it held the reads lets them go
    engine.reset();
  }

  LiveEngine::Setup setup() {
    LiveEngine::Setup s;
    s.now = [this] { return clock(); };
    s.sleep = [this](std::chrono::milliseconds d, std::stop_token stop) {
      {
        std::lock_guard guard(lock);
        slept += d;
      }
      Cancelled::check(stop);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Cancelled::check(stop);
    };
    // No step runs out of time unless a test says so.
    s.limit = limits.sleeper();
    s.loadConfig = [this] {
      ++configReads;
      gate.pass();
      return readConfig();
    };
    s.log = [this](const std::string& line) {
      std::lock_guard guard(lock);
      lines.push_back(line);
    };
    s.store = &store;
    s.index = &index;
    s.indexer = indexer.get();
    s.taskEnded = [this](const std::string& id) {
      std::lock_guard guard(lock);
      ++ended[id];
    };
    return s;
  }

  // A fresh indexer on the index, reading the configuration of the test.
  void makeIndexer() {
    indexer = std::make_unique<Indexer>(
        index, store, [this] { return clock(); },
        [this](std::chrono::milliseconds, std::stop_token stop) {
          ++indexerNaps;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          Cancelled::check(stop);
        });
    indexer->loadConfig = [this] { return readConfig(); };
    indexer->log = [](const std::string&) {};
  }

  void start() { engine = std::make_unique<LiveEngine>(main, setup()); }

  Date clock() {
    ++clockReads;
    if (holdClock) clockGate.pass();
    std::lock_guard guard(lock);
    return now;
  }
  void setClock(Date t) {
    std::lock_guard guard(lock);
    now = t;
  }
  // Leaves the configuration without any model route.
  void noBackend() {
    std::lock_guard guard(lock);
    config.invite.reset();
  }
  // The test's configuration; that of config.json once the test wrote one, read as the
  // engine reads it (a file that cannot be read throws EngineError).
  Config readConfig() {
    if (std::filesystem::symlink_status(support / "config.json").type() !=
        std::filesystem::file_type::not_found)
      return Config::load();
    std::lock_guard guard(lock);
    return config;
  }
  // Writes the test's configuration to config.json, which the engine reads from then on.
  void writeConfigFile() {
    std::lock_guard guard(lock);
    testkit::writeFile(support / "config.json", config.toJson().dump());
  }
  std::vector<std::string> log() {
    std::lock_guard guard(lock);
    return lines;
  }
  bool logged(const std::string& line) {
    const auto all = log();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // How many launches and agent runs of the item have ended.
  int tasksEnded(const std::string& id) {
    std::lock_guard guard(lock);
    return ended[id];
  }
  // Starts a task of the item with `begin` and waits until it has ended, so that a
  // new one of the item may start.
  bool ran(const std::string& id, const std::function<void()>& begin) {
    const int before = tasksEnded(id);
    begin();
    return main.runUntil([&] { return tasksEnded(id) > before; });
  }
  // Asks and waits for its answer (its progress steps are kept in `steps`).
  Json ask(const std::string& question) {
    const size_t before = answers.size();
    ++asked;
    engine->ask(
        question, [&](const std::string& step) { steps.push_back(Json::parse(step)); },
        [&](const std::string& json) { answers.push_back(Json::parse(json)); });
    EXPECT_TRUE(main.runUntil([&] { return answers.size() > before; }));
    return answers.size() > before ? answers[before] : Json();
  }
  // The question history, as the engine hands it to the main queue.
  std::string history() {
    std::optional<std::string> got;
    engine->askHistory([&](const std::string& list) { got = list; });
    EXPECT_TRUE(main.runUntil([&] { return got.has_value(); }));
    return got.value_or("");
  }
  // Clears the history and waits for the engine's answer: nothing when cleared, else why.
  std::optional<std::string> clearHistory() {
    std::optional<std::optional<std::string>> got;
    engine->clearAskHistory([&](const std::optional<std::string>& why) { got = why; });
    EXPECT_TRUE(main.runUntil([&] { return got.has_value(); }));
    return got.value_or("no answer");
  }
  std::chrono::milliseconds sleptFor() {
    std::lock_guard guard(lock);
    return slept;
  }
  // Puts `bytes` in place of the day file as another program does: a file of its own
  // renamed over it.
  void replaceDay(const std::string& bytes) {
    const std::filesystem::path written = support / ".today.json.other";
    testkit::writeFile(written, bytes);
    std::filesystem::rename(written, dayPath);
  }
  // Runs the main queue until every hold on the indexer is released (a refresh, a
  // first-look refresh or a day load has ended).
  bool settle() {
    return main.runUntil([&] { return !indexer->paused(); });
  }

  TempSupport support;
  ScopedEnv home{"HOME", support.root().path().string()};
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  ScopedEnv noWatch{"TIDEWELL_NO_MEETING_WATCH", "1"};
  ScopedEnv noIndex{"TIDEWELL_NO_INDEX", "1"};
  ScopedEnv desktop{"TIDEWELL_DESKTOP_DIR", (support.root() / "Desktop").string()};
  ScopedEnv vault{"TIDEWELL_OBSIDIAN_VAULT", (support.root() / "no-vault").string()};
  ManualTimer limits;
  fakes::FakeRecorder recorder;
  fakes::FakeMessagesAPI model;
  ManualQueue main;
  const std::filesystem::path dayPath = support / "today.json";
  DayReads dayReads;
  TodayStore store{dayPath, dayReads.hooks()};
  SearchIndex index;
  std::unique_ptr<Indexer> indexer;
  Gate gate;
  std::atomic<int> configReads = 0;
  // Pauses of the indexer's loop: its first comes as soon as it starts.
  std::atomic<int> indexerNaps = 0;
  // While set, every read of the clock waits at `clockGate`.
  std::atomic<bool> holdClock = false;
  Gate clockGate;
  std::atomic<int> clockReads = 0;

  // Questions asked through `ask`, and the answers that came back to them and to a
  // test's searches (touched on the test's thread only).
  size_t asked = 0;
  std::vector<Json> answers;
  std::vector<Json> steps;

  std::mutex lock;
  Date now = Clock::now();
  Config config;
  std::vector<std::string> lines;
  std::chrono::milliseconds slept{0};
  std::map<std::string, int> ended;

  std::unique_ptr<LiveEngine> engine;
};

}  // namespace tidewell::testkit

namespace tidewell::testkit {

// An open item of the day file, with one evidence frame when given.
inline Item dayItem(const std::string& id, std::optional<int64_t> frame = std::nullopt) {
  Item item;
  item.id = id;
  item.status = "unfinished";
  item.who = "me";
  item.kind = ItemKind::email;
  item.title = "Reply to " + id;
  if (frame) item.evidence.push_back(Evidence{*frame, "09:00", "Mail", "see you", {}, {}});
  return item;
}

// A day file stamped at `at` holding these items.
inline TodayFile dayFileAt(Date at, std::vector<Item> items) {
  TodayFile file = TodayFile::empty("ok", std::nullopt, {}, std::nullopt, at);
  file.items = std::move(items);
  return file;
}

}  // namespace tidewell::testkit
