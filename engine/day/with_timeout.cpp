/*
 * Turns a limit in seconds into the whole milliseconds that race() sleeps.
 */
#include "day/with_timeout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tidewell::detail {

std::chrono::milliseconds limit(double seconds) {
  constexpr double kLongest = 100.0 * 365 * 24 * 3600 * 1e3;
  // Infinity and NaN give 0, not the longest wait.
  double ms = std::isfinite(seconds) ? std::clamp(seconds * 1e3, 0.0, kLongest) : 0;
  // Rounded up: 0.0004 s waits 1 ms, not 0.
  return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(ms)));
}

}  // namespace tidewell::detail
