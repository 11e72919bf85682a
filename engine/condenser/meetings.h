// Meetings: what the condenser and the call watcher do with the recorder's calls:
// the calls of a window, the call segments of a timeline, and the calls that have
// just ended.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "day/clock.h"
#include "day/timeline.h"
#include "recorder/meeting_info.h"
#include "recorder/raw_row.h"

namespace tidewell::Meetings {

// The note every call segment carries.
inline constexpr std::string_view kNote =
    "a call detected by screenpipe; transcript of the whole call, microphone (the person) and "
    "speakers (the others) mixed";
// Characters a call's lines may take together.
inline constexpr int64_t kBudget = 9000;

// The calls that overlap [from, to] (a running call lasts until `to`), by start.
std::vector<MeetingInfo> overlapping(const std::vector<MeetingInfo>& calls, Date from, Date to);

struct Split {
  std::vector<Timeline::Segment> segments;  // one per call that took a row; ids empty
  std::vector<RawRow> rest;                 // the audio rows no call took, in order
};

// Hands each call the audio rows captured during it (10 s either side; a running
// call runs to `to`), one segment per call with a budgeted sample of its rows.
Split split(const std::vector<RawRow>& audio, const std::vector<MeetingInfo>& calls, Date to);

// The calls of `current` that ended since the last poll that listed them, or, first
// seen already ended, less than `grace` seconds before `now`; in list order.
// `previous` maps every call id seen to whether it had ended, and is updated.
std::vector<MeetingInfo> newlyEnded(std::map<int64_t, bool>& previous,
                                    const std::vector<MeetingInfo>& current, Date now,
                                    double grace);

}  // namespace tidewell::Meetings
