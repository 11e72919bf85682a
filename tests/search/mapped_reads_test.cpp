#include "search/mapped_reads.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "common/engine_error.h"
#include "common/subprocess.h"
#include "index_fixture.h"
#include "search/search_index.h"
#include "search/sqlite_db.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

// The start and length of each map of the file in this process.
std::vector<std::pair<uintptr_t, uintptr_t>> mapsOf(const std::filesystem::path& file) {
  const std::string name = std::filesystem::canonical(file).string();
  std::vector<std::pair<uintptr_t, uintptr_t>> out;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.size() < name.size() || line.compare(line.size() - name.size(), name.npos, name)) {
      continue;
    }
    const auto dash = line.find('-');
    const uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
    const uintptr_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
    out.emplace_back(start, end - start);
  }
  return out;
}

struct Files {
  testkit::TempDir dir;
  std::string path = (dir / "t.sqlite").string();
  SQLiteDB writer{path};

  Files() {
    writer.exec(
        "PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT NOT NULL);");
  }
  std::unique_ptr<SQLiteDB> reader() {
    auto db = std::make_unique<SQLiteDB>(path, MappedReads::name());
    db->exec("PRAGMA query_only=1; PRAGMA mmap_size=1073741824;");
    return db;
  }
  // Rows of 6,000 characters (each spills over into another page), one letter per row
  // that changes with `round`.
  void write(int round, int from, int to) {
    writer.run(
        "WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT OR REPLACE INTO t(id, body) "
        "SELECT i, printf('%.6000c', char(65 + (i + ?) % 26)) FROM n",
        {int64_t{from}, int64_t{to}, int64_t{round}});
  }
};

// The rows, their length and a letter from the far end of each, as `db` reads them.
std::tuple<int64_t, int64_t, int64_t> summary(SQLiteDB& db) {
  std::tuple<int64_t, int64_t, int64_t> out;
  db.run("SELECT count(*), sum(length(body)), sum(unicode(substr(body, 5000, 1))) FROM t", {},
         [&](const SQLiteDB::Row& row) {
           out = {row.integer(0), row.integer(1), row.integer(2)};
         });
  return out;
}

// The file grows, its pages are rewritten and freed by another connection, with
// what it wrote copied into the file or still in the write-ahead log: a reading
// connection kept open reads each state as the writer does.
TEST(MappedReads, AReaderKeptOpenSeesEveryWriteOfAnother) {
  Files files;
  ASSERT_NE(MappedReads::name(), nullptr);
  auto reader = files.reader();
  EXPECT_EQ(summary(*reader), std::make_tuple(int64_t{0}, int64_t{0}, int64_t{0}));
  for (int round = 1; round <= 6; ++round) {
    SCOPED_TRACE(round);
    files.write(round, 1, 60 * round);  // new rows, older ones rewritten
    files.writer.run("DELETE FROM t WHERE id % 7 = ?", {int64_t{round}});  // pages freed
    if (round % 2 == 0) files.writer.emptyLog();
    EXPECT_EQ(summary(*reader), summary(files.writer));
    // What the reader read through its map, given back every third round: read again
    // from the file as it is now.
    EXPECT_GT(reader->mapHeld(), 0);
    if (round % 3 == 0) {
      reader->releaseMap(reader->mapHeld() / MappedReads::kStretch);
      EXPECT_EQ(reader->mapHeld(), 0);
    }
  }
}

// Reads rows [from, to] through `db` with its map's stamp `stamp`; the summed length.
int64_t readRows(SQLiteDB& db, uint64_t stamp, int from, int to) {
  db.stampMap(stamp);
  int64_t length = 0;
  db.run("SELECT sum(length(body)) FROM t WHERE id BETWEEN ? AND ?", {int64_t{from}, int64_t{to}},
         [&](const SQLiteDB::Row& row) { length = row.integer(0); });
  return length;
}

int64_t stamped(const std::vector<uint64_t>& stamps, uint64_t stamp) {
  return std::count(stamps.begin(), stamps.end(), stamp);
}

// A map lets go of the stretches stamped earliest, as many as asked: those of the
// last read stay mapped (reading them again holds nothing more), those given back are
// mapped again when read again.
TEST(MappedReads, AMapLetsGoOfTheStretchesStampedEarliest) {
  Files files;
  files.write(0, 1, 200);  // some 1.2 MB: 19 stretches or more
  files.writer.emptyLog();
  auto reader = files.reader();
  constexpr int64_t kHalf = 100 * 6000;
  ASSERT_EQ(readRows(*reader, 1, 1, 100), kHalf);
  ASSERT_EQ(readRows(*reader, 2, 101, 200), kHalf);
  const auto before = reader->mapStamps();
  const int64_t first = stamped(before, 1);
  const int64_t last = stamped(before, 2);
  ASSERT_GT(first, 0);
  ASSERT_EQ(first + last, static_cast<int64_t>(before.size()));
  EXPECT_EQ(reader->mapHeld(), (first + last) * MappedReads::kStretch);

  reader->releaseMap(first);
  EXPECT_EQ(reader->mapStamps(), std::vector<uint64_t>(static_cast<size_t>(last), 2));
  EXPECT_EQ(reader->mapHeld(), last * MappedReads::kStretch);
  EXPECT_EQ(readRows(*reader, 3, 101, 200), kHalf);
  EXPECT_EQ(reader->mapStamps(), std::vector<uint64_t>(static_cast<size_t>(last), 3));
  EXPECT_EQ(readRows(*reader, 4, 1, 100), kHalf);
  EXPECT_EQ(reader->mapHeld(), (first + last) * MappedReads::kStretch);

  // Of equal stamps, the one first in the file goes first.
  auto expected = reader->mapStamps();
  expected.erase(std::min_element(expected.begin(), expected.end()));
  reader->releaseMap(1);
  EXPECT_EQ(reader->mapStamps(), expected);
  EXPECT_EQ(summary(*reader), summary(files.writer));
}

