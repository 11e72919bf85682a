#include "common/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "testkit/fifo_trap.h"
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
  // A replacing write swaps the link for a file of its own.
  Files::writeAtomic(planted.link, "ours", kSmall);
  EXPECT_EQ(Files::read(planted.link, kSmall), "ours");
  EXPECT_FALSE(std::filesystem::is_symlink(planted.link));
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

// What a read of `path` found, for a write that must land on it only.
Files::Version versionOf(const std::filesystem::path& path) {
  Files::Version found;
  try {
    Files::contents(path, kSmall, found);
  } catch (const FileError&) {
    // Missing or refused: the version says so.
  }
  return found;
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
// keep, and moving it would put a pipe under the kept name in place of a real copy.
TEST(Files, KeepingAsideMovesFilesButNeverAPipe) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "history.json", "[broken");
  const auto kept = Files::keepAside(dir / "history.json", versionOf(dir / "history.json"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->kept, dir / "history.json.bad");
  EXPECT_EQ(Files::read(dir / "history.json.bad", kSmall), "[broken");
  testkit::FifoTrap trap({dir / "history.json"});
  try {
    Files::keepAside(dir / "history.json", versionOf(dir / "history.json"));
    ADD_FAILURE() << "the pipe was moved";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), (dir / "history.json").string() + " is not a regular file");
  }
  EXPECT_EQ(testkit::readFile(dir / "history.json.bad"), "[broken");
  // The next write replaces the pipe with a file.
  Files::writeAtomic(dir / "history.json", "[]", kSmall);
  EXPECT_EQ(Files::read(dir / "history.json", kSmall), "[]");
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
// many bytes, removed it, made one where there was none), nothing is written, nothing
// is left behind, and what the other writer left stays.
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
      {"changed in place, as many bytes", "{\"a\": 1}",
       [&] {
         const int fd = ::open(file.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "{\"a\": 3}", 8, 0), 8);
         ::close(fd);
       },
       false, "{\"a\": 3}"},
      {"removed", "{\"a\": 1}", [&] { std::filesystem::remove(file); }, false, std::nullopt},
      {"made where there was none", std::nullopt, [&] { testkit::writeFile(file, "theirs"); },
       false, "theirs"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(file);
    if (c.before) testkit::writeFile(file, *c.before);
    const Files::Version read = versionOf(file);
    c.between();
    EXPECT_EQ(Files::writeOver(file, read, "ours", kSmall), c.written) << c.name;
    EXPECT_EQ(Files::read(file, kSmall), c.after) << c.name;
    EXPECT_EQ(names(dir.path()),
              c.after ? std::vector<std::string>{"settings.json"} : std::vector<std::string>{})
        << c.name;
  }
  testkit::writeFile(file, "{}");
  ::chmod(file.c_str(), 0644);
  EXPECT_TRUE(Files::writeOver(file, versionOf(file), "ours", kSmall, 0600));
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
    return [&, interrupted] {
      Files::Version read;
      const std::string was = Files::contents(file, kSmall, read);
      if (interrupted || ++tries == 1) Files::writeAtomic(file, was + "b", kSmall);
      return Files::writeOver(file, read, was + "c", kSmall);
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
                                         " was changed by another program at each of 5 tries "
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
    EXPECT_TRUE(Files::writeOver(file, versionOf(file), "first", kSmall)) << c.name;
    EXPECT_FALSE(Files::writeOver(file, Files::Version{}, "where one is", kSmall)) << c.name;
    EXPECT_TRUE(Files::writeOver(file, versionOf(file), "second", kSmall)) << c.name;
    EXPECT_EQ(testkit::readFile(file), "second") << c.name;

    testkit::writeFile(dir / "a", "a");
    EXPECT_FALSE(Files::moveNoReplace(dir / "a", file)) << c.name;
    EXPECT_TRUE(Files::moveNoReplace(dir / "a", dir / "b")) << c.name;
    std::filesystem::create_directories(dir / "folder/inside");
    EXPECT_TRUE(Files::moveNoReplace(dir / "folder", dir / "moved")) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "moved/inside")) << c.name;

    for (const char* kept : {"today.json.bad", "today.json.bad.1"}) {
      testkit::writeFile(file, "[broken");
      Files::Version found = versionOf(file);
      std::string said;
      ASSERT_TRUE(Files::setAside(file, found, [&](const std::string& s) { said = s; })) << c.name;
      EXPECT_EQ(said, std::string("kept as ") + kept) << c.name;
      EXPECT_TRUE(Files::writeOver(file, found, "{}", kSmall)) << c.name;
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
    EXPECT_FALSE(Files::writeOver(file, read, "ours", kSmall)) << c.name;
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
           [&] { Files::writeOver(file, versionOf(file), tooLong, kSmall); }}) {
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
  EXPECT_TRUE(Files::writeOver(file, versionOf(file), tooLong.substr(1), kSmall));
}

// After each damage at most five copies stay: more go when more are there, the oldest
// first; one that cannot be removed (a folder) is named and the next oldest goes
// instead. A number past which none follows is never taken as the highest.
TEST(Files, KeptCopiesStayFiveWhateverIsThere) {
  testkit::TempDir dir;
  const auto file = dir / "withheld-frames.json";
  const auto copy = [&](const std::string& n) {
    return dir / ("withheld-frames.json.bad" + (n.empty() ? "" : "." + n));
  };
  for (const std::string n : {"", "1", "2", "3", "4", "5", "6", "7", "8", "9"})
    testkit::writeFile(copy(n), "copy " + n);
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
            "kept as withheld-frames.json.bad.11; the oldest copies, withheld-frames.json.bad.7 "
            "and withheld-frames.json.bad.8, removed; withheld-frames.json.bad.1 could not be "
            "removed (Is a directory)");
  EXPECT_EQ(names(dir.path()),
            (std::vector<std::string>{"withheld-frames.json.bad.1", "withheld-frames.json.bad.10",
                                      "withheld-frames.json.bad.11",
                                      "withheld-frames.json.bad.18446744073709551615",
                                      "withheld-frames.json.bad.9"}));
}

// A file under a symbolic link (a settings file kept in a dotfiles folder) is read and
// written through the link, which stays: the linked file follows every save. A link
// that leads nowhere is named as such, by a read and by a write alike.
TEST(Files, ALinkedFileIsReadAndWrittenThroughItsLink) {
  PlantedLink planted;
  Files::Version found;
  EXPECT_EQ(Files::contents(planted.link, kSmall, found), "theirs");
  EXPECT_TRUE(Files::writeOver(planted.link, found, "saved", kSmall));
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
  try {
    Files::writeOver(planted.link, found, "saved", kSmall);
    ADD_FAILURE() << "written through a dangling link";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), dangling);
  }
  EXPECT_EQ(names(planted.dir.path()), std::vector<std::string>{"link"});
}

}  // namespace
}  // namespace tidewell
