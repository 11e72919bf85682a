// ManualQueue: the main queue of a test. Tasks posted from any thread wait until
// the test runs them on its own thread; repeating timers fire only when the test
// says so.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "live/main_queue.h"
#include "testkit/patience.h"

namespace tidewell::testkit {

class ManualQueue : public MainQueue {
 public:
  void post(Task task) override;
  TimerID repeat(double seconds, Task tick) override;
  void cancel(TimerID timer) override;

  // Runs the tasks waiting now and those they post, until none is left; how many ran.
  size_t run();
  // Runs tasks as they come until `done()` holds, for at most `limit`; whether it held.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = patience);
  // Fires every timer once, as if its period had passed.
  void fireTimers();
  // The periods of the timers not cancelled, by id.
  std::map<TimerID, double> timers() const;
  size_t waiting() const;

 private:
  struct Timer {
    double seconds;
    Task tick;
  };

  mutable std::mutex lock_;
  std::deque<Task> tasks_;
  std::map<TimerID, Timer> timers_;
  TimerID next_ = 1;
};

}  // namespace tidewell::testkit
