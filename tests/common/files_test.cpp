#include "common/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

#include "common/json_file.h"
#include "testkit/fifo_trap.h"
#include "testkit/lock_holder.h"
#include "testkit/move_seam.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

// The limit of the small files these tests read back.
constexpr size_t kSmall = 1024;

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Each reader names the limit its file fits in; a larger file is damaged and refused
// by its size before anything of it is read, so a sparse file of any size costs nothing.
TEST(Files, AFilePastItsLimitIsRefusedBeforeItIsRead) {
  testkit::TempDir dir;
  const std::string bytes(200 * 1024, 'x');
  testkit::writeFile(dir / "big", bytes);
  for (size_t maxBytes : {bytes.size(), bytes.size() + 1})
    EXPECT_EQ(Files::read(dir / "big", maxBytes), bytes) << maxBytes;
  testkit::sparseFile(dir / "sparse", 10ull << 30, "head", "tail");
  struct Case {
    const char* name;
    size_t maxBytes;
  };
  for (const Case& c :
       std::vector<Case>{{"big", 0}, {"big", 5}, {"big", bytes.size() - 1}, {"sparse", 16 << 20}}) {
    const std::string why = "too large (more than " + std::to_string(c.maxBytes) + " bytes)";
    try {
      Files::contents(dir / c.name, c.maxBytes);
      ADD_FAILURE() << c.name << " read whole with a limit of " << c.maxBytes;
    } catch (const FileError& e) {
      EXPECT_EQ(e.code(), Files::kTooLarge);
      EXPECT_EQ(std::string(e.what()), (dir / c.name).string() + " is " + why);
      EXPECT_EQ(Files::reason(e, c.maxBytes), why);
    }
    std::vector<std::string> logged;
    EXPECT_EQ(Files::read(dir / c.name, c.maxBytes,
                          [&](const std::string& line) { logged.push_back(line); }),
              std::nullopt);
    EXPECT_EQ(logged, std::vector<std::string>{(dir / c.name).string() + " is " + why});
  }
  // A file that tells no size (as those of /proc) is read up to its limit, no further.
  EXPECT_EQ(Files::read("/proc/self/maps", 64), std::nullopt);
  // The ends of a file are read alone, whatever its size.
  EXPECT_EQ(Files::part(dir / "sparse", 0, 4), "head");
  EXPECT_EQ(Files::tail(dir / "sparse", 4), "tail");
  EXPECT_EQ(Files::part(dir / "big", 0, 1 << 20), bytes);
  EXPECT_EQ(Files::tail(dir / "big", 1 << 20), bytes);

  std::vector<std::string> logged;
  const auto log = [&](const std::string& line) { logged.push_back(line); };
  EXPECT_EQ(Files::read(dir / "empty", 10, log), std::nullopt);
  EXPECT_EQ(Files::part(dir / "empty", 0, 10), std::nullopt);
  EXPECT_EQ(Files::tail(dir / "empty", 10), std::nullopt);
  EXPECT_TRUE(logged.empty()) << "a missing file is no damaged one";
  testkit::writeFile(dir / "empty", "");
  EXPECT_EQ(Files::read(dir / "empty", 10), "");
  EXPECT_EQ(Files::tail(dir / "empty", 10), "");
}

TEST(Files, WritesAtomicallyWithTheModeGiven) {
  testkit::TempDir dir;
  auto folder = dir / "a" / "b";
  Files::ensureDir(folder);
  EXPECT_EQ(modeOf(folder), 0700u);
  Files::writeAtomic(folder / "x.json", "one", kSmall);
  EXPECT_EQ(Files::read(folder / "x.json", kSmall), "one");
  EXPECT_EQ(modeOf(folder / "x.json"), 0600u);
  Files::writeAtomic(folder / "x.json", "two", kSmall, 0644);
  EXPECT_EQ(Files::read(folder / "x.json", kSmall), "two");
  EXPECT_EQ(modeOf(folder / "x.json"), 0644u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(Files, AFailedWriteLeavesTheOldFile) {
  testkit::TempDir dir;
  Files::writeAtomic(dir / "x", "old", kSmall);
  {
    // A file-size limit makes the write fail half-way, even for root.
    testkit::FileSizeLimit limit(8);
    EXPECT_THROW(Files::writeAtomic(dir / "x", std::string(4096, 'n'), kSmall * 8), FileError);
  }
  EXPECT_EQ(Files::read(dir / "x", kSmall), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, AWriteIntoAMissingFolderFailsCleanly) {
  testkit::TempDir dir;
  try {
    Files::writeAtomic(dir / "missing" / "x", "new", kSmall);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ENOENT);  // the number travels with the error
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  try {
    Files::moveNoReplace(dir / "absent", dir / "y");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ENOENT);
  }
}

TEST(Files, MoveNeverOverwrites) {
  testkit::TempDir dir;
  Files::writeAtomic(dir / "a", "a", kSmall);
  Files::writeAtomic(dir / "b", "b", kSmall);
  EXPECT_FALSE(Files::moveNoReplace(dir / "a", dir / "b"));
  EXPECT_EQ(Files::read(dir / "b", kSmall), "b");
  EXPECT_TRUE(Files::moveNoReplace(dir / "a", dir / "c"));
  EXPECT_EQ(Files::read(dir / "c", kSmall), "a");
  EXPECT_FALSE(Files::read(dir / "missing", kSmall));
}

// A folder with "target" (0644, "theirs") and "link" pointing at it.
struct PlantedLink {
  testkit::TempDir dir;
  std::filesystem::path target = dir / "target", link = dir / "link";
  PlantedLink() {
    testkit::writeFile(target, "theirs");
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, link);
  }
  void expectTargetUntouched() const {
    EXPECT_EQ(Files::read(target, kSmall), "theirs");
    EXPECT_EQ(modeOf(target), 0644u);
  }
};

TEST(Files, OwnFilesAreNeverOpenedOrMadePrivateThroughALink) {
  PlantedLink planted;
  try {
    ::close(Files::openOwn(planted.link, O_WRONLY | O_APPEND | O_CREAT));
    ADD_FAILURE() << "the link was followed";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ELOOP);
    EXPECT_EQ(std::string(e.what()), planted.link.string() + " is a symbolic link");
  }
  EXPECT_THROW(Files::makePrivate(planted.link), FileError);
  // A replacing write keeps the link aside, as itself, and puts a file of its own there.
  Files::writeAtomic(planted.link, "ours", kSmall);
  EXPECT_EQ(Files::read(planted.link, kSmall), "ours");
  EXPECT_FALSE(std::filesystem::is_symlink(planted.link));
  EXPECT_EQ(std::filesystem::read_symlink(planted.dir / "link.bad"), planted.target);
  planted.expectTargetUntouched();
}

TEST(Files, LinksHigherUpThePathAreFollowed) {
  PlantedLink planted;
  std::filesystem::create_directory(planted.dir / "real");
  std::filesystem::create_directory_symlink(planted.dir / "real", planted.dir / "linked");
  const int fd = Files::openOwn(planted.dir / "linked/own.log", O_WRONLY | O_APPEND | O_CREAT);
  EXPECT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  EXPECT_EQ(Files::read(planted.dir / "real/own.log", kSmall), "x");
  EXPECT_EQ(modeOf(planted.dir / "real/own.log"), 0600u);
}

