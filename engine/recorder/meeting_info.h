// MeetingInfo: one call the recorder detected, as its call list (/meetings) gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

namespace Meetings {

// The calls of a /meetings reply, in its order: objects without an integer "id" or
// a readable "meeting_start" are skipped; anything but an array of objects gives
// none.
std::vector<MeetingInfo> parse(std::string_view body);

}  // namespace Meetings
}  // namespace tidewell
