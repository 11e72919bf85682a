/*
 * Decides which evidence frames must lose their pictures, leaning towards withholding whenever a
 * frame cannot be judged. `check` produces verdicts from the timeline, the stored record and fresh
 * reads; `withhold` stores them and strips thumbnails from the day file; `removePictures` then
 * deletes the files for the set `withhold` returned.
 */
#include <chrono>
#include <filesystem>
#include <system_error>

#include "day/paths.h"
#include "detector/frame_checks.h"
#include "detector/withheld.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {

namespace {

std::set<int64_t> evidenceFrames(const std::vector<Item>& items) {
  std::set<int64_t> out;
  for (const Item& item : items)
    for (const Evidence& e : item.evidence)
      if (e.frame_id) out.insert(*e.frame_id);
  return out;
}

}  // namespace

std::map<int64_t, Date> FrameChecks::frameDates(const std::vector<RawRow>& rows) {
  std::map<int64_t, Date> out;
  for (const RawRow& row : rows)
    if (row.kind == RawRow::Kind::screen && row.frameID) out[*row.frameID] = row.date;
  return out;
}

FrameChecks::Verdicts FrameChecks::check(const std::vector<Item>& items, const Timeline& timeline,
                                         const std::map<int64_t, Date>& frameDates,
                                         TodayFile::Stats& stats, ScreenpipeClient& client,
                                         const NowFn& clock) {
  Verdicts found;
  if (timeline.secretFrames)
    found.secret.insert(timeline.secretFrames->begin(), timeline.secretFrames->end());
  const Withheld::Record stored = Withheld::stored();
  // Frames already known to hold a secret are not read again, which saves the time budget for
  // undecided ones.
  std::set<int64_t> knownSecret = found.secret;
  knownSecret.insert(stored.secret.begin(), stored.secret.end());
  const std::set<int64_t> storedUnknown(stored.unknown.begin(), stored.unknown.end());
  const std::set<int64_t> evidence = evidenceFrames(items);
  std::set<int64_t> candidates = evidence;
  candidates.insert(storedUnknown.begin(), storedUnknown.end());
  for (int64_t id : knownSecret) candidates.erase(id);

  const Date deadline = clock() + std::chrono::duration_cast<Date::duration>(
                                      std::chrono::duration<double>(budgetSeconds));
  for (int64_t id : candidates) {
    // With no capture dates at all nothing can be looked up: earlier unknowns stay unknown, but
    // evidence frames are not newly marked.
    if (frameDates.empty()) {
      if (storedUnknown.count(id)) found.unknown.insert(id);
      continue;
    }
    const auto date = frameDates.find(id);
    // The deadline is tested before each read, so a read begun just before 20 seconds still
    // finishes and the frames after it become unknown.
    if (date == frameDates.end() || clock() >= deadline) {
      found.unknown.insert(id);
      continue;
    }
    // An empty verdict means the frame could not be examined; a false one puts it in neither set.
    const auto verdict = Withheld::check(id, date->second, client);
    if (!verdict)
      found.unknown.insert(id);
    else if (*verdict)
      found.secret.insert(id);
  }

  int64_t withheld = 0;
  for (int64_t id : evidence)
    if (found.secret.count(id) || found.unknown.count(id)) ++withheld;
  if (withheld > 0) stats.thumbs_withheld = withheld;
  return found;
}

std::set<int64_t> FrameChecks::withhold(const Verdicts& found, TodayFile& day,
                                        const std::function<void(const std::string&)>& log) {
  Withheld::record({found.secret.begin(), found.secret.end()},
                   {found.unknown.begin(), found.unknown.end()}, evidenceFrames(day.items), log);
  // Read again after recording, then joined with this pass's own verdicts, so the result holds
  // even if the write failed.
  const Withheld::Record stored = Withheld::stored();
  std::set<int64_t> out = found.secret;
  out.insert(found.unknown.begin(), found.unknown.end());
  out.insert(stored.secret.begin(), stored.secret.end());
  out.insert(stored.unknown.begin(), stored.unknown.end());
  for (Item& item : day.items)
    for (Evidence& e : item.evidence)
      if (e.frame_id && out.count(*e.frame_id)) e.thumb.reset();
  return out;
}

void FrameChecks::removePictures(const TodayFile& day, const std::set<int64_t>& withheld) {
  for (int64_t id : evidenceFrames(day.items)) {
    if (!withheld.count(id)) continue;
    // The error code overload keeps a missing file or a failed removal from throwing, so the
    // remaining pictures are still handled.
    std::error_code ec;
    std::filesystem::remove(Paths::frames() / (std::to_string(id) + ".jpg"), ec);
  }
}

}  // namespace tidewell
