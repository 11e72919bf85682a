// MainLoop: the one thread the whole shell runs on. Work posted here, and timers
// scheduled here, run on that thread in order. The application backs it with the
// GLib main loop; tests drive a manual loop with a clock of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tidewell {

class MainLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = uint64_t;

  virtual ~MainLoop() = default;
  // Runs `task` soon, after the work already posted.
  virtual void post(Task task) = 0;
  // Runs `task` once, `delay` from now.
  virtual TimerId after(std::chrono::milliseconds delay, Task task) = 0;
  // Runs `task` every `interval`, until cancelled.
  virtual TimerId every(std::chrono::milliseconds interval, Task task) = 0;
  // Stops a timer; an id that already ran or was cancelled is ignored.
  virtual void cancel(TimerId id) = 0;
};

}  // namespace tidewell
