// Day loading: the day strip of one day for the scrubbing panel, from the per-day
// cache when it is good enough, else read from the recorder one day at a time, out
// of the way of a running refresh and of the indexer.
#include <memory>
#include <utility>

#include "common/serial_queue.h"
#include "daystrip/day_strip.h"
#include "live/indexer_hold.h"
#include "live/live_engine.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {

namespace {

constexpr double kFreshFor = 120;
constexpr int kRefreshPolls = 90;
constexpr double kLoadIndexWait = 15;

}  // namespace

void LiveEngine::loadDay(const std::string& day, Reply update) {
  const Date now = setup_.now();
  const std::string today = Clock::formatter("yyyy-MM-dd").string(now);
  {
    std::lock_guard guard(lock_);
    if (const auto it = days_.find(day); it != days_.end()) {
      const CachedDay& entry = it->second;
      const bool final = day < today && entry.at >= Clock::dayEnd(day);
      if (final || Clock::seconds(now, entry.at) < kFreshFor) {
        main_.post([update, json = entry.json] { update(json); });
        return;
      }
    }
    if (const auto it = loadingDays_.find(day); it != loadingDays_.end()) {
      it->second.push_back(std::move(update));
      return;
    }
    loadingDays_[day];
  }
  dayQueue_->submit([this, day, update = std::move(update)](std::stop_token stop) {
    loadTask(day, update, stop);
  });
}

void LiveEngine::loadTask(const std::string& day, const Reply& update,
                          const std::stop_token& stop) {
  waitWhile(&LiveEngine::refreshing_, kRefreshPolls, stop);
  IndexerHold hold(indexer_);
  indexer_.idle(kLoadIndexWait);
  setFlag(&LiveEngine::readingDay_, true);
  std::string json;
  bool keep = false;
  // A settings file that cannot be read leaves the recorder unread: the strip says so.
  if (const auto config = stripSettings_.read(setup_.loadConfig, logFn(), "day strip waits: ");
      !config) {
    json = DayStrip::json({day, "error", {}, {}, "settings"});
  } else {
    ScreenpipeClient client(*config, stop);
    DayStrip strip(client);
    strip.log = logFn();
    strip.now = setup_.now;
    strip.sleep = setup_.sleep;
    const DayStrip::Result result = strip.load(day, [this, update](const DayStrip::Result& part) {
      main_.post([update, json = DayStrip::json(part)] { update(json); });
    });
    json = DayStrip::json(result);
    keep = result.status != "error";
  }
  std::vector<Reply> callers = dayLoaded(day, json, keep);
  callers.insert(callers.begin(), update);
  for (Reply& caller : callers) main_.post([caller, json] { caller(json); });
  setFlag(&LiveEngine::readingDay_, false);
}

std::vector<LiveEngine::Reply> LiveEngine::dayLoaded(const std::string& day,
                                                     const std::string& json, bool keep) {
  std::lock_guard guard(lock_);
  std::vector<Reply> waiting;
  if (const auto it = loadingDays_.find(day); it != loadingDays_.end()) {
    waiting = std::move(it->second);
    loadingDays_.erase(it);
  }
  if (keep) days_[day] = {setup_.now(), json};
  return waiting;
}

}  // namespace tidewell
