#include "testkit/lock_holder.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace tidewell::testkit {
namespace {

// Closes every descriptor of the child but standard input, output and error and `a` < `b`:
// the release end of another holder, inherited, would keep that one from its end.
void keepOnly(int a, int b) {
  const auto closeRange = [](int from, int to) {
    if (from <= to) (void)::syscall(SYS_close_range, from, to, 0);
  };
  closeRange(3, a - 1);
  closeRange(a + 1, b - 1);
  (void)::syscall(SYS_close_range, b + 1, ~0U, 0);
}

// The child: the lock, then a byte to say whether it holds it, then a wait for the end of
// the release pipe. Only system calls (the program's own fcntl may be a test's seam).
[[noreturn]] void hold(const char* file, LockHolder::Kind kind, int ready, int release) {
  keepOnly(std::min(ready, release), std::max(ready, release));
  const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, file, O_RDWR | O_CREAT, 0600));
  struct flock whole {};
  whole.l_type = kind == LockHolder::Kind::posixRead ? F_RDLCK : F_WRLCK;
  whole.l_whence = SEEK_SET;
  const int command = kind == LockHolder::Kind::openFileDescription ? F_OFD_SETLK : F_SETLK;
  const char held = fd >= 0 && ::syscall(SYS_fcntl, fd, command, &whole) == 0 ? 1 : 0;
  (void)::syscall(SYS_write, ready, &held, 1);
  char byte = 0;
  while (::syscall(SYS_read, release, &byte, 1) != 0 && errno == EINTR) {
  }
  ::_exit(0);
}

}  // namespace

LockHolder::LockHolder(const std::filesystem::path& file, Kind kind) {
  int ready[2], release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::runtime_error("no pipe");
  }
  const std::string name = file.string();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(release[1]);
    hold(name.c_str(), kind, ready[1], release[0]);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char held = 0;
  ssize_t n;
  while ((n = ::read(ready[0], &held, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  holds_ = pid_ > 0 && n == 1 && held == 1;
}

LockHolder::~LockHolder() {
  ::close(release_);
  if (pid_ <= 0) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace tidewell::testkit
