/*
 * Turns the recorder's calls into timeline segments and spots the ones that have just ended. In a
 * split, each audio row is offered to the calls in list order and goes to the first whose widened
 * span covers it. A call's rows are then sorted, cleared of repeats and sampled into one segment,
 * while the rows no call took return in their original order. Detecting ended calls keeps no state
 * here: the caller must pass the same map at each poll.
 */
#include "condenser/meetings.h"

#include <algorithm>
#include <unordered_set>

#include "common/json_io.h"
#include "common/redact.h"
#include "common/text.h"
#include "condenser/audio_runs.h"
#include "condenser/condenser_text.h"
#include "condenser/segment_shape.h"

namespace tidewell::Meetings {
namespace {

// Rows this close to a call's start or end still belong to it.
constexpr auto kSlack = std::chrono::seconds(10);
// Transcript rows shorter than this carry nothing.
constexpr size_t kMinChars = 4;

Date endOr(const MeetingInfo& m, Date to) { return m.end.value_or(to); }

// "zoom.us · Standup · call 09:00–09:30"; "Meeting" for a call without an app,
// "now" for one still running. The title is masked and made prompt data.
std::string windowOf(const MeetingInfo& m, const Clock::Formatter& hm) {
  std::string name = m.app.empty() ? "Meeting" : m.app;
  if (!m.title.empty()) name += " · " + Redact::pii(m.title);
  const std::string span = hm.string(m.start) + "–" + (m.end ? hm.string(*m.end) : "now");
  return Condenser::asData(name + " · call " + span);
}

// The call's rows by time (rows of the same moment latest-picked first), each
// sentence once per minute.
std::vector<RawRow> ordered(const std::vector<const RawRow*>& picked, const Clock::Formatter& hm) {
  // Reversed first because the stable sort keeps the order of equal times, which puts the last
  // picked row of a moment in front.
  std::vector<const RawRow*> rows(picked.rbegin(), picked.rend());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RawRow* a, const RawRow* b) { return a->date < b->date; });
  std::vector<RawRow> out;
  std::unordered_set<std::string> seen;
  for (const RawRow* row : rows) {
    // The minute is part of the key: a sentence heard twice at 09:00 is kept once, the earlier row
    // winning, but the same sentence at 09:01 is kept again.
    if (seen.insert(Condenser::key(row->text) + hm.string(row->date)).second) {
      out.push_back(*row);
    }
  }
  return out;
}

// Needs at least one row, since the segment starts and ends at its first and last rows. Visits and
// minutes come from the call itself: a call from 09:00 to 09:30 whose first row is at 09:02 starts
// at 09:02 but still counts 30 minutes.
Timeline::Segment segment(const MeetingInfo& m, const std::vector<RawRow>& rows, Date to,
                          const Clock::Formatter& hm) {
  Timeline::Segment s;
  s.app = "Meeting";
  s.window = windowOf(m, hm);
  s.start = rows.front().date;
  s.end = rows.back().date;
  s.visits = {{hm.string(m.start), hm.string(endOr(m, to))}};
  s.activeMin = SegmentShape::minutes(Clock::seconds(endOr(m, to), m.start));
  const std::vector<RawRow> sample = Condenser::sampleAudio(rows, kBudget);
  // Lines are numbered from 1 within the sample, so those of call 7 are m7_1, m7_2 and so on.
  const std::string prefix = "m" + std::to_string(m.id) + "_";
  for (size_t i = 0; i < sample.size(); ++i) {
    s.lines.push_back(AudioRuns::line(prefix + std::to_string(i + 1), sample[i], hm));
  }
  s.privateNote = std::string(kNote);
  return s;
}

}  // namespace

std::vector<MeetingInfo> overlapping(const std::vector<MeetingInfo>& calls, Date from, Date to) {
  std::vector<MeetingInfo> out;
  // Both ends are inclusive: a call that ended exactly at the window's start still counts.
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
               [&](const MeetingInfo& m) { return m.start <= to && endOr(m, to) >= from; });
  std::stable_sort(out.begin(), out.end(),
                   [](const MeetingInfo& a, const MeetingInfo& b) { return a.start < b.start; });
  return out;
}

Split split(const std::vector<RawRow>& audio, const std::vector<MeetingInfo>& calls, Date to) {
  Split out;
  if (calls.empty()) {
    out.rest = audio;
    return out;
  }
  const Clock::Formatter hm = Clock::formatter("HH:mm");
  // Marks rows already given away, so none lands in two segments. With calls 09:00–09:30 and
  // 09:30–10:00, a row at 09:30:05 lies within the slack of both and goes to the one listed first.
  std::vector<bool> taken(audio.size(), false);
  for (const MeetingInfo& m : calls) {
    const Date lo = m.start - kSlack;
    const Date hi = endOr(m, to) + kSlack;
    std::vector<const RawRow*> picked;
    for (size_t i = 0; i < audio.size(); ++i) {
      const RawRow& row = audio[i];
      // A row that is too short is not marked as taken, so it ends up in the rest.
      if (taken[i] || row.date < lo || row.date > hi || Text::count(row.text) < kMinChars) {
        continue;
      }
      taken[i] = true;
      picked.push_back(&row);
    }
    // A call without rows gets no segment, which also keeps empty input away from the code that
    // reads the first and last row.
    if (picked.empty()) continue;
    out.segments.push_back(segment(m, ordered(picked, hm), to, hm));
  }
  for (size_t i = 0; i < audio.size(); ++i) {
    if (!taken[i]) out.rest.push_back(audio[i]);
  }
  return out;
}

std::vector<MeetingInfo> newlyEnded(std::map<int64_t, bool>& previous,
                                    const std::vector<MeetingInfo>& current, Date now,
                                    double grace) {
  std::vector<MeetingInfo> out;
  for (const MeetingInfo& m : current) {
    auto before = previous.find(m.id);
    if (m.end) {
      const bool wasRunning = before != previous.end() && !before->second;
      // With a grace of 120, a call first seen 60 s after its end is reported, and one first seen
      // 180 s after it is not.
      const bool recent = before == previous.end() && Clock::seconds(now, *m.end) < grace;
      if (wasRunning || recent) out.push_back(m);
    }
    // Stored only after the comparison above, which needs the old state. Once an ended call is
    // stored as ended, later polls do not report it again.
    previous[m.id] = m.end.has_value();
  }
  return out;
}

}  // namespace tidewell::Meetings
