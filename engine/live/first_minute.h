// FirstMinute: the first-minute planner, which decides what a refresh reads when the
// last hours were quiet, and the tests it shares with the first look.
#pragma once

namespace tidewell {

struct TodayFile;

namespace FirstMinute {

// The active minutes a detection needs: the detector's cold-start threshold, read
// once at the first use in the process and kept.
double neededMinutes();

// Whether the day file was read from a stretch before the quiet hours: its
// `generated_at` lies more than 1200 s after the end of its analysed window.
bool isEarlierStretch(const TodayFile& file);

}  // namespace FirstMinute
}  // namespace tidewell