// How many stretches each map lets go for at most `keep` to stay of all of them:
// those stamped earliest, whichever map holds them.
TEST(MappedReads, TheStretchesStampedEarliestGoFirstWhicheverMapHoldsThem) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint64_t>> stamps;
    int64_t keep;
    std::vector<int64_t> going;
  };
  const std::vector<Case> cases = {
      {"within the bound", {{1, 2}, {3}}, 3, {0, 0}},
      {"one map past it", {{4, 1, 3, 2}}, 2, {2}},
      {"the earliest across maps", {{5, 5, 6}, {1, 2, 7}}, 3, {1, 2}},
      {"a map idle longest keeps its latest", {{1, 9}, {2, 3, 4}}, 3, {1, 1}},
      {"nothing kept", {{1}, {2, 3}}, 0, {1, 2}},
      {"no maps", {}, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MappedReads::toLetGo(c.stamps, c.keep), c.going);
  }
}

size_t descriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// The map is made once, far larger than the file, and stays where it is however
// the file is written and grows; closing the connection takes it away, and its
// descriptor.
TEST(MappedReads, TheMapOutlivesWritesAndGoesWithTheConnection) {
  Files files;
  files.write(0, 1, 100);
  files.writer.emptyLog();
  // SQLite keeps the descriptor of a connection closed while another holds locks on
  // the file, for the next connection to take up.
  summary(*files.reader());
  const size_t open = descriptors();
  auto reader = files.reader();
  summary(*reader);
  const auto maps = mapsOf(files.path);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].second, static_cast<uintptr_t>(MappedReads::kMapReserve));
  for (int round = 1; round <= 3; ++round) {
    files.write(round, 1, 200 * round);
    files.writer.emptyLog();
    EXPECT_EQ(summary(*reader), summary(files.writer));
    EXPECT_EQ(mapsOf(files.path), maps);
  }
  reader.reset();
  EXPECT_TRUE(mapsOf(files.path).empty());
  EXPECT_EQ(descriptors(), open);
}

int64_t documents(SQLiteDB& db) {
  int64_t n = -1;
  db.run("SELECT count(*) FROM docs", {}, [&](const SQLiteDB::Row& row) { n = row.integer(0); });
  return n;
}

// What another process (tidewell_index_peer) answers about the file, without its
// line's end.
std::string peer(const std::vector<std::string>& args) {
  const SubprocessResult done = Subprocess::run(TIDEWELL_INDEX_PEER, args);
  EXPECT_EQ(done.exitCode, 0) << done.error;
  std::string out = done.output;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Closing any descriptor of a file gives up every lock the process holds on it, the
// writer's among them. Were they given up when a reading connection closes or fails
// to map the file, or another index object on it opens, another process opening and
// closing the index would take itself for its last user and delete the write-ahead log
// under the open writer: what the writer commits afterwards would be seen by no other
// process and lost when this one ends.
TEST(MappedReads, TheProcessKeepsItsLocksWhenAReaderClosesOrCannotMap) {
  struct Case {
    const char* name;
    std::function<void(testkit::IndexFixture&)> reader;
  };
  const std::vector<Case> cases = {
      {"a reading connection closes",
       [](testkit::IndexFixture& f) {
         SQLiteDB reader(f.index->path(), MappedReads::name());
         EXPECT_EQ(documents(reader), 1);
       }},
      {"the map fails",
       [](testkit::IndexFixture& f) {
         testkit::AddressSpaceLimit limit(size_t{1} << 30);
         EXPECT_EQ(f.index->count(), 1);
       }},
      {"another index object opens, reads and goes",
       [](testkit::IndexFixture& f) { EXPECT_EQ(f.fresh()->count(), 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::IndexFixture f;
    const std::string file = f.index->path();
    ASSERT_EQ(f.index->add({IndexDoc{"screen", Date{}, "Mail", "Inbox", "",
                                     "quarterly budget review with Anna"}}),
              1);
    c.reader(f);
    EXPECT_EQ(peer({"lock-holder", file}), std::to_string(::getpid()));
    EXPECT_EQ(peer({"query", file, "SELECT count(*) FROM docs"}), "1");
    f.index->setMeta("back", "42");
    EXPECT_EQ(peer({"query", file, "SELECT v FROM meta WHERE k = 'back'"}), "42");
    EXPECT_EQ(f.index->meta("back"), "42");
    EXPECT_TRUE(f.lines.empty());
  }
}

TEST(MappedReads, AFileThatIsASymbolicLinkIsRefused) {
  testkit::TempDir dir;
  { SQLiteDB made((dir / "real.sqlite").string()); }
  const auto link = dir / "link.sqlite";
  std::filesystem::create_symlink(dir / "real.sqlite", link);
  try {
    SQLiteDB db(link.string(), MappedReads::name());
    FAIL() << "opened";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::notFound);
  }
  EXPECT_TRUE(mapsOf(dir / "real.sqlite").empty());
}

}  // namespace
}  // namespace tidewell
