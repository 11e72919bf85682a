// PanelLog: the record of when the application's own floating panels were on
// screen (`panels.log` in the support folder, one "time\tpanel\tshown|hidden" line
// per change), and the periods read back from it so that captured rows of those
// panels can be kept out. Every write goes through one process-wide lock; readers
// take none and read only the log's newest lines (its last megabyte), however large
// it has grown. No operation reports a failure: a line that cannot be written is lost
// (a log that is a link or not a file is said so on standard error, once while it
// stays so).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "day/clock.h"

namespace tidewell::PanelLog {

// A stretch of time during which at least one own panel was visible; both ends
// inclusive.
struct Period {
  Date start;
  Date end;
  bool operator==(const Period&) const = default;
};

// Appends a "shown" line for `panel` at `at`; may cut the log to its lines of the last
// 3 days: past 100,000 bytes once its first line is 4 days old, and past 2 MiB (twice
// what its readers read) whatever its first line, to its newest MiB at most.
void shown(std::string_view panel, Date at);
// Appends a "hidden" line for `panel` at `at`.
void hidden(std::string_view panel, Date at);
// Closes the panels an earlier process left shown: a "hidden" line at most 60 s
// after each was shown, never after `now`.
void closeDangling(Date now);

// The time of the first line its readers read (the first well-formed line of its newest
// lines), from which on its periods are exact; nothing when they read none.
std::optional<Date> start();
// The sorted, merged periods of the log; a panel never hidden counts as shown for
// at most 600 s and not beyond `now`.
std::vector<Period> periods(Date now);
// Whether `date` lies in one of `periods` (sorted, non-overlapping).
bool covers(const std::vector<Period>& periods, Date date);

}  // namespace tidewell::PanelLog
