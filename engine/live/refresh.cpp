// The refresh cycle: when a refresh may start, what it waits for, the detection by
// the first-minute planner's choice, the tail that brings the rest of the day file
// up to date, and the lighter first-look refresh.
#include <cmath>
#include <memory>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/transport_error.h"
#include "day/today_store.h"
#include "daystrip/thumbs.h"
#include "detector/detector.h"
#include "live/first_minute.h"
#include "live/indexer_hold.h"
#include "live/live_engine.h"
#include "live/workers.h"
#include "llm/backends.h"
#include "recorder/screenpipe_client.h"
#include "usecases/use_cases.h"

namespace tidewell {

namespace {

constexpr double kRefreshIndexWait = 30;
constexpr int kDayReadPolls = 60;
constexpr double kLookIndexWait = 10;
constexpr double kFutureSlack = 600;
constexpr const char* kNoBackendMessage =
    "No Claude backend: add an Anthropic API key, or install the `claude` CLI.";

// What the failure line adds when the model could not be reached through an invite
// that has no proxy address yet.
std::string proxyNote(const std::exception& error, const Config& config) {
  const bool unreached = dynamic_cast<const TransportError*>(&error) &&
                         !dynamic_cast<const Detector::RecorderTransportError*>(&error);
  return unreached && Backends::unsetProxy(config)
             ? ": an invite code needs proxy_url in config.json"
             : "";
}

}  // namespace

void LiveEngine::refresh() {
  {
    std::lock_guard guard(lock_);
    if (refreshing_) return;
    refreshing_ = true;
  }
  indexer_.pause();
  if (!workers_->start([this](std::stop_token stop) { refreshTask(stop); })) {
    indexer_.resume();
    setFlag(&LiveEngine::refreshing_, false);
  }
}

void LiveEngine::refreshTask(const std::stop_token& stop) {
  IndexerHold hold(indexer_, IndexerHold::Adopt{});
  try {
    indexer_.idle(kRefreshIndexWait);
    waitWhile(&LiveEngine::readingDay_, kDayReadPolls, stop);
    // A settings file that cannot be read holds the user's routes and recorder: the
    // day is not read with defaults in their place, it says what stands in the way.
    const Config config = setup_.loadConfig();
    auto client = std::make_shared<ScreenpipeClient>(config, stop);
    detect(client, config, stop);
    refreshTail(*client, stop);
  } catch (const Cancelled&) {
    // The engine is closing: the day file stays as the last step left it.
  } catch (const std::exception& error) {
    const auto* engineError = dynamic_cast<const EngineError*>(&error);
    if (engineError && engineError->kind() == EngineError::Kind::settings) {
      errorFile("settings", engineError->description());
      log("refresh failed (settings)");
    } else {
      log(std::string("refresh stopped: ") + error.what());
    }
  }
  done();
}

double LiveEngine::windowHours(const Config& config, Date now) const {
  const double hours = config.windowHours(now);
  if (!std::isfinite(hours) || hours <= 0) return 3;
  return std::min(hours, 24.0);
}

void LiveEngine::detect(const std::shared_ptr<ScreenpipeClient>& client, const Config& config,
                        const std::stop_token& stop) {
  try {
    Detector detector(client, backend(config), store_, stop);
    detector.log = logFn();
    detector.clock = setup_.now;
    const Date now = setup_.now();
    const double hours = windowHours(config, now);
    // The day the store holds, not a copy of it: a large one's copy costs.
    const auto plan = FirstMinute::plan(now, hours, store_.day().get(), FirstMinute::loadReads(now),
                                        client->historyProbe());
    switch (plan.kind) {
      case FirstMinute::Plan::Kind::earlier:
        log("the last hours are quiet, reading the stretch before them");
        detector.run(hours, plan.from, plan.to, true);
        break;
      case FirstMinute::Plan::Kind::normal:
        detector.run(hours, std::nullopt, std::nullopt, true);
        break;
      case FirstMinute::Plan::Kind::alreadyRead:
        log("the stretch before the quiet hours is already read");
        FirstMinute::touch(store_, setup_.now());
        break;
    }
    if (const auto file = store_.day()) FirstMinute::recordRead(*file, setup_.now());
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    const auto* engineError = dynamic_cast<const EngineError*>(&error);
    if (engineError && engineError->kind() == EngineError::Kind::noBackend)
      errorFile("apikey", kNoBackendMessage);
    log("refresh failed (" + errorCode(error) + ")" + endedBy(error) + proxyNote(error, config));
  }
}

void LiveEngine::errorFile(const std::string& code, const std::string& message) {
  const auto mark = [&](TodayFile& file) {
    file.status = "error";
    file.error = code;
    file.message = message;
  };
  try {
    // A day that already says so is not written again (a large one costs the pages a
    // reload); a missing or damaged one is replaced by an empty day that says so.
    bool found = false;
    store_.mutate([&](TodayFile& file) {
      found = true;
      mark(file);
    });
    if (found) return;
    TodayFile file = TodayFile::empty("error", std::nullopt, {}, std::nullopt, setup_.now());
    mark(file);
    store_.save(std::move(file));
  } catch (const std::exception&) {
    // The day file stays as it was; the failure line follows.
  }
}

void LiveEngine::refreshTail(ScreenpipeClient& client, const std::stop_token& stop) {
  UseCases::sync(setup_.now());
  Cancelled::check(stop);
  FirstMinute::attach(store_, client, setup_.now());
  Cancelled::check(stop);
  Thumbs thumbs(client, stop);
  thumbs.log = logFn();
  thumbs.now = setup_.now;
  thumbs.attach(store_);
  Cancelled::check(stop);
  UseCases::sync(setup_.now());
}

void LiveEngine::done() {
  bool again = false;
  {
    std::lock_guard guard(lock_);
    refreshing_ = false;
    again = callRefreshPending_;
    callRefreshPending_ = false;
  }
  log("refresh ended");  // a refresh asked for from here on is a new one
  if (again) postHere([this] { refresh(); });
}

void LiveEngine::refreshIfStale() {
  // The day on disk is judged on a worker: another writer may have put a day of megabytes
  // there, which takes seconds to read and decode, and a pull asks as it opens. The
  // indexer holds off from the ask until what the day calls for has started.
  indexer_.pause();
  const bool started = workers_->start([this](std::stop_token) {
    IndexerHold hold(indexer_, IndexerHold::Adopt{});
    judgeDay();
  });
  if (!started) indexer_.resume();
}

void LiveEngine::judgeDay() {
  const auto file = store_.day();
  const auto generated = file ? Clock::parse(file->generated_at) : std::nullopt;
  if (!generated) return refresh();
  const double age = Clock::seconds(setup_.now(), *generated);
  // A stamp far in the future is no proof of freshness (a clock set back, a bad write).
  if (age >= staleAfter || age < -kFutureSlack) return refresh();
  if (file->first_look) refreshFirstLook();
}

void LiveEngine::refreshFirstLook() {
  {
    std::lock_guard guard(lock_);
    if (refreshing_ || refreshingLook_) return;
    refreshingLook_ = true;
  }
  indexer_.pause();
  const bool started = workers_->start([this](std::stop_token stop) {
    {
      IndexerHold hold(indexer_, IndexerHold::Adopt{});
      try {
        indexer_.idle(kLookIndexWait);
        ScreenpipeClient client(setup_.loadConfig(), stop);
        FirstMinute::attach(store_, client, setup_.now());
      } catch (const std::exception&) {
        // The first look fails silently; the day file keeps the look it has.
      }
    }
    setFlag(&LiveEngine::refreshingLook_, false);
  });
  if (!started) {
    indexer_.resume();
    setFlag(&LiveEngine::refreshingLook_, false);
  }
}

}  // namespace tidewell