TEST(Files, MakePrivateTightensOnlyLooseFilesAndFolders) {
  testkit::TempDir dir;
  EXPECT_EQ(Files::makePrivate(dir / "missing"), std::nullopt);
  struct Case {
    mode_t mode;
    bool folder;
    mode_t after;
  } cases[] = {{0644, false, 0600}, {0666, false, 0600}, {0640, false, 0600},
               {0600, false, 0600}, {0400, false, 0400}, {0755, true, 0700},
               {0750, true, 0700},  {0700, true, 0700},  {0500, true, 0500}};
  for (const Case& c : cases) {
    const auto path = dir / (c.folder ? "folder" : "file");
    if (c.folder) {
      std::filesystem::create_directories(path / "inside");
      ::chmod((path / "inside").c_str(), 0755);
    } else {
      testkit::writeFile(path, "x");
    }
    ::chmod(path.c_str(), c.mode);
    const std::optional<mode_t> was = Files::makePrivate(path);
    EXPECT_EQ(modeOf(path), c.after) << std::oct << c.mode;
    EXPECT_EQ(was, c.after != c.mode ? std::optional<mode_t>(c.mode) : std::nullopt);
    if (c.folder) {
      EXPECT_EQ(modeOf(path / "inside"), 0755u);  // never recursive
    }
    ::chmod(path.c_str(), 0700);
  }
  // A pipe under the name holds nobody up and keeps its mode.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ::chmod((dir / "pipe").c_str(), 0644);
  EXPECT_EQ(Files::makePrivate(dir / "pipe"), std::nullopt);
  EXPECT_EQ(modeOf(dir / "pipe"), 0644u);
}

// What each way of opening one of our files does with a pipe under its name: nothing
// waits for the pipe's other end, nothing is read from it or written into it.
TEST(Files, APipeUnderAFileNameIsNeitherWaitedForNorUsed) {
  testkit::TempDir dir;
  const auto pipe = dir / "today.json";
  testkit::FifoTrap trap({pipe});
  EXPECT_EQ(Files::read(pipe, kSmall), std::nullopt);
  EXPECT_EQ(Files::part(pipe, 0, kSmall), std::nullopt);
  EXPECT_EQ(Files::tail(pipe, kSmall), std::nullopt);
  for (int flags : {O_WRONLY | O_APPEND | O_CREAT, O_RDONLY, O_RDWR}) {
    try {
      ::close(Files::openOwn(pipe, flags));
      ADD_FAILURE() << "opened with flags " << flags;
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), pipe.string() + " is not a regular file") << flags;
    }
  }
  // A folder under the name is refused the same way.
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(Files::read(dir / "folder", kSmall), std::nullopt);
  EXPECT_THROW(::close(Files::openOwn(dir / "folder", O_WRONLY | O_APPEND)), FileError);
  EXPECT_EQ(trap.caught(), 0);
}

// Where an open file lies is where its descriptor points, whatever its name leads
// to before or after: a link into the folder or out of it, a file moved out or
// removed since it was opened, a folder whose name only begins like the folder's.
TEST(Files, AnOpenFileLiesWhereItsDescriptorPoints) {
  namespace fs = std::filesystem;
  testkit::TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  const fs::path vault = dir / "Vault";
  testkit::writeFile(vault / "Plan.md", "inside");
  testkit::writeFile(vault / "Gone.md", "inside, then removed");
  testkit::writeFile(vault / "Moved.md", "inside, then moved out");
  testkit::writeFile(dir / "private.txt", "outside");
  testkit::writeFile(dir / "Vault2" / "Other.md", "beside");
  fs::create_symlink("Plan.md", vault / "In.md");
  fs::create_symlink(dir / "private.txt", vault / "Out.md");
  fs::create_symlink(vault / "Plan.md", vault / "Swapped.md");

  Files::OpenFile plan(vault / "Plan.md");
  Files::OpenFile in(vault / "In.md");
  Files::OpenFile out(vault / "Out.md");
  Files::OpenFile beside(dir / "Vault2" / "Other.md");
  Files::OpenFile swappedOut(vault / "Swapped.md");
  Files::OpenFile gone(vault / "Gone.md");
  Files::OpenFile moved(vault / "Moved.md");
  fs::remove(vault / "Swapped.md");
  fs::create_symlink(dir / "private.txt", vault / "Swapped.md");
  Files::OpenFile swappedIn(vault / "Out.md");
  fs::remove(vault / "Out.md");
  fs::create_symlink(vault / "Plan.md", vault / "Out.md");
  fs::remove(vault / "Gone.md");
  fs::rename(vault / "Moved.md", dir / "moved.txt");

  struct Case {
    const char* name;
    const Files::OpenFile& file;
    bool within;
    std::string text;
  };
  for (const Case& c :
       {Case{"a note", plan, true, "inside"}, Case{"a link to a note", in, true, "inside"},
        Case{"a link out of the folder", out, false, "outside"},
        Case{"a folder named alike", beside, false, "beside"},
        Case{"a link swapped out after opening", swappedOut, true, "inside"},
        Case{"a link swapped in after opening", swappedIn, false, "outside"},
        Case{"a note removed after opening", gone, false, "inside, then removed"},
        Case{"a note moved out after opening", moved, false, "inside, then moved out"}}) {
    EXPECT_EQ(c.file.within(vault), c.within) << c.name;
    EXPECT_EQ(c.file.contents(100), c.text) << c.name;
  }
  EXPECT_EQ(plan.status().st_size, 6);
  EXPECT_THROW(Files::OpenFile{vault}, FileError);
}

// What a read of `path` found, for a write that must land on it only: the test's
// reader takes any bytes it reads whole, unless told it does not (`takes`).
Files::Version versionOf(const std::filesystem::path& path, bool takes = true) {
  Files::Version found;
  try {
    Files::contents(path, kSmall, found);
    found.taken = takes;
  } catch (const FileError&) {
    // Missing or refused: the version says so.
  }
  return found;
}

// What a reader that takes only JSON found.
Files::Version jsonVersionOf(const std::filesystem::path& path) {
  Files::Version found = versionOf(path, false);
  try {
    found.taken = found.stamp && static_cast<bool>(JsonIO::parse(Files::contents(path, kSmall),
                                                                 JsonFile::bounds(kSmall)));
  } catch (const std::exception&) {
    found.taken = false;
  }
  return found;
}

// Another program's save: a file of its own written beside `path`, then renamed over it.
void anotherProgram(const std::filesystem::path& path, const std::string& text) {
  const auto theirs = path.parent_path() / "their-save";
  testkit::writeFile(theirs, text);
  std::filesystem::rename(theirs, path);
}

// Another program writing `text` into the file under `path` in place; with `keepTime`, it
// gives the file back the time it had.
void writeInPlace(const std::filesystem::path& path, const std::string& text, bool keepTime) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  struct stat was {};
  ::fstat(fd, &was);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  const struct timespec times[2] = {was.st_atim, was.st_mtim};
  if (keepTime) ::futimens(fd, times);
  ::close(fd);
}

// A write over the version read, in the file's turn, as Tidewell's writers make it.
bool saveOver(const std::filesystem::path& file, const Files::Version& read, std::string_view bytes,
              size_t maxBytes, mode_t mode = 0600) {
  const Files::Turn turn(file);
  return Files::writeOver(turn, read, bytes, maxBytes, mode);
}

// The names in `dir`, sorted.
std::vector<std::string> names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A damaged file is kept aside for whoever wants to look at it; a pipe holds nothing to
// keep: it is removed (never opened), and the write puts a file in its place.
TEST(Files, KeepingAsideMovesFilesButNeverAPipe) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "history.json", "[broken");
  const auto kept = Files::keepAside(dir / "history.json", versionOf(dir / "history.json"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->kept, dir / "history.json.bad");
  EXPECT_EQ(Files::read(dir / "history.json.bad", kSmall), "[broken");
  testkit::FifoTrap trap({dir / "history.json"});
  Files::Version found = versionOf(dir / "history.json");
  std::string said;
  EXPECT_TRUE(Files::setAside(dir / "history.json", found, Files::IfDamaged::keepAside,
                              [&](const std::string& s) { said = s; }));
  EXPECT_EQ(said, "replaced");
  EXPECT_TRUE(saveOver(dir / "history.json", found, "[]", kSmall));
  EXPECT_EQ(testkit::readFile(dir / "history.json.bad"), "[broken");
  EXPECT_EQ(Files::read(dir / "history.json", kSmall), "[]");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"history.json", "history.json.bad"}));
  EXPECT_EQ(trap.caught(), 0);
}

