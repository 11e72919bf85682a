#include "day/with_timeout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include "testkit/background_process.h"
#include "testkit/manual_timer.h"

namespace tidewell {
namespace {

using testkit::ManualTimer;

// A gate an operation waits on until the test opens it.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
};

// Waits until `stop` is requested. An operation may outlive its caller: what it
// writes is shared with the test, never a local of the test's frame.
int untilStopped(std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> guard(lock);
  cv.wait(guard, stop, [] { return false; });
  return 1;
}

TEST(WithTimeout, AQuickOperationWinsWithoutWaitingForTheLimit) {
  ManualTimer timer;
  std::optional<int> v = withTimeout(
      12, [](std::stop_token) { return 42; }, timer.sleeper());
  EXPECT_EQ(v, 42);
  // The timer never fired: the caller did not wait for it, and it is told to stop.
  timer.awaitEnd();
  EXPECT_EQ(timer.seconds(), 12);
  EXPECT_TRUE(timer.stopped());
}

TEST(WithTimeout, AFailureGivesNothingAtOnce) {
  ManualTimer timer;
  std::optional<std::string> v = withTimeout(
      35, [](std::stop_token) -> std::string { throw std::runtime_error("recorder down"); },
      timer.sleeper());
  EXPECT_FALSE(v);
  timer.awaitEnd();
  EXPECT_TRUE(timer.stopped());
}

TEST(WithTimeout, AtTheLimitItGivesNothingAndAsksTheOperationToStop) {
  ManualTimer timer;
  auto stopped = std::make_shared<std::promise<void>>();
  std::future<void> sawStop = stopped->get_future();
  auto result = std::async(std::launch::async, [&] {
    return withTimeout(
        6,
        [stopped](std::stop_token stop) {
          int v = untilStopped(stop);
          stopped->set_value();
          return v;
        },
        timer.sleeper());
  });
  timer.awaitStart();
  EXPECT_EQ(sawStop.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  timer.fire();
  EXPECT_FALSE(result.get());
  sawStop.wait();
}

TEST(WithTimeout, ALateValueIsDroppedAndItsOperationNeverWaitsForTheCaller) {
  ManualTimer timer;
  Gate gate;
  auto late = std::make_shared<int>(7);
  std::weak_ptr<int> watch = late;
  std::optional<std::shared_ptr<int>> v;
  {
    auto result = std::async(std::launch::async, [&, late]() mutable {
      return withTimeout(
          3,
          [late = std::move(late), opened = gate.opened](std::stop_token) mutable {
            opened.wait();  // ignores the stop request
            return std::move(late);
          },
          timer.sleeper());
    });
    late.reset();
    timer.awaitStart();
    timer.fire();
    v = result.get();
  }
  EXPECT_FALSE(v);
  EXPECT_FALSE(watch.expired());  // still running
  gate.open.set_value();
  // The caller is gone; the operation finishes, drops its value and its thread ends.
  EXPECT_TRUE(testkit::eventually([&] { return watch.expired(); }));
}

TEST(WithTimeout, AnOptionalResultKeepsItsTwoNothings) {
  ManualTimer timer;
  std::optional<std::optional<bool>> inTime = withTimeout(
      3, [](std::stop_token) { return std::optional<bool>(); }, timer.sleeper());
  ASSERT_TRUE(inTime);
  EXPECT_FALSE(*inTime);

  ManualTimer late;
  late.fire();
  std::optional<std::optional<bool>> timedOut = withTimeout(
      3,
      [](std::stop_token stop) {
        untilStopped(stop);
        return std::optional<bool>(true);
      },
      late.sleeper());
  EXPECT_FALSE(timedOut);
}

TEST(WithTimeout, APlainCompletionSaysWhetherItFinishedInTime) {
  ManualTimer timer;
  auto ran = std::make_shared<std::atomic<bool>>(false);
  EXPECT_TRUE(withTimeout(
      1.5, [ran](std::stop_token) { *ran = true; }, timer.sleeper()));
  EXPECT_TRUE(*ran);
  ManualTimer fired;
  fired.fire();
  EXPECT_FALSE(withTimeout(
      1.5, [](std::stop_token stop) { untilStopped(stop); }, fired.sleeper()));
}

TEST(WithTimeout, TheRealTimerEndsAWaitAndStopsEarlyWhenTheOperationWins) {
  EXPECT_FALSE(withTimeout(0.02, [](std::stop_token stop) { return untilStopped(stop); }));
  // A quick operation does not wait for a long limit.
  EXPECT_EQ(withTimeout(3600, [](std::stop_token) { return 5; }), 5);

  std::stop_source source;
  source.request_stop();
  // The real timer returns at once when already stopped.
  EXPECT_THROW(Sleep::wait(std::chrono::hours(1), source.get_token()), Cancelled);
}

TEST(WithTimeout, RacesAtTheLimitResumeTheCallerOnce) {
  for (int i = 0; i < 200; ++i) {
    std::optional<int> v = withTimeout(0, [i](std::stop_token) { return i; });
    if (v) {
      EXPECT_EQ(*v, i);
    }
  }
}

}  // namespace
}  // namespace tidewell
