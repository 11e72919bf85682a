// Interim stand-ins for detector helpers that are being written elsewhere: the
// day of an "HH:mm" moment, moment ordering, whose matter a line is, and item
// identity (here by id only). Replaced by the real ones once they land.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "condenser/timeline.h"
#include "day/clock.h"
#include "day/item.h"

namespace tidewell::Interim {

inline std::string spanDay(const std::string& hm, Date windowEnd) {
  std::string end = Clock::formatter("HH:mm").string(windowEnd);
  Date day = hm > end ? windowEnd - std::chrono::seconds(86400) : windowEnd;
  return Clock::formatter("yyyy-MM-dd").string(day);
}

inline std::vector<std::string> byMoment(std::vector<std::string> moments, Date windowEnd) {
  auto at = [&](const std::string& hm) {
    return Clock::formatter("yyyy-MM-dd HH:mm")
        .date(spanDay(hm, windowEnd) + " " + hm)
        .value_or(Date::min());
  };
  std::stable_sort(moments.begin(), moments.end(), [&](const std::string& a, const std::string& b) {
    Date da = at(a), db = at(b);
    return da != db ? da < db : a < b;
  });
  return moments;
}

inline bool isTheirs(const Timeline::Segment& segment, const Timeline::Line& line) {
  if (!segment.assistant.value_or(false)) return true;
  return line.you.value_or(false) && !Text::trimSpaces(line.text).ends_with("?");
}

inline bool same(const Item& a, const Item& b) { return a.id == b.id; }

}  // namespace tidewell::Interim
