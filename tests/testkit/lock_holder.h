// LockHolder: another process of the test's own that holds a lock on a file until the
// test lets it go, as another program (or a stopped writer) would hold a writers' lock.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace tidewell::testkit {

class LockHolder {
 public:
  // The kinds of lock another program may hold on the whole file.
  enum class Kind { posixWrite, posixRead, openFileDescription };

  // Starts a child that creates `file` when missing (0600), takes a lock of `kind` on it
  // and holds it until the holder goes; returns once the lock is held. The child makes
  // only system calls, so it may be forked from a test with threads.
  LockHolder(const std::filesystem::path& file, Kind kind);
  // Lets the lock go: the child ends, and is reaped.
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Whether the child got the lock.
  bool holds() const { return holds_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // the child ends once this end is closed
  bool holds_ = false;
};

}  // namespace tidewell::testkit
