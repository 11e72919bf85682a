// WithheldCache: the frame ids never to show, answered from memory. The first call
// reads the registry on the caller's thread; afterwards an answer 5 s old or more
// is still returned at once while one background refresh reads the registry again.
// The lock is never held while the registry is read. The background thread lives
// only while it has work, so none is left once the reads are done.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "day/clock.h"

namespace tidewell {

class WithheldCache {
 public:
  using Ids = std::set<int64_t>;
  using Source = std::function<Ids()>;

  WithheldCache(Source source, NowFn now);
  ~WithheldCache();
  WithheldCache(const WithheldCache&) = delete;
  WithheldCache& operator=(const WithheldCache&) = delete;

  // The cached ids (see above).
  Ids get();
  // Runs get() on the background worker and returns at once.
  void warm();
  // True while a background refresh is under way.
  bool refreshing();

 private:
  struct Entry {
    Date at;
    Ids ids;
  };
  void store(Ids ids);
  void post(std::function<void()> task);
  void work();

  Source source_;
  NowFn now_;
  std::mutex lock_;
  std::optional<Entry> cache_;
  bool refreshing_ = false;

  std::mutex tasksLock_;
  std::deque<std::function<void()>> tasks_;
  bool working_ = false;  // a worker runs and will take what is queued
  std::jthread worker_;   // last: joined before the rest go
};

}  // namespace tidewell
