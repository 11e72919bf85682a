// FirstLook: the warming-up view of a day without items, stored in the day file under
// "first_look": still watching or nothing open, the minutes a detection needs,
// whether an earlier stretch was read, the most used apps and the last captured
// moment. Its reading never fails, so a damaged block never spoils the day file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.h"

namespace tidewell {

struct TodayFile;
struct Timeline;

struct FirstLook {
  // The last captured moment shown with the look.
  struct Last {
    std::string at;  // ISO 8601 with the local offset
    std::string t;   // "HH:mm"
    std::string app;
    std::string window;

    bool operator==(const Last&) const = default;
  };

  std::string state = "watching";  // "watching" or "nothing_open"
  int64_t needed_min = 0;
  bool widened = false;
  std::vector<std::string> apps;
  std::optional<Last> last;

  // Lenient: any value reads; each missing or ill-typed key takes its default
  // ("watching", the needed minutes, false, no apps, no last moment).
  static FirstLook fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const FirstLook&) const = default;
};

namespace FirstMinute {

// The active minutes a detection needs: the cold-start threshold, read once at the
// first use in the process and kept.
double neededMinutes();

// Minutes as the look stores them: truncated toward zero, held within the range of
// a 64-bit integer; a value that is not a number gives 0.
int64_t wholeMinutes(double minutes);

// Whether an app is the system's or this application's own, never shown as the
// user's: lower-cased and without ".app", one of a fixed list of names.
bool isOwnApp(std::string_view app);

// Up to `limit` apps of the timeline, most active minutes first (ties in order of
// appearance); own apps and segments whose content was withheld are not counted.
std::vector<std::string> apps(const std::optional<Timeline>& timeline, size_t limit);

// The look for a day file: its state, the minutes needed, whether the file was read
// from an earlier stretch, the timeline's top three apps and the given last moment.
// Nothing when the file has items or its status is neither "warming_up" nor "ok".
std::optional<FirstLook> look(const TodayFile& file, const std::optional<Timeline>& timeline,
                              std::optional<FirstLook::Last> last);

// Whether a file keeps whatever look it carries: no items, and "analyzing" or "error".
bool keepsLookAsItIs(const TodayFile& file);

// The look to store with `file`, re-derived from the one it carries: nothing stays
// nothing; a file without items that is "analyzing" or "error" keeps its look as it
// is; otherwise the look computed for the file, keeping the given apps and last
// moment (nothing when the file shows no look).
std::optional<FirstLook> reconciled(const std::optional<FirstLook>& current, const TodayFile& file);

// Whether the day file was read from a stretch before the quiet hours: its
// `generated_at` lies more than 1200 s after the end of its analysed window.
bool isEarlierStretch(const TodayFile& file);

}  // namespace FirstMinute
}  // namespace tidewell
