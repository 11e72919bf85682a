// ManualTimer: a SleepFn for time limits the test runs out by hand. A wait lasts until
// the test fires the timer, which ends the wait in progress or, when none is, the next
// one to begin; or until its stop token asks, when it throws Cancelled like the real
// one. It notes the length of the last wait and whether a stop ended it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

#include "common/cancelled.h"
#include "common/sleep.h"

namespace tidewell::testkit {

class ManualTimer {
 public:
  SleepFn sleeper() {
    return [state = state_](std::chrono::milliseconds wait, std::stop_token stop) {
      std::unique_lock guard(state->lock);
      state->seconds = std::chrono::duration<double>(wait).count();
      state->started = true;
      state->changed.notify_all();
      const bool fired = state->changed.wait(guard, stop, [&] { return state->fires > 0; });
      if (fired) --state->fires;
      state->stopped = !fired;
      state->ended = true;
      state->changed.notify_all();
      if (!fired) throw Cancelled();
    };
  }
  void fire() {
    std::lock_guard guard(state_->lock);
    ++state_->fires;
    state_->changed.notify_all();
  }
  // Until a wait has begun, or ended.
  void awaitStart() {
    await([&] { return state_->started; });
  }
  void awaitEnd() {
    await([&] { return state_->ended; });
  }
  double seconds() const {
    std::lock_guard guard(state_->lock);
    return state_->seconds;
  }
  bool stopped() const {
    std::lock_guard guard(state_->lock);
    return state_->stopped;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable_any changed;
    double seconds = -1;
    int fires = 0;
    bool started = false;
    bool stopped = false;
    bool ended = false;
  };
  template <class Done>
  void await(Done done) {
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, done);
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tidewell::testkit
