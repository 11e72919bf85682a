/*
 * Waits on a condition variable whose predicate stays false, so just a stop request or the full
 * duration ends the wait.
 */
#include "common/sleep.h"

#include <condition_variable>
#include <mutex>

#include "common/cancelled.h"

namespace tidewell::Sleep {

void wait(std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, duration, [] { return false; });
  Cancelled::check(stop);
}

}  // namespace tidewell::Sleep
