/*
 * Runs a polling loop on its own thread. Each round reads the configuration, lists the recorder's
 * calls and compares them with the states kept from earlier rounds to find the calls that have
 * ended. A call found this way is held until the transcript reaches its end or the wait runs out,
 * and is then passed to the owner's callback. The loop and tick share the client and the
 * remembered states with no lock between them.
 */
#include "condenser/meeting_watcher.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/cancelled.h"

namespace tidewell {
namespace {

// Calls asked for at each poll.
constexpr int64_t kListLimit = 20;
// Empty polls in a row after which the watcher slows down, and its slower pause.
constexpr int kIdlePolls = 3;
constexpr double kIdlePause = 60;

}  // namespace

MeetingWatcher::MeetingWatcher(std::function<Config()> loadConfig, OnEnded onEnded, NowFn now,
                               SleepFn sleep)
    : loadConfig_(std::move(loadConfig)),
      onEnded_(std::move(onEnded)),
      now_(std::move(now)),
      sleep_(std::move(sleep)) {}

MeetingWatcher::~MeetingWatcher() { stop(); }

void MeetingWatcher::start() {
  if (task_.joinable()) return;
  task_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

void MeetingWatcher::stop() {
  if (!task_.joinable()) return;
  task_.request_stop();
  task_.join();
  task_ = std::jthread();
  client_.reset();  // it ends with the run it belonged to
}

bool MeetingWatcher::tick(Date now) { return pollNow(now, {}); }

bool MeetingWatcher::pollNow(Date now, const std::stop_token& stop) {
  std::optional<Config> config = settings_.read(loadConfig_, log, "call watcher waits: ");
  if (!config) return false;
  // The client is built before the configuration is stored, so if building it throws, the old pair
  // stays and the next poll tries again.
  if (!client_ || config != clientConfig_) {
    client_ = std::make_unique<ScreenpipeClient>(*config, stop);
    clientConfig_ = std::move(config);
  }
  return poll(*client_, now, stop);
}

void MeetingWatcher::run(std::stop_token stop) {
  client_.reset();  // the run's own client, which its stop ends
  int idle = 0;
  while (!stop.stop_requested()) {
    const bool found = pollNow(now_(), stop);
    // A poll whose settings could not be read counts as empty too. With the default pauses, the
    // first two empty polls are followed by 8 s and the third by 60 s; one listed call brings back
    // 8 s.
    idle = found ? 0 : idle + 1;
    try {
      pause(idle < kIdlePolls ? pollEvery : std::max(pollEvery, kIdlePause), stop);
    } catch (const Cancelled&) {
      // The loop sees the stop.
    }
  }
}

bool MeetingWatcher::poll(ScreenpipeClient& client, Date now, const std::stop_token& stop) {
  const std::vector<MeetingInfo> current = client.meetings(kListLimit);
  if (current.empty()) return false;
  for (const MeetingInfo& m : Meetings::newlyEnded(previous_, current, now, grace)) {
    log("meeting ended (" + m.app + "), waiting for its transcript");
    const Date waitStart = now_();
    try {
      // The first probe comes without a pause. Running out of time is no failure: the call is
      // still reported, with whatever transcript there is.
      while (Clock::seconds(now_(), waitStart) < maxWait &&
             !client.transcriptReaches(*m.end, now_())) {
        pause(retryEvery, stop);
      }
      pause(settle, stop);
    } catch (const Cancelled&) {
      return false;
    }
    // A pause may return normally although a stop was requested, so this check keeps the callback
    // from running after it.
    if (stop.stop_requested()) return false;
    const auto waited = static_cast<int64_t>(Clock::seconds(now_(), waitStart));
    log("meeting transcript ready after " + std::to_string(waited) + " s");
    onEnded_(m);
  }
  return true;
}

void MeetingWatcher::pause(double seconds, const std::stop_token& stop) const {
  sleep_(std::chrono::milliseconds(std::llround(seconds * 1000)), stop);
}

}  // namespace tidewell
