#include "search/mapped_reads.h"

#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace tidewell::MappedReads {

namespace {

constexpr const char* kName = "tidewell-mapped";

// The stretches a map can hold: 64 kB each, as aligned in the address space (the
// system maps the pages around one read within such a stretch), one more than the
// reserve holds as the map may start within one.
constexpr size_t kStretches = kMapReserve / kStretch + 1;
constexpr size_t kStampBytes = kStretches * sizeof(uint64_t);

// A main database file's map.
struct Map {
  const char* at;
  int64_t skew;        // where the map starts within its first stretch
  uint64_t* stamps;    // per stretch, from the one `at` lies in: its stamp, 0 when not held
  int64_t size = 0;    // the bytes of the file known to be there, at most the reserve
  int64_t held = 0;    // the stretches with a stamp
  size_t end = 0;      // past the last stretch with a stamp
  uint64_t stamp = 1;  // the stamp the stretches read from now on take
};

// An open file: the default file system's own file lives right after it, in the
// room SQLite gives every file (szOsFile).
struct File {
  sqlite3_file base;  // its methods are those below
  sqlite3_file* real;
  Map* map;  // nullptr for every other file, and for one that could not be mapped
};

constexpr size_t kRealOffset = (sizeof(File) + 15) / 16 * 16;

File* of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

sqlite3_file* real(sqlite3_file* file) { return of(file)->real; }

sqlite3_vfs* realVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// Learns the file's size again from the default file system (0 when it cannot: then
// nothing is read through the map).
void resize(File* file) {
  sqlite3_int64 size = 0;
  if (file->real->pMethods->xFileSize(file->real, &size) != SQLITE_OK) size = 0;
  file->map->size = std::clamp<int64_t>(size, 0, kMapReserve);
}

// Whether the bytes [offset, offset + amount) can be read through the map; the
// size is learnt again when they lie past it, as the file may have grown.
bool mapped(File* file, sqlite3_int64 offset, int amount) {
  if (!file->map || offset < 0 || amount <= 0) return false;
  const int64_t end = offset + amount;
  if (end > kMapReserve) return false;
  if (end > file->map->size) resize(file);
  return end <= file->map->size;
}

// Stamps the stretches of the bytes about to be read through the map.
void note(Map& map, sqlite3_int64 offset, int amount) {
  const auto last = static_cast<size_t>((map.skew + offset + amount - 1) / kStretch);
  map.end = std::max(map.end, last + 1);
  for (auto s = static_cast<size_t>((map.skew + offset) / kStretch); s <= last; ++s) {
    if (map.stamps[s] == 0) ++map.held;
    map.stamps[s] = map.stamp;
  }
}

// Lets the pages of the stretches [from, to) go; the next read maps them again from
// the system's file cache.
void drop(const Map& map, size_t from, size_t to) {
  const int64_t start = std::max<int64_t>(0, static_cast<int64_t>(from) * kStretch - map.skew);
  const int64_t end = std::min(static_cast<int64_t>(to) * kStretch - map.skew, kMapReserve);
  ::madvise(const_cast<char*>(map.at + start), static_cast<size_t>(end - start), MADV_DONTNEED);
}

// Lets go of the `count` stretches stamped earliest (of equal stamps, those first in
// the file), each run of neighbours at once.
void giveBack(Map& map, int64_t count) {
  const auto going = static_cast<size_t>(std::clamp<int64_t>(count, 0, map.held));
  if (going == 0) return;
  using Held = std::pair<uint64_t, size_t>;  // a stamp and its stretch
  std::vector<Held> held;
  held.reserve(static_cast<size_t>(map.held));
  for (size_t s = 0; s < map.end; ++s) {
    if (map.stamps[s] != 0) held.emplace_back(map.stamps[s], s);
  }
  // The first stretch that stays, or past every one.
  Held stays{UINT64_MAX, SIZE_MAX};
  if (going < held.size()) {
    std::nth_element(held.begin(), held.begin() + static_cast<ptrdiff_t>(going), held.end());
    stays = held[going];
  }
  size_t run = 0;  // the stretches going side by side up to s
  for (size_t s = 0; s <= map.end; ++s) {
    if (s < map.end && map.stamps[s] != 0 && Held{map.stamps[s], s} < stays) {
      map.stamps[s] = 0;
      ++run;
    } else if (run > 0) {
      drop(map, s - run, s);
      run = 0;
    }
  }
  map.held -= static_cast<int64_t>(going);
  if (map.held == 0) map.end = 0;
}

// The descriptor the default file system holds for the file at `path`, or -1. Its
// unix file starts with its methods, its file system and its lock record, then the
// descriptor (unixFile, laid out so since SQLite 3.7); the number found there is taken
// only when it is open on that very file.
int descriptorOf(sqlite3_vfs* base, sqlite3_file* real, const char* path) {
  constexpr size_t kAt = 3 * sizeof(void*);
  if (std::strncmp(base->zName, "unix", 4) != 0 ||
      static_cast<size_t>(base->szOsFile) < kAt + sizeof(int)) {
    return -1;
  }
  int fd = -1;
  std::memcpy(&fd, reinterpret_cast<const char*>(real) + kAt, sizeof fd);
  struct stat named {};
  struct stat opened {};
  if (fd < 0 || ::stat(path, &named) != 0 || ::fstat(fd, &opened) != 0) return -1;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino ? fd : -1;
}

// Maps the file at `path` read-only, shared with the system's file cache, through the
// default file system's descriptor; leaves the file unmapped when that descriptor
// cannot be told or the file cannot be mapped (it is then read as usual, and nothing
// was opened or closed).
void map(File* file, sqlite3_vfs* base, const char* path) {
  const int fd = descriptorOf(base, file->real, path);
  if (fd < 0) return;
  void* at = ::mmap(nullptr, static_cast<size_t>(kMapReserve), PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return;
  // Zeroed by the system, and taken only as far as the stamps are written.
  void* stamps = ::mmap(nullptr, kStampBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  const auto skew = static_cast<int64_t>(reinterpret_cast<uintptr_t>(at) % kStretch);
  if (stamps != MAP_FAILED) {
    file->map =
        new (std::nothrow) Map{static_cast<const char*>(at), skew, static_cast<uint64_t*>(stamps)};
  }
  if (!file->map) {
    ::munmap(at, static_cast<size_t>(kMapReserve));
    if (stamps != MAP_FAILED) ::munmap(stamps, kStampBytes);
    return;
  }
  resize(file);
}

int closeFile(sqlite3_file* file) {
  File* f = of(file);
  if (f->map) {
    ::munmap(const_cast<char*>(f->map->at), static_cast<size_t>(kMapReserve));
    ::munmap(f->map->stamps, kStampBytes);
    delete f->map;
    f->map = nullptr;
  }
  return f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
}

int readFile(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  File* f = of(file);
  if (mapped(f, offset, amount)) {
    note(*f->map, offset, amount);
    std::memcpy(out, f->map->at + offset, static_cast<size_t>(amount));
    return SQLITE_OK;
  }
  return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int truncateFile(sqlite3_file* file, sqlite3_int64 size) {
  File* f = of(file);
  if (f->map) f->map->size = std::min<int64_t>(f->map->size, size);
  return f->real->pMethods->xTruncate(f->real, size);
}

// Answers the map's own file controls (see mapped_reads.h).
int controlMap(Map& map, int op, void* arg) {
  try {
    if (op == kHeldBytes) {
      *static_cast<sqlite3_int64*>(arg) = map.held * kStretch;
    } else if (op == kStamp) {
      map.stamp = std::max<uint64_t>(*static_cast<uint64_t*>(arg), 1);
    } else if (op == kStamps) {
      auto& out = *static_cast<std::vector<uint64_t>*>(arg);
      out.clear();
      std::copy_if(map.stamps, map.stamps + map.end, std::back_inserter(out),
                   [](uint64_t stamp) { return stamp != 0; });
    } else {
      giveBack(map, *static_cast<int64_t*>(arg));
    }
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
}

int controlFile(sqlite3_file* file, int op, void* arg) {
  File* f = of(file);
  if (op == kHeldBytes || op == kStamp || op == kStamps || op == kGiveBack) {
    return f->map ? controlMap(*f->map, op, arg) : SQLITE_NOTFOUND;
  }
  if (op == SQLITE_FCNTL_MMAP_SIZE && f->map) {
    // The map is this file system's own: the default one is never asked to map.
    *static_cast<sqlite3_int64*>(arg) = kMapReserve;
    return SQLITE_OK;
  }
  return f->real->pMethods->xFileControl(f->real, op, arg);
}

int fetchPage(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page) {
  File* f = of(file);
  *page = nullptr;
  if (!mapped(f, offset, amount)) return SQLITE_OK;
  note(*f->map, offset, amount);
  *page = const_cast<char*>(f->map->at + offset);
  return SQLITE_OK;
}

// SQLite asks for the whole map to be dropped (page nullptr) when it finds the file
// written by another connection: the map stays, as it shows the file as it is now;
// only the size is learnt again, should the file have shrunk.
int unfetchPage(sqlite3_file* file, sqlite3_int64 /*offset*/, void* page) {
  File* f = of(file);
  if (!page && f->map) resize(f);
  return SQLITE_OK;
}

const sqlite3_io_methods kMethods = {
    3,
    closeFile,
    readFile,
    [](sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
      return real(file)->pMethods->xWrite(real(file), data, amount, offset);
    },
    truncateFile,
    [](sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); },
    [](sqlite3_file* file, sqlite3_int64* size) {
      return real(file)->pMethods->xFileSize(real(file), size);
    },
    [](sqlite3_file* file, int lock) { return real(file)->pMethods->xLock(real(file), lock); },
    [](sqlite3_file* file, int lock) { return real(file)->pMethods->xUnlock(real(file), lock); },
    [](sqlite3_file* file, int* out) {
      return real(file)->pMethods->xCheckReservedLock(real(file), out);
    },
    controlFile,
    [](sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); },
    [](sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); },
    [](sqlite3_file* file, int region, int size, int extend, void volatile** out) {
      return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
    },
    [](sqlite3_file* file, int offset, int n, int flags) {
      return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
    },
    [](sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); },
    [](sqlite3_file* file, int deleteFlag) {
      return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
    },
    fetchPage,
    unfetchPage,
};

int openFile(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
             int* outFlags) {
  File* f = of(file);
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
  f->real->pMethods = nullptr;
  f->map = nullptr;
  const int rc = realVfs(vfs)->xOpen(realVfs(vfs), name, f->real, flags, outFlags);
  // SQLite closes a file whose methods are set, even when opening it failed.
  file->pMethods = f->real->pMethods ? &kMethods : nullptr;
  if (rc == SQLITE_OK && name && (flags & SQLITE_OPEN_MAIN_DB)) map(f, realVfs(vfs), name);
  return rc;
}

sqlite3_vfs wrapping(sqlite3_vfs* base) {
  sqlite3_vfs vfs{};
  vfs.iVersion = std::min(base->iVersion, 3);
  vfs.szOsFile = static_cast<int>(kRealOffset) + base->szOsFile;
  vfs.mxPathname = base->mxPathname;
  vfs.zName = kName;
  vfs.pAppData = base;
  vfs.xOpen = openFile;
  vfs.xDelete = [](sqlite3_vfs* v, const char* name, int sync) {
    return realVfs(v)->xDelete(realVfs(v), name, sync);
  };
  vfs.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
    return realVfs(v)->xAccess(realVfs(v), name, flags, out);
  };
  vfs.xFullPathname = [](sqlite3_vfs* v, const char* name, int n, char* out) {
    return realVfs(v)->xFullPathname(realVfs(v), name, n, out);
  };
  vfs.xDlOpen = [](sqlite3_vfs* v, const char* name) {
    return realVfs(v)->xDlOpen(realVfs(v), name);
  };
  vfs.xDlError = [](sqlite3_vfs* v, int n, char* out) { realVfs(v)->xDlError(realVfs(v), n, out); };
  vfs.xDlSym = [](sqlite3_vfs* v, void* lib, const char* symbol) {
    return realVfs(v)->xDlSym(realVfs(v), lib, symbol);
  };
  vfs.xDlClose = [](sqlite3_vfs* v, void* lib) { realVfs(v)->xDlClose(realVfs(v), lib); };
  vfs.xRandomness = [](sqlite3_vfs* v, int n, char* out) {
    return realVfs(v)->xRandomness(realVfs(v), n, out);
  };
  vfs.xSleep = [](sqlite3_vfs* v, int micros) { return realVfs(v)->xSleep(realVfs(v), micros); };
  vfs.xCurrentTime = [](sqlite3_vfs* v, double* out) {
    return realVfs(v)->xCurrentTime(realVfs(v), out);
  };
  vfs.xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
    return realVfs(v)->xGetLastError(realVfs(v), n, out);
  };
  if (vfs.iVersion >= 2) {
    vfs.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
      return realVfs(v)->xCurrentTimeInt64(realVfs(v), out);
    };
  }
  if (vfs.iVersion >= 3) {
    vfs.xSetSystemCall = [](sqlite3_vfs* v, const char* call, sqlite3_syscall_ptr to) {
      return realVfs(v)->xSetSystemCall(realVfs(v), call, to);
    };
    vfs.xGetSystemCall = [](sqlite3_vfs* v, const char* call) {
      return realVfs(v)->xGetSystemCall(realVfs(v), call);
    };
    vfs.xNextSystemCall = [](sqlite3_vfs* v, const char* call) {
      return realVfs(v)->xNextSystemCall(realVfs(v), call);
    };
  }
  return vfs;
}

}  // namespace

std::vector<int64_t> toLetGo(const std::vector<std::vector<uint64_t>>& stamps, int64_t keep) {
  using Held = std::pair<uint64_t, size_t>;  // a stamp and the map holding it
  std::vector<Held> held;
  for (size_t m = 0; m < stamps.size(); ++m) {
    for (const uint64_t stamp : stamps[m]) held.emplace_back(stamp, m);
  }
  std::vector<int64_t> going(stamps.size(), 0);
  const auto over = static_cast<int64_t>(held.size()) - std::max<int64_t>(keep, 0);
  if (over <= 0) return going;
  const auto last = held.begin() + over;
  std::nth_element(held.begin(), last - 1, held.end());
  std::for_each(held.begin(), last, [&](const Held& h) { ++going[h.second]; });
  return going;
}

const char* name() {
  static const bool registered = [] {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (!base || base->iVersion < 1) return false;
    static sqlite3_vfs vfs = wrapping(base);
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  }();
  return registered ? kName : nullptr;
}

}  // namespace tidewell::MappedReads
