// FirstMinute: the first-minute planner, which decides what a refresh reads when the
// last hours were quiet, the record of the stretches already read (reads.json), and
// the attaching of the first look to the day file after a refresh.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "common/json_fwd.h"
#include "day/clock.h"
#include "day/first_look.h"
#include "recorder/history_probe.h"

namespace tidewell {

struct TodayFile;
class ScreenpipeClient;
class TodayStore;

namespace FirstMinute {

// A stretch of time that was read, from `from` to `to`.
struct Stretch {
  Date from;
  Date to;
  bool operator==(const Stretch&) const = default;
};

// What a refresh reads.
struct Plan {
  enum class Kind {
    earlier,      // the stretch [from, to] instead of the analysis window
    normal,       // the analysis window as usual
    alreadyRead,  // nothing: the stretch before the quiet hours was read; only stamp the file
  };
  Kind kind = Kind::normal;
  Date from{};  // set for `earlier` only
  Date to{};

  static Plan earlier(Date from, Date to) { return {Kind::earlier, from, to}; }
  static Plan normal() { return {}; }
  static Plan alreadyRead() { return {Kind::alreadyRead}; }
  bool operator==(const Plan&) const = default;
};

// What to read now with an analysis window of `hours`: the window, or, when its hours
// were quiet and only use-case items would be carried over from `previous`, the last
// active stretch before them unless at least half of it was read already (`previous`:
// none when there is no day file). Asks the probe at most three questions; a question
// without an answer gives `normal`.
Plan plan(Date now, double hours, const TodayFile* previous, const std::vector<Stretch>& reads,
          const Probe& probe);

// The fraction of [from, to] that the stretches cover, overlaps counted once; 0 for
// an empty or reversed span.
double coverage(Date from, Date to, const std::vector<Stretch>& by);

// The stretches of reads.json still of use: well-formed, not reversed, ended less
// than 36 hours before `now`; in file order. Empty when the file is missing or not
// an array of arrays of strings.
std::vector<Stretch> loadReads(Date now);

// Adds the analysed window of `file` to reads.json when the file is a successful
// read of enough activity and that window is not the last one recorded. Keeps the
// newest 120 stretches. Written only over the file read: when another writer came
// between, its stretches are kept and this one added again. Failures are silent.
void recordRead(const TodayFile& file, Date now);

// Stamps the store's day file as fresh at `now` without reading anything:
// `generated_at` and `now` change, nothing else. A missing file or a failed write is
// left alone.
void touch(TodayStore& store, Date now);

// --- The first look's last moment ---

// The outcome of the search for the last captured moment.
struct Found {
  enum class Kind {
    last,         // a moment qualifies
    nothing,      // the recorder answered, but no moment qualifies
    unavailable,  // no answer, or the page budget ran out
  };
  Kind kind = Kind::nothing;
  std::optional<FirstLook::Last> moment;  // set for `last` only

  static Found last(FirstLook::Last moment) { return {Kind::last, std::move(moment)}; }
  static Found nothing() { return {}; }
  static Found unavailable() { return {Kind::unavailable}; }
  bool operator==(const Found&) const = default;
};

// One page of the newest screen rows between two moments, newest first; nothing
// when the recorder gives no answer.
using PageFn = std::function<std::optional<std::vector<Json>>(Date since, Date before)>;

// The newest moment that may be shown among the rows: not an own app, not a secret
// place; a title-only place keeps no window, an open one a cleaned, masked window.
std::optional<FirstLook::Last> last(const std::vector<Json>& rows);

// Pages back from a minute after `now` towards `since`, at most 15 pages, until a
// moment qualifies.
Found lastMoment(Date since, Date now, const PageFn& page);

// Brings the first look of the store's day file up to date after a refresh: the look
// of a file without items, with the timeline's apps and the last moment of the past
// 7 days (the one shown before when the recorder does not answer). Removes the look
// of a file that shows none; leaves a file "analyzing" or "error" without items
// alone. Failures are silent.
void attach(TodayStore& store, Date now, const PageFn& page);
// The same, paging through the client's newest screen rows, 20 at a time.
void attach(TodayStore& store, ScreenpipeClient& client, Date now);

}  // namespace FirstMinute
}  // namespace tidewell
