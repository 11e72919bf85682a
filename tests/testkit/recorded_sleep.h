// RecordedSleep: a SleepFn for tests that notes each wait instead of spending it
// (it still honours a stop request, like the real one).
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "common/cancelled.h"
#include "common/sleep.h"

namespace tidewell::testkit {

class RecordedSleep {
 public:
  SleepFn fn() {
    return [this](std::chrono::milliseconds d, std::stop_token stop) {
      {
        std::lock_guard lock(mutex_);
        waits_.push_back(d);
      }
      Cancelled::check(stop);
    };
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace tidewell::testkit
