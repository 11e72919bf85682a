// Workers: the threads on which the live engine runs its jobs. Each job gets a
// std::jthread of its own and its stop token; threads that have finished are joined
// as new jobs start, and closing asks every running job to stop and waits for it,
// so no thread outlives the engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tidewell {

class Workers {
 public:
  using Job = std::function<void(std::stop_token)>;

  Workers() = default;
  ~Workers() { close(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `job` on a new thread; false, and the job never runs, once closed or when
  // no thread can be made.
  bool start(Job job);
  // Asks every running job to stop and waits for all of them; later starts fail.
  void close();
  // Jobs started and not yet finished.
  size_t running() const;

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  mutable std::mutex lock_;
  std::list<Entry> entries_;
  bool closed_ = false;
};

}  // namespace tidewell
