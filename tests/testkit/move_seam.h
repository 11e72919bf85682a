// Seams of the calls that put Tidewell's own files in place. A test program that uses
// them defines this program's renameat2, rename, link, unlink and fcntl (passed on to the
// kernel), so that a test can make them behave as another file system or another writer
// would: NoRenameFlags refuses renameat2's flags as NFS, eCryptfs, 9p and FUSE without
// rename2 do (and hard links, as some of them do too); BeforeMove lets another writer
// come in the moment right before a file is moved from or onto a name, BeforeRemoval
// right before a name is removed; NoLocks refuses the locks of open file descriptions;
// LockWaits tells when a lock another holds is asked for, and has it waited for; BytesRead
// counts what reads at an offset (pread) return.
#pragma once

#include <cerrno>
#include <cstdint>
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

class BeforeRemoval {
 public:
  // `between` runs once, right before the next unlink of `name` by this program, on the
  // thread that removes it.
  BeforeRemoval(std::filesystem::path name, std::function<void()> between);
  ~BeforeRemoval();
  BeforeRemoval(const BeforeRemoval&) = delete;
  BeforeRemoval& operator=(const BeforeRemoval&) = delete;

  // Whether `between` ran.
  bool ran() const;
};

class NoLocks {
 public:
  // A lock of an open file description (F_OFD_SETLK or F_OFD_SETLKW) fails with `error`,
  // as on a file system without locks (ENOLCK) or a kernel without them (EINVAL).
  explicit NoLocks(int error = ENOLCK);
  ~NoLocks();
  NoLocks(const NoLocks&) = delete;
  NoLocks& operator=(const NoLocks&) = delete;
};

class LockWaits {
 public:
  // While it lives, a lock of an open file description that another holds is waited for
  // until that one lets go (F_OFD_SETLK as F_OFD_SETLKW), however long that takes, so that
  // a test decides when a writer gets its turn whatever the writers' time bound.
  LockWaits();
  ~LockWaits();
  LockWaits(const LockWaits&) = delete;
  LockWaits& operator=(const LockWaits&) = delete;

  // Waits until a thread of this program waits for a lock of an open file description
  // that another holds (true), or until `done` holds, checked whenever poke() is called
  // (false); the test kit's patience is only a safety net.
  bool await(const std::function<bool()>& done);
  // Has await() check `done` again.
  void poke();
};

class BytesRead {
 public:
  // Counts the bytes this program's reads at an offset (pread) return while it lives.
  BytesRead();
  ~BytesRead();
  BytesRead(const BytesRead&) = delete;
  BytesRead& operator=(const BytesRead&) = delete;

  // The bytes read so far.
  uint64_t bytes() const;
};

}  // namespace tidewell::testkit
