// DayReading: the turns of a store's reads of the whole day file. A day of megabytes
// takes several times its size while its text is parsed and decoded; two such reads at
// once (a refresh's steps and the start-up's sync on workers, a pull on the main loop)
// decode the same day twice and hold both. Whoever reads the whole day takes a turn for
// as long as it does, and waits while another has one.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace tidewell {

class DayReading {
 public:
  // One read's turn: held while it lives.
  class Turn {
   public:
    explicit Turn(DayReading& reading);

   private:
    std::unique_lock<std::mutex> held_;
  };

  DayReading() = default;
  DayReading(const DayReading&) = delete;
  DayReading& operator=(const DayReading&) = delete;

  // The reads waiting for a turn now.
  size_t waiting() const { return waiting_.load(); }

 private:
  std::mutex turn_;
  std::atomic<size_t> waiting_{0};
};

inline DayReading::Turn::Turn(DayReading& reading) {
  ++reading.waiting_;
  held_ = std::unique_lock<std::mutex>(reading.turn_);
  --reading.waiting_;
}

}  // namespace tidewell
