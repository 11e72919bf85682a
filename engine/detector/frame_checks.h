// FrameChecks: the frames behind a pass's evidence read again for credentials;
// those holding one, and those that could not be examined, are withheld.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "day/clock.h"
#include "day/item.h"
#include "day/timeline.h"
#include "day/today_file.h"
#include "recorder/raw_row.h"

namespace tidewell {

class ScreenpipeClient;

namespace FrameChecks {

// Frames behind the evidence whose screen text holds a credential, and frames
// that could not be examined; both are withheld.
struct Verdicts {
  std::set<int64_t> secret;
  std::set<int64_t> unknown;
};

// Seconds the check may spend before every remaining frame is unknown.
constexpr double budgetSeconds = 20.0;

// The capture date of every frame among the screen rows; a later row of the same
// frame wins.
std::map<int64_t, Date> frameDates(const std::vector<RawRow>& rows);

// Re-reads through `client` the screen text of the frames behind the items' evidence
// (and of the frames stored as unknown) and sorts them into secret and unknown; sets
// `thumbs_withheld` in `stats`. `frameDates` gives each frame's capture time; `clock`
// measures the budget.
Verdicts check(const std::vector<Item>& items, const Timeline& timeline,
               const std::map<int64_t, Date>& frameDates, TodayFile::Stats& stats,
               ScreenpipeClient& client, const NowFn& clock);
// The frames never to show: those found now and those stored in withheld-frames.json.
std::set<int64_t> withheld(const Verdicts& found);
// Strips the thumbnail of every evidence of `day` whose frame is `withheld`; touches
// no file, so it may run under the day file's lock.
void strip(TodayFile& day, const std::set<int64_t>& withheld);
// Records the verdicts in withheld-frames.json (keeping only the frames behind the
// evidence of `day`, the day file as saved) and removes the picture file of every
// evidence frame of `day` that is `withheld`.
void record(const Verdicts& found, const TodayFile& day, const std::set<int64_t>& withheld);

}  // namespace FrameChecks
}  // namespace tidewell
