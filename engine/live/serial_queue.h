// SerialQueue: runs jobs one at a time, in the order they were queued, on one
// thread of its own. Each job sees the queue's stop token; closing the queue asks
// the running job to stop, drops the jobs still waiting and waits for the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tidewell {

class SerialQueue {
 public:
  using Job = std::function<void(std::stop_token)>;

  SerialQueue() = default;
  ~SerialQueue() { close(); }
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Queues `job`; ignored once closed.
  void push(Job job);
  void close();

 private:
  void loop(std::stop_token stop);

  std::mutex lock_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  std::jthread thread_;
};

}  // namespace tidewell
