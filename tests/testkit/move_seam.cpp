#include "testkit/move_seam.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "testkit/patience.h"

namespace tidewell::testkit {
namespace {

// Another writer, waiting for the next call on a name.
struct Waiting {
  std::optional<std::string> name;
  std::function<void()> between;
  bool ran = false;
};

struct Seam {
  std::mutex lock;
  int flagError = 0;  // 0: flags taken
  bool links = true;
  int lockError = 0;  // 0: locks taken
  Waiting move, removal;
  // Whether a BytesRead lives, and the bytes read since it was made: looked at by every
  // read of the program (SQLite's too), so without the lock.
  std::atomic<bool> countReads = false;
  std::atomic<uint64_t> bytesRead = 0;
  // Lock waits seen, whether a LockWaits lives, and what await() waits on.
  int lockWaits = 0;
  bool waitForLocks = false;
  std::condition_variable changed;
};

Seam& seam() {
  static Seam s;
  return s;
}

// Runs the other writer of `waiting` when the call is on the name it waits for (`to`
// may be null).
void before(Waiting Seam::*waiting, const char* from, const char* to) {
  std::function<void()> between;
  {
    std::lock_guard guard(seam().lock);
    Waiting& w = seam().*waiting;
    if (!w.name || (*w.name != from && (to == nullptr || *w.name != to))) return;
    w.name.reset();
    w.ran = true;
    between = std::move(w.between);
  }
  between();
}

void before(const char* from, const char* to) { before(&Seam::move, from, to); }

void wait(Waiting Seam::*waiting, const std::filesystem::path& name,
          std::function<void()> between) {
  std::lock_guard guard(seam().lock);
  (seam().*waiting) = {name.string(), std::move(between), false};
}

void stopWaiting(Waiting Seam::*waiting) {
  std::lock_guard guard(seam().lock);
  (seam().*waiting).name.reset();
  (seam().*waiting).between = nullptr;
}

bool ran(Waiting Seam::*waiting) {
  std::lock_guard guard(seam().lock);
  return (seam().*waiting).ran;
}

int kernelRename(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

}  // namespace

NoRenameFlags::NoRenameFlags(int error, bool links) {
  std::lock_guard guard(seam().lock);
  seam().flagError = error;
  seam().links = links;
}

NoRenameFlags::~NoRenameFlags() {
  std::lock_guard guard(seam().lock);
  seam().flagError = 0;
  seam().links = true;
}

BeforeMove::BeforeMove(std::filesystem::path name, std::function<void()> between) {
  wait(&Seam::move, name, std::move(between));
}

BeforeMove::~BeforeMove() { stopWaiting(&Seam::move); }

bool BeforeMove::ran() const { return tidewell::testkit::ran(&Seam::move); }

BeforeRemoval::BeforeRemoval(std::filesystem::path name, std::function<void()> between) {
  wait(&Seam::removal, name, std::move(between));
}

BeforeRemoval::~BeforeRemoval() { stopWaiting(&Seam::removal); }

bool BeforeRemoval::ran() const { return tidewell::testkit::ran(&Seam::removal); }

NoLocks::NoLocks(int error) {
  std::lock_guard guard(seam().lock);
  seam().lockError = error;
}

NoLocks::~NoLocks() {
  std::lock_guard guard(seam().lock);
  seam().lockError = 0;
}

LockWaits::LockWaits() {
  std::lock_guard guard(seam().lock);
  seam().lockWaits = 0;
  seam().waitForLocks = true;
}

LockWaits::~LockWaits() {
  std::lock_guard guard(seam().lock);
  seam().waitForLocks = false;
}

bool LockWaits::await(const std::function<bool()>& done) {
  std::unique_lock guard(seam().lock);
  seam().changed.wait_for(guard, patience, [&] { return seam().lockWaits > 0 || done(); });
  return seam().lockWaits > 0;
}

void LockWaits::poke() {
  { std::lock_guard guard(seam().lock); }
  seam().changed.notify_all();
}

BytesRead::BytesRead() {
  seam().bytesRead = 0;
  seam().countReads = true;
}

BytesRead::~BytesRead() { seam().countReads = false; }

uint64_t BytesRead::bytes() const { return seam().bytesRead; }

using Read = ssize_t (*)(int, void*, size_t, off_t);

// The next definition of the read `name` (a sanitizer's, which follows what it writes,
// else the C library's).
Read nextRead(const char* name) { return reinterpret_cast<Read>(::dlsym(RTLD_NEXT, name)); }

ssize_t countedRead(Read next, int fd, void* out, size_t count, off_t offset) {
  const ssize_t n = next(fd, out, count, offset);
  if (n > 0 && seam().countReads) seam().bytesRead += static_cast<uint64_t>(n);
  return n;
}

// A lock of an open file description, as the seams have it: refused, or, when another
// holds it, told to LockWaits and, while one lives or when `cmd` waits, waited for.
int ofdLock(int fd, int cmd, void* arg) {
  {
    std::lock_guard guard(seam().lock);
    if (seam().lockError != 0) {
      errno = seam().lockError;
      return -1;
    }
  }
  if (::syscall(SYS_fcntl, fd, F_OFD_SETLK, arg) == 0) return 0;
  if (errno != EAGAIN && errno != EACCES) return -1;
  const int refused = errno;
  bool wait = cmd == F_OFD_SETLKW;
  {
    std::lock_guard guard(seam().lock);
    ++seam().lockWaits;
    wait = wait || seam().waitForLocks;
  }
  seam().changed.notify_all();
  if (wait) return static_cast<int>(::syscall(SYS_fcntl, fd, F_OFD_SETLKW, arg));
  errno = refused;
  return -1;
}

int passFcntl(int fd, int cmd, void* arg) {
  if (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW) return ofdLock(fd, cmd, arg);
  return static_cast<int>(::syscall(SYS_fcntl, fd, cmd, arg));
}

}  // namespace tidewell::testkit

using tidewell::testkit::Seam;
using tidewell::testkit::seam;

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned flags) noexcept {
  tidewell::testkit::before(from, to);
  int refused = 0;
  {
    std::lock_guard guard(seam().lock);
    if (flags != 0) refused = seam().flagError;
  }
  if (refused != 0) {
    errno = refused;
    return -1;
  }
  return tidewell::testkit::kernelRename(fromDir, from, toDir, to, flags);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  tidewell::testkit::before(from, to);
  return tidewell::testkit::kernelRename(AT_FDCWD, from, AT_FDCWD, to, 0);
}

extern "C" int link(const char* from, const char* to) noexcept {
  {
    std::lock_guard guard(seam().lock);
    if (!seam().links) {
      errno = EPERM;
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

// The removal goes on to the next definition (a sanitizer's, which follows what it
// removes, else the C library's).
extern "C" int unlink(const char* path) noexcept {
  using Unlink = int (*)(const char*);
  static const auto next = reinterpret_cast<Unlink>(::dlsym(RTLD_NEXT, "unlink"));
  tidewell::testkit::before(&Seam::removal, path, nullptr);
  return next(path);
}

// fcntl takes its third argument as a pointer's worth, whatever the command.
extern "C" int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return tidewell::testkit::passFcntl(fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return tidewell::testkit::passFcntl(fd, cmd, arg);
}

extern "C" ssize_t pread(int fd, void* out, size_t count, off_t offset) {
  static const auto next = tidewell::testkit::nextRead("pread");
  return tidewell::testkit::countedRead(next, fd, out, count, offset);
}

extern "C" ssize_t pread64(int fd, void* out, size_t count, off_t offset) {
  static const auto next = tidewell::testkit::nextRead("pread64");
  return tidewell::testkit::countedRead(next, fd, out, count, offset);
}
