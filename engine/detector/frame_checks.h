// FrameChecks: the frames behind a pass's evidence read again for credentials;
// those holding one, and those that could not be examined, are withheld.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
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
// Records the verdicts in withheld-frames.json, keeping only the frames behind the
// evidence of `day` (the merged day file about to be saved), then strips from `day` the
// thumbnail of every evidence whose frame the file now withholds or this pass found
// secret or unknown (those stay withheld even when the file could not be written).
// Returns the withheld frames. Touches no picture file; failures go to `log`.
std::set<int64_t> withhold(const Verdicts& found, TodayFile& day,
                           const std::function<void(const std::string&)>& log);
// Removes the picture file of every evidence frame of `day` that is `withheld`.
void removePictures(const TodayFile& day, const std::set<int64_t>& withheld);

}  // namespace FrameChecks
}  // namespace tidewell
