// FifoTrap: named pipes made under file names a test chooses, and a watchdog that
// frees any thread of this process caught waiting in open() for the other end of
// one. It opens the other ends itself, so the waiting call returns (a reader finds an
// empty file, a writer's few bytes go into the pipe) and the test goes on to fail
// instead of hanging. Threads are seen waiting through /proc/self/task/*/wchan.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace tidewell::testkit {

class FifoTrap {
 public:
  // Makes a named pipe at each path (its folders created) and starts watching.
  explicit FifoTrap(std::vector<std::filesystem::path> paths);
  // Stops watching, frees whatever still waits, and closes the ends it held.
  ~FifoTrap();
  FifoTrap(const FifoTrap&) = delete;
  FifoTrap& operator=(const FifoTrap&) = delete;

  // How many times a thread was caught waiting on one of the pipes.
  int caught() const { return caught_; }

 private:
  void watch(const std::stop_token& stop);
  void free();

  std::vector<std::filesystem::path> paths_;
  std::atomic<int> caught_ = 0;
  std::mutex lock_;
  std::vector<int> held_;  // read ends kept open, so a freed writer never meets a closed pipe
  std::jthread watcher_;
};

// Whether a thread of this process waits in open() for the other end of a pipe.
bool threadWaitsOnAPipe();

}  // namespace tidewell::testkit
