/*
 * Callers append jobs under the lock, and one thread, made at the first push, takes them from the
 * front and runs each with the lock released.
 */
#include "live/serial_queue.h"

#include <utility>

namespace tidewell {

void SerialQueue::push(Job job) {
  {
    std::lock_guard guard(lock_);
    if (closed_) return;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
  }
  wake_.notify_all();
}

void SerialQueue::close() {
  std::jthread thread;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    jobs_.clear();
    // The thread is moved out under the lock but joined after it, since loop() must take the lock
    // again when its job returns.
    thread.swap(thread_);
  }
  if (thread.joinable()) {
    thread.request_stop();
    thread.join();
  }
}

void SerialQueue::loop(std::stop_token stop) {
  std::unique_lock guard(lock_);
  while (!stop.stop_requested()) {
    if (!wake_.wait(guard, stop, [&] { return !jobs_.empty(); })) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    guard.unlock();
    try {
      job(stop);
    } catch (...) {
      // A job reports its own failures; the queue goes on with the next one.
    }
    guard.lock();
  }
}

}  // namespace tidewell
