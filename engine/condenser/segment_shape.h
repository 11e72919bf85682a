// SegmentShape: the measures of a segment: its visits, its sample of frames, its
// minutes and its share of the character budget. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "day/clock.h"

namespace tidewell::SegmentShape {

// Rows more than this many seconds apart are two visits.
inline constexpr double kVisitGap = 300;
// No segment gets fewer characters; each segment first costs the pool this many.
inline constexpr int64_t kMinBudget = 500;
inline constexpr int64_t kPerSegment = 200;

// One ["HH:mm", "HH:mm"] per visit (local time) of non-empty `times`, in order.
std::vector<std::vector<std::string>> visits(const std::vector<Date>& times);
// The first, middle and last frame, ascending and without repeats.
std::vector<int64_t> frames(const std::vector<int64_t>& frames);
// Seconds as minutes to one decimal, halves away from zero.
double minutes(double seconds);
// The characters of a segment that dwelt `dwell` seconds, among `count` segments
// whose square roots of dwell add up to `sumSqrt`.
int64_t budget(double dwell, double sumSqrt, size_t count, int64_t budgetChars);

}  // namespace tidewell::SegmentShape
