/*
 * Takes log lines from calling threads, echoes them to standard error and hands them to one writer
 * thread that appends them to a file in batches. write() queues under the mutex and wakes drain(),
 * which empties the queue and calls append() with the mutex released. flush() waits on idle_ until
 * the queue is empty and no batch is being written.
 */
#include "shell/shell_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/files.h"
#include "shell/app_paths.h"

namespace tidewell {

ShellLog::ShellLog(std::filesystem::path file, NowFn now)
    : file_(std::move(file)), now_(std::move(now)) {
  // Started in the body, once the mutex, conditions and queue exist. writer_ is also the last
  // member, so it is joined before they are destroyed.
  writer_ = std::jthread([this](std::stop_token stop) { drain(stop); });
}

ShellLog::~ShellLog() {
  flush();
  writer_.request_stop();
  wake_.notify_all();
}

std::string ShellLog::line(Date when, const std::string& message) {
  return Clock::isoPlain(when) + " " + message + "\n";
}

void ShellLog::write(const std::string& message) {
  std::string text = line(now_(), message);
  std::fputs(text.c_str(), stderr);
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(text));
  }
  wake_.notify_one();
}

void ShellLog::flush() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: drain() takes the lines out before they are written, so writing_
  // covers that gap.
  idle_.wait(lock, [this] { return lines_.empty() && !writing_; });
}

void ShellLog::drain(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, stop, [this] { return !lines_.empty(); });
    if (lines_.empty()) return;  // stop requested with nothing left
    std::string batch;
    while (!lines_.empty()) {
      batch += lines_.front();
      lines_.pop_front();
    }
    writing_ = true;
    // File work runs unlocked, so write() can go on queuing during a slow append.
    lock.unlock();
    append(batch);
    lock.lock();
    writing_ = false;
    idle_.notify_all();
  }
}

void ShellLog::append(const std::string& lines) {
  // A folder or file that cannot be made only loses the lines from the file; a
  // symbolic link or anything else than a regular file (a pipe) under the file's name
  // is never written into, and said so once.
  if (refused_) return;
  int fd = -1;
  try {
    Files::ensureDir(file_.parent_path());
    fd = Files::openOwn(file_, O_WRONLY | O_CREAT | O_APPEND);
  } catch (const FileError& e) {
    if (e.code() != ELOOP && e.code() != Files::kNotRegularFile) return;
    refused_ = true;
    std::fputs(line(now_(), "Tidewell: " + std::string(e.what()) +
                                ", not written: the log goes to standard error only")
                   .c_str(),
               stderr);
    return;
  }
  size_t done = 0;
  while (done < lines.size()) {
    ssize_t n = ::write(fd, lines.data() + done, lines.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

namespace {
ShellLog& processLog() {
  // Built on the first message; its destructor flushes at normal process exit.
  static ShellLog log(AppPaths::logFile());
  return log;
}
}  // namespace

void plog(const std::string& message) { processLog().write(message); }
void plogSaid(const std::string& line) { plog("Tidewell: " + line); }
void plogFlush() { processLog().flush(); }

}  // namespace tidewell
