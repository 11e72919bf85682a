// AudioRuns: the audio side of condensing a window. Calls take the transcript rows
// captured during them; the rows left over are cut into conversation runs, each a
// "Conversation" segment with a budgeted sample of its rows. Stretches of talk too
// short to matter and runs beyond the cap are counted as kept out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "condenser/meetings.h"
#include "day/clock.h"
#include "day/timeline.h"
#include "recorder/raw_row.h"

namespace tidewell::AudioRuns {

// At most this many conversation runs reach a timeline.
inline constexpr size_t kMaxRuns = 30;

struct Segments {
  // Conversation segments in time order; ids go on from the `before` given to build.
  std::vector<Timeline::Segment> runs;
  // Call segments in the order of the calls; ids empty.
  std::vector<Timeline::Segment> calls;
  // Rows left out: "audio:short" (stretches of few words), "audio:thin" (runs
  // beyond the cap). Only counters that grew are present.
  std::map<std::string, int64_t> keptOut;
};

// The timeline line of one transcript row: its time as "HH:mm" (`hm`) and the first
// 300 characters of its text as prompt data.
Timeline::Line line(std::string ref, const RawRow& row, const Clock::Formatter& hm);

// The call and conversation segments of a window's audio rows (kind audio, in time
// order, secrets already masked). `calls` are the window's calls by start, `to` the
// window's end, `before` the number of segments already in the timeline.
Segments build(const std::vector<RawRow>& audio, const std::vector<MeetingInfo>& calls, Date to,
               size_t before);

// What condense does once the screen segments exist: appends the conversation and
// call segments to `segments` and their counters to `keptOut`; when the window had
// audio rows, orders the whole list by start (stable) and numbers it "s1", "s2", ...
void append(const std::vector<RawRow>& audio, const std::vector<MeetingInfo>& calls, Date to,
            std::vector<Timeline::Segment>& segments, std::map<std::string, int64_t>& keptOut);

}  // namespace tidewell::AudioRuns
