/*
 * The constructor makes the pipes before it starts the watcher, a thread that looks every 50 ms
 * for a thread blocked in a pipe's open() and, on finding one, counts it and opens both ends of
 * the pipes itself. The destructor joins the watcher before its own last free(), so nothing else
 * touches the kept read ends as they are closed.
 */
#include "testkit/fifo_trap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tidewell::testkit {

bool threadWaitsOnAPipe() {
  std::error_code ec;
  for (std::filesystem::directory_iterator task("/proc/self/task", ec), end; !ec && task != end;
       task.increment(ec)) {
    std::ifstream wchan(task->path() / "wchan");
    std::string where;
    std::getline(wchan, where);
    if (where == "wait_for_partner") return true;
  }
  return false;
}

FifoTrap::FifoTrap(std::vector<std::filesystem::path> paths) : paths_(std::move(paths)) {
  for (const auto& path : paths_) {
    std::filesystem::create_directories(path.parent_path());
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
  }
  watcher_ = std::jthread([this](std::stop_token stop) { watch(stop); });
}

FifoTrap::~FifoTrap() {
  watcher_.request_stop();
  watcher_.join();
  free();
  for (int fd : held_) ::close(fd);
}

void FifoTrap::watch(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    if (threadWaitsOnAPipe()) {
      ++caught_;
      free();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void FifoTrap::free() {
  std::lock_guard guard(lock_);
  for (const auto& path : paths_) {
    struct stat st {};
    // lstat does not follow links, so a path since removed or replaced by a file or link is left
    // alone.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
    // A read end lets a waiting writer go; a write end, closed at once, gives a
    // waiting reader an empty file.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) held_.push_back(reader);
    // A non-blocking open for writing fails while nobody reads; the read end opened just above
    // lets it succeed.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
}

}  // namespace tidewell::testkit
