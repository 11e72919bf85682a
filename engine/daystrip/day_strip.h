// DayStrip: the moments and agent sessions of one day for the scrubbing panel.
#pragma once

#include <string>
#include <unordered_set>

namespace tidewell {

class DayStrip {
 public:
  // Lower-case names of terminal applications (macOS and Linux), built once.
  static const std::unordered_set<std::string>& terminals();
};

}  // namespace tidewell
