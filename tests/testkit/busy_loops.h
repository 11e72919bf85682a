// BusyLoops: threads that keep processors busy for the life of the object, so a test
// that follows what the screen shows frame by frame meets a loaded machine every time
// (its application, web processes and display server then wait for a processor as they
// would beside a build).
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace tidewell::testkit {

class BusyLoops {
 public:
  // `count` loops, each as busy as one processor.
  explicit BusyLoops(int count);
  ~BusyLoops();
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

}  // namespace tidewell::testkit
