/* A home on NFS, eCryptfs, 9p or FUSE without rename2, for the application under test:
 * preloaded (LD_PRELOAD), it makes renameat2 refuse any flag with EINVAL, as those file
 * systems do. With TIDEWELL_NO_HARD_LINKS=1 in the environment, link() fails with EPERM
 * too, as on a file system without hard links. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return (int)syscall(SYS_renameat2, fromDir, from, toDir, to, 0);
}

int link(const char* from, const char* to) {
  const char* refused = getenv("TIDEWELL_NO_HARD_LINKS");
  if (refused && strcmp(refused, "1") == 0) {
    errno = EPERM;
    return -1;
  }
  return (int)syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0);
}
