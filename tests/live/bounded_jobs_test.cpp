#include "live/bounded_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "testkit/patience.h"

namespace tidewell {
namespace {

// Jobs that note their number when they start and then wait until let go (or until
// asked to stop).
struct HeldJobs {
  std::mutex lock;
  std::condition_variable_any changed;
  bool letGo = false;
  std::vector<int> started;
  std::vector<bool> stopAsked;

  Workers::Job job(int n) {
    return [this, n](std::stop_token stop) {
      std::unique_lock guard(lock);
      started.push_back(n);
      stopAsked.push_back(stop.stop_requested());
      changed.notify_all();
      changed.wait(guard, stop, [this] { return letGo; });
    };
  }
  bool startedCount(size_t n) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, testkit::patience, [&] { return started.size() >= n; });
  }
  void release() {
    std::lock_guard guard(lock);
    letGo = true;
    changed.notify_all();
  }
};

TEST(BoundedJobs, AFewRunAFewWaitInOrderAndTheRestAreTurnedAway) {
  struct Case {
    size_t running, waiting;
    int offered;
  } cases[] = {{1, 2, 6}, {3, 4, 20}, {2, 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.running) + " running, " + std::to_string(c.waiting) + " waiting");
    HeldJobs held;
    Workers workers;
    BoundedJobs jobs(workers, c.running, c.waiting);
    std::vector<int> accepted;
    for (int n = 0; n < c.offered; ++n) {
      if (jobs.start(held.job(n))) accepted.push_back(n);
    }
    ASSERT_EQ(accepted.size(), c.running + c.waiting);
    ASSERT_TRUE(held.startedCount(c.running));
    EXPECT_EQ(workers.running(), c.running);  // one thread per running job, none more
    held.release();
    ASSERT_TRUE(held.startedCount(accepted.size()));
    workers.close();
    // The first offered ran; the waiting ones followed, taken in the order they came
    // (seen as such when one thread takes them all).
    std::vector<int> ran = held.started;
    if (c.running > 1) std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, accepted);
  }
}

TEST(BoundedJobs, WaitingJobsStillRunWhenTheWorkersClose) {
  HeldJobs held;
  Workers workers;
  BoundedJobs jobs(workers, 1, 2);
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(jobs.start(held.job(n)));
  ASSERT_TRUE(held.startedCount(1));
  workers.close();  // the running job is asked to stop; the waiting ones run, told so
  EXPECT_EQ(held.started, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(held.stopAsked, (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(jobs.start(held.job(3)));  // closed workers refuse it, and it never runs
  EXPECT_EQ(held.started.size(), 3u);
}

}  // namespace
}  // namespace tidewell
