/* Another program that puts a large file under one of the application's own files in the
 * moment right before the application swaps its save in, for bench_held_locks: preloaded
 * (LD_PRELOAD) into the application. Once the file TIDEWELL_LARGE_READ exists (the bench
 * makes it, empty, as it asks for the save), the first renameat2 with RENAME_EXCHANGE onto
 * a name whose last part is TIDEWELL_LARGE_NAME is preceded by the rename of a sparse file
 * of TIDEWELL_LARGE_GIB GiB, made beside that name, over it. From then on, the bytes this
 * process's reads at an offset (pread, pread64) return are counted, the count written to
 * TIDEWELL_LARGE_READ after each read (one decimal number and a line break). A process
 * given none of these settings, or whose renames never meet the name, is left as it is. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int put = 0;   /* whether the large file was put */
static int out = -1;  /* TIDEWELL_LARGE_READ, open once the large file is put */
static unsigned long long bytesRead = 0;

/* Whether the last part of `path` is `name`. */
static int named(const char* path, const char* name) {
  const char* slash = strrchr(path, '/');
  return strcmp(slash ? slash + 1 : path, name) == 0;
}

/* A sparse file of `gib` GiB beside `to`, renamed over it; whether it is there. */
static int putLarge(int toDir, const char* to, long gib) {
  char theirs[PATH_MAX];
  const char* slash = strrchr(to, '/');
  const int folder = slash ? (int)(slash - to) + 1 : 0;
  if (snprintf(theirs, sizeof theirs, "%.*s.large-at-swap", folder, to) >= (int)sizeof theirs)
    return 0;
  const int fd = openat(toDir, theirs, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  const int sized = ftruncate(fd, (off_t)gib << 30) == 0;
  close(fd);
  return sized && syscall(SYS_renameat2, toDir, theirs, toDir, to, 0) == 0;
}

/* Puts the large file over `to` when the bench asks for it and it was not put yet. */
static void maybePut(int toDir, const char* to) {
  const char* name = getenv("TIDEWELL_LARGE_NAME");
  const char* gib = getenv("TIDEWELL_LARGE_GIB");
  const char* count = getenv("TIDEWELL_LARGE_READ");
  if (!name || !gib || !count || !named(to, name) || access(count, F_OK) != 0) return;
  pthread_mutex_lock(&lock);
  if (!put && putLarge(toDir, to, strtol(gib, NULL, 10))) {
    put = 1;
    out = open(count, O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  pthread_mutex_unlock(&lock);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (flags & RENAME_EXCHANGE) maybePut(toDir, to);
  return (int)syscall(SYS_renameat2, fromDir, from, toDir, to, flags);
}

/* A read at an offset, counted once the large file is put. */
static ssize_t counted(int fd, void* buffer, size_t count, off_t offset) {
  const ssize_t n = (ssize_t)syscall(SYS_pread64, fd, buffer, count, offset);
  if (n <= 0) return n;
  pthread_mutex_lock(&lock);
  if (put) {
    bytesRead += (unsigned long long)n;
    char line[32];
    const int length = snprintf(line, sizeof line, "%20llu\n", bytesRead);
    if (out >= 0 && pwrite(out, line, (size_t)length, 0) != length) {
      close(out);
      out = -1;
    }
  }
  pthread_mutex_unlock(&lock);
  return n;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  return counted(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  return counted(fd, buffer, count, offset);
}
