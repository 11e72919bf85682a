#include "common/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "common/bounds.h"
#include "common/text.h"

namespace tidewell::Files {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int err) {
  throw FileError(what + " " + path.string() + ": " + std::strerror(err), err);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

[[noreturn]] void notRegular(const std::filesystem::path& path) {
  throw FileError(path.string() + " is not a regular file", kNotRegularFile);
}

// Throws FileError kDanglingLink when `path` is a symbolic link that leads nowhere;
// returns otherwise.
void dangling(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
  const std::string why =
      "a link to " + (ec ? std::string("a file") : target.string()) + ", which does not exist";
  throw FileError(path.string() + " is " + why, kDanglingLink, why);
}

// Opens `path` with `flags` without ever waiting: a pipe's open does not wait for its
// other end (O_NONBLOCK). Throws FileError, naming a link refused by O_NOFOLLOW and
// what cannot be opened as a file.
int openNow(const std::filesystem::path& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  const int err = errno;
  if (err == ELOOP && (flags & O_NOFOLLOW))
    throw FileError(path.string() + " is a symbolic link", ELOOP);
  if (err == ENXIO || err == EISDIR) notRegular(path);  // a pipe or socket; a folder
  if (err == ENOENT && !(flags & O_NOFOLLOW)) dangling(path);
  fail("cannot open", path, err);
}

// openNow, keeping the descriptor only for a regular file, whose reads and writes
// then block again as usual. Throws FileError.
int openFile(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  const int fd = openNow(path, flags, mode);
  struct stat st {};
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : kNotRegularFile;
  if (err == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
  if (err == 0) return fd;
  ::close(fd);
  if (err == kNotRegularFile) notRegular(path);
  fail("cannot open", path, err);
}

std::string tooLargeText(size_t maxBytes) {
  return "too large (more than " + std::to_string(maxBytes) + " bytes)";
}

[[noreturn]] void tooLarge(const std::filesystem::path& path, size_t maxBytes) {
  throw FileError(path.string() + " is " + tooLargeText(maxBytes), kTooLarge);
}

}  // namespace

std::string contents(const std::filesystem::path& path, size_t maxBytes) {
  return OpenFile(path).contents(maxBytes);
}

std::string reason(const FileError& error, size_t maxBytes) {
  if (!error.why().empty()) return error.why();
  switch (error.code()) {
    case kNotRegularFile:
      return "not a regular file";
    case kTooLarge:
      return tooLargeText(maxBytes);
    default:
      return "unreadable";
  }
}

std::optional<std::string> read(const std::filesystem::path& path, size_t maxBytes,
                                const std::function<void(const std::string&)>& log) {
  try {
    return contents(path, maxBytes);
  } catch (const FileError& e) {
    if (e.code() == kTooLarge && log) log(e.what());
    return std::nullopt;
  }
}

std::optional<std::string> part(const std::filesystem::path& path, uintmax_t offset,
                                size_t maxBytes) {
  try {
    return OpenFile(path).read(offset, maxBytes);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::optional<std::string> tail(const std::filesystem::path& path, size_t maxBytes) {
  try {
    const OpenFile file(path);
    const auto size = static_cast<uintmax_t>(file.status().st_size);
    return file.read(size - std::min<uintmax_t>(size, maxBytes), maxBytes);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

void ensureDir(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
      fail("cannot create", current, errno);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) fail("cannot create", dir, errno);
  if (!S_ISDIR(st.st_mode)) fail("not a folder:", dir, ENOTDIR);
}

int openOwn(const std::filesystem::path& path, int flags, mode_t mode) {
  return openFile(path, flags | O_NOFOLLOW, mode);
}

std::optional<mode_t> makePrivate(const std::filesystem::path& path) {
  // One private already is not opened: closing a descriptor of a file gives up every
  // lock the process holds on it (a database's connections).
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) == 0 && (S_ISREG(seen.st_mode) || S_ISDIR(seen.st_mode)) &&
      (seen.st_mode & 077) == 0) {
    return std::nullopt;
  }
  int fd = -1;
  try {
    fd = openNow(path, O_RDONLY | O_NOFOLLOW, 0);
  } catch (const FileError& e) {
    if (e.code() == ENOENT || e.code() == kNotRegularFile) return std::nullopt;  // a socket
    throw;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
  const mode_t was = st.st_mode & 07777;
  const bool loose = known && (was & 077) != 0;
  const int err = loose && ::fchmod(fd, S_ISDIR(st.st_mode) ? 0700 : 0600) != 0 ? errno : 0;
  ::close(fd);
  if (err != 0) fail("cannot make private", path, err);
  return loose ? std::optional<mode_t>(was) : std::nullopt;
}

namespace {

// What bytes a file is written with may hold: what its reader takes.
void within(const std::filesystem::path& path, std::string_view bytes, size_t maxBytes) {
  if (bytes.size() <= maxBytes) return;
  throw FileError(path.string() + " would be " + tooLargeText(maxBytes), kTooLarge);
}

// A hidden name of ours beside `path`: ".<name><suffix>".
std::string beside(const std::filesystem::path& path, const std::string& suffix) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  return (folder / ("." + path.filename().string() + suffix)).string();
}

// A pattern of mkstemp() beside `path`: ".<name><suffix>XXXXXX".
std::vector<char> pattern(const std::filesystem::path& path, const std::string& suffix) {
  const std::string name = beside(path, suffix + "XXXXXX");
  std::vector<char> out(name.begin(), name.end());
  out.push_back('\0');
  return out;
}

// The temporary name of `path` that only the holder of its turn writes under.
std::string turnTemporary(const std::filesystem::path& path) { return beside(path, ".new"); }

// Opens a new temporary file beside `path`: under its turn's name when the writer holds
// the turn and nothing is there, else under a name of its own (".<name>.new.XXXXXX"),
// which no later save takes for one that never finished. Its name goes to `name`.
int newTemporary(const std::filesystem::path& path, bool turn, std::string& name) {
  if (turn) {
    name = turnTemporary(path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  std::vector<char> own = pattern(path, ".new.");
  const int fd = ::mkstemp(own.data());
  name = own.data();
  return fd;
}

// A temporary file beside `path` (newTemporary), created with `mode`, holding `bytes`,
// synced; its name. Throws FileError, leaving nothing behind.
std::string temporary(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                      bool turn) {
  std::string name;
  int fd = newTemporary(path, turn, name);
  if (fd < 0) fail("cannot write", path, errno);
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(name.c_str());
    fail("cannot write", path, err);
  };
  if (::fchmod(fd, mode) != 0) abandon(errno);
  if (!writeAll(fd, bytes)) abandon(errno);
  if (::fsync(fd) != 0) abandon(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(name.c_str());
    fail("cannot write", path, err);
  }
  return name;
}

// Whether a file system refused a flag of renameat2 (or has no such call).
bool flagRefused(int err) { return err == EINVAL || err == ENOSYS; }

// Whether a file system has no hard link for what is to be moved.
bool linkRefused(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK || err == EXDEV;
}

// Moves `from`, a name of ours alone (a temporary file, a fresh name), to `to` where
// nothing is: 0, EEXIST when something is, or the failed call's error number. Where the
// file system refuses the flag, a hard link, which fails where anything is, then `from`
// removed; where it has no hard links either (or for a folder), a look that nothing is
// at `to` right before a plain rename.
int placeWhereNothingIs(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (!flagRefused(errno)) return errno;
  if (::link(from, to) == 0) {
    if (::unlink(from) == 0) return 0;
    const int err = errno;
    ::unlink(to);  // the link just made
    return err;
  }
  if (!linkRefused(errno)) return errno;
  struct stat st {};
  if (::lstat(to, &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from, to) == 0 ? 0 : errno;
}

// Puts the temporary file where nothing is: false, removing it, when something is there.
// Throws FileError.
bool placeNew(const std::string& temp, const std::filesystem::path& path) {
  const int err = placeWhereNothingIs(temp.c_str(), path.c_str());
  if (err == 0) return true;
  ::unlink(temp.c_str());
  if (err == EEXIST) return false;
  fail("cannot write", path, err);
}

// Puts the temporary file over what is there, which the caller has just looked at.
// Throws FileError, removing it.
void placeOver(const std::string& temp, const std::filesystem::path& path) {
  if (::rename(temp.c_str(), path.c_str()) == 0) return;
  const int err = errno;
  ::unlink(temp.c_str());
  fail("cannot write", path, err);
}

// A fresh name beside `path` for what it holds to be moved onto, free by construction:
// an empty file (an empty folder for a folder) made under a name nothing else has.
// Throws FileError.
std::string freshName(const std::filesystem::path& path, bool folder) {
  std::vector<char> name = pattern(path, ".");
  if (folder) {
    if (::mkdtemp(name.data()) == nullptr) fail("cannot move", path, errno);
    return name.data();
  }
  const int fd = ::mkstemp(name.data());
  if (fd < 0) fail("cannot move", path, errno);
  ::close(fd);
  return name.data();
}

// Moves what `path` holds onto a fresh name of its own beside it with a plain rename,
// which every file system takes: the name it is under now; nothing when `path` holds
// nothing. The rename takes what is there in one step, so nothing put under `path` is
// ever removed by it. Throws FileError.
std::optional<std::string> takeAway(const std::filesystem::path& path) {
  for (int tries = 0; tries < kWriteAttempts; ++tries) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return std::nullopt;
      fail("cannot move", path, errno);
    }
    const std::string fresh = freshName(path, S_ISDIR(st.st_mode));
    if (::rename(path.c_str(), fresh.c_str()) == 0) return fresh;
    const int err = errno;
    ::remove(fresh.c_str());  // the empty file or folder just made
    if (err == ENOENT) return std::nullopt;
    // A folder in place of a file since the look, or the other way round: look again.
    if (err != ENOTDIR && err != EISDIR) fail("cannot move", path, err);
  }
  fail("cannot move", path, EAGAIN);
}

// What is said when what was taken from under `path` (at `taken`) cannot go back there.
FileError keptAt(const std::filesystem::path& path, const std::string& taken, int err) {
  const std::string why = err == 0 || err == EEXIST
                              ? " was written by another program meanwhile"
                              : std::string(" could not be put back (") + std::strerror(err) + ")";
  return FileError(path.string() + why + ": what was under it is kept as " + taken, err);
}

// Puts what was taken from under `path` back where nothing is. Throws FileError naming
// where it stays when something was put there meanwhile.
void putBack(const std::string& taken, const std::filesystem::path& path) {
  if (const int err = placeWhereNothingIs(taken.c_str(), path.c_str()); err != 0)
    throw keptAt(path, taken, err);
}

// Moves what a temporary name of `path` holds (another writer's version that could not go
// back) onto a fresh name of its own, which no save takes for a temporary left behind: that
// name; the temporary's when it cannot be moved.
std::string keep(const std::string& temp, const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(temp.c_str(), &st) != 0) return temp;
  try {
    const std::string fresh = freshName(path, S_ISDIR(st.st_mode));
    if (::rename(temp.c_str(), fresh.c_str()) == 0) return fresh;
    ::remove(fresh.c_str());  // the empty file or folder just made
  } catch (const FileError&) {
    // It stays where it is, which the error names.
  }
  return temp;
}

int64_t nanos(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// The stamp of what the name leads to now; of the name itself when it is a link that
// leads nowhere; nothing when the name is free.
std::optional<Stamp> stampAt(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return Stamp::of(st);
}

// The stamp of the name itself when it is a symbolic link; nothing otherwise.
std::optional<Stamp> linkAt(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  return Stamp::of(st);
}

// The digest of what an open file holds from its start, up to `upTo` bytes, read a piece at
// a time: the file is never held whole.
size_t digestOfFile(const OpenFile& file, uintmax_t upTo) {
  constexpr uintmax_t kPiece = 1 << 20;
  uint64_t digest = Text::kFnv1aBasis;
  for (uintmax_t at = 0; at < upTo;) {
    const std::string piece = file.read(at, static_cast<size_t>(std::min(kPiece, upTo - at)));
    if (piece.empty()) break;
    digest = Text::fnv1a(piece, digest);
    at += piece.size();
  }
  return static_cast<size_t>(digest);
}

// What is under a name of ours, looked at without following a link: its stamp, without its
// status time (a rename changes it), and, for a regular file no larger than the bound the
// look is given, the digest of its bytes; a larger file is never read, and a later look
// cannot tell it by its bytes (told()).
struct Entry {
  Stamp stamp;
  bool file = false;
  std::optional<size_t> digest;
  // Whether a later look can tell it: by its stamp alone when it is not a regular file.
  bool told() const { return !file || digest.has_value(); }
};

// The entry under a name of ours without its bytes; nothing when the name is free.
std::optional<Entry> lookAt(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return std::nullopt;
  Entry out{Stamp::of(st), S_ISREG(st.st_mode), std::nullopt};
  out.stamp.changed = 0;
  return out;
}

// The digest of the regular file under a name of ours when it is the one stamped `seen`:
// read no further than one byte past the size it had, so that what grew meanwhile is not
// the file looked at. Nothing when it is another or cannot be read.
std::optional<size_t> digestAt(const std::string& name, const Stamp& seen) {
  try {
    const OpenFile file(name);  // a name of ours, which nothing else replaces
    if (Stamp::of(file.status()).inode != seen.inode) return std::nullopt;
    return digestOfFile(file, static_cast<uintmax_t>(seen.size) + 1);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

// lookAt() with the digest of a regular file of at most `maxBytes` bytes.
std::optional<Entry> entryAt(const std::string& name, size_t maxBytes) {
  std::optional<Entry> out = lookAt(name);
  if (!out || !out->file || static_cast<uintmax_t>(out->stamp.size) > maxBytes) return out;
  out->digest = digestAt(name, out->stamp);
  if (!out->digest) return std::nullopt;
  return out;
}

// Whether what is under `moved`, a name of ours looked at without following a link, is
// the entry stamped `was`: the same one (a rename changes only its status time) and, with
// `digest`, the same bytes. Its stamp is compared first: only a file of the size expected
// is read.
bool isEntry(const std::string& moved, Stamp was, const std::optional<size_t>& digest) {
  const std::optional<Entry> now = lookAt(moved);
  was.changed = 0;
  if (!now || now->stamp != was) return false;
  return !digest || (now->file && digestAt(moved, now->stamp) == digest);
}

// Whether what was moved from the name onto `moved` is what the name held when `read`
// found it: the link itself when it was a link.
bool isNamed(const std::string& moved, const Version& read) {
  if (!read.stamp) return false;
  if (read.link) return isEntry(moved, *read.link, std::nullopt);
  return isEntry(moved, *read.stamp, read.digest);
}

[[noreturn]] void notTaken(const std::filesystem::path& path) {
  throw FileError(path.string() + " was not read as its own file, and is not written over",
                  kNotTaken);
}

[[noreturn]] void changedAtEachTry(const std::filesystem::path& path) {
  throw FileError(path.string() + " was changed by another writer at each of " +
                  std::to_string(kWriteAttempts) + " tries to save it");
}

// Swaps what `a` and `b` hold in one step: 0, or the error number.
int exchange(const std::string& a, const std::filesystem::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// `temp` holds another writer's version, which came out of `path` as `placed` (ours) went
// in: it goes back, swapped with what `path` holds, and what comes out is let go once it
// is what was put there, its identity and its bytes. When yet another version had come in
// meanwhile (written into ours in place, or put in its place, even under the number of a
// file let go), that one came out: it goes back in turn over the one before it, which then
// comes out and is let go (its own writer's newer version replaced it) once it can be told
// by its bytes: of a version larger than `maxBytes`, the save's own bound, none is read, and
// what comes out after it is kept. Nothing is renamed over `path` but by a swap, which loses
// neither side. Throws FileError naming where a version stays when it cannot go back.
void giveBack(const std::string& temp, const std::filesystem::path& path, Entry placed,
              size_t maxBytes) {
  for (int round = 0; round < kWriteAttempts; ++round) {
    const std::optional<Entry> back = entryAt(temp, maxBytes);
    if (const int err = exchange(temp, path); err != 0) {
      if (err != ENOENT) throw keptAt(path, keep(temp, path), err);
      // Removed meanwhile: it goes back where nothing is.
      if (const int put = placeWhereNothingIs(temp.c_str(), path.c_str()); put != 0)
        throw keptAt(path, keep(temp, path), put);
      return;
    }
    if (isEntry(temp, placed.stamp, placed.digest)) {
      if (::remove(temp.c_str()) != 0) throw keptAt(path, keep(temp, path), errno);
      return;
    }
    if (!back || !back->told()) break;
    placed = *back;
  }
  throw keptAt(path, keep(temp, path), 0);
}

// Swaps the temporary file, `ours`, with what `path` holds, the version `read` found: true
// when that is what came out (and is let go). Another writer's version that came out goes
// back (giveBack), and false is returned; so does a removal. Where the file system takes
// no flags, a plain rename follows a look at the version's stamp right before it (the
// caller's look at its bytes came before the refused swap). Throws FileError.
bool swapIn(const std::string& temp, const Entry& ours, const std::filesystem::path& path,
            const Version& read, size_t maxBytes) {
  if (const int err = exchange(temp, path); err != 0) {
    if (flagRefused(err)) {
      if (stampAt(path) != read.stamp) {
        ::unlink(temp.c_str());
        return false;
      }
      placeOver(temp, path);
      return true;
    }
    ::unlink(temp.c_str());
    if (err == ENOENT) return false;  // removed since the look
    fail("cannot write", path, err);
  }
  // `temp` now holds what was there: the file the read found, at the file it leads to.
  if (isEntry(temp, *read.stamp, read.digest)) {
    ::unlink(temp.c_str());
    return true;
  }
  giveBack(temp, path, ours, maxBytes);
  return false;
}

// Whether the name holds what a write replaces whole: nothing, a regular file, or a
// pipe, socket or device (its name only). A link or a folder is moved out of the way
// (setAside), and false returned so that the caller looks again. Throws FileError.
bool clearedFor(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    fail("cannot write", path, errno);
  }
  if (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
  Version found = versionAt(path);
  setAside(path, found, IfDamaged::replace, [](const std::string&) {});
  return false;
}

// Removes what the name holds when it is the version `read` found: it is moved onto a
// fresh name of its own and looked at there, and what is not that version goes back.
// False when another writer came between. Throws FileError.
bool removeFound(const std::filesystem::path& path, const Version& read) {
  if (!holds(path, read)) return false;
  if (!read.stamp) return true;  // nothing was there, and nothing is
  const std::optional<std::string> taken = takeAway(path);
  if (!taken) return false;  // removed since the look
  if (!isNamed(*taken, read)) {
    putBack(*taken, path);
    return false;
  }
  if (::remove(taken->c_str()) != 0) throw keptAt(path, *taken, errno);
  return true;
}

void say(const Log& log, const std::string& line) {
  if (log) {
    log(line);
  } else {
    std::fprintf(stderr, "Tidewell: %s\n", line.c_str());
  }
}

// Times a writer takes the lock of a file let go and removed as it got it, or moves what
// is not a lock file out of the way, before it goes on without a turn.
constexpr int kTurnTries = 100;

// How often a writer looks again whether the turn is free.
constexpr std::chrono::milliseconds kTurnPoll{10};

// The lock is one of an open file description (F_OFD_SETLK): threads of one process take
// turns as processes do, and no other descriptor's close lets go of it. A file that is not
// the one under the name (its holder let go of it and removed it) is no turn: ESTALE.
// Otherwise 0 or why: EAGAIN while another holds it, ENOENT where no lock file can be
// made, or the lock's refusal.
int lockOnce(const std::string& name, int& fd) {
  fd =
      ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  struct stat held {};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
    ::close(fd);
    fd = -1;
    return kNotRegularFile;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const int err = ::fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
  struct stat named {};
  const bool current = ::lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                       held.st_ino == named.st_ino;
  if (err == 0 && current) return 0;
  // Refused: where no writer can lock, the file made for it goes as it came.
  if (err != 0 && err != EAGAIN && err != EACCES && current) ::unlink(name.c_str());
  ::close(fd);
  fd = -1;
  if (err == EACCES) return EAGAIN;
  return err == 0 ? ESTALE : err;
}

// Removes what a save that never finished left under the temporary name of `at` in its
// turn: a regular file (no other writer of Tidewell's writes there while the turn is held).
void clearLeftover(const std::filesystem::path& at) {
  const std::string left = turnTemporary(at);
  struct stat st {};
  if (::lstat(left.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(left.c_str());
}

// The file a save of `file` through a symbolic link under its name writes (landing()); the
// name itself where no link is, or where it leads nowhere a save could land.
std::filesystem::path written(const std::filesystem::path& file) {
  try {
    return landing(file);
  } catch (const FileError&) {
    return file;
  }
}

}  // namespace

Turn::Turn(std::filesystem::path file, Wait wait, const Log& log)
    : Turn(file, written(file), wait, log) {}

Turn::Turn(std::filesystem::path file, std::filesystem::path at, Wait wait, const Log& log)
    : file_(std::move(file)), at_(std::move(at)), name_(beside(at_, ".lock")) {
  const auto until = std::chrono::steady_clock::now() + kTurnWait;
  for (int tries = 0; tries < kTurnTries;) {
    const int err = lockOnce(name_, fd_);
    if (err == 0) {
      clearLeftover(at_);
      return;
    }
    if (err == EAGAIN) {
      if (wait == Wait::none) {
        say(log, file_.string() +
                     " is being saved by another writer: this save goes on without waiting for it");
        return;
      }
      if (std::chrono::steady_clock::now() >= until) {
        say(log, file_.string() + " is being saved by another writer: this save waited " +
                     std::to_string(kTurnWait.count()) + " ms for its turn and goes on without it");
        return;
      }
      std::this_thread::sleep_for(kTurnPoll);
      continue;
    }
    ++tries;
    if (err == ESTALE) continue;
    if (err == kNotRegularFile || err == ELOOP || err == EISDIR || err == ENXIO) {
      Version found = versionAt(name_);
      try {
        setAside(name_, found, IfDamaged::replace, [&](const std::string& said) {
          say(log, name_ + " was not a lock file: " + said);
        });
        continue;
      } catch (const FileError& e) {
        say(log, std::string(e.what()) + ": saves of " + file_.string() + " go on without turns");
        return;
      }
    }
    // Nowhere to make it (a folder missing, read-only): the save fails or goes on alone.
    if (err != ENOENT && err != ENOTDIR && err != EROFS)
      say(log, "the file system refuses the lock " + name_ + " (" + std::strerror(err) +
                   "): saves of " + file_.string() + " go on without turns");
    return;
  }
  say(log, "the lock " + name_ + " could not be taken: this save of " + file_.string() +
               " goes on without it");
}

Turn::~Turn() {
  if (fd_ < 0) return;
  ::unlink(name_.c_str());  // held: no other writer removes or replaces it
  ::close(fd_);
}

size_t digestOf(std::string_view bytes) { return static_cast<size_t>(Text::fnv1a(bytes)); }

void writeAtomic(const std::filesystem::path& path, std::string_view bytes, size_t maxBytes,
                 mode_t mode, Wait wait, const Log& log) {
  within(path, bytes, maxBytes);
  const Turn turn(path, path, wait, log);  // a link under the name is replaced, not followed
  const std::string temp = temporary(path, bytes, mode, turn.held());
  try {
    for (int tries = 0; tries < kWriteAttempts; ++tries) {
      if (!clearedFor(path)) continue;
      placeOver(temp, path);
      return;
    }
  } catch (const FileError&) {
    ::unlink(temp.c_str());
    throw;
  }
  ::unlink(temp.c_str());
  changedAtEachTry(path);
}

void createNew(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) fail("cannot create", path, errno);
  const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  const int err = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(path.c_str());
    fail("cannot write", path, written ? errno : err);
  }
}

bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EEXIST) return false;
  if (!flagRefused(err)) fail("cannot move to", to, err);
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return false;
  const std::optional<std::string> taken = takeAway(from);
  if (!taken) fail("cannot move to", to, ENOENT);
  err = placeWhereNothingIs(taken->c_str(), to.c_str());
  if (err == 0) return true;
  putBack(*taken, from);
  if (err == EEXIST) return false;
  fail("cannot move to", to, err);
}

namespace {

// The numbers of the copies of `path` kept aside: 0 for <path>.bad, N for <path>.bad.N.
std::vector<uint64_t> keptCopies(const std::filesystem::path& path) {
  const std::string bad = path.filename().string() + ".bad";
  std::vector<uint64_t> out;
  std::error_code ec;
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  for (std::filesystem::directory_iterator entry(folder, ec), end; !ec && entry != end;
       entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (name == bad) {
      out.push_back(0);
      continue;
    }
    if (name.size() <= bad.size() + 1 || name.compare(0, bad.size() + 1, bad + ".") != 0) continue;
    const std::string_view digits = std::string_view(name).substr(bad.size() + 1);
    uint64_t n = 0;
    const auto [at, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (err == std::errc() && at == digits.data() + digits.size() && n > 0 && digits[0] != '0')
      out.push_back(n);
  }
  return out;
}

// The copies from the oldest to the newest. Each copy is given the number one past the
// newest (past the last number, 0 again), so the newest is the one right before the
// widest gap between the numbers kept, going up and around the end, and the oldest the
// one right after it: copies put under numbers far from the others count as the oldest.
void byAge(std::vector<uint64_t>& copies) {
  std::sort(copies.begin(), copies.end());
  copies.erase(std::unique(copies.begin(), copies.end()), copies.end());
  if (copies.size() < 2) return;
  size_t oldest = 0;
  uint64_t widest = copies.front() - copies.back();  // around the end
  for (size_t i = 1; i < copies.size(); ++i) {
    if (copies[i] - copies[i - 1] > widest) {
      widest = copies[i] - copies[i - 1];
      oldest = i;
    }
  }
  std::rotate(copies.begin(), copies.begin() + static_cast<ptrdiff_t>(oldest), copies.end());
}

std::filesystem::path keptName(const std::filesystem::path& path, uint64_t n) {
  std::filesystem::path out = path;
  out += ".bad";
  if (n > 0) out += "." + std::to_string(n);
  return out;
}

// Makes what is kept aside under `name` owner-only, a file or a folder; what it cannot
// change keeps its mode.
void keptPrivate(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return;
  try {
    makePrivate(name);
  } catch (const FileError&) {
    // Kept all the same: only its mode stays as it was.
  }
}

// Moves what was taken from under `path` (at `taken`) to the first free copy's name from
// number `next` on: that number. Throws FileError naming where it stays, made private, when
// it cannot.
uint64_t placeCopy(const std::string& taken, const std::filesystem::path& path, uint64_t next) {
  for (int tries = 0; tries < kWriteAttempts; ++tries, ++next) {
    const int err = placeWhereNothingIs(taken.c_str(), keptName(path, next).c_str());
    if (err == 0) return next;
    if (err == EEXIST) continue;
    keptPrivate(taken);
    throw FileError("cannot keep " + path.string() + " aside (" + std::strerror(err) +
                        "): it is kept as " + taken,
                    err);
  }
  keptPrivate(taken);
  throw FileError("no name is left to keep " + path.string() + " aside: it is kept as " + taken);
}

// Removes the oldest copies of `path`, `copies` from the oldest (never `kept`), until at
// most Bound::kKeptAsideCopies are left, telling `out` which went and which could not.
void prune(const std::filesystem::path& path, const std::vector<uint64_t>& copies, uint64_t kept,
           KeptAside& out) {
  size_t left = copies.size();
  for (uint64_t n : copies) {
    if (left <= Bound::kKeptAsideCopies) return;
    if (n == kept) continue;
    const std::filesystem::path copy = keptName(path, n);
    if (::unlink(copy.c_str()) == 0) {
      out.dropped.push_back(copy);
      --left;
    } else if (errno == ENOENT) {
      --left;
    } else {
      out.stuck.emplace_back(copy, std::strerror(errno));
    }
  }
}

// "A", "A and B", "A, B and C": the file names of `paths`.
std::string nameList(const std::vector<std::filesystem::path>& paths) {
  std::string out;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += i + 1 == paths.size() ? " and " : ", ";
    out += paths[i].filename().string();
  }
  return out;
}

}  // namespace

Stamp Stamp::of(const struct stat& st) {
  return {int64_t(st.st_dev), int64_t(st.st_ino), int64_t(st.st_size), nanos(st.st_mtim),
          nanos(st.st_ctim)};
}

std::string contents(const std::filesystem::path& path, size_t maxBytes, Version& found) {
  found = {};
  try {
    const OpenFile file(path);
    found = file.version();
    std::string bytes = file.contents(maxBytes);
    found.digest = digestOf(bytes);
    return bytes;
  } catch (const FileError& e) {
    // Something is there, which the read could not take.
    if (!found.stamp && e.code() != ENOENT && e.code() != ENOTDIR) found = versionAt(path);
    throw;
  }
}

Version versionAt(const std::filesystem::path& path) {
  Version out;
  out.stamp = stampAt(path);
  out.link = linkAt(path);
  return out;
}

bool holds(const std::filesystem::path& path, const Version& read) {
  if (!read.stamp) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  }
  try {
    const OpenFile file(path);
    if (!(Stamp::of(file.status()) == *read.stamp)) return false;
    if (!read.digest) return true;
    return digestOfFile(file, static_cast<uintmax_t>(read.stamp->size) + 1) == *read.digest;
  } catch (const FileError& e) {
    // What the read could not take either (not a file, not readable) is told by its stamp.
    return !read.digest && e.code() != ENOENT && stampAt(path) == read.stamp;
  }
}

std::filesystem::path landing(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    const int err = errno;
    if (err == ENOENT) dangling(path);
    fail("cannot write", path, err);
  }
  std::filesystem::path out = real;
  ::free(real);
  return out;
}

bool writeOver(const Turn& turn, const Version& read, std::string_view bytes, size_t maxBytes,
               mode_t mode) {
  const std::filesystem::path& path = turn.file();
  within(path, bytes, maxBytes);
  if (read.stamp && !read.taken) notTaken(path);
  const std::filesystem::path target = read.link ? landing(path) : path;
  // The turn's temporary name is the holder's only beside the file its turn is of.
  const std::string temp = temporary(target, bytes, mode, turn.held() && target == turn.at());
  if (!read.stamp) return placeNew(temp, target);
  if (!holds(target, read)) {
    ::unlink(temp.c_str());
    return false;
  }
  std::optional<Entry> ours = lookAt(temp);
  if (!ours) fail("cannot write", target, ENOENT);
  ours->digest = digestOf(bytes);
  return swapIn(temp, *ours, target, read, maxBytes);
}

bool removeOver(const std::filesystem::path& path, const Version& read) {
  if (read.stamp && !read.taken) notTaken(path);
  return removeFound(path, read);
}

void rewrite(const std::filesystem::path& path, const std::function<bool(const Turn&)>& attempt,
             Wait wait, const Log& log) {
  const Turn turn(path, wait, log);
  for (int i = 0; i < kWriteAttempts; ++i)
    if (attempt(turn)) return;
  changedAtEachTry(path);
}

std::optional<KeptAside> keepAside(const std::filesystem::path& path, const Version& read) {
  if (!holds(path, read)) return std::nullopt;
  const std::optional<std::string> taken = takeAway(path);
  if (!taken) return std::nullopt;  // removed since the look
  // Another writer's version put in place in the moment before the move goes back.
  if (!isNamed(*taken, read)) {
    putBack(*taken, path);
    return std::nullopt;
  }
  std::vector<uint64_t> copies = keptCopies(path);
  byAge(copies);
  const uint64_t next = placeCopy(*taken, path, copies.empty() ? 0 : copies.back() + 1);
  KeptAside out{keptName(path, next), {}, {}};
  keptPrivate(out.kept);
  copies.push_back(next);
  prune(path, copies, next, out);
  return out;
}

std::string KeptAside::text() const {
  std::string out = "kept as " + kept.filename().string();
  if (dropped.size() == 1) out += "; the oldest copy, " + nameList(dropped) + ", removed";
  if (dropped.size() > 1) out += "; the oldest copies, " + nameList(dropped) + ", removed";
  for (const auto& [copy, why] : stuck)
    out += "; " + copy.filename().string() + " could not be removed (" + why + ")";
  return out;
}

bool setAside(const std::filesystem::path& path, Version& found, IfDamaged damaged,
              const std::function<void(const std::string& said)>& said) {
  if (!found.stamp || found.taken) return true;
  struct stat st {};
  const bool there = ::lstat(path.c_str(), &st) == 0;
  const bool keep = found.link || (there && S_ISLNK(st.st_mode)) ||
                    (there && S_ISDIR(st.st_mode)) ||
                    (there && S_ISREG(st.st_mode) && damaged == IfDamaged::keepAside);
  if (keep) {
    const std::optional<KeptAside> kept = keepAside(path, found);
    if (!kept) return false;
    said(kept->text());
  } else {
    if (!removeFound(path, found)) return false;
    said("replaced");
  }
  found = {};  // the name is clear: the write lands only where nothing is
  return true;
}

bool isSingleName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::vector<std::filesystem::path> folderList(std::string_view list) {
  std::vector<std::filesystem::path> out;
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find(':', start), list.size());
    if (end > start) out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::filesystem::path> ownProcesses(const std::filesystem::path& proc,
                                                std::error_code& ec) {
  std::vector<std::filesystem::path> out;
  std::filesystem::directory_iterator process(proc, ec), end;
  for (; !ec && process != end; process.increment(ec)) {
    const std::string pid = process->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    if (::stat(process->path().c_str(), &st) == 0 && st.st_uid == ::geteuid())
      out.push_back(process->path());
  }
  return out;
}

OpenFile::OpenFile(const std::filesystem::path& path)
    : path_(path), link_(linkAt(path)), fd_(openFile(path, O_RDONLY)) {
  if (::fstat(fd_, &status_) == 0) return;
  const int err = errno;
  ::close(fd_);
  fail("cannot open", path, err);
}

OpenFile::~OpenFile() { ::close(fd_); }

bool OpenFile::within(const std::filesystem::path& folder) const {
  std::error_code ec;
  const std::filesystem::path real =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd_), ec);
  struct stat now {};
  if (ec || ::fstat(fd_, &now) != 0 || now.st_nlink == 0) return false;
  const auto [inFolder, inReal] =
      std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
  return inFolder == folder.end() && inReal != real.end();
}

