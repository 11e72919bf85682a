// MainQueue: how the live engine reaches the thread of its caller. Every callback of
// the engine, and its periodic refresh, runs through it: the application backs it
// with its main loop, tests with a queue they run by hand. Any thread may post.
#pragma once

#include <cstdint>
#include <functional>

namespace tidewell {

class MainQueue {
 public:
  using Task = std::function<void()>;
  using TimerID = uint64_t;

  virtual ~MainQueue() = default;

  // Runs `task` on the main thread soon, after the tasks posted before it.
  virtual void post(Task task) = 0;
  // Runs `tick` on the main thread every `seconds`, the first time one period from
  // now, until the timer is cancelled.
  virtual TimerID repeat(double seconds, Task tick) = 0;
  // Stops a repeating timer; an unknown id is ignored.
  virtual void cancel(TimerID timer) = 0;
};

}  // namespace tidewell
