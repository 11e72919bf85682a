// Sleep: waits that a stop request cuts short. Components that wait take a SleepFn,
// so tests hand in one that records the wait instead of spending it.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace tidewell {

using SleepFn = std::function<void(std::chrono::milliseconds, std::stop_token)>;

namespace Sleep {

// Waits `duration`; throws Cancelled as soon as `stop` asks to stop.
void wait(std::chrono::milliseconds duration, std::stop_token stop);

}  // namespace Sleep
}  // namespace tidewell
