// ManualLoop: a MainLoop that tests drive: posted work runs on drain(), timers on
// advance(), against a clock that only moves when told. Work may be posted from any
// thread (as workers do); timers belong to the test's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "shell/main_loop.h"
#include "testkit/patience.h"

namespace tidewell::testing {

class ManualLoop : public MainLoop {
 public:
  void post(Task task) override {
    {
      std::lock_guard guard(lock_);
      posted_.push_back(std::move(task));
    }
    arrived_.notify_all();
  }
  TimerId after(std::chrono::milliseconds delay, Task task) override {
    return add(delay, std::move(task), std::chrono::milliseconds(0));
  }
  TimerId every(std::chrono::milliseconds interval, Task task) override {
    return add(interval, std::move(task), interval);
  }
  void cancel(TimerId id) override { timers_.erase(id); }

  // Runs the posted work, including work posted meanwhile.
  void drain() {
    for (Task t = next(); t; t = next()) t();
  }
  // Runs posted work as it comes, from whichever thread, until `done()` holds; false
  // when it still does not after `limit` (which only keeps a broken test from hanging).
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = testkit::patience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      drain();
      if (done()) return true;
      std::unique_lock guard(lock_);
      if (!arrived_.wait_until(guard, end, [&] { return !posted_.empty(); })) return done();
    }
  }
  // Moves the clock on by `d`, running every timer due on the way, in time order.
  void advance(std::chrono::milliseconds d) {
    auto end = now_ + d;
    while (true) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due))
          next = it;
      }
      if (next == timers_.end()) break;
      now_ = next->second.due;
      Timer timer = next->second;
      if (timer.interval.count() > 0) {
        next->second.due += timer.interval;
      } else {
        timers_.erase(next);
      }
      timer.task();
      drain();
    }
    now_ = end;
    drain();
  }
  size_t timers() const { return timers_.size(); }
  std::chrono::milliseconds now() const { return now_; }

 private:
  struct Timer {
    std::chrono::milliseconds due;
    std::chrono::milliseconds interval;
    Task task;
  };
  // The oldest posted work; empty when there is none.
  Task next() {
    std::lock_guard guard(lock_);
    if (posted_.empty()) return {};
    Task t = std::move(posted_.front());
    posted_.pop_front();
    return t;
  }
  TimerId add(std::chrono::milliseconds delay, Task task, std::chrono::milliseconds interval) {
    TimerId id = next_++;
    timers_[id] = Timer{now_ + delay, interval, std::move(task)};
    return id;
  }

  std::mutex lock_;
  std::condition_variable arrived_;  // work was posted
  std::deque<Task> posted_;
  std::map<TimerId, Timer> timers_;
  std::chrono::milliseconds now_{0};
  TimerId next_ = 1;
};

}  // namespace tidewell::testing