// Each damage is kept under a name of its own, one past the highest kept so far (names
// of other forms are not copies), so an earlier copy is never replaced; past five the
// oldest goes, and what is said names both. A file another writer replaced since the
// read is not the damaged one: it is not moved.
TEST(Files, AKeptCopyNeverReplacesAnEarlierOne) {
  testkit::TempDir dir;
  const auto file = dir / "defaults.ini";
  testkit::writeFile(dir / "defaults.ini.bad.07", "not a copy");
  testkit::writeFile(dir / "defaults.ini.bad.x", "not a copy");
  struct Case {
    std::string kept;
    std::optional<std::string> dropped;
  } cases[] = {
      {"defaults.ini.bad", std::nullopt},           {"defaults.ini.bad.1", std::nullopt},
      {"defaults.ini.bad.2", std::nullopt},         {"defaults.ini.bad.3", std::nullopt},
      {"defaults.ini.bad.4", std::nullopt},         {"defaults.ini.bad.5", "defaults.ini.bad"},
      {"defaults.ini.bad.6", "defaults.ini.bad.1"},
  };
  int damage = 0;
  for (const Case& c : cases) {
    testkit::writeFile(file, "damage " + std::to_string(++damage));
    const auto kept = Files::keepAside(file, versionOf(file));
    ASSERT_TRUE(kept) << c.kept;
    EXPECT_EQ(kept->kept, dir / c.kept);
    EXPECT_EQ(kept->dropped,
              c.dropped ? std::vector{dir / *c.dropped} : std::vector<std::filesystem::path>{});
    EXPECT_EQ(
        kept->text(),
        "kept as " + c.kept + (c.dropped ? "; the oldest copy, " + *c.dropped + ", removed" : ""));
    EXPECT_EQ(testkit::readFile(dir / c.kept), "damage " + std::to_string(damage));
    EXPECT_EQ(modeOf(dir / c.kept), 0600u);
  }
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{
                                   "defaults.ini.bad.07", "defaults.ini.bad.2",
                                   "defaults.ini.bad.3", "defaults.ini.bad.4", "defaults.ini.bad.5",
                                   "defaults.ini.bad.6", "defaults.ini.bad.x"}));
  EXPECT_EQ(testkit::readFile(dir / "defaults.ini.bad.2"), "damage 3");

  testkit::writeFile(file, "damage");
  const Files::Version read = versionOf(file);
  Files::writeAtomic(file, "[defaults]\n", kSmall);
  EXPECT_EQ(Files::keepAside(file, read), std::nullopt);
  EXPECT_EQ(testkit::readFile(file), "[defaults]\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "defaults.ini.bad.7"));
}

// A write lands only on the file its read found. Whatever another writer did between
// the read and the write (put its own file in its place, changed it in place to as
// many bytes, its time kept, removed it, made one where there was none), nothing is
// written, nothing is left behind, and what the other writer left stays; also where the
// file system refuses rename flags, and no swap looks at what it replaced.
TEST(Files, AWriteLandsOnlyOnTheFileItsReadFound) {
  testkit::TempDir dir;
  const auto file = dir / "settings.json";
  struct Case {
    const char* name;
    std::optional<std::string> before;  // what the read finds; nothing: no file
    std::function<void()> between;      // the other writer
    bool written;
    std::optional<std::string> after;  // nothing: no file
  } cases[] = {
      {"nobody came between", "{\"a\": 1}", [] {}, true, "ours"},
      {"nobody came between, no file", std::nullopt, [] {}, true, "ours"},
      {"another file put in its place", "{\"a\": 1}",
       [&] { Files::writeAtomic(file, "{\"a\": 2,", kSmall); }, false, "{\"a\": 2,"},
      {"changed in place, as many bytes, its time kept", "{\"a\": 1}",
       [&] { writeInPlace(file, "{\"a\": 3}", true); }, false, "{\"a\": 3}"},
      {"removed", "{\"a\": 1}", [&] { std::filesystem::remove(file); }, false, std::nullopt},
      {"made where there was none", std::nullopt, [&] { testkit::writeFile(file, "theirs"); },
       false, "theirs"},
  };
  for (const bool flags : {true, false}) {
    std::optional<testkit::NoRenameFlags> fileSystem;
    if (!flags) fileSystem.emplace();
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (flags ? "" : ", no rename flags");
      std::filesystem::remove(file);
      if (c.before) testkit::writeFile(file, *c.before);
      const Files::Version read = versionOf(file);
      c.between();
      EXPECT_EQ(saveOver(file, read, "ours", kSmall), c.written) << name;
      EXPECT_EQ(Files::read(file, kSmall), c.after) << name;
      EXPECT_EQ(names(dir.path()),
                c.after ? std::vector<std::string>{"settings.json"} : std::vector<std::string>{})
          << name;
    }
  }
  testkit::writeFile(file, "{}");
  ::chmod(file.c_str(), 0644);
  EXPECT_TRUE(saveOver(file, versionOf(file), "ours", kSmall, 0600));
  EXPECT_EQ(modeOf(file), 0600u);
}

// A change is made again on what another writer left when it came between; a change
// that another writer beats at every try is given up, saying so, with their file left.
TEST(Files, ARewriteChangesWhatAnotherWriterLeft) {
  testkit::TempDir dir;
  const auto file = dir / "list";
  testkit::writeFile(file, "a");
  int tries = 0;
  const auto append = [&](bool interrupted) {
    return [&, interrupted](const Files::Turn& turn) {
      Files::Version read;
      const std::string was = Files::contents(file, kSmall, read);
      read.taken = true;
      if (interrupted || ++tries == 1) anotherProgram(file, was + "b");
      return Files::writeOver(turn, read, was + "c", kSmall);
    };
  };
  Files::rewrite(file, append(false));
  EXPECT_EQ(testkit::readFile(file), "abc");
  EXPECT_EQ(tries, 2);
  try {
    Files::rewrite(file, append(true));
    ADD_FAILURE() << "the change was made over another writer's file";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), file.string() +
                                         " was changed by another writer at each of 5 tries "
                                         "to save it");
  }
  EXPECT_EQ(testkit::readFile(file), "abcbbbbb");
}

// A home on NFS, eCryptfs or 9p refuses renameat2's flags; some file systems have no
// hard links either. Tidewell's own files are made, replaced, moved and kept aside
// there as anywhere: a first write, one over the version read, a move that never
// replaces, a damaged file kept aside twice.
TEST(Files, OwnFilesWorkWhereRenameFlagsOrHardLinksAreRefused) {
  struct Case {
    const char* name;
    int flagError;  // 0: flags taken
    bool links;
  } cases[] = {{"flags taken", 0, true},
               {"flags refused (NFS, eCryptfs, 9p)", EINVAL, true},
               {"no renameat2 (an old kernel)", ENOSYS, true},
               {"flags and hard links refused", EINVAL, false}};
  for (const Case& c : cases) {
    std::optional<testkit::NoRenameFlags> fileSystem;
    if (c.flagError != 0) fileSystem.emplace(c.flagError, c.links);
    testkit::TempDir dir;
    const auto file = dir / "today.json";
    EXPECT_TRUE(saveOver(file, versionOf(file), "first", kSmall)) << c.name;
    EXPECT_FALSE(saveOver(file, Files::Version{}, "where one is", kSmall)) << c.name;
    EXPECT_TRUE(saveOver(file, versionOf(file), "second", kSmall)) << c.name;
    EXPECT_EQ(testkit::readFile(file), "second") << c.name;

    testkit::writeFile(dir / "a", "a");
    EXPECT_FALSE(Files::moveNoReplace(dir / "a", file)) << c.name;
    EXPECT_TRUE(Files::moveNoReplace(dir / "a", dir / "b")) << c.name;
    std::filesystem::create_directories(dir / "folder/inside");
    EXPECT_TRUE(Files::moveNoReplace(dir / "folder", dir / "moved")) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "moved/inside")) << c.name;

    for (const char* kept : {"today.json.bad", "today.json.bad.1"}) {
      testkit::writeFile(file, "[broken");
      Files::Version found = versionOf(file, false);
      std::string said;
      ASSERT_TRUE(Files::setAside(file, found, Files::IfDamaged::keepAside,
                                  [&](const std::string& s) { said = s; }))
          << c.name;
      EXPECT_EQ(said, std::string("kept as ") + kept) << c.name;
      EXPECT_TRUE(saveOver(file, found, "{}", kSmall)) << c.name;
      EXPECT_EQ(testkit::readFile(dir / kept), "[broken") << c.name;
    }
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"b", "moved", "today.json",
                                                           "today.json.bad", "today.json.bad.1"}))
        << c.name;
  }
}

