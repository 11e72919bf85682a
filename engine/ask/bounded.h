// bounded: runs one step of a question within a time limit, stopped early when the
// question is stopped. The step gets a stop token that fires on either; the caller
// gets its value, or nothing when it failed or ran out of time, and Cancelled when
// the question was stopped. `sleep` is the timer of the limit.
#pragma once

#include <optional>
#include <stop_token>
#include <utility>

#include "common/cancelled.h"
#include "day/with_timeout.h"

namespace tidewell {

// GCC 12's false -Wmaybe-uninitialized on std::stop_source's constructor (see ProcessBox).
#pragma GCC diagnostic push
#ifndef __clang__  // a warning of GCC's only
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <class F>
auto bounded(double seconds, std::stop_token outer, F op, SleepFn sleep = Sleep::wait) {
  auto result = withTimeout(
      seconds,
      [outer, op = std::move(op)](std::stop_token inner) mutable {
        std::stop_source both;
        std::stop_callback onTimeout(inner, [&both] { both.request_stop(); });
        std::stop_callback onStop(outer, [&both] { both.request_stop(); });
        return op(both.get_token());
      },
      std::move(sleep));
  Cancelled::check(outer);
  return result;
}
#pragma GCC diagnostic pop

}  // namespace tidewell
