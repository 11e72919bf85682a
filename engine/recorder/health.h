// Health: the recorder's answer to a health probe.
#pragma once

#include <optional>
#include <string>

#include "day/clock.h"

namespace tidewell {

struct Health {
  std::string status;  // "unknown" when the answer had none, "unreachable" without answer
  std::optional<Date> lastFrame;
  std::optional<std::string> frameStatus;
  std::optional<std::string> message;

  // The newest frame is less than 15 minutes old (a frame in the future counts).
  bool fresh(Date now = Clock::now()) const;
  bool operator==(const Health&) const = default;
};

}  // namespace tidewell
