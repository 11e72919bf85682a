/*
 * Each thread spins on one shared flag without sleeping or yielding; the destructor sets it, then
 * joins them all.
 */
#include "testkit/busy_loops.h"

namespace tidewell::testkit {

BusyLoops::BusyLoops(int count) {
  for (int i = 0; i < count; ++i) {
    loops_.emplace_back([this] {
      while (!stop_.load(std::memory_order_relaxed)) {
      }
    });
  }
}

BusyLoops::~BusyLoops() {
  stop_ = true;
  for (std::thread& loop : loops_) loop.join();
}

}  // namespace tidewell::testkit