// Another writer's version put in place in the moment between the look at the version
// read and the write (a thread preempted there) is never replaced: what came out of
// the swap is put back, and the write reads again. Nothing of the write is left behind.
TEST(Files, AVersionPutInPlaceRightBeforeTheWriteIsNeverReplaced) {
  testkit::TempDir dir;
  const auto file = dir / "config.json";
  struct Case {
    const char* name;
    std::function<void()> between;
    std::optional<std::string> after;
  } cases[] = {
      {"another file put in its place",
       [&] {
         testkit::writeFile(dir / "theirs", "theirs");
         std::filesystem::rename(dir / "theirs", file);
       },
       "theirs"},
      {"changed in place, as many bytes",
       [&] {
         const int fd = ::open(file.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "mine", 4, 0), 4);
         ::close(fd);
       },
       "mine"},
      {"removed", [&] { std::filesystem::remove(file); }, std::nullopt},
  };
  for (const Case& c : cases) {
    testkit::writeFile(file, "read");
    const Files::Version read = versionOf(file);
    testkit::BeforeMove seam(file, c.between);
    EXPECT_FALSE(saveOver(file, read, "ours", kSmall)) << c.name;
    EXPECT_TRUE(seam.ran()) << c.name;
    EXPECT_EQ(Files::read(file, kSmall), c.after) << c.name;
    EXPECT_EQ(names(dir.path()),
              c.after ? std::vector<std::string>{"config.json"} : std::vector<std::string>{})
        << c.name;
  }
  // The same for a removal over the version read, and for a damaged file kept aside.
  testkit::writeFile(file, "read");
  Files::Version read = versionOf(file);
  {
    testkit::BeforeMove seam(file, [&] { testkit::writeFile(file, "theirs!"); });
    EXPECT_FALSE(Files::removeOver(file, read));
  }
  EXPECT_EQ(testkit::readFile(file), "theirs!");
  read = versionOf(file);
  {
    testkit::BeforeMove seam(file, [&] { Files::writeAtomic(file, "newer", kSmall); });
    EXPECT_EQ(Files::keepAside(file, read), std::nullopt);
  }
  EXPECT_EQ(testkit::readFile(file), "newer");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"config.json"});
  EXPECT_TRUE(Files::removeOver(file, versionOf(file)));
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{});
}

// A write is refused past the bound its file's reader reads with, before anything is
// written: the file on disk stays one its reader takes.
TEST(Files, NoFileIsWrittenPastTheBoundItsReaderReadsWith) {
  testkit::TempDir dir;
  const auto file = dir / "ask-history.json";
  testkit::writeFile(file, "[]");
  const std::string tooLong(kSmall + 1, 'x');
  for (const auto& write : std::vector<std::function<void()>>{
           [&] { Files::writeAtomic(file, tooLong, kSmall); },
           [&] { saveOver(file, versionOf(file), tooLong, kSmall); }}) {
    try {
      write();
      ADD_FAILURE() << "written past its bound";
    } catch (const FileError& e) {
      EXPECT_EQ(e.code(), Files::kTooLarge);
      EXPECT_EQ(std::string(e.what()),
                file.string() + " would be too large (more than 1024 bytes)");
    }
  }
  EXPECT_EQ(testkit::readFile(file), "[]");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"ask-history.json"});
  EXPECT_TRUE(saveOver(file, versionOf(file), tooLong.substr(1), kSmall));
}

// After each damage at most five copies stay: more go when more are there, the oldest
// first; one that cannot be removed (a folder) is named and the next oldest goes
// instead. A number past which none follows is never taken as the highest, and its copy
// counts as the oldest.
TEST(Files, KeptCopiesStayFiveWhateverIsThere) {
  testkit::TempDir dir;
  const auto file = dir / "withheld-frames.json";
  const auto copy = [&](const std::string& n) {
    return dir / ("withheld-frames.json.bad" + (n.empty() ? "" : "." + n));
  };
  for (const char* n : {"", "1", "2", "3", "4", "5", "6", "7", "8", "9"})
    testkit::writeFile(copy(n), std::string("copy ") + n);
  testkit::writeFile(file, "damage");
  auto kept = Files::keepAside(file, versionOf(file));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->kept, copy("10"));
  EXPECT_EQ(kept->text(),
            "kept as withheld-frames.json.bad.10; the oldest copies, withheld-frames.json.bad, "
            "withheld-frames.json.bad.1, withheld-frames.json.bad.2, withheld-frames.json.bad.3, "
            "withheld-frames.json.bad.4 and withheld-frames.json.bad.5, removed");
  EXPECT_EQ(names(dir.path()),
            (std::vector<std::string>{"withheld-frames.json.bad.10", "withheld-frames.json.bad.6",
                                      "withheld-frames.json.bad.7", "withheld-frames.json.bad.8",
                                      "withheld-frames.json.bad.9"}));

  // The oldest copy a folder with something in it; the highest number the last one.
  std::filesystem::remove(copy("6"));
  testkit::writeFile(copy("1") / "inside", "not ours");
  testkit::writeFile(copy("18446744073709551615"), "copy max");
  testkit::writeFile(file, "damage again");
  kept = Files::keepAside(file, versionOf(file));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->kept, copy("11"));
  EXPECT_EQ(kept->text(),
            "kept as withheld-frames.json.bad.11; the oldest copies, "
            "withheld-frames.json.bad.18446744073709551615 and withheld-frames.json.bad.7, "
            "removed; withheld-frames.json.bad.1 could not be removed (Is a directory)");
  EXPECT_EQ(names(dir.path()),
            (std::vector<std::string>{"withheld-frames.json.bad.1", "withheld-frames.json.bad.10",
                                      "withheld-frames.json.bad.11", "withheld-frames.json.bad.8",
                                      "withheld-frames.json.bad.9"}));
}

// With copies at the last two numbers there are (the next of the last would wrap), each
// damage keeps its copy under a number the numbering goes on from, never removing the
// copy the damage before it made: the copies at the end go first.
TEST(Files, KeptCopiesAtTheLastNumbersNeverPushOutTheNewest) {
  testkit::TempDir dir;
  const auto file = dir / "today.json";
  const std::string last = "today.json.bad.18446744073709551615";
  const std::string beforeLast = "today.json.bad.18446744073709551614";
  testkit::writeFile(dir / last, "last");
  testkit::writeFile(dir / beforeLast, "before last");
  struct Case {
    const char* kept;
    std::vector<std::string> after;
  } cases[] = {
      {"today.json.bad", {"today.json.bad", beforeLast, last}},
      {"today.json.bad.1", {"today.json.bad", "today.json.bad.1", beforeLast, last}},
      {"today.json.bad.2",
       {"today.json.bad", "today.json.bad.1", beforeLast, last, "today.json.bad.2"}},
      {"today.json.bad.3",
       {"today.json.bad", "today.json.bad.1", last, "today.json.bad.2", "today.json.bad.3"}},
      {"today.json.bad.4",
       {"today.json.bad", "today.json.bad.1", "today.json.bad.2", "today.json.bad.3",
        "today.json.bad.4"}},
      {"today.json.bad.5",
       {"today.json.bad.1", "today.json.bad.2", "today.json.bad.3", "today.json.bad.4",
        "today.json.bad.5"}},
  };
  int damage = 0;
  for (Case& c : cases) {
    testkit::writeFile(file, "damage " + std::to_string(++damage));
    const auto kept = Files::keepAside(file, versionOf(file, false));
    ASSERT_TRUE(kept) << c.kept;
    EXPECT_EQ(kept->kept, dir / c.kept);
    EXPECT_EQ(testkit::readFile(dir / c.kept), "damage " + std::to_string(damage));
    std::sort(c.after.begin(), c.after.end());
    EXPECT_EQ(names(dir.path()), c.after) << c.kept;
  }
}

