#include "common/serial_queue.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace tidewell {

struct SerialQueue::State {
  std::mutex lock;
  // A job was queued or the queue closed.
  std::condition_variable wake;
  // A job ended or the queue closed.
  std::condition_variable settled;
  // By due time; jobs due together keep the order they were queued in.
  std::multimap<Time, Job> jobs;
  bool busy = false;
  bool closed = false;
  // The thread was started: it runs until the queue closes, also while join() waits
  // for it, so no job ever starts a second one.
  bool started = false;
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {}

SerialQueue::~SerialQueue() {
  close();
  {
    std::lock_guard guard(state_->lock);
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  }
  join();
}

void SerialQueue::submit(Job job) { submitAt(std::chrono::steady_clock::now(), std::move(job)); }

void SerialQueue::submitAt(Time due, Job job) {
  {
    std::lock_guard guard(state_->lock);
    if (state_->closed) return;
    state_->jobs.emplace(due, std::move(job));
    if (!state_->started) {
      state_->started = true;
      thread_ = std::jthread([state = state_](std::stop_token stop) { loop(state, stop); });
    }
  }
  state_->wake.notify_all();
}

void SerialQueue::drain() {
  std::unique_lock guard(state_->lock);
  state_->settled.wait(guard,
                       [&] { return state_->closed || (state_->jobs.empty() && !state_->busy); });
}

void SerialQueue::close() {
  std::multimap<Time, Job> dropped;
  {
    std::lock_guard guard(state_->lock);
    state_->closed = true;
    dropped.swap(state_->jobs);
    thread_.request_stop();
  }
  state_->wake.notify_all();
  state_->settled.notify_all();
  // What the dropped jobs hold is let go here, outside the lock.
}

void SerialQueue::join() {
  std::jthread thread;
  {
    std::lock_guard guard(state_->lock);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    thread.swap(thread_);
  }
  thread.join();
}

void SerialQueue::loop(const std::shared_ptr<State>& state, const std::stop_token& stop) {
  std::unique_lock guard(state->lock);
  while (!state->closed) {
    if (state->jobs.empty()) {
      state->wake.wait(guard, [&] { return state->closed || !state->jobs.empty(); });
      continue;
    }
    const Time due = state->jobs.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      // Until it is due, or an earlier job comes, or the queue closes.
      state->wake.wait_until(guard, due, [&] {
        return state->closed || state->jobs.empty() || state->jobs.begin()->first < due;
      });
      continue;
    }
    Job job = std::move(state->jobs.begin()->second);
    state->jobs.erase(state->jobs.begin());
    state->busy = true;
    guard.unlock();
    try {
      job(stop);
    } catch (...) {
      // A job reports its own failures; the queue goes on with the next one.
    }
    // What the job holds is let go outside the lock: it may be the queue's last owner.
    job = nullptr;
    guard.lock();
    state->busy = false;
    state->settled.notify_all();
  }
}

}  // namespace tidewell
