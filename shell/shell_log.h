// The shell's log: every line goes to standard error at once and, behind a UTC time
// and a blank, is appended to $XDG_STATE_HOME/Tidewell/tidewell.log by one writer
// thread, so lines from any thread reach the file whole and in call order. A log
// file that is a symbolic link is never written through, nor is a pipe under its name
// written into.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "day/clock.h"

namespace tidewell {

class ShellLog {
 public:
  // Lines go to `file` (its folder is created when missing); `now` stamps them.
  explicit ShellLog(std::filesystem::path file, NowFn now = Clock::now);
  ~ShellLog();
  ShellLog(const ShellLog&) = delete;
  ShellLog& operator=(const ShellLog&) = delete;

  // Queues one message; returns at once. Callable from any thread.
  void write(const std::string& message);
  // Waits until every line queued so far is in the file.
  void flush();
  const std::filesystem::path& file() const { return file_; }

  // The line of `message` at `when`: "2026-03-04T08:05:00Z message\n".
  static std::string line(Date when, const std::string& message);

 private:
  void drain(std::stop_token stop);
  void append(const std::string& lines);

  std::filesystem::path file_;
  NowFn now_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  std::deque<std::string> lines_;
  bool writing_ = false;
  bool refused_ = false;  // the file is a link or a pipe: nothing goes to it
  std::jthread writer_;
};

// Logs one message through the process's shell log (created on first use).
void plog(const std::string& message);
// plog() of a line the engine's helpers say of what they did: "Tidewell: <line>".
void plogSaid(const std::string& line);
// Waits until every message logged so far is in the log file.
void plogFlush();

}  // namespace tidewell
