// Loading one day into a strip: moments slot by slot, the agent sessions, then
// pictures of the frames behind them, newest first, each frame cleared for privacy.
#include <algorithm>
#include <set>

#include "common/bounds.h"
#include "common/json_io.h"
#include "daystrip/day_strip.h"
#include "daystrip/thumbs.h"
#include "detector/withheld.h"
#include "privacy/privacy.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

// Slot reads failing in a row, with no moment yet, after which the recorder counts
// as unreachable.
constexpr int kMaxSlotFailures = 3;
// Seconds the picture stage may run.
constexpr int kPictureSeconds = 50;
// Frames in a row without screen text after which no frame gets a picture.
constexpr int kMaxUnreadable = 5;
// Failed downloads in a row after which none is started.
constexpr int kMaxFailedDownloads = 3;
// New pictures between two partial reports.
constexpr int kPicturesPerReport = 6;

// The working state of the picture stage of one load.
struct PictureRun {
  DayStrip& strip;
  std::set<int64_t> withheld;
  Date deadline;
  Thumbs fetcher;
  int unreadable = 0;
  int failed = 0;
  int newPictures = 0;

  explicit PictureRun(DayStrip& s)
      : strip(s),
        withheld(Withheld::known()),
        deadline(s.now() + std::chrono::seconds(kPictureSeconds)),
        fetcher(s.client) {
    fetcher.sleep = s.sleep;
  }

  bool pastDeadline() const { return strip.now() >= deadline; }

  // The picture of one frame, or nothing; deletes the pictures of withheld frames.
  std::optional<std::string> decide(int64_t frameID, std::optional<Date> at) {
    if (withheld.count(frameID)) return forget(frameID);
    if (unreadable > kMaxUnreadable || pastDeadline() || !at) return std::nullopt;
    const std::optional<bool> secret = Withheld::check(frameID, *at, strip.client);
    if (!secret) {
      ++unreadable;
      return std::nullopt;
    }
    if (*secret) return forget(frameID);
    unreadable = 0;
    if (Thumbs::isValidJPEG(Thumbs::fileURL(frameID))) return Thumbs::relativePath(frameID);
    if (failed >= kMaxFailedDownloads || pastDeadline()) return std::nullopt;
    switch (fetcher.fetch(frameID)) {
      case Thumbs::Fetch::saved:
        ++newPictures;
        failed = 0;
        return Thumbs::relativePath(frameID);
      case Thumbs::Fetch::unavailable:
        failed = 0;
        return std::nullopt;
      case Thumbs::Fetch::failed:
        ++failed;
        return std::nullopt;
    }
    return std::nullopt;
  }

  static std::optional<std::string> forget(int64_t frameID) {
    std::error_code ec;
    std::filesystem::remove(Thumbs::fileURL(frameID), ec);
    return std::nullopt;
  }
};

// A run of moments in the same window keeps only its latest; moments without a
// title stand alone. Then only the newest maxMoments stay.
void tidy(std::vector<DayStrip::Moment>& moments) {
  std::vector<DayStrip::Moment> kept;
  for (DayStrip::Moment& m : moments) {
    if (!kept.empty() && !m.title.empty() && kept.back().app == m.app &&
        kept.back().title == m.title) {
      kept.back() = std::move(m);
    } else {
      kept.push_back(std::move(m));
    }
  }
  if (kept.size() > DayStrip::maxMoments)
    kept.erase(kept.begin(), kept.end() - static_cast<ptrdiff_t>(DayStrip::maxMoments));
  moments = std::move(kept);
}

bool wantsPicture(const DayStrip::Moment& m) {
  return !m.thumb && !m.title.empty() &&
         Privacy::classify(m.app, m.title, "").kind == Privacy::Verdict::Kind::open;
}

}  // namespace

DayStrip::Result DayStrip::load(const std::string& day, const ProgressFn& progress) {
  Result result{day, "empty", {}, {}, std::nullopt};
  const auto report = [&] {
    if (progress) progress(result);
  };
  const std::optional<Date> start = Clock::local(day, "00:00");
  if (!start) {
    result.status = "error";
    result.message = "bad day";
    return result;
  }
  const Date end = std::min(now(), Clock::dayEnd(day));
  if (end <= *start) return result;

  // Moments: the first usable row of each slot.
  int failures = 0;
  for (Date cursor = *start; cursor < end;) {
    const Date slotEnd = std::min(cursor + std::chrono::minutes(slotMinutes), end);
    try {
      const Json reply =
          client.json("/search", {{"content_type", "ocr"},
                                  {"limit", std::to_string(Bound::kRecorderPageItems)},
                                  {"offset", "0"},
                                  {"start_time", Clock::isoPlain(cursor)},
                                  {"end_time", Clock::isoPlain(slotEnd)},
                                  {"max_content_length", "1"}});
      failures = 0;
      if (auto data = reply.find("data"); data != reply.end() && data->is_array()) {
        for (const Json& row : *data) {
          if (auto m = moment(row)) {
            result.moments.push_back(std::move(*m));
            break;
          }
        }
      }
    } catch (const std::exception&) {
      if (++failures >= kMaxSlotFailures && result.moments.empty()) {
        log("day strip " + day + ": screenpipe unreachable");
        return {day, "error", {}, {}, "screenpipe"};
      }
    }
    cursor = slotEnd;
  }
  tidy(result.moments);
  result.status = result.moments.empty() ? "empty" : "ok";
  report();

  result.agents = agents(*start, end);
  if (!result.agents.empty()) report();

  // Pictures, newest first: the agents' frames, then the moments'.
  PictureRun run(*this);
  for (auto a = result.agents.rbegin(); a != result.agents.rend(); ++a) {
    if (!a->frame_id || a->thumb) continue;
    a->thumb = run.decide(*a->frame_id, a->lastTS ? Clock::parse(*a->lastTS) : std::nullopt);
  }
  for (auto m = result.moments.rbegin(); m != result.moments.rend(); ++m) {
    if (!wantsPicture(*m)) continue;
    m->thumb = run.decide(m->frame_id, Clock::parse(m->ts));
    if (run.newPictures >= kPicturesPerReport) {
      report();
      run.newPictures = 0;
    }
  }

  const auto pictured = std::count_if(result.moments.begin(), result.moments.end(),
                                      [](const Moment& m) { return m.thumb.has_value(); });
  log("day strip " + day + ": " + std::to_string(result.moments.size()) + " moments, " +
      std::to_string(result.agents.size()) + " agents, " + std::to_string(pictured) + " thumbs");
  return result;
}

}  // namespace tidewell