// A file under a symbolic link (a settings file kept in a dotfiles folder) is read and
// written through the link, which stays: the linked file follows every save. A link
// that leads nowhere is named as such by a read, and kept aside as itself.
TEST(Files, ALinkedFileIsReadAndWrittenThroughItsLink) {
  PlantedLink planted;
  Files::Version found;
  EXPECT_EQ(Files::contents(planted.link, kSmall, found), "theirs");
  found.taken = true;
  EXPECT_TRUE(saveOver(planted.link, found, "saved", kSmall));
  EXPECT_TRUE(std::filesystem::is_symlink(planted.link));
  EXPECT_EQ(testkit::readFile(planted.target), "saved");
  EXPECT_EQ(modeOf(planted.target), 0600u);
  EXPECT_EQ(names(planted.dir.path()), (std::vector<std::string>{"link", "target"}));

  std::filesystem::remove(planted.target);
  const std::string dangling =
      planted.link.string() + " is a link to " + planted.target.string() + ", which does not exist";
  try {
    Files::contents(planted.link, kSmall, found);
    ADD_FAILURE() << "a dangling link read as a file";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), Files::kDanglingLink);
    EXPECT_EQ(std::string(e.what()), dangling);
    EXPECT_EQ(Files::reason(e, kSmall),
              "a link to " + planted.target.string() + ", which does not exist");
  }
  EXPECT_TRUE(found.stamp);  // something is there: not a missing file
  EXPECT_TRUE(found.link);
  std::string said;
  ASSERT_TRUE(Files::setAside(planted.link, found, Files::IfDamaged::replace,
                              [&](const std::string& s) { said = s; }));
  EXPECT_EQ(said, "kept as link.bad");
  EXPECT_TRUE(saveOver(planted.link, found, "saved", kSmall));
  EXPECT_EQ(std::filesystem::read_symlink(planted.dir / "link.bad"), planted.target);
  EXPECT_EQ(names(planted.dir.path()), (std::vector<std::string>{"link", "link.bad"}));
}

// What is under a name, not following a link: enough to tell it was left as it was.
struct Entry {
  Files::Stamp stamp;
  mode_t mode = 0;
  dev_t device = 0;
  bool operator==(const Entry&) const = default;
};

std::optional<Entry> entryAt(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return Entry{Files::Stamp::of(st), st.st_mode, st.st_rdev};
}

// One of Tidewell's files a symbolic link to what its read refuses: a pipe, a device, a
// file that is not the file's JSON, one past its bound, a folder, nothing at all. Nothing
// is written into what it leads to or over it: a write or a removal over that version is
// refused, and the link is kept aside as itself (whatever becomes of a damaged file of
// that kind), so what it leads to is left as it was; then a file of its own is written.
// A write of a whole file meets the same rule.
TEST(Files, AWriteNeverLandsOnWhatItsReadRefused) {
  testkit::TempDir outside;
  testkit::FifoTrap trap({outside / "pipe"});
  const bool devices = ::mknod((outside / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  testkit::writeFile(outside / "notes.txt", "the user's own notes, not JSON");
  testkit::sparseFile(outside / "large.json", kSmall + 1, "[");
  std::filesystem::create_directories(outside / "folder/inside");
  struct Case {
    const char* name;
    std::filesystem::path target;
  } cases[] = {{"a pipe", outside / "pipe"},
               {"a device", outside / "device"},
               {"a file that is not JSON", outside / "notes.txt"},
               {"a file past its bound", outside / "large.json"},
               {"a folder", outside / "folder"},
               {"nothing", outside / "missing.json"}};
  for (const Case& c : cases) {
    if (c.target == outside / "device" && !devices) continue;  // no device may be made here
    const std::optional<Entry> before = entryAt(c.target);
    for (const auto damaged : {Files::IfDamaged::keepAside, Files::IfDamaged::replace}) {
      testkit::TempDir dir;
      const auto file = dir / "settings.json";
      std::filesystem::create_symlink(c.target, file);
      Files::Version found = jsonVersionOf(file);
      EXPECT_TRUE(found.stamp && found.link && !found.taken) << c.name;
      for (const auto& write :
           std::vector<std::function<void()>>{[&] { saveOver(file, found, "{}", kSmall); },
                                              [&] { Files::removeOver(file, found); }}) {
        try {
          write();
          ADD_FAILURE() << c.name << ": written over what its read refused";
        } catch (const FileError& e) {
          EXPECT_EQ(e.code(), Files::kNotTaken) << c.name;
          EXPECT_EQ(std::string(e.what()),
                    file.string() + " was not read as its own file, and is not written over");
        }
      }
      std::string said;
      ASSERT_TRUE(Files::setAside(file, found, damaged, [&](const std::string& s) { said = s; }))
          << c.name;
      EXPECT_EQ(said, "kept as settings.json.bad") << c.name;
      EXPECT_TRUE(saveOver(file, found, "{}", kSmall)) << c.name;
      EXPECT_EQ(testkit::readFile(file), "{}") << c.name;
      EXPECT_EQ(std::filesystem::read_symlink(dir / "settings.json.bad"), c.target) << c.name;

      // A write of a whole file keeps the link aside the same way.
      std::filesystem::remove(file);
      std::filesystem::create_symlink(c.target, file);
      Files::writeAtomic(file, "{}", kSmall);
      EXPECT_EQ(testkit::readFile(file), "{}") << c.name;
      EXPECT_EQ(std::filesystem::read_symlink(dir / "settings.json.bad.1"), c.target) << c.name;
      EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"settings.json", "settings.json.bad",
                                                             "settings.json.bad.1"}))
          << c.name;
      EXPECT_EQ(entryAt(c.target), before) << c.name << ": what the link leads to was changed";
    }
  }
  EXPECT_EQ(testkit::readFile(outside / "notes.txt"), "the user's own notes, not JSON");
  EXPECT_TRUE(std::filesystem::is_directory(outside / "folder/inside"));
  EXPECT_EQ(trap.caught(), 0);
}

