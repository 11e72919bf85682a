/*
 * Caps how many jobs run together by counting the threads in use and letting a thread take the
 * next waiting job when its own ends.
 */
#include "live/bounded_jobs.h"

#include <utility>

namespace tidewell {

bool BoundedJobs::start(Workers::Job job) {
  {
    std::lock_guard guard(lock_);
    if (running_ >= maxRunning_) {
      if (waiting_.size() >= maxWaiting_) return false;
      waiting_.push_back(std::move(job));
      return true;
    }
    ++running_;
  }
  const bool started = workers_.start(
      [this, job = std::move(job)](std::stop_token stop) mutable { drain(std::move(job), stop); });
  if (!started) {
    std::lock_guard guard(lock_);
    --running_;
  }
  return started;
}

void BoundedJobs::drain(Workers::Job job, const std::stop_token& stop) {
  while (true) {
    try {
      job(stop);
    } catch (...) {
      // A job reports its own failures; the ones waiting still run.
    }
    // The empty check and the release of the slot share one lock, so start() cannot queue a job in
    // between.
    std::lock_guard guard(lock_);
    if (waiting_.empty()) {
      --running_;
      return;
    }
    job = std::move(waiting_.front());
    waiting_.pop_front();
  }
}

}  // namespace tidewell
