/*
 * Each thread shares an atomic flag with its list entry and sets it once its job is over. start()
 * uses the flag to pick out ended threads, while close() takes the whole list and joins it outside
 * the lock.
 */
#include "live/workers.h"

#include <system_error>
#include <utility>

namespace tidewell {

bool Workers::start(Job job) {
  // Threads that have ended are joined when `finished` goes, after the lock.
  std::list<Entry> finished;
  std::lock_guard guard(lock_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    // The splice moves the node into `finished`, so its successor has to be read beforehand.
    if (it->done->load()) finished.splice(finished.end(), entries_, it);
    it = next;
  }
  if (closed_) return false;
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    entries_.push_back({done, std::jthread([job = std::move(job), done](std::stop_token stop) {
                          try {
                            job(std::move(stop));
                          } catch (...) {
                            // A job reports its own failures; nothing escapes the thread.
                          }
                          done->store(true);
                        })});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Workers::close() {
  std::list<Entry> all;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    all.swap(entries_);
  }
  // Every stop is requested before the first join, so the jobs wind down side by side.
  for (Entry& entry : all) entry.thread.request_stop();
  for (Entry& entry : all) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

size_t Workers::running() const {
  std::lock_guard guard(lock_);
  size_t n = 0;
  for (const Entry& entry : entries_) n += entry.done->load() ? 0 : 1;
  return n;
}

}  // namespace tidewell
