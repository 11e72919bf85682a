/*
 * Computes a segment's measures from plain numbers and times, with no state kept between calls.
 * Times must come in ascending order, as only neighbours are compared.
 */
#include "condenser/segment_shape.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tidewell::SegmentShape {

std::vector<std::vector<std::string>> visits(const std::vector<Date>& times) {
  const Clock::Formatter hm = Clock::formatter("HH:mm");
  std::vector<std::vector<std::string>> out;
  if (times.empty()) return out;
  Date first = times.front();
  // Runs one step past the end to close the last visit. Rows at 0, 100 and 500 s give two visits,
  // 0 to 100 and 500 to 500.
  for (size_t i = 1; i <= times.size(); ++i) {
    if (i < times.size() && Clock::seconds(times[i], times[i - 1]) <= kVisitGap) continue;
    out.push_back({hm.string(first), hm.string(times[i - 1])});
    if (i < times.size()) first = times[i];
  }
  return out;
}

std::vector<int64_t> frames(const std::vector<int64_t>& frames) {
  if (frames.empty()) return {};
  const std::set<int64_t> picked = {frames.front(), frames[frames.size() / 2], frames.back()};
  return {picked.begin(), picked.end()};
}

double minutes(double seconds) { return std::round(seconds / 60 * 10) / 10; }

int64_t budget(double dwell, double sumSqrt, size_t count, int64_t budgetChars) {
  // Four times the dwell earns only twice the share.
  const double share = sumSqrt > 0 ? std::sqrt(dwell) / sumSqrt : 1;
  const auto pool = static_cast<double>(budgetChars - kPerSegment * static_cast<int64_t>(count));
  // With 10000 characters and 4 segments the pool is 9200, so a share of 0.3 gives 2760. Many
  // segments can make the pool negative; the minimum then applies.
  return std::max(kMinBudget, static_cast<int64_t>(share * pool));
}

}  // namespace tidewell::SegmentShape
