// The recorder's answers to the first-minute planner: how active a stretch was and
// when its newest screen capture was taken.
#pragma once

#include <functional>
#include <optional>

#include "common/json_fwd.h"
#include "day/clock.h"

namespace tidewell::FirstMinute {

// How the planner asks the recorder; called one after the other, never at once.
struct Probe {
  // The active minutes between two moments, or nothing when the recorder gives none.
  std::function<std::optional<double>(Date from, Date to)> activeMinutes;
  // When the newest screen capture between two moments was taken, or nothing.
  std::function<std::optional<Date>(Date from, Date to)> newestCapture;
};

// When a recorder row was captured: its "content" object's "timestamp", when that
// parses; nothing otherwise.
std::optional<Date> captureTime(const Json& row);

}  // namespace tidewell::FirstMinute
