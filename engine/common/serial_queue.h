// SerialQueue: runs jobs one at a time, on one thread of its own that starts with
// the first job. Jobs run in the order they fall due: at once for submit(), at a
// given time for submitAt(), in the order they were queued when due together. Each
// job sees the queue's stop token; a job that throws is dropped and the queue goes on
// with the next one. Closing refuses new jobs, drops those still waiting and asks
// the running one to stop; the thread ends after it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace tidewell {

class SerialQueue {
 public:
  using Job = std::function<void(std::stop_token)>;
  using Time = std::chrono::steady_clock::time_point;

  SerialQueue();
  // Closes the queue and waits for its thread, unless it is that thread (a job let
  // go of the queue's last owner): the thread then ends as soon as the job returns.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Queues `job` to run as soon as the jobs before it have run; ignored once closed.
  void submit(Job job);
  // Queues `job` to run once `due` has come; ignored once closed.
  void submitAt(Time due, Job job);
  // Blocks until no job waits or runs (a job not yet due is waited for), or until the
  // queue is closed. Not from inside a job.
  void drain();
  // Refuses new jobs, drops the waiting ones and asks the running one to stop;
  // returns at once, also from inside a job.
  void close();
  // Waits for the thread to end once the queue is closed; at once when no job ever
  // ran, or from inside a job.
  void join();

 private:
  struct State;
  static void loop(const std::shared_ptr<State>& state, const std::stop_token& stop);

  // Shared with the thread, which may outlive this object by the end of one job.
  std::shared_ptr<State> state_;
  std::jthread thread_;
};

}  // namespace tidewell
