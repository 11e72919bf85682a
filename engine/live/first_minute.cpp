/*
 * Chooses what a refresh reads when the recent hours were quiet, and remembers which stretches
 * were read. plan() weighs the probe's answers, the previous day file and the known reads, and
 * measures with coverage() how much of an earlier stretch is old news. recordRead() adds a
 * finished window to reads.json and loadReads() gives the list back; both go through readsFound(),
 * so the same shape and age rules apply when reading and when rewriting. Failures to write are
 * swallowed, as a lost entry costs no more than reading a stretch again.
 */
#include "live/first_minute.h"

#include <algorithm>
#include <cmath>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "day/paths.h"
#include "day/today_file.h"
#include "day/today_store.h"
#include "detector/carried.h"

namespace tidewell::FirstMinute {
namespace {

constexpr size_t kMaxReads = 120;
constexpr double kReadKeptSeconds = 36 * 3600;
// Longer spans are held here, so no time arithmetic overflows.
constexpr double kLongestSeconds = 100.0 * 365 * 86400;

std::filesystem::path readsPath() { return Paths::support() / "reads.json"; }

// A NaN span counts as zero, and the clamp comes before the cast, since converting an oversized
// double to the clock's integer ticks would overflow.
Date secondsBefore(Date date, double seconds) {
  const double held =
      std::isnan(seconds) ? 0 : std::clamp(seconds, -kLongestSeconds, kLongestSeconds);
  return date - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(held));
}

bool isRead(const TodayFile& file) { return file.status == "ok" || file.status == "warming_up"; }

// The file's analysed window when it holds exactly two moments that parse.
std::optional<Stretch> windowOf(const TodayFile& file) {
  const std::vector<std::string>& window = file.source.window;
  if (window.size() != 2) return std::nullopt;
  std::optional<Date> from = Clock::parse(window[0]);
  std::optional<Date> to = Clock::parse(window[1]);
  if (!from || !to) return std::nullopt;
  return Stretch{*from, *to};
}

// Use-case items do not count as work here, so a day that carries over nothing else can still be
// planned as an earlier stretch.
bool carriesWork(const TodayFile* previous, Date now) {
  if (!previous) return false;
  return std::any_of(previous->items.begin(), previous->items.end(), [&](const Item& item) {
    return !ItemKinds::isUseCase(item.kind) && CarriedItems::isCarried(item, *previous, now);
  });
}

// The next whole minute after `capture`; a capture on a minute gives the one after.
Date nextMinute(Date capture) {
  // A capture at 10:04:30 and one at 10:04:00 both give 10:05, so a stretch ending there includes
  // the capture.
  return std::chrono::floor<std::chrono::minutes>(capture) + std::chrono::minutes(1);
}

bool isArrayOfStringArrays(const Json& json) {
  if (!json.is_array()) return false;
  return std::all_of(json.begin(), json.end(), [](const Json& entry) {
    return entry.is_array() &&
           std::all_of(entry.begin(), entry.end(), [](const Json& s) { return s.is_string(); });
  });
}

// Expects an entry that isArrayOfStringArrays() has passed: get_ref throws on anything but a
// string.
std::optional<Stretch> readEntry(const Json& entry, Date now) {
  if (entry.size() != 2) return std::nullopt;
  std::optional<Date> from = Clock::parse(entry[0].get_ref<const std::string&>());
  std::optional<Date> to = Clock::parse(entry[1].get_ref<const std::string&>());
  if (!from || !to || *to <= *from) return std::nullopt;
  if (Clock::seconds(now, *to) >= kReadKeptSeconds) return std::nullopt;
  return Stretch{*from, *to};
}

// Differences below one second at either end do not make a new stretch.
bool sameStretch(const Stretch& a, const Stretch& b) {
  return std::abs(Clock::seconds(a.from, b.from)) < 1 && std::abs(Clock::seconds(a.to, b.to)) < 1;
}

// The file's bytes for `reads`; nothing when they cannot be rendered.
std::optional<std::string> encodedReads(const std::vector<Stretch>& reads) {
  Json list = Json::array();
  for (const Stretch& s : reads) list.push_back({Clock::isoFmt(s.from), Clock::isoFmt(s.to)});
  try {
    return list.dump();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The reads of the last day as one read of the file finds them (`found`): none when it
// is missing or damaged (the next write replaces it).
std::vector<Stretch> readsFound(Date now, Files::Version& found) {
  Json json;
  try {
    json = JsonFile::read(readsPath(), Bound::kReadsBytes, found).value_or(Json());
  } catch (const JsonShapeError&) {
    return {};
  }
  if (!isArrayOfStringArrays(json)) return {};
  // Set once the content has the right shape; a damaged file returns earlier, without this mark.
  found.taken = true;
  std::vector<Stretch> reads;
  for (const Json& entry : json) {
    if (std::optional<Stretch> s = readEntry(entry, now)) reads.push_back(*s);
  }
  return reads;
}

}  // namespace

Plan plan(Date now, double hours, const TodayFile* previous, const std::vector<Stretch>& reads,
          const Probe& probe) {
  const Date windowStart = secondsBefore(now, hours * 3600);
  std::optional<double> active = probe.activeMinutes(windowStart, now);
  if (!active || *active >= neededMinutes()) return Plan::normal();
  if (carriesWork(previous, now)) return Plan::normal();
  const Date dayBound = now - std::chrono::hours(24);
  // An analysis window of 24 hours or more leaves no time between the day bound and its start to
  // look for a capture in.
  if (!(dayBound < windowStart)) return Plan::normal();
  std::optional<Date> capture = probe.newestCapture(dayBound, windowStart);
  if (!capture) return Plan::normal();

  // Rounding up may pass the window's start: with a start of 10:00:30 and a capture at 10:00:10,
  // 10:01 is held back to 10:00:30.
  const Date end = std::min(nextMinute(*capture), windowStart);
  // The earlier stretch is at least three hours long: a window of 2 hours still gives 3, one of 8
  // gives 8.
  const Date start = secondsBefore(end, hours <= 3 ? 10800 : hours * 3600);
  active = probe.activeMinutes(start, end);
  if (!active || *active < neededMinutes()) return Plan::normal();

  std::vector<Stretch> known = reads;
  // The previous file's own window counts as read even when reads.json does not list it.
  if (previous && isRead(*previous)) {
    if (std::optional<Stretch> window = windowOf(*previous)) known.push_back(*window);
  }
  if (coverage(start, end, known) < 0.5) return Plan::earlier(start, end);
  // "Already read" leads to stamping the existing file, so it needs a previous file that holds a
  // finished read; otherwise the normal window is read.
  return previous && isRead(*previous) ? Plan::alreadyRead() : Plan::normal();
}

// Clips the stretches to the span, sorts them by start and sweeps a cursor forward, adding the
// part beyond it. For 10:00 to 13:00 with 10:00–11:00 and 10:30–12:00, the first adds 60 minutes
// and the second the 60 after 11:00: 120 of 180, about 0.67.
double coverage(Date from, Date to, const std::vector<Stretch>& by) {
  const double span = Clock::seconds(to, from);
  if (span <= 0) return 0;
  std::vector<Stretch> clipped;
  for (const Stretch& s : by) {
    Stretch c{std::max(from, s.from), std::min(to, s.to)};
    if (c.to > c.from) clipped.push_back(c);
  }
  std::stable_sort(clipped.begin(), clipped.end(),
                   [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
  Date cursor = from;
  double covered = 0;
  for (const Stretch& s : clipped) {
    if (s.to <= cursor) continue;
    covered += Clock::seconds(s.to, std::max(cursor, s.from));
    cursor = s.to;
  }
  return covered / span;
}

std::vector<Stretch> loadReads(Date now) {
  Files::Version found;
  return readsFound(now, found);
}

void recordRead(const TodayFile& file, Date now) {
  if (file.status != "ok") return;
  // A file without stats counts as no activity.
  if ((file.stats ? file.stats->active_min : 0) < neededMinutes()) return;
  std::optional<Stretch> window = windowOf(file);
  if (!window || window->to <= window->from) return;

  // Written only over the file read: a read another writer recorded meanwhile stays.
  const auto once = [&](const Files::Turn& turn) {
    // Read afresh on every attempt, so a repeat builds on what the other writer left.
    Files::Version found;
    std::vector<Stretch> reads = readsFound(now, found);
    // True ends the rewrite with nothing written. Only the newest entry is compared, so an older
    // equal one does not stop the window from being added.
    if (!reads.empty() && sameStretch(reads.back(), *window)) return true;
    reads.push_back(*window);
    if (reads.size() > kMaxReads) reads.erase(reads.begin(), reads.end() - kMaxReads);
    const std::optional<std::string> bytes = encodedReads(reads);
    if (!bytes) return true;
    // A damaged file is taken as missing: a link is kept aside, never written through.
    if (!Files::setAside(readsPath(), found, Files::IfDamaged::replace, [](const std::string&) {}))
      return false;
    return Files::writeOver(turn, found, *bytes, Bound::kReadsBytes);
  };
  try {
    Files::ensureDir(Paths::support());
    Files::rewrite(readsPath(), once);
  } catch (const std::exception&) {
    // The reads are a convenience: the next refresh reads the stretch again.
  }
}

void touch(TodayStore& store, Date now) {
  try {
    store.mutate([now](TodayFile& file) {
      file.generated_at = Clock::isoFmt(now);
      file.now = Clock::formatter("HH:mm").string(now);
    });
  } catch (const std::exception&) {
  }
}

}  // namespace tidewell::FirstMinute
