#include "common/serial_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "testkit/background_process.h"
#include "testkit/patience.h"
#include "testkit/processes.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

// What the jobs of a test did, in order.
struct Trace {
  std::mutex lock;
  std::vector<std::string> events;

  void add(const std::string& event) {
    std::lock_guard guard(lock);
    events.push_back(event);
  }
  std::vector<std::string> all() {
    std::lock_guard guard(lock);
    return events;
  }
};

// Whether the thread with kernel id `tid` still runs in this process.
bool threadRuns(pid_t tid) {
  return std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
}

// Waits until the thread with kernel id `tid` sleeps (state S in its stat line).
bool waitUntilAsleep(pid_t tid) {
  return testkit::eventually([tid] { return testkit::asleep(tid); });
}

TEST(SerialQueue, RunsJobsOneAtATimeInTheOrderTheyFallDueOffTheCallersThread) {
  Trace trace;
  std::vector<std::thread::id> threads(5);
  std::promise<void> open;
  SerialQueue queue;
  // The thread waits on the test while the rest is queued, so none runs before every
  // job is in: the order is that of the due times alone.
  queue.submit([&, held = open.get_future().share()](std::stop_token) {
    threads[0] = std::this_thread::get_id();
    held.wait();
  });
  const auto start = std::chrono::steady_clock::now();
  queue.submitAt(start + 50ms, [&](std::stop_token) {
    threads[1] = std::this_thread::get_id();
    trace.add("later");
  });
  queue.submitAt(start, [&](std::stop_token) {
    threads[2] = std::this_thread::get_id();
    trace.add("first");
  });
  queue.submitAt(start, [&](std::stop_token) {
    threads[3] = std::this_thread::get_id();
    throw std::runtime_error("a job that fails");
  });
  queue.submitAt(start, [&](std::stop_token) {
    threads[4] = std::this_thread::get_id();
    trace.add("second");
  });
  open.set_value();
  queue.drain();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms) << "drain waits for the job not due";
  EXPECT_EQ(trace.all(), (std::vector<std::string>{"first", "second", "later"}));
  for (const auto& thread : threads) {
    EXPECT_EQ(thread, threads[0]);
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST(SerialQueue, AJobDueNowIsNotHeldBackByAnEarlierQueuedJobDueLater) {
  Trace trace;
  std::promise<pid_t> worker;
  SerialQueue queue;
  queue.submit([&](std::stop_token) { worker.set_value(gettid()); });
  const pid_t tid = worker.get_future().get();
  queue.submitAt(std::chrono::steady_clock::now() + 1h,
                 [&](std::stop_token) { trace.add("later"); });
  // The thread has gone to sleep until the later job is due.
  ASSERT_TRUE(waitUntilAsleep(tid));
  std::promise<void> ran;
  queue.submit([&](std::stop_token) { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(testkit::patience), std::future_status::ready);
  queue.close();
  queue.join();
  EXPECT_EQ(trace.all(), std::vector<std::string>{}) << "the later job was dropped unrun";
}

TEST(SerialQueue, DrainWaitsForTheRunningJobAndThoseQueuedBehindIt) {
  Trace trace;
  std::promise<void> release;
  std::promise<void> started;
  SerialQueue queue;
  queue.submit([&, held = release.get_future().share()](std::stop_token) {
    started.set_value();
    held.wait();
    trace.add("held");
  });
  queue.submit([&](std::stop_token) { trace.add("behind"); });
  started.get_future().wait();
  auto drained = std::async(std::launch::async, [&] { queue.drain(); });
  EXPECT_EQ(drained.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  drained.get();
  EXPECT_EQ(trace.all(), (std::vector<std::string>{"held", "behind"}));
}

TEST(SerialQueue, CloseStopsTheRunningJobDropsTheRestAndRefusesNewOnes) {
  Trace trace;
  std::promise<void> started;
  std::promise<pid_t> worker;
  SerialQueue queue;
  queue.submit([&](std::stop_token stop) {
    worker.set_value(gettid());
    started.set_value();
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    wake.wait(guard, stop, [] { return false; });
    trace.add(stop.stop_requested() ? "stopped" : "not stopped");
  });
  queue.submit([&](std::stop_token) { trace.add("dropped"); });
  started.get_future().wait();
  const pid_t tid = worker.get_future().get();
  queue.close();
  queue.submit([&](std::stop_token) { trace.add("refused"); });
  queue.submitAt(std::chrono::steady_clock::now(), [&](std::stop_token) { trace.add("refused"); });
  queue.join();
  EXPECT_FALSE(threadRuns(tid)) << "the thread has ended";
  queue.drain();  // returns at once once closed
  EXPECT_EQ(trace.all(), (std::vector<std::string>{"stopped"}));
}

// Someone waiting for the queue's thread (join) does not make a job queued meanwhile run
// on a second thread: the queue keeps its one thread until it closes.
TEST(SerialQueue, AJobQueuedWhileTheThreadIsWaitedForRunsOnThatSameThread) {
  const pid_t waiter = gettid();
  std::atomic<pid_t> first = 0;
  std::atomic<pid_t> second = 0;
  SerialQueue queue;
  queue.submit([&](std::stop_token) {
    first = gettid();
    if (!waitUntilAsleep(waiter)) {
      ADD_FAILURE() << "the test never waited in join()";
      queue.close();  // so that the join ends
      return;
    }
    queue.submit([&](std::stop_token) {
      second = gettid();
      queue.close();
    });
    // Still busy here: a second thread, if there were one, would take the job now.
    std::this_thread::sleep_for(50ms);
  });
  queue.join();
  EXPECT_NE(first.load(), 0);
  EXPECT_EQ(second.load(), first.load());
}

TEST(SerialQueue, NoThreadOutlivesTheQueueNotEvenOneWhoseJobLetsItGo) {
  // Destroyed from outside: the running job is asked to stop and waited for.
  pid_t tid = 0;
  {
    std::promise<pid_t> worker;
    SerialQueue queue;
    queue.submit([&](std::stop_token stop) {
      worker.set_value(gettid());
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    });
    tid = worker.get_future().get();
  }
  EXPECT_FALSE(threadRuns(tid));

  // Destroyed by its own job, which held the queue's last owner: no wait on itself,
  // and the thread ends right after the job.
  auto owner = std::make_shared<SerialQueue>();
  std::promise<pid_t> worker;
  std::promise<void> let;
  owner->submit([&worker, held = let.get_future().share(),
                 self = std::weak_ptr<SerialQueue>(owner)](std::stop_token) {
    auto keep = self.lock();
    worker.set_value(gettid());
    held.wait();
    // `keep` goes with this frame, and the queue with it.
  });
  tid = worker.get_future().get();
  owner.reset();
  let.set_value();
  EXPECT_TRUE(testkit::eventually([tid] { return !threadRuns(tid); }))
      << "the thread ends after its job";
}

}  // namespace
}  // namespace tidewell
