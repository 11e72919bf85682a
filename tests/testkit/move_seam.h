// Seams of the calls that put Tidewell's own files in place. A test program that uses
// them defines this program's renameat2, rename and link (passed on to the kernel), so
// that a test can make them behave as another file system or another writer would:
// NoRenameFlags refuses renameat2's flags as NFS, eCryptfs, 9p and FUSE without rename2
// do (and hard links, as some of them do too); BeforeMove lets another writer come in
// the moment right before a file is moved from or onto a name.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>

namespace tidewell::testkit {

class NoRenameFlags {
 public:
  // renameat2 with any flag fails with `error` (EINVAL as those file systems, ENOSYS as
  // a kernel without the call); link fails with EPERM unless `links`.
  explicit NoRenameFlags(int error = EINVAL, bool links = true);
  ~NoRenameFlags();
  NoRenameFlags(const NoRenameFlags&) = delete;
  NoRenameFlags& operator=(const NoRenameFlags&) = delete;
};

class BeforeMove {
 public:
  // `between` runs once, right before the next rename of this program (rename or
  // renameat2, with any flag) from or onto `name`, on the thread that renames.
  BeforeMove(std::filesystem::path name, std::function<void()> between);
  ~BeforeMove();
  BeforeMove(const BeforeMove&) = delete;
  BeforeMove& operator=(const BeforeMove&) = delete;

  // Whether `between` ran.
  bool ran() const;
};

}  // namespace tidewell::testkit