// Where the file system takes no flags, a name is never removed once it was looked at:
// what it holds is moved onto a fresh name of its own and looked at there. Another
// program's version put in place at any step of a copy kept aside, a removal, a move that
// never replaces or a write over the version read (right before the move, or right before a
// removal of the name) is never lost: it stays under the name, or, for the move, goes where
// the move goes.
TEST(Files, WhereRenameFlagsAreRefusedNoVersionPutInPlaceMeanwhileIsLost) {
  enum class Step { move, removal };
  struct Operation {
    const char* name;
    std::function<bool(const std::filesystem::path&, const Files::Version&)> run;
    bool theirsMayMove;  // theirs may go where the operation moves what it finds
  } operations[] = {
      {"keep aside",
       [](const auto& file, const auto& read) { return Files::keepAside(file, read).has_value(); },
       false},
      {"remove", [](const auto& file, const auto& read) { return Files::removeOver(file, read); },
       false},
      {"move",
       [](const auto& file, const auto&) {
         return Files::moveNoReplace(file, file.parent_path() / "moved.json");
       },
       true},
      {"write over the version read",
       [](const auto& file, const auto& read) { return saveOver(file, read, "ours", kSmall); },
       false},
  };
  for (const bool links : {true, false}) {
    testkit::NoRenameFlags fileSystem(EINVAL, links);
    for (const Operation& op : operations) {
      for (const Step step : {Step::move, Step::removal}) {
        const std::string name = std::string(op.name) + (links ? "" : ", no hard links") +
                                 (step == Step::move ? ", before the move" : ", before a removal");
        testkit::TempDir dir;
        const auto file = dir / "withheld-frames.json";
        testkit::writeFile(file, "read");
        const Files::Version read = versionOf(file);
        const auto other = [&] { anotherProgram(file, "theirs"); };
        std::optional<testkit::BeforeMove> beforeMove;
        std::optional<testkit::BeforeRemoval> beforeRemoval;
        if (step == Step::move) beforeMove.emplace(file, other);
        if (step == Step::removal) beforeRemoval.emplace(file, other);
        const bool done = op.run(file, read);
        const bool ran = beforeMove ? beforeMove->ran() : beforeRemoval->ran();
        if (!ran) {
          EXPECT_TRUE(done) << name;
          continue;
        }
        if (op.theirsMayMove) {
          EXPECT_EQ(testkit::readFile(done ? dir / "moved.json" : file), "theirs") << name;
        } else {
          EXPECT_FALSE(done) << name;
          EXPECT_EQ(testkit::readFile(file), "theirs") << name;
        }
        for (const std::string& left : names(dir.path()))
          EXPECT_NE(left.front(), '.') << name << ": " << left << " left behind";
      }
    }
  }
}

// A change of Tidewell's to `file`: a read that takes what it finds, then `letter` added;
// nothing when the read finds no file it takes.
std::function<bool(const Files::Turn&)> change(const std::filesystem::path& file, char letter) {
  return [file, letter](const Files::Turn& turn) {
    Files::Version read;
    std::string was;
    try {
      was = Files::contents(file, kSmall, read);
    } catch (const FileError&) {
      return true;
    }
    read.taken = true;
    return Files::writeOver(turn, read, was + letter, kSmall);
  };
}

// What one change of Tidewell's to a file did of its turn: whether it held it, and what
// it said.
struct Saved {
  bool held = false;
  std::vector<std::string> said;
};

// change(file, letter) in its turn, waited for as `wait` allows.
Saved saveInTurn(const std::filesystem::path& file, char letter, Files::Wait wait) {
  Saved out;
  Files::rewrite(
      file,
      [&](const Files::Turn& turn) {
        out.held = turn.held();
        return change(file, letter)(turn);
      },
      wait, [&](const std::string& line) { out.said.push_back(line); });
  return out;
}

// Tidewell's own writers of one file take turns: one that comes while another has
// swapped its version in and not yet given back the version another program put in
// place meanwhile waits, and then makes its change on what the first left. Nothing of
// either, nor of the other program, is lost; no lock is left behind.
TEST(Files, TidewellsOwnWritersOfAFileTakeTurns) {
  testkit::TempDir dir;
  const auto file = dir / "config.json";
  testkit::writeFile(file, "read");
  testkit::LockWaits waits;
  std::atomic<bool> secondDone = false;
  std::jthread second;
  std::optional<testkit::BeforeMove> giveBack;
  testkit::BeforeMove swap(file, [&] {
    anotherProgram(file, "theirs");
    giveBack.emplace(file, [&] {
      second = std::jthread([&] {
        Files::rewrite(file, change(file, 'B'));
        secondDone = true;
        waits.poke();
      });
      EXPECT_TRUE(waits.await([&] { return secondDone.load(); }))
          << "the second writer did not wait for the first";
    });
  });
  Files::rewrite(file, change(file, 'A'));
  second.join();
  EXPECT_TRUE(giveBack && giveBack->ran());
  EXPECT_EQ(testkit::readFile(file), "theirsAB");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"config.json"});

  // Where the file system refuses the lock, each goes on without it.
  testkit::NoLocks noLocks;
  Files::rewrite(file, change(file, 'C'));
  EXPECT_EQ(testkit::readFile(file), "theirsABC");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"config.json"});
}

// Runs `steps` one after another, each right before the next rename from or onto `name`
// that follows the one before it.
class Between {
 public:
  Between(std::filesystem::path name, std::vector<std::function<void()>> steps)
      : name_(std::move(name)), steps_(std::move(steps)) {
    next();
  }
  size_t ran() const { return at_; }

 private:
  void next() {
    if (at_ < steps_.size()) seams_.emplace_back(name_, [this, i = at_++] { run(i); });
  }
  void run(size_t i) {
    steps_[i]();
    next();
  }
  std::filesystem::path name_;
  std::vector<std::function<void()>> steps_;
  size_t at_ = 0;
  std::deque<testkit::BeforeMove> seams_;
};

// What another program puts in place while a save swaps its version in is given back,
// looked at without following a link, and the save is made again on it: of versions put
// in place one after another during the give-back, the newest stays, never an older one
// over it; a folder put in place goes back under the name; a file moved into a dotfiles
// folder and linked back has the save written through the link, which stays.
TEST(Files, VersionsPutInPlaceDuringASaveAreGivenBackTheNewestOnTop) {
  testkit::TempDir dotfiles;
  struct Case {
    const char* name;
    std::function<std::vector<std::function<void()>>(const std::filesystem::path&)> steps;
    std::function<void(const std::filesystem::path&)> expect;
  } cases[] = {
      {"three saves of another program",
       [](const auto& file) {
         return std::vector<std::function<void()>>{[file] { anotherProgram(file, "1"); },
                                                   [file] { anotherProgram(file, "2"); },
                                                   [file] { anotherProgram(file, "3"); }};
       },
       [](const auto& file) { EXPECT_EQ(testkit::readFile(file), "3A"); }},
      {"two saves of another program",
       [](const auto& file) {
         return std::vector<std::function<void()>>{[file] { anotherProgram(file, "1"); },
                                                   [file] { anotherProgram(file, "2"); }};
       },
       [](const auto& file) { EXPECT_EQ(testkit::readFile(file), "2A"); }},
      {"ours written in place by another program",
       [](const auto& file) {
         return std::vector<std::function<void()>>{[file] { anotherProgram(file, "1"); },
                                                   [file] { writeInPlace(file, "2", false); }};
       },
       [](const auto& file) { EXPECT_EQ(testkit::readFile(file), "2A"); }},
      {"ours written in place, its size and time kept",
       [](const auto& file) {
         return std::vector<std::function<void()>>{[file] { anotherProgram(file, "1"); },
                                                   [file] { writeInPlace(file, "readB", true); }};
       },
       [](const auto& file) { EXPECT_EQ(testkit::readFile(file), "readBA"); }},
      {"a folder in its place",
       [](const auto& file) {
         return std::vector<std::function<void()>>{[file] {
           std::filesystem::remove(file);
           std::filesystem::create_directories(file / "inside");
         }};
       },
       [](const auto& file) { EXPECT_TRUE(std::filesystem::is_directory(file / "inside")); }},
      {"moved into a dotfiles folder and linked back",
       [&](const auto& file) {
         return std::vector<std::function<void()>>{[file, &dotfiles] {
           std::filesystem::rename(file, dotfiles / "config.json");
           std::filesystem::create_symlink(dotfiles / "config.json", file);
         }};
       },
       [&](const auto& file) {
         EXPECT_EQ(std::filesystem::read_symlink(file), dotfiles / "config.json");
         EXPECT_EQ(testkit::readFile(dotfiles / "config.json"), "readA");
       }},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    const auto file = dir / "config.json";
    testkit::writeFile(file, "read");
    const std::vector<std::function<void()>> steps = c.steps(file);
    Between between(file, steps);
    Files::rewrite(file, change(file, 'A'));
    EXPECT_EQ(between.ran(), steps.size()) << c.name;
    c.expect(file);
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"config.json"}) << c.name;
  }
}

