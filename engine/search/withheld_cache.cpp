/*
 * Keeps the last id set with the time it was stored, and runs slow reads on a worker started by
 * post() when none is working. lock_ guards the cached entry and refreshing_, tasksLock_ the queue
 * and working_; tasks run with neither held, since they take lock_ themselves.
 */
#include "search/withheld_cache.h"

namespace tidewell {

WithheldCache::WithheldCache(Source source, NowFn now)
    : source_(std::move(source)), now_(std::move(now)) {}

// The worker finishes what was posted, then ends.
WithheldCache::~WithheldCache() {
  if (worker_.joinable()) worker_.join();
}

WithheldCache::Ids WithheldCache::get() {
  std::unique_lock lock(lock_);
  if (!cache_) {
    lock.unlock();
    Ids ids = source_();
    store(ids);
    return ids;
  }
  if (Clock::seconds(now_(), cache_->at) < 5.0 || refreshing_) return cache_->ids;
  // Set before the lock is released, so callers arriving during the refresh get the older set
  // instead of queuing another read.
  refreshing_ = true;
  Ids older = cache_->ids;
  lock.unlock();
  post([this] {
    Ids ids = source_();
    store(std::move(ids));
  });
  return older;
}

void WithheldCache::store(Ids ids) {
  std::lock_guard lock(lock_);
  cache_ = Entry{now_(), std::move(ids)};
  refreshing_ = false;
}

void WithheldCache::warm() {
  post([this] { get(); });
}

bool WithheldCache::refreshing() {
  std::lock_guard lock(lock_);
  return refreshing_;
}

void WithheldCache::post(std::function<void()> task) {
  std::lock_guard lock(tasksLock_);
  tasks_.push_back(std::move(task));
  if (working_) return;
  working_ = true;
  // A worker that found no more work has left its loop: joining it does not wait.
  if (worker_.joinable()) worker_.join();
  worker_ = std::jthread([this] { work(); });
}

void WithheldCache::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(tasksLock_);
      if (tasks_.empty()) {
        // Cleared under the lock that post() takes, so a new task is either seen by this loop or
        // starts a new worker.
        working_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace tidewell
