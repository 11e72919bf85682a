// An indexer on a fresh index, reading a fake recorder, with a clock that only
// moves when the indexer sleeps (and when a test moves it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/cancelled.h"
#include "day/today_store.h"
#include "fakes/fake_recorder.h"
#include "search/index_fixture.h"
#include "search/indexer.h"

namespace tidewell::testkit {

class FakeTime {
 public:
  explicit FakeTime(Date start) : now_(start) {}
  Date now() const {
    std::lock_guard guard(mutex_);
    return now_;
  }
  void advance(double seconds) {
    std::lock_guard guard(mutex_);
    now_ += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
  }
  void set(Date to) {
    std::lock_guard guard(mutex_);
    now_ = to;
  }
  // Moves the clock by the wait and yields a moment, so other threads go on.
  SleepFn sleeper() {
    return [this](std::chrono::milliseconds d, std::stop_token stop) {
      Cancelled::check(stop);
      {
        std::lock_guard guard(mutex_);
        now_ += d;
        waits_.push_back(d);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard guard(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  Date now_;
  std::vector<std::chrono::milliseconds> waits_;
};

struct IndexerFixture : IndexFixture {
  explicit IndexerFixture(Date start) : time(start) {
    recorder.setClock([this] { return time.now(); });
    wire();
  }

  // The application quits and starts again: a new indexer on the same index.
  void restart() {
    indexer = makeIndexer();
    wire();
  }

  std::vector<std::string> log() {
    std::lock_guard guard(logMutex);
    return logged;
  }
  std::optional<std::string> meta(const std::string& key) { return index->meta(key); }
  std::optional<double> metaTime(const std::string& key) {
    const auto value = index->meta(key);
    if (!value || value->empty()) return std::nullopt;
    return std::stod(*value);
  }
  int64_t docs(const std::string& kind) {
    return integer("SELECT count(*) FROM docs WHERE kind=?", {kind});
  }
  // The /search requests of one content type, in the order sent.
  std::vector<fakes::LoggedRequest> searches(const std::string& type) {
    std::vector<fakes::LoggedRequest> out;
    for (const auto& r : recorder.requests("/search")) {
      if (r.query.at("content_type") == type) out.push_back(r);
    }
    return out;
  }

  // The first page of each slice of one content type.
  std::vector<fakes::LoggedRequest> firstPages(const std::string& type) {
    std::vector<fakes::LoggedRequest> out;
    for (const auto& r : searches(type)) {
      if (r.query.at("offset") == "0") out.push_back(r);
    }
    return out;
  }

  FakeTime time;
  fakes::FakeRecorder recorder;
  std::mutex logMutex;
  std::vector<std::string> logged;
  TodayStore store{support / "today.json"};
  std::unique_ptr<Indexer> indexer = makeIndexer();

 private:
  std::unique_ptr<Indexer> makeIndexer() {
    return std::make_unique<Indexer>(
        *index, store, [this] { return time.now(); }, time.sleeper());
  }
  void wire() {
    indexer->log = [this](const std::string& line) {
      std::lock_guard guard(logMutex);
      logged.push_back(line);
    };
    indexer->loadConfig = [this] { return recorder.config(); };
    indexer->freshClient();
  }
};

}  // namespace tidewell::testkit
