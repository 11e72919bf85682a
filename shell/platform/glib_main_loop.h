// GlibMainLoop: the main loop of the application, on GLib's default main context.
// post() may be called from any thread; timers belong to the main thread.
#pragma once

#include <map>
#include <mutex>

#include "shell/main_loop.h"

namespace tidewell {

class GlibMainLoop : public MainLoop {
 public:
  ~GlibMainLoop() override;
  void post(Task task) override;
  TimerId after(std::chrono::milliseconds delay, Task task) override;
  TimerId every(std::chrono::milliseconds interval, Task task) override;
  void cancel(TimerId id) override;

  // Runs the default context until `done` is true or `limit` has passed (tests).
  static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

 private:
  struct Timer;
  TimerId add(std::chrono::milliseconds delay, Task task, bool repeat);
  static int fire(void* data);
  static void release(void* data);

  std::mutex mutex_;
  std::map<TimerId, unsigned> sources_;
  TimerId next_ = 1;
};

}  // namespace tidewell
