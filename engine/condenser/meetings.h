// Meetings: the calls the recorder detected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "day/clock.h"

namespace tidewell {

// One call the recorder detected.
struct MeetingInfo {
  int64_t id = 0;
  Date start;
  std::optional<Date> end;  // absent while the call runs
  std::string app;          // empty when the recorder names none
  std::string title;        // trimmed of spaces and tabs; line breaks stay

  bool operator==(const MeetingInfo&) const = default;
};

}  // namespace tidewell
