// withTimeout: bounds one engine operation in time. The operation runs on a thread
// of its own while the caller waits on a timer; the caller gets the operation's value when it
// finishes first, or nothing when the time runs out first or the operation throws (the two cannot
// be told apart). On a time-out the operation is asked to stop through its stop token; whatever it
// returns later is dropped. The operation's thread never waits for the caller and holds only what
// the call shares with it, so an operation that outlives its caller ends on its own. For the same
// reason the operation owns, or shares, everything it writes: it never writes through a reference
// to the caller's locals, which are gone once the caller has returned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/cancelled.h"
#include "common/sleep.h"

namespace tidewell {

namespace detail {
// The limit as a wait: finite, not negative, at most a century.
std::chrono::milliseconds limit(double seconds);
}  // namespace detail

// A one-shot flag: the first caller of take() wins, every later one loses.
class OnceFlag {
 public:
  bool take() {
    std::lock_guard<std::mutex> guard(lock_);
    if (done_) return false;
    done_ = true;
    return true;
  }

 private:
  std::mutex lock_;
  bool done_ = false;
};

namespace detail {

// What one call shares between the caller, the work thread and the timer thread.
template <class T>
struct TimeoutRace {
  OnceFlag flag;
  std::stop_source work;
  std::stop_source timer;
  std::mutex lock;
  std::condition_variable resumed;
  bool finished = false;
  std::optional<T> value;

  // Called once, by the winner.
  void resume(std::optional<T> result) {
    std::lock_guard<std::mutex> guard(lock);
    value = std::move(result);
    finished = true;
    resumed.notify_all();
  }

  std::optional<T> wait() {
    std::unique_lock<std::mutex> guard(lock);
    resumed.wait(guard, [this] { return finished; });
    return std::move(value);
  }
};

// The operation runs on a thread of its own; the caller waits on the timer, which the
// operation stops when it finishes first.
template <class T, class F>
std::optional<T> race(double seconds, F op, SleepFn sleep) {
  auto state = std::make_shared<TimeoutRace<T>>();
  try {
    std::thread([state, op = std::move(op)]() mutable {
      std::optional<T> result;
      try {
        result.emplace(op(state->work.get_token()));
      } catch (...) {
        // A failure counts as nothing, like a time-out.
      }
      if (!state->flag.take()) return;
      state->resume(std::move(result));
      state->timer.request_stop();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to run it on
  }
  try {
    sleep(detail::limit(seconds), state->timer.get_token());
  } catch (const Cancelled&) {
    // the operation finished first
  }
  if (state->flag.take()) {
    state->work.request_stop();
    return std::nullopt;
  }
  return state->wait();
}

}  // namespace detail

// Runs `op(std::stop_token)` with a limit of `seconds` (finite, not negative). The
// result is the operation's value, or nothing after a time-out or a failure; for an
// operation that returns nothing, true when it finished in time. `sleep` is the timer.
template <class F, class R = std::invoke_result_t<F&, std::stop_token>>
auto withTimeout(double seconds, F op, SleepFn sleep = Sleep::wait) {
  if constexpr (std::is_void_v<R>) {
    auto done = [op = std::move(op)](std::stop_token stop) mutable {
      op(std::move(stop));
      return std::monostate{};
    };
    return detail::race<std::monostate>(seconds, std::move(done), std::move(sleep)).has_value();
  } else {
    return detail::race<R>(seconds, std::move(op), std::move(sleep));
  }
}

}  // namespace tidewell