// Another program's next version made under the number of the file of ours its previous
// one replaced (ext4 gives a number let go to the very next file made), with our size and
// time, is not taken for ours: it is given back, and the save made again on it.
TEST(Files, AVersionUnderTheNumberOfOursIsNotTakenForOurs) {
  testkit::TempDir dir;
  const auto file = dir / "config.json";
  testkit::writeFile(file, "read");
  bool reused = false;
  const auto nextUnderOurNumber = [&] {
    struct stat ours {};
    ASSERT_EQ(::lstat(file.c_str(), &ours), 0);
    anotherProgram(file, "x");  // ours let go
    std::vector<std::filesystem::path> made;
    for (int i = 0; i < 64 && !reused; ++i) {
      made.push_back(dir / ("their-next-" + std::to_string(i)));
      testkit::writeFile(made.back(), "readZ");
      struct stat st {};
      ::lstat(made.back().c_str(), &st);
      reused = st.st_ino == ours.st_ino;
    }
    if (reused) {
      const struct timespec times[2] = {ours.st_atim, ours.st_mtim};
      ::utimensat(AT_FDCWD, made.back().c_str(), times, 0);
      std::filesystem::rename(made.back(), file);
      made.pop_back();
    }
    for (const auto& left : made) std::filesystem::remove(left);
  };
  Between between(file, {[&] { anotherProgram(file, "1"); }, nextUnderOurNumber});
  Files::rewrite(file, change(file, 'A'));
  if (!reused) GTEST_SKIP() << "this file system gives no number let go to the next file made";
  EXPECT_EQ(testkit::readFile(file), "readZA");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"config.json"});
}

// Another program's save of a file far past the bound of ours (a sparse file costs it
// nothing), made where a save of ours looks at what the name holds: at the swap, in the
// rounds of the give-back, at a removal. No look reads more of it than the save's own bound:
// each compares the stamp first. Their file stays under the name; where it came out and yet
// another version came in after it, that one, which nothing can now tell from a version
// written into theirs, is kept under a name the error gives.
TEST(Files, NoLookReadsMoreOfAnotherProgramsFileThanTheSavesBound) {
  constexpr uintmax_t kLarge = uintmax_t{64} << 20;
  const auto theirLarge = [](const std::filesystem::path& file) {
    const auto made = file.parent_path() / "their-large";
    testkit::sparseFile(made, kLarge, "{", "}");
    std::filesystem::rename(made, file);
  };
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> save;
    std::function<std::vector<std::function<void()>>(const std::filesystem::path&)> steps;
    size_t keptAside;  // versions kept under a fresh name
  } cases[] = {
      {"at the swap", [](const auto& file) { Files::rewrite(file, change(file, 'A')); },
       [&](const auto& file) {
         return std::vector<std::function<void()>>{[&, file] { theirLarge(file); }};
       },
       0},
      {"in the rounds of the give-back",
       [](const auto& file) { Files::rewrite(file, change(file, 'A')); },
       [&](const auto& file) {
         return std::vector<std::function<void()>>{[file] { anotherProgram(file, "1"); },
                                                   [&, file] { theirLarge(file); }};
       },
       0},
      {"out of the swap, then another version in",
       [](const auto& file) { EXPECT_THROW(Files::rewrite(file, change(file, 'A')), FileError); },
       [&](const auto& file) {
         return std::vector<std::function<void()>>{[&, file] { theirLarge(file); },
                                                   [file] { anotherProgram(file, "2"); }};
       },
       1},
      {"at a removal",
       [](const auto& file) { EXPECT_FALSE(Files::removeOver(file, versionOf(file))); },
       [&](const auto& file) {
         return std::vector<std::function<void()>>{[&, file] { theirLarge(file); }};
       },
       0},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    const auto file = dir / "config.json";
    testkit::writeFile(file, "read");
    const std::vector<std::function<void()>> steps = c.steps(file);
    Between between(file, steps);
    testkit::BytesRead read;
    c.save(file);
    EXPECT_EQ(between.ran(), steps.size()) << c.name;
    EXPECT_LE(read.bytes(), 8 * (kSmall + 1)) << c.name;
    EXPECT_EQ(std::filesystem::file_size(file), kLarge) << c.name;
    const std::vector<std::string> left = names(dir.path());
    EXPECT_EQ(left.size(), 1 + c.keptAside) << c.name;
    for (const std::string& name : left) {
      if (name == "config.json") continue;
      EXPECT_EQ(name.rfind(".config.json.", 0), 0u) << c.name << ": " << name;
      EXPECT_EQ(testkit::readFile(dir / name), "2") << c.name;
    }
  }
}

// Names in two homes lead to one file (a dotfiles file linked from two profiles): their
// saves write the one file, beside which their temporary is, so they take one turn. A save
// that comes while the other holds the turn, its new file written, waits for it, then
// makes its change on what the first left: neither is lost, nothing is left behind.
TEST(Files, NamesLinkedToOneFileShareItsTurn) {
  testkit::TempDir dotfiles, home1, home2;
  const auto landing = std::filesystem::canonical(dotfiles.path()) / "tidewell.json";
  testkit::writeFile(landing, "read");
  std::filesystem::create_symlink(landing, home1 / "config.json");
  std::filesystem::create_symlink(landing, home2 / "config.json");
  testkit::LockWaits waits;
  std::atomic<bool> secondDone = false;
  std::jthread second;
  testkit::BeforeMove swap(landing, [&] {
    EXPECT_EQ(testkit::readFile(dotfiles / ".tidewell.json.new"), "readA");
    second = std::jthread([&] {
      Files::rewrite(home2 / "config.json", change(home2 / "config.json", 'B'));
      secondDone = true;
      waits.poke();
    });
    EXPECT_TRUE(waits.await([&] { return secondDone.load(); }))
        << "the second home's save did not wait for the first";
  });
  Files::rewrite(home1 / "config.json", change(home1 / "config.json", 'A'));
  second.join();
  EXPECT_EQ(testkit::readFile(landing), "readAB");
  EXPECT_EQ(names(dotfiles.path()), std::vector<std::string>{"tidewell.json"});
  for (const auto* home : {&home1, &home2}) {
    EXPECT_EQ(names(home->path()), std::vector<std::string>{"config.json"});
    EXPECT_EQ(std::filesystem::read_symlink(*home / "config.json"), landing);
  }
}

// A save waits for its turn no longer than its bound, whatever lock another program holds
// on the turn's file, and the main thread's saves not at all: each goes on without the
// turn, says so, and saves. What the other program holds is left as it is.
TEST(Files, ASaveNeverWaitsLongerForItsTurnThanItsBound) {
  using Kind = testkit::LockHolder::Kind;
  const struct {
    const char* name;
    Kind kind;
  } locks[] = {{"a lock of a process", Kind::posixWrite},
               {"a shared lock of a process", Kind::posixRead},
               {"a lock of an open file description", Kind::openFileDescription}};
  const struct {
    Files::Wait wait;
    const char* said;
  } waits[] = {{Files::Wait::bounded,
                " is being saved by another writer: this save waited 1000 ms for its turn and "
                "goes on without it"},
               {Files::Wait::none,
                " is being saved by another writer: this save goes on without waiting for it"}};
  for (const auto& lock : locks) {
    testkit::TempDir dir;
    const auto file = dir / "config.json";
    testkit::writeFile(file, "read");
    const testkit::LockHolder other(dir / ".config.json.lock", lock.kind);
    ASSERT_TRUE(other.holds()) << lock.name;
    std::string expected = "read";
    for (const auto& w : waits) {
      const Saved saved = saveInTurn(file, 'A', w.wait);
      EXPECT_FALSE(saved.held) << lock.name;
      EXPECT_EQ(saved.said, std::vector<std::string>{file.string() + w.said}) << lock.name;
      EXPECT_EQ(testkit::readFile(file), expected += 'A') << lock.name;
    }
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{".config.json.lock", "config.json"}))
        << lock.name;
  }
}