std::string OpenFile::read(uintmax_t offset, size_t count) const {
  std::string bytes;
  // Room for what the file says it holds from there, no more than asked for.
  const auto size = static_cast<uintmax_t>(status_.st_size);
  bytes.reserve(static_cast<size_t>(std::min<uintmax_t>(count, size > offset ? size - offset : 0)));
  std::array<char, 64 * 1024> chunk;
  while (bytes.size() < count) {
    const size_t wanted = std::min(chunk.size(), count - bytes.size());
    const ssize_t n = ::pread(fd_, chunk.data(), wanted, static_cast<off_t>(offset + bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read", path_, errno);
    if (n == 0) break;
    bytes.append(chunk.data(), static_cast<size_t>(n));
  }
  return bytes;
}

// A file past the limit is refused by the size it gave when it was opened, before
// anything is read, so a sparse file of any size costs nothing; one byte past the
// limit is read to tell a file that grew since (or, as those of /proc, gives no size).
std::string OpenFile::contents(size_t maxBytes) const {
  if (static_cast<uintmax_t>(status_.st_size) > maxBytes) tooLarge(path_, maxBytes);
  std::string bytes = read(0, maxBytes + 1);
  if (bytes.size() > maxBytes) tooLarge(path_, maxBytes);
  return bytes;
}

}  // namespace tidewell::Files
