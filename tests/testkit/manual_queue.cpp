/*
 * Keeps tasks and timers behind one mutex, but runs both on the caller's thread with the mutex
 * released, so that a task or tick may itself post, repeat or cancel without deadlock. Tasks run
 * in the order they were posted.
 */
#include "testkit/manual_queue.h"

#include <thread>
#include <utility>
#include <vector>

namespace tidewell::testkit {

void ManualQueue::post(Task task) {
  std::lock_guard guard(lock_);
  tasks_.push_back(std::move(task));
}

MainQueue::TimerID ManualQueue::repeat(double seconds, Task tick) {
  std::lock_guard guard(lock_);
  const TimerID id = next_++;
  timers_[id] = {seconds, std::move(tick)};
  return id;
}

void ManualQueue::cancel(TimerID timer) {
  std::lock_guard guard(lock_);
  timers_.erase(timer);
}

size_t ManualQueue::run() {
  size_t n = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard guard(lock_);
      if (tasks_.empty()) return n;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++n;
  }
}

bool ManualQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    run();
    if (done()) return true;
    // Looked at only between rounds and after `done()`: even a limit of 0 runs the waiting tasks
    // once, and a task that blocks is not cut short.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ManualQueue::fireTimers() {
  std::vector<Task> ticks;
  {
    std::lock_guard guard(lock_);
    // Copied, so that a tick may change timers_: a timer cancelled by an earlier tick still fires
    // this round, one added waits for the next.
    for (const auto& [id, timer] : timers_) ticks.push_back(timer.tick);
  }
  for (const Task& tick : ticks) tick();
}

std::map<MainQueue::TimerID, double> ManualQueue::timers() const {
  std::lock_guard guard(lock_);
  std::map<TimerID, double> out;
  for (const auto& [id, timer] : timers_) out[id] = timer.seconds;
  return out;
}

size_t ManualQueue::waiting() const {
  std::lock_guard guard(lock_);
  return tasks_.size();
}

}  // namespace tidewell::testkit
