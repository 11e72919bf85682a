// Files: whole-file reads and atomic, owner-only writes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tidewell {

// A file-system operation that failed; the text names the path and the reason, and
// the system's error number, when there was one, comes with it.
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& message, int code = 0, std::string why = {})
      : std::runtime_error(message), code_(code), why_(std::move(why)) {}
  // The error number of the failed call; 0 when no call failed.
  int code() const { return code_; }
  // What is wrong with the file, without its path, when the message says more than the
  // error number does; empty otherwise.
  const std::string& why() const { return why_; }

 private:
  int code_;
  std::string why_;
};

namespace Files {

// The error number of FileError "<path> is not a regular file": a pipe, a socket, a
// device or a folder under a name where a file is expected.
inline constexpr int kNotRegularFile = ENXIO;

// The error number of FileError "<path> is too large (more than N bytes)", and of a
// write refused because its reader would refuse what it holds: "<path> would be too
// large (more than N bytes)".
inline constexpr int kTooLarge = EFBIG;

// The error number of FileError "<path> is a link to <target>, which does not exist": a
// symbolic link under the name that leads nowhere is named as such, not taken for a
// missing file.
inline constexpr int kDanglingLink = ENOLINK;

// The bound to write a file with that none of Tidewell's readers reads back (a prompt
// or a configuration handed to another program).
inline constexpr size_t kNoReadBound = static_cast<size_t>(-1);

// The file's bytes, when it holds at most `maxBytes`: each caller names the limit that
// fits what its file holds. A larger file is refused by its size before anything is
// read (a sparse file of any size costs nothing), and so is one that grows past the
// limit while it is read. The file is opened without blocking and read only when it is
// a regular file: a pipe left under the name never holds the caller up. Throws
// FileError: "<path> is not a regular file" (kNotRegularFile), "<path> is too large
// (more than N bytes)" (kTooLarge), "<path> is a link to <target>, which does not exist"
// (kDanglingLink), or the failed call's (ENOENT when it is missing).
std::string contents(const std::filesystem::path& path, size_t maxBytes);

// What a failed contents() with `maxBytes` says of the file, without its path: "not a
// regular file", "too large (more than N bytes)", "a link to <target>, which does not
// exist" or "unreadable".
std::string reason(const FileError& error, size_t maxBytes);

// contents(), or nothing when it fails. A file refused as too large is damaged, unlike
// a missing one: `log`, when given, gets the error's text.
std::optional<std::string> read(const std::filesystem::path& path, size_t maxBytes,
                                const std::function<void(const std::string&)>& log = {});

// `maxBytes` bytes of the file from byte `offset`, fewer at its end: only those are
// read, whatever its size; nothing when it cannot be read (as contents() opens it).
std::optional<std::string> part(const std::filesystem::path& path, uintmax_t offset,
                                size_t maxBytes);
// The last `maxBytes` bytes of the file, or all of a shorter one: only those are read,
// whatever its size; nothing when it cannot be read (as contents() opens it).
std::optional<std::string> tail(const std::filesystem::path& path, size_t maxBytes);

// Creates `dir` and its missing parents with mode 0700 (existing folders keep theirs).
void ensureDir(const std::filesystem::path& dir);

// Opens one of the application's own files with `flags` (O_WRONLY | O_APPEND |
// O_CREAT, ...; O_CLOEXEC is added), a new file getting `mode`. A symbolic link as
// the last component is never followed: it throws FileError "<path> is a symbolic
// link", so nothing is written elsewhere; links higher up the path are followed.
// Anything but a regular file under the name is opened without waiting and refused:
// FileError "<path> is not a regular file" (kNotRegularFile). Throws FileError for
// any other failure. The caller closes the descriptor.
int openOwn(const std::filesystem::path& path, int flags, mode_t mode = 0600);

// Makes one of the application's own files or folders owner-only when others may
// use it: a regular file 0600, a folder 0700 (its content untouched). Returns the
// mode it had when it changed it; nothing when it was private already, is something
// else, or is missing. Throws FileError, changing nothing, when it is a symbolic
// link or cannot be opened. Opens nothing when it is private already.
std::optional<mode_t> makePrivate(const std::filesystem::path& path);

// How long a save waits for its turn among Tidewell's writers of a file (Turn): `bounded`
// polls for it up to kTurnWait; `none` takes it only when it is free now, as the GTK main
// thread does, which never waits for another writer.
enum class Wait { bounded, none };

// The longest a save waits for its turn before it goes on without it.
inline constexpr std::chrono::milliseconds kTurnWait{1000};

// Where a save tells what it did without its turn, or with what was under the turn's name;
// standard error ("Tidewell: <line>") when none is given.
using Log = std::function<void(const std::string& line)>;

// One writer's turn among Tidewell's writers of a file (threads of one process take turns
// as processes do): a lock on a file beside the file the save writes, ".<name>.lock", taken
// as `wait` allows and removed by its holder as it lets go. A save through a symbolic link
// writes the file it leads to: its turn is that file's, so that names leading to one file
// share one turn. While a writer holds the turn, no other writer of Tidewell's uses the
// file's temporary name, ".<name>.new" beside it: the holder first removes what a save that
// never finished left there. A writer that goes on without the turn (the lock held past the
// wait, or refused by the file system) writes under a temporary name of its own,
// ".<name>.new.XXXXXX", and says so to `log`. What is under the lock's name and is not a
// regular file is moved out of the way as setAside() moves what a read refused
// (IfDamaged::replace), said to `log`.
class Turn {
 public:
  // The turn of the file a save of `file` writes: where a symbolic link under the name
  // leads (landing()), else the name itself.
  explicit Turn(std::filesystem::path file, Wait wait = Wait::bounded, const Log& log = {});
  // The turn of `at`, the file a save of `file` writes (`file` itself for a save that
  // replaces a link under the name rather than writes through it).
  Turn(std::filesystem::path file, std::filesystem::path at, Wait wait, const Log& log);
  ~Turn();
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // The name saved.
  const std::filesystem::path& file() const { return file_; }
  // The file the save writes, beside which its lock and temporary name are.
  const std::filesystem::path& at() const { return at_; }
  // Whether this writer holds the turn.
  bool held() const { return fd_ >= 0; }

