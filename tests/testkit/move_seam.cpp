#include "testkit/move_seam.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>

namespace tidewell::testkit {
namespace {

struct Seam {
  std::mutex lock;
  int flagError = 0;  // 0: flags taken
  bool links = true;
  std::optional<std::string> name;
  std::function<void()> between;
  bool ran = false;
};

Seam& seam() {
  static Seam s;
  return s;
}

// Runs the other writer when the move is from or onto the name it waits for.
void before(const char* from, const char* to) {
  std::function<void()> between;
  {
    std::lock_guard guard(seam().lock);
    if (!seam().name || (*seam().name != from && *seam().name != to)) return;
    seam().name.reset();
    seam().ran = true;
    between = std::move(seam().between);
  }
  between();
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
  std::lock_guard guard(seam().lock);
  seam().name = name.string();
  seam().between = std::move(between);
  seam().ran = false;
}

BeforeMove::~BeforeMove() {
  std::lock_guard guard(seam().lock);
  seam().name.reset();
  seam().between = nullptr;
}

bool BeforeMove::ran() const {
  std::lock_guard guard(seam().lock);
  return seam().ran;
}

}  // namespace tidewell::testkit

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
