#include "day/with_timeout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace tidewell {

void sleepFor(double seconds, std::stop_token stop) {
  using std::chrono::nanoseconds;
  // Waits are capped at a century, so the deadline stays within the clock's range.
  constexpr double kLongest = 100.0 * 365 * 24 * 3600 * 1e9;
  double ns = std::isfinite(seconds) ? std::clamp(seconds * 1e9, 0.0, kLongest) : 0;
  nanoseconds span(static_cast<int64_t>(ns));
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock<std::mutex> guard(lock);
  auto deadline = std::chrono::steady_clock::now() + span;
  wake.wait_until(guard, stop, deadline, [] { return false; });
}

}  // namespace tidewell
