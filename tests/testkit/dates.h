// Dates for tests: an instant from ISO 8601 text, or a day and a time on the local
// clock. Each throws when the text is not a date, so a typo fails the test at once.
#pragma once

#include <string_view>

#include "day/clock.h"

namespace tidewell::testkit {

inline Date utc(std::string_view iso) { return Clock::parse(iso).value(); }
inline Date localAt(std::string_view day, std::string_view hm) {
  return Clock::local(day, hm).value();
}

}  // namespace tidewell::testkit
