// BoundedJobs: jobs on the engine's workers of which only a few run at once and a
// few more wait their turn; beyond that a job is turned away at once, so a flood of
// requests neither makes a thread each nor queues without end.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "live/workers.h"

namespace tidewell {

class BoundedJobs {
 public:
  // At most `running` jobs run at once and at most `waiting` more wait.
  BoundedJobs(Workers& workers, size_t running, size_t waiting)
      : workers_(workers), maxRunning_(running), maxWaiting_(waiting) {}
  BoundedJobs(const BoundedJobs&) = delete;
  BoundedJobs& operator=(const BoundedJobs&) = delete;

  // Runs `job` on a worker thread when fewer than the limit run, else keeps it until
  // a running one ends (waiting jobs run in the order they came, on the thread of
  // the job that ended, with its stop token). False, and the job never runs, when
  // as many jobs wait already or when the workers cannot take it (closed, or no
  // thread to be had).
  bool start(Workers::Job job);

 private:
  // Runs `job`, then the waiting jobs one after another until none is left.
  void drain(Workers::Job job, const std::stop_token& stop);

  Workers& workers_;
  const size_t maxRunning_;
  const size_t maxWaiting_;
  std::mutex lock_;
  size_t running_ = 0;
  std::deque<Workers::Job> waiting_;
};

}  // namespace tidewell
