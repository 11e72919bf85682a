// MeetingWatcher: polls the recorder's call list in the background and hands each
// call that has just ended to its owner, once the recorder's transcript has caught
// up with the call's end, so the day file can be refreshed soon after a call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "common/sleep.h"
#include "condenser/meetings.h"
#include "day/clock.h"
#include "day/config.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {

class MeetingWatcher {
 public:
  using OnEnded = std::function<void(const MeetingInfo&)>;

  // The recorder is reached through a client made from the configuration `loadConfig`
  // gives at each poll (made again when it changes), which stopping the watcher also
  // ends a request of. While it throws EngineError (settings) the watcher reads nothing
  // and waits, which the log says once, and again only when the reason changes.
  // `onEnded` and `log` are called on the watcher's thread.
  MeetingWatcher(std::function<Config()> loadConfig, OnEnded onEnded, NowFn now = Clock::now,
                 SleepFn sleep = Sleep::wait);
  ~MeetingWatcher();
  MeetingWatcher(const MeetingWatcher&) = delete;
  MeetingWatcher& operator=(const MeetingWatcher&) = delete;

  // Seconds; set before start. The three pauses must be finite and not negative.
  double pollEvery = 8;   // between polls
  double maxWait = 25;    // longest wait for a call's transcript
  double settle = 10;     // after the transcript wait, before onEnded
  double grace = 120;     // a call first seen ended is reported if it ended this recently
  double retryEvery = 3;  // between transcript probes
  std::function<void(const std::string&)> log = [](const std::string&) {};

  // Starts polling on a thread of its own; does nothing while one runs.
  void start();
  // Stops polling and waits for the thread to end; a call being waited for is not
  // reported. A later start goes on with what the watcher has seen.
  void stop();

  // One poll at `now`: reports each newly ended call. True when the recorder listed
  // at least one call. For use while the watcher is not started.
  bool tick(Date now);

 private:
  // One poll with the configuration read now; false while it cannot be read.
  bool pollNow(Date now, const std::stop_token& stop);
  bool poll(ScreenpipeClient& client, Date now, const std::stop_token& stop);
  void run(std::stop_token stop);
  void pause(double seconds, const std::stop_token& stop) const;

  std::function<Config()> loadConfig_;
  SettingsWait settings_;
  // The client of the configuration last read, and that configuration.
  std::unique_ptr<ScreenpipeClient> client_;
  std::optional<Config> clientConfig_;
  OnEnded onEnded_;
  NowFn now_;
  SleepFn sleep_;
  // Call id → whether it had ended at the last poll that listed it.
  std::map<int64_t, bool> previous_;
  std::jthread task_;
};

}  // namespace tidewell