// A writer of Tidewell's stopped while it holds the turn, between its look and its swap,
// holds another save no longer than the bound; resumed, it finds that save and makes its
// own change on it: both stay.
TEST(Files, AStoppedWriterHoldsAnotherSaveNoLongerThanTheBound) {
  testkit::TempDir dir;
  const auto file = dir / "config.json";
  testkit::writeFile(file, "read");
  const pid_t writer = ::fork();
  if (writer == 0) {
    testkit::BeforeMove stop(file, [] { ::raise(SIGSTOP); });
    try {
      Files::rewrite(file, change(file, 'B'));
    } catch (const std::exception&) {
      ::_exit(1);
    }
    ::_exit(stop.ran() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(saveInTurn(file, 'A', Files::Wait::bounded).said.size(), 1u);
  EXPECT_EQ(testkit::readFile(file), "readA");
  ::kill(writer, SIGCONT);
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testkit::readFile(file), "readAB");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"config.json"});
}

// A save killed after it wrote its temporary (a whole copy of the file, a key in it) leaves
// it under the file's temporary name; the next save of the file removes it in its turn,
// beside a linked file too. A version kept aside under a fresh name is never removed.
TEST(Files, TheTemporaryOfAKilledSaveIsRemovedByTheNextSave) {
  testkit::TempDir dotfiles;
  const struct {
    const char* name;
    bool linked;
    bool whole;  // writeAtomic() rather than rewrite()
  } cases[] = {{"a file saved over what was read", false, false},
               {"a file saved through a link", true, false},
               {"a file written whole", false, true}};
  for (const auto& c : cases) {
    testkit::TempDir dir;
    const auto file = dir / "config.json";
    const auto landing = c.linked ? dotfiles / "tidewell.json" : file;
    testkit::writeFile(landing, "read");
    if (c.linked) std::filesystem::create_symlink(landing, file);
    const auto save = [&](char letter) {
      if (c.whole) return Files::writeAtomic(landing, std::string("read") + letter, kSmall);
      Files::rewrite(file, change(file, letter));
    };
    const pid_t killed = ::fork();
    if (killed == 0) {
      testkit::BeforeMove kill(landing, [] { ::raise(SIGKILL); });
      save('K');
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed) << c.name;
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
    const auto left = landing.parent_path() / ".tidewell.json.new";
    const auto temporary = c.linked ? left : dir / ".config.json.new";
    ASSERT_EQ(testkit::readFile(temporary), "readK") << c.name;
    const auto kept = landing.parent_path() / ("." + landing.filename().string() + ".Kept01");
    testkit::writeFile(kept, "a version kept aside");

    save('A');
    EXPECT_EQ(testkit::readFile(landing), "readA") << c.name;
    EXPECT_FALSE(std::filesystem::exists(temporary)) << c.name;
    EXPECT_EQ(testkit::readFile(kept), "a version kept aside") << c.name;
    std::filesystem::remove(kept);
    EXPECT_EQ(names(landing.parent_path()), std::vector<std::string>{landing.filename().string()})
        << c.name;
    if (c.linked) {
      EXPECT_EQ(names(dir.path()), std::vector<std::string>{"config.json"}) << c.name;
      std::filesystem::remove(landing);
    }
  }
}

// With copies at the last numbers there are, and at none past them, a damaged file is
// kept all the same under the next number, around the end, owner-only; and the oldest
// copies go as ever, never the newest.
TEST(Files, PastTheLastNumbersADamagedFileIsKeptPrivateAndTheOldestGo) {
  testkit::TempDir dir;
  const auto file = dir / "f.json";
  for (const char* n :
       {"", ".18446744073709551613", ".18446744073709551614", ".18446744073709551615"})
    testkit::writeFile(dir / (std::string("f.json.bad") + n), "planted");
  const struct {
    const char* kept;
    const char* text;
  } cases[] = {
      {"f.json.bad.1", "kept as f.json.bad.1"},
      {"f.json.bad.2",
       "kept as f.json.bad.2; the oldest copy, f.json.bad.18446744073709551613, removed"},
      {"f.json.bad.3",
       "kept as f.json.bad.3; the oldest copy, f.json.bad.18446744073709551614, removed"},
  };
  for (const auto& c : cases) {
    testkit::writeFile(file, "damaged");
    ::chmod(file.c_str(), 0644);
    const auto kept = Files::keepAside(file, versionOf(file, false));
    ASSERT_TRUE(kept) << c.kept;
    EXPECT_EQ(kept->text(), c.text);
    EXPECT_EQ(testkit::readFile(dir / c.kept), "damaged");
    EXPECT_EQ(modeOf(dir / c.kept), 0600u) << c.kept;
    for (const std::string& name : names(dir.path()))
      EXPECT_NE(name.front(), '.') << c.kept << ": " << name << " left";
  }
  EXPECT_EQ(names(dir.path()).size(), 5u);
}

// Runs `body` on a thread of its own that file modes hold back as they hold back any user
// but root: root's overriding capabilities are dropped for that thread alone.
void asAnyUser(const std::function<void()>& body) {
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      data[cap / 32].effective &= ~(1u << (cap % 32));
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    body();
  }).join();
}

// What is under the turn's name and is not a lock file (a link, a folder, a socket, a
// pipe) never turns the turns off: it is moved out of the way, said, and the turn taken;
// what a link leads to is left as it was. Where the file system refuses the lock, the
// save goes on without it, and says so.
TEST(Files, WhatIsUnderTheTurnsNameNeverTurnsTheTurnsOffSilently) {
  testkit::TempDir outside;
  testkit::writeFile(outside / "theirs", "theirs");
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* said;
  } cases[] = {
      {"a link", [&](const auto& at) { std::filesystem::create_symlink(outside / "theirs", at); },
       "kept as .config.json.lock.bad"},
      {"a folder", [](const auto& at) { std::filesystem::create_directories(at / "inside"); },
       "kept as .config.json.lock.bad"},
      {"a socket",
       [](const auto& at) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       "replaced"},
      {"a pipe", [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "replaced"},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    const auto file = dir / "config.json";
    testkit::writeFile(file, "read");
    c.make(dir / ".config.json.lock");
    const Saved saved = saveInTurn(file, 'A', Files::Wait::bounded);
    EXPECT_TRUE(saved.held) << c.name;
    EXPECT_EQ(saved.said, std::vector<std::string>{(dir / ".config.json.lock").string() +
                                                   " was not a lock file: " + c.said})
        << c.name;
    EXPECT_EQ(testkit::readFile(file), "readA") << c.name;
    EXPECT_EQ(testkit::readFile(outside / "theirs"), "theirs") << c.name;
  }

  // A lock file that cannot be opened (another user's, or one open to nobody) refuses the
  // turn as the file system does: said at each save.
  {
    testkit::TempDir dir;
    const auto file = dir / "config.json";
    const auto lock = dir / ".config.json.lock";
    testkit::writeFile(file, "read");
    testkit::writeFile(lock, "");
    ASSERT_EQ(::chmod(lock.c_str(), 0), 0);
    asAnyUser([&] {
      for (const char letter : {'A', 'B'}) {
        EXPECT_EQ(saveInTurn(file, letter, Files::Wait::bounded).said,
                  std::vector<std::string>{"the file system refuses the lock " + lock.string() +
                                           " (Permission denied): saves of " + file.string() +
                                           " go on without turns"});
      }
    });
    EXPECT_EQ(testkit::readFile(file), "readAB");
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{".config.json.lock", "config.json"}));
  }

  testkit::TempDir dir;
  const auto file = dir / "config.json";
  testkit::NoLocks noLocks;
  EXPECT_EQ(saveInTurn(file, 'A', Files::Wait::bounded).said,
            std::vector<std::string>{
                "the file system refuses the lock " + (dir / ".config.json.lock").string() +
                " (No locks available): saves of " + file.string() + " go on without turns"});
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tidewell