 private:
  std::filesystem::path file_;
  std::filesystem::path at_;
  std::string name_;
  int fd_ = -1;
};

// Replaces `path` atomically, in its turn (Turn, waiting as `wait` allows and telling `log`
// what it says): a temporary file in the same folder, created with `mode` before anything
// is written, then written, synced and renamed into place right after a look at what the
// name holds. What is there is replaced only when it is a regular file, or a pipe, socket
// or device (its name only: nothing is opened); anything else is first moved out of the
// way as setAside() moves what a read refused (IfDamaged::replace): a symbolic link is
// kept aside as itself, never written through, and so is a folder. `maxBytes` is the bound
// the file's reader reads it with: more bytes are refused before anything is written,
// FileError "<path> would be too large (more than N bytes)" (kTooLarge), as its reader
// would refuse the file. The folder must exist. On failure the old file is untouched and
// FileError is thrown.
void writeAtomic(const std::filesystem::path& path, std::string_view bytes, size_t maxBytes,
                 mode_t mode = 0600, Wait wait = Wait::bounded, const Log& log = {});

// Creates `path` with `mode` and writes `bytes`, failing when anything (a link
// included) is there already; a failed write removes the file it created. Throws
// FileError.
void createNew(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// Whether `name` can name one entry of a folder: not empty, not "." or "..", no
// "/" and no NUL, so it never reaches outside that folder.
bool isSingleName(std::string_view name);

// The folders of a ":"-separated list such as $PATH, empty entries dropped.
std::vector<std::filesystem::path> folderList(std::string_view list);
// Whether `path` is a regular file this process may execute.
bool isExecutableFile(const std::filesystem::path& path);

// The folders of `proc` (/proc) of the processes that run as this user, in folder
// order. Sets `ec` when `proc` cannot be read.
std::vector<std::filesystem::path> ownProcesses(const std::filesystem::path& proc,
                                                std::error_code& ec);

// Moves `from` to `to` unless `to` exists; false when it exists. Throws FileError otherwise.
// Where the file system refuses renameat2's flags (NFS, eCryptfs, 9p, FUSE without
// them), what `from` holds is first moved with a plain rename onto a fresh name of its
// own beside it, so that nothing put under `from` meanwhile is ever removed; from there a
// hard link, which is refused where anything is, then the fresh name removed; where the
// file system has no hard links either (or it is a folder), a look that nothing is at
// `to` right before a plain rename. What cannot go to `to` goes back to `from` the same
// way; when something was put under `from` meanwhile, FileError names where it is kept.
bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// A file's identity and times: what a change of its bytes changes (nanoseconds).
struct Stamp {
  int64_t device = 0, inode = 0, size = 0, modified = 0, changed = 0;
  static Stamp of(const struct stat& st);
  bool operator==(const Stamp&) const = default;
};

// A file as one read found it, so that a write lands on that file only: no stamp when
// the name held nothing; else the stamp of what it led to (also when the read refused
// it: not a regular file, too large), the link's own when the name is a symbolic link,
// and, when its bytes were read, their digest. A write lands on it only once its reader
// `taken` it: the bytes read whole and decoded as the file's own content.
struct Version {
  std::optional<Stamp> stamp;
  std::optional<Stamp> link;
  std::optional<size_t> digest;
  bool taken = false;
  bool operator==(const Version&) const = default;
};

// The error number of FileError "<path> was not read as its own file, and is not written
// over": a write or a removal over a version its reader did not take.
inline constexpr int kNotTaken = EBADMSG;

// The digest a Version keeps of a file's bytes: their FNV-1a (Text::fnv1a), the same
// whether they are read whole or piece by piece.
size_t digestOf(std::string_view bytes);

// contents(), telling `found` the version it read: nothing there, or the stamp of what
// is there (also when it is refused: not a regular file, too large), the link's, and the
// digest of the bytes returned. The caller sets `found.taken` once it has taken them as
// the file's content.
std::string contents(const std::filesystem::path& path, size_t maxBytes, Version& found);

// What is under the name now, as a read that could not take it finds it: nothing, or the
// stamp of what it leads to (of the name itself when it is a link leading nowhere) and
// the link's own.
Version versionAt(const std::filesystem::path& path);

// Whether the name still holds the version a read found: the same stamp and, when the
// read took the bytes, the same bytes (a change in place within one tick of file times
// keeps the stamp); still nothing, when nothing was there.
bool holds(const std::filesystem::path& path, const Version& read);

// writeAtomic() of the turn's file, but only over the version a read found: false, writing
// nothing, when another writer replaced, changed, removed or created the file since. It lands only
// where nothing is or on a version its reader took (Version::taken); over anything else
// it throws FileError kNotTaken, writing nothing: what a read refused is moved out of the
// way first (setAside). A symbolic link under the name is written through, as its reads
// are: the regular file it leads to is replaced and the link stays.
// The new file is swapped with the one there in one step (renameat2's RENAME_EXCHANGE)
// and what came out is looked at, without following a link: another writer's version
// put in place since goes back, and false is returned, so it is never replaced; when yet
// another version came meanwhile, each goes back over the one before it, and what comes
// out is let go only once it is what was put there, its identity, size, time and bytes
// (ours, or a version its own writer's newer one replaced): a version written into ours
// in place, or one that took the number of a file let go, goes back too. Each look
// compares the stamp first and reads the bytes only of a file of the size expected, no
// further than one byte past it; another writer's version larger than `maxBytes` is never
// read, and what comes out after it in its place is kept rather than let go. Nothing is ever
// renamed over the name without a look; a version that cannot be put back is kept under a
// fresh name of its own (".<name>.XXXXXX", never a temporary's) that the FileError gives.
// Where the file system takes no flags, the version is looked at right before a plain
// rename: a version put in place in that moment is replaced, the narrowest such a file
// system allows. `maxBytes` bounds the bytes as in writeAtomic().
bool writeOver(const Turn& turn, const Version& read, std::string_view bytes, size_t maxBytes,
               mode_t mode = 0600);

// The file a write of `path` lands on, as reads of it do: where a symbolic link under
// the name leads (every link on the way followed), else the name itself. Throws
// FileError: kDanglingLink for a link that leads nowhere.
std::filesystem::path landing(const std::filesystem::path& path);

// Removes the file only when the name still holds the version a read found and took (as
// writeOver() replaces it): false, removing nothing, when another writer came between,
// also in the moment of the removal: what the name holds is moved onto a fresh name of
// its own and looked at there, and what is not that version goes back (or is kept under
// a name the FileError gives). True when nothing was there and nothing is. Throws
// FileError (kNotTaken over a version its reader did not take).
bool removeOver(const std::filesystem::path& path, const Version& read);

// Times a read, change and write of one file is tried while other writers keep coming
// between its read and its write.
inline constexpr int kWriteAttempts = 5;

// Runs `attempt`, a read of `path`, a change and a writeOver() in the turn it is handed,
// again while it returns false (another writer came between its read and its write), so
// that the change is made on what that writer left. The attempts run in one turn (Turn,
// waiting as `wait` allows), so none reads a version another of Tidewell's writers has not
// confirmed. Throws FileError "<path> was changed by another writer at each of N tries
// to save it" after kWriteAttempts tries. An attempt must not rewrite the same file again.
void rewrite(const std::filesystem::path& path, const std::function<bool(const Turn&)>& attempt,
             Wait wait = Wait::bounded, const Log& log = {});

// Where a damaged file was kept aside, the oldest copies let go to make room, and the
// copies that could not be removed, each with why.
struct KeptAside {
  std::filesystem::path kept;
  std::vector<std::filesystem::path> dropped;
  std::vector<std::pair<std::filesystem::path, std::string>> stuck;
  // "kept as <name>", then "; the oldest copy, <name>, removed" (or "the oldest copies,
  // <name> and <name>, removed") and "; <name> could not be removed (<why>)".
  std::string text() const;
};

// Moves what the name holds aside (a file 0600) so that the next write does not destroy
// it, under a name of its own: `<path>.bad` (number 0), else `<path>.bad.N` one past the
// newest copy's number, so that no earlier copy is replaced. Numbers go on past the last
// to 0 again: the newest copy is the one right before the widest gap between the numbers
// kept (going up, around the end), the oldest the one right after it. A symbolic link is
// moved as itself, never what it leads to. Then at most Bound::kKeptAsideCopies copies
// stay: the oldest are removed and named in the result; one that cannot be removed (a
// folder) is named with why, and the next oldest goes instead. Nothing is moved, and
// nothing is returned, when the name no longer holds the version `read` (another writer
// came between, also in the moment of the move: what was moved is looked at where it
// went, without following a link, and put back). Throws FileError.
std::optional<KeptAside> keepAside(const std::filesystem::path& path, const Version& read);

// What becomes of a damaged file of a read, change and write: kept aside, or taken as
// missing and replaced.
enum class IfDamaged { keepAside, replace };

// For a read, change and write whose read did not take what the name holds: moves it out
// of the way of the write, never into it, telling `said` what became of it. A symbolic
// link (whatever it leads to) and a folder are kept aside as themselves (keepAside), as
// is a regular file when `damaged` is keepAside; a pipe, socket or device, which holds
// nothing to keep, and a regular file when `damaged` is replace, are removed, said as
// "replaced". True when the write may go on, `found` then being nothing, the only place
// it lands; false when another writer came between (read again). Throws FileError when
// it cannot be moved. Nothing is moved when the read took what it found, or found nothing.
bool setAside(const std::filesystem::path& path, Version& found, IfDamaged damaged,
              const std::function<void(const std::string& said)>& said);

// A file opened for reading as contents() opens it: without waiting, and only when it
// is a regular file. What it tells of itself comes from its descriptor, so it is the
// file that was opened even when its name leads elsewhere since. Closed with the object.
class OpenFile {
 public:
  // Throws FileError as contents() does.
  explicit OpenFile(const std::filesystem::path& path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Its size, times and mode when it was opened.
  const struct stat& status() const { return status_; }
  // The version of the file it is, as a read finds it before its bytes are read: its
  // stamp and, when its name is a symbolic link, the link's.
  Version version() const { return {Stamp::of(status_), link_, std::nullopt, false}; }
  // Whether the file lies inside `folder`, a real path (links resolved): where the
  // descriptor points now (/proc/self/fd), not where its name led. A file removed since
  // it was opened lies nowhere.
  bool within(const std::filesystem::path& folder) const;
  // `count` of its bytes from byte `offset` at most, fewer at its end. Throws FileError.
  std::string read(uintmax_t offset, size_t count) const;
  // Its bytes, refused as contents() refuses them. Throws FileError.
  std::string contents(size_t maxBytes) const;

 private:
  std::filesystem::path path_;
  std::optional<Stamp> link_;
  int fd_;
  struct stat status_ {};
};

}  // namespace Files
}  // namespace tidewell
