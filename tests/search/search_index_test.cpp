#include "search/search_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/engine_error.h"
#include "index_fixture.h"
#include "search/mapped_reads.h"
#include "testkit/patience.h"
#include "testkit/processes.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::IndexFixture;

mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(SQLiteDB, RunCountsRowsAndReadsNullsAsEmpty) {
  testkit::TempDir dir;
  SQLiteDB db((dir / "t.sqlite").string());
  db.exec("CREATE TABLE t(i INTEGER, r REAL, s TEXT);");
  EXPECT_EQ(db.run("INSERT INTO t VALUES(?,?,?)", {int64_t{7}, 2.5, std::string("a'b")}), 0);
  EXPECT_EQ(db.run("INSERT INTO t VALUES(?,?,?)", {}), 0);
  EXPECT_EQ(db.run("INSERT INTO t VALUES(?,?,?)", {SQLiteDB::optional(std::nullopt), 1.0, 3.0}), 0);
  std::vector<std::tuple<int64_t, double, std::string>> seen;
  int rows = db.run("SELECT i, r, s FROM t ORDER BY rowid", {}, [&](const SQLiteDB::Row& row) {
    seen.emplace_back(row.integer(0), row.real(1), row.text(2));
  });
  EXPECT_EQ(rows, 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_tuple(int64_t{7}, 2.5, std::string("a'b")));
  EXPECT_EQ(seen[1], std::make_tuple(int64_t{0}, 0.0, std::string()));
  EXPECT_EQ(std::get<0>(seen[2]), 0);
  EXPECT_EQ(std::get<2>(seen[2]), "3.0");
  // A cached statement starts afresh: its earlier bindings are gone.
  EXPECT_EQ(db.run("SELECT i FROM t WHERE i=?", {int64_t{7}}), 1);
  EXPECT_EQ(db.run("SELECT i FROM t WHERE i=?"), 0);
}

TEST(SQLiteDB, ErrorsCarryTheIndexPrefix) {
  testkit::TempDir dir;
  SQLiteDB db((dir / "t.sqlite").string());
  try {
    db.run("SELECT nope FROM nowhere");
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::badOutput);
    EXPECT_EQ(e.message(), "index: no such table: nowhere");
  }
  // Not cached: once the table exists the same text prepares and runs.
  db.exec("CREATE TABLE nowhere(nope TEXT); INSERT INTO nowhere VALUES('x');");
  EXPECT_EQ(db.run("SELECT nope FROM nowhere"), 1);
  db.exec("CREATE TABLE u(k TEXT UNIQUE)");
  db.run("INSERT INTO u VALUES(?)", {std::string("a")});
  EXPECT_THROW(db.run("INSERT INTO u VALUES(?)", {std::string("a")}), EngineError);
  EXPECT_EQ(db.run("INSERT INTO u VALUES(?)", {std::string("b")}), 0);
  EXPECT_THROW(db.exec("NOT SQL"), EngineError);
  try {
    SQLiteDB bad((dir / "missing" / "t.sqlite").string());
    FAIL() << "opened";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::notFound);
    EXPECT_EQ(e.message().rfind("index: ", 0), 0u) << e.message();
  }
}

TEST(SQLiteDB, AnInterruptFromAnotherThreadStopsTheRunningStatement) {
  testkit::TempDir dir;
  SQLiteDB db((dir / "t.sqlite").string());
  std::promise<void> running;
  std::jthread stopper([&, started = running.get_future()]() mutable {
    started.wait();
    db.interrupt();
  });
  bool first = true;
  EXPECT_THROW(
      db.run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c", {},
             [&](const SQLiteDB::Row&) {
               if (std::exchange(first, false)) running.set_value();
             }),
      EngineError);
  stopper.join();
  // The next statement runs as usual.
  EXPECT_EQ(db.run("SELECT 1"), 1);
}

TEST(SearchIndex, ReadsGoOnWhileAWriteIsUnderWay) {
  IndexFixture f;
  f.index->setMeta("back", "100");
  std::promise<void> writing;
  std::promise<void> readDone;
  std::jthread writer([&] {
    f.index->with([&](SQLiteDB& db) {
      db.exec("BEGIN");
      db.run("INSERT INTO meta(k,v) VALUES('back','200') ON CONFLICT(k) DO UPDATE SET v='200'");
      writing.set_value();
      readDone.get_future().wait();
      db.exec("COMMIT");
      return 0;
    });
  });
  writing.get_future().wait();
  // Neither waits for the write, and both see what was committed before it.
  EXPECT_EQ(f.index->meta("back"), "100");
  EXPECT_EQ(f.index->count(), 0);
  readDone.set_value();
  writer.join();
  EXPECT_EQ(f.index->meta("back"), "200");
}

TEST(SearchIndex, NewFileIsPrivateVersionedAndEmpty) {
  IndexFixture f;
  EXPECT_FALSE(std::filesystem::exists(f.support.path()));
  EXPECT_EQ(f.index->count(), 0);
  EXPECT_EQ(modeOf(f.support.path()), 0700u);
  EXPECT_EQ(modeOf(f.support / "index.sqlite"), 0600u);
  EXPECT_EQ(f.index->meta("keyv"), "6");
  f.index->setMeta("pos", "12.5");
  EXPECT_EQ(modeOf(f.support / "index.sqlite-wal"), 0600u);
  EXPECT_EQ(f.index->meta("pos"), "12.5");
  f.index->setMeta("pos", "13");
  EXPECT_EQ(f.index->meta("pos"), "13");
  EXPECT_EQ(f.index->meta("never"), std::nullopt);
  f.index->with([](SQLiteDB& db) { return db.run("INSERT INTO meta(k,v) VALUES('null',NULL)"); });
  EXPECT_EQ(f.index->meta("null"), "");
  EXPECT_TRUE(f.lines.empty());
}

TEST(SearchIndex, LeftoverJournalFilesBecomePrivateOnOpen) {
  IndexFixture f;
  ASSERT_EQ(f.index->count(), 0);
  f.index.reset();
  // A crash leaves the write-ahead log and its shared memory behind, loosely moded
  // (SQLite itself corrects the mode of empty ones only).
  for (const char* suffix : {"-wal", "-shm"}) {
    const auto leftover = f.support / (std::string("index.sqlite") + suffix);
    testkit::writeFile(leftover, std::string(32768, '\0'));
    ::chmod(leftover.c_str(), 0644);
  }
  f.index = f.fresh();
  EXPECT_EQ(f.index->count(), 0);
  EXPECT_EQ(modeOf(f.support / "index.sqlite-wal"), 0600u);
  EXPECT_EQ(modeOf(f.support / "index.sqlite-shm"), 0600u);
  EXPECT_TRUE(f.lines.empty());
}

TEST(SearchIndex, ANameThatIsASymbolicLinkKeepsTheIndexOffAndWritesNothingElsewhere) {
  struct Case {
    const char* suffix;
    bool targetExists;
  } cases[] = {{"", false}, {"", true}, {"-wal", true}, {"-shm", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("index.sqlite") + c.suffix);
    IndexFixture f;
    testkit::TempDir elsewhere;
    const auto target = elsewhere / "index.db";
    if (c.targetExists) {
      testkit::writeFile(target, "");
      ::chmod(target.c_str(), 0644);
    }
    std::filesystem::create_directories(f.support.path());
    const auto link = f.support / (std::string("index.sqlite") + c.suffix);
    std::filesystem::create_symlink(target, link);
    f.index->setMeta("k", "captured text");
    EXPECT_EQ(f.index->meta("k"), std::nullopt);
    EXPECT_EQ(f.lines, std::vector<std::string>{"Tidewell index: cannot open (" + link.string() +
                                                " is a symbolic link)"});
    std::vector<std::string> there;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere.path()))
      there.push_back(entry.path().filename().string());
    EXPECT_EQ(there,
              c.targetExists ? std::vector<std::string>{"index.db"} : std::vector<std::string>{});
    if (c.targetExists) {
      EXPECT_EQ(testkit::readFile(target), "");
      EXPECT_EQ(modeOf(target), 0644u);
    }
  }
}

TEST(SearchIndex, ALinkedSupportFolderStillHoldsTheIndex) {
  IndexFixture f;
  testkit::TempDir elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), f.support.path());
  f.index->setMeta("k", "v");
  EXPECT_EQ(f.index->meta("k"), "v");
  EXPECT_EQ(modeOf(elsewhere / "index.sqlite"), 0600u);
  EXPECT_TRUE(f.lines.empty()) << f.lines[0];
}

TEST(SearchIndex, AnyOtherKeyVersionEmptiesTheIndex) {
  for (std::string version : {"3", "", "40"}) {
    IndexFixture f;
    f.index->setMeta("pos", "1");
    f.index->with([](SQLiteDB& db) {
      db.run("INSERT INTO docs(key,kind,ts) VALUES('k','screen',1)");
      db.run("INSERT INTO fts(rowid,text) VALUES(1,'hello')");
      db.run("INSERT INTO entities(kind,name,norm) VALUES('app','A','a')");
      return db.run("INSERT INTO entity_docs VALUES(1,1)");
    });
    if (version.empty()) {
      f.index->with([](SQLiteDB& db) { return db.run("DELETE FROM meta WHERE k='keyv'"); });
    } else {
      f.index->setMeta("keyv", version);
    }
    auto again = f.fresh();
    EXPECT_EQ(again->count(), 0) << version;
    EXPECT_EQ(again->meta("keyv"), "6");
    EXPECT_EQ(again->meta("pos"), std::nullopt);
    f.index = std::move(again);
    EXPECT_EQ(f.integer("SELECT count(*) FROM entities"), 0);
    EXPECT_EQ(f.integer("SELECT count(*) FROM entity_docs"), 0);
    EXPECT_EQ(f.integer("SELECT count(*) FROM fts"), 0);
  }
  IndexFixture kept;
  kept.index->with(
      [](SQLiteDB& db) { return db.run("INSERT INTO docs(key,kind,ts) VALUES('k','screen',1)"); });
  kept.index->setMeta("pos", "1");
  auto again = kept.fresh();
  EXPECT_EQ(again->count(), 1);
  EXPECT_EQ(again->meta("pos"), "1");
}

TEST(SearchIndex, DiacriticFlagFollowsTheStoredTable) {
  IndexFixture f;
  std::filesystem::create_directories(f.support.path());
  {
    SQLiteDB db((f.support / "index.sqlite").string());
    db.exec("CREATE VIRTUAL TABLE fts USING fts5(text, window, app, url, tokenize='trigram')");
  }
  EXPECT_EQ(f.index->count(), 0);
  EXPECT_FALSE(f.index->foldsDiacritics());

  IndexFixture plain;
  EXPECT_EQ(plain.index->count(), 0);
  auto sql = plain.index->with([](SQLiteDB& db) {
    std::string text;
    db.run("SELECT sql FROM sqlite_master WHERE name='fts'", {},
           [&](const SQLiteDB::Row& row) { text = row.text(0); });
    return text;
  });
  ASSERT_TRUE(sql);
  EXPECT_EQ(plain.index->foldsDiacritics(), sql->find("remove_diacritics") != std::string::npos);
  EXPECT_NE(sql->find("trigram"), std::string::npos);
}

TEST(SearchIndex, AnIndexThatCannotOpenStaysUnavailableUntilTriedAgain) {
  IndexFixture f;
  testkit::writeFile(f.support.path(), "a file where the folder should be");
  EXPECT_EQ(f.index->with([](SQLiteDB&) { return 1; }), std::nullopt);
  EXPECT_EQ(f.index->count(), 0);
  EXPECT_EQ(f.index->meta("keyv"), std::nullopt);
  f.index->setMeta("k", "v");
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0].rfind("Tidewell index: cannot open (", 0), 0u) << f.lines[0];
  // Once failed it does not try again on its own, even when the obstacle is gone...
  std::filesystem::remove(f.support.path());
  EXPECT_EQ(f.index->count(), 0);
  EXPECT_EQ(f.lines.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(f.support.path()));
  // ...only when asked to, as the indexer does at each pass.
  f.index->retryOpen();
  f.index->setMeta("k", "v");
  EXPECT_EQ(f.index->meta("k"), "v");
  EXPECT_TRUE(std::filesystem::exists(f.support.path()));
}

TEST(SearchIndex, AFailingBodyIsLoggedAndTheIndexStaysOpen) {
  IndexFixture f;
  auto failed = f.index->with([](SQLiteDB& db) { return db.run("SELECT * FROM nowhere"); });
  EXPECT_EQ(failed, std::nullopt);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], "Tidewell index: Unparseable model output: index: no such table: nowhere");
  EXPECT_EQ(f.index->with([](SQLiteDB&) { return 5; }), 5);
}

TEST(SearchIndex, CallersFromManyThreadsTakeTurns) {
  IndexFixture f;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string text = "thread " + std::to_string(t) + " doc " + std::to_string(i);
        f.index->add({IndexDoc{"screen", Date{} + std::chrono::hours(i), "App", "W", "", text}});
        f.index->rows("\"thread\"", {}, {}, {}, false, 5, true);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(f.index->count(), 40);
  EXPECT_TRUE(f.lines.empty());
}

// `count` documents, each with a window of 1,000 characters, read from the file itself
// (none left in the write-ahead log).
void addWideDocs(SearchIndex& index, int count) {
  index.with([&](SQLiteDB& db) {
    db.run(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO docs(key, kind, ts, app, window) "
        "SELECT 'k' || i, 'screen', i, 'App', printf('%.1000c', 'w') FROM n",
        {int64_t{count}});
    db.emptyLog();
    return 0;
  });
}

// The clock and the timer of an index's reading connections, moved on by the test: a
// job handed to the timer runs on the test's thread once the clock passes its delay.
// Reads on other threads only read the clock, while the test waits for them.
struct HandClock {
  Date now = Date{} + std::chrono::hours(1000);
  std::multimap<Date, std::function<void()>> jobs;
  std::vector<std::chrono::milliseconds> delays;  // as asked, in order

  SearchIndex::Readers readers(int64_t idleMap) {
    SearchIndex::Readers readers = SearchIndex::mappedReaders();
    readers.idleMap = idleMap;
    readers.now = [this] { return now; };
    readers.after = [this](std::chrono::milliseconds delay, std::function<void()> job) {
      delays.push_back(delay);
      jobs.emplace(now + delay, std::move(job));
    };
    return readers;
  }
  // Moves the clock on, running each job as it falls due (and those they hand in).
  void advance(std::chrono::milliseconds by) {
    const Date to = now + by;
    while (!jobs.empty() && jobs.begin()->first <= to) {
      now = jobs.begin()->first;
      auto job = std::move(jobs.begin()->second);
      jobs.erase(jobs.begin());
      job();
    }
    now = to;
  }
};

// Reading connections opened for a burst of reads at once (four here, each scanning
// 1 MB of documents) hold no more than a little cache each once they are idle, read
// through SQLite's own count: as the index reads them (the file mapped), and with a
// large page cache that the reads do fill. What they read of the file mapped they keep
// up to their bound, for the next reads, and, once idle for the idle time, let go past
// it.
TEST(SearchIndex, IdleReadingConnectionsGiveTheirCacheBack) {
  HandClock clock;
  const SearchIndex::Readers plainReads{
      nullptr, "PRAGMA query_only=1; PRAGMA cache_size=-65536; PRAGMA mmap_size=0;",
      SearchIndex::kIdleCache};
  struct Case {
    SearchIndex::Readers readers;
    bool keepsMapped;
  };
  for (const auto& [readers, keepsMapped] :
       {Case{clock.readers(SearchIndex::kIdleMap), true}, Case{clock.readers(0), false},
        Case{plainReads, false}}) {
    SCOPED_TRACE(readers.settings + " keeping " + std::to_string(readers.idleMap));
    testkit::TempSupport support;
    SearchIndex index((support / "index.sqlite").string(), readers);
    addWideDocs(index, 1000);
    constexpr int kReads = 4;
    std::latch allReading(kReads);
    std::vector<std::jthread> reads;
    std::atomic<int64_t> scanned = 0;
    for (int r = 0; r < kReads; ++r) {
      reads.emplace_back([&] {
        index.read([&](SQLiteDB& db) {
          db.run("SELECT sum(length(window)) FROM docs", {},
                 [&](const SQLiteDB::Row& row) { scanned += row.integer(0); });
          // Each read holds its connection until all four are reading.
          allReading.arrive_and_wait();
          return 0;
        });
      });
    }
    reads.clear();
    clock.advance(SearchIndex::kIdleAfter);
    EXPECT_EQ(scanned.load(), kReads * int64_t{1000 * 1000});
    EXPECT_LE(index.idleCache(), kReads * SearchIndex::kIdleCache);
    if (keepsMapped) {
      EXPECT_GE(index.idleMap(), kReads * int64_t{1000 * 1000});
      EXPECT_LE(index.idleMap(), SearchIndex::kIdleMap);
    } else {
      EXPECT_EQ(index.idleMap(), 0);
    }
  }
}

// Reads a stretch of the documents addWideDocs added, by id, on a reading connection;
// `within` runs while it holds the connection.
void scan(
    SearchIndex& index, int64_t from, int64_t to, const std::function<void()>& within = [] {}) {
  index.read([&](SQLiteDB& db) {
    db.run("SELECT sum(length(window)) FROM docs WHERE id BETWEEN ? AND ?", {from, to});
    within();
    return 0;
  });
}

// An index of 3,000 documents of addWideDocs (some 50 stretches of the file) whose idle
// reading connections keep 32 stretches mapped together, on a clock the test moves.
struct WideIndex {
  HandClock clock;
  const int64_t bound = 32 * MappedReads::kStretch;
  testkit::TempSupport support;
  SearchIndex index{(support / "index.sqlite").string(), clock.readers(bound)};
  WideIndex() { addWideDocs(index, 3000); }
};

// Past their bound, the idle connections' maps let go, once the idle time has passed,
// only what passes it, whether one connection read past it alone or two did together
// (one read inside the other): the bound stays mapped for the next reads, not nothing.
TEST(SearchIndex, IdleMapsLetGoOnlyWhatPassesTheirBound) {
  struct Case {
    const char* name;
    bool together;
  };
  for (const auto& [name, together] : {Case{"alone", false}, Case{"together", true}}) {
    SCOPED_TRACE(name);
    WideIndex f;
    scan(f.index, 1, 300);
    EXPECT_GT(f.index.idleMap(), 0);
    EXPECT_LT(f.index.idleMap(), f.bound);
    if (together) {
      scan(f.index, 1, 1500, [&] { scan(f.index, 1501, 3000); });
    } else {
      scan(f.index, 1, 3000);
    }
    f.clock.advance(SearchIndex::kIdleAfter);
    EXPECT_EQ(f.index.idleMap(), f.bound);
  }
}

// The reads of one session, each less than the idle time after the one before, keep
// all their maps, past the bound too: none of it goes between them, so the next read
// finds mapped what the ones before read. Once no read began or ended for the idle
// time, the maps are brought within their bound, and the next session's reads keep
// theirs again until it is over.
TEST(SearchIndex, ReadsOfOneSessionKeepTheirMapsUntilTheyStayIdle) {
  using namespace std::chrono_literals;
  WideIndex f;
  scan(f.index, 1, 3000);
  const int64_t session = f.index.idleMap();
  EXPECT_GT(session, f.bound);
  for (const auto pause : {20s, 25s}) {
    f.clock.advance(pause);
    EXPECT_EQ(f.index.idleMap(), session);
    scan(f.index, 1, 3000);
    EXPECT_EQ(f.index.idleMap(), session);
  }
  // The idle time after the last read, not after the first.
  f.clock.advance(SearchIndex::kIdleAfter - 1ms);
  EXPECT_EQ(f.index.idleMap(), session);
  f.clock.advance(1ms);
  EXPECT_EQ(f.index.idleMap(), f.bound);
  // One wait at a time: from the first read given back past the bound, then for what
  // was left of the idle time each time it ran.
  EXPECT_EQ(f.clock.delays, (std::vector<std::chrono::milliseconds>{30s, 20s, 25s}));
  scan(f.index, 1, 3000);
  EXPECT_GT(f.index.idleMap(), f.bound);
  f.clock.advance(SearchIndex::kIdleAfter);
  EXPECT_EQ(f.index.idleMap(), f.bound);
}

// Letting the idle maps go holds no read up: while a give-back is held midway, a search
// takes another connection (none is idle) and ends. Once the give-back is over, the pool
// holds as many connections as before it, within the bound.
TEST(SearchIndex, ASearchDuringAGiveBackDoesNotWaitForIt) {
  HandClock clock;
  const int64_t bound = 32 * MappedReads::kStretch;
  std::promise<void> letting;
  std::promise<void> letGo;
  std::once_flag holding;  // the first give-back only
  SearchIndex::Readers readers = clock.readers(bound);
  readers.release = [&, held = letGo.get_future().share()](SQLiteDB& db, int64_t stretches) {
    std::call_once(holding, [&] {
      letting.set_value();
      held.wait();
    });
    db.releaseMap(stretches);
  };
  testkit::TempSupport support;
  SearchIndex index((support / "index.sqlite").string(), readers);
  addWideDocs(index, 3000);
  scan(index, 1, 3000);
  std::jthread givingBack([&] { clock.advance(SearchIndex::kIdleAfter); });
  const bool held = letting.get_future().wait_for(testkit::patience) == std::future_status::ready;
  auto search = std::async(std::launch::async, [&] { scan(index, 1, 100); });
  const auto during = held ? search.wait_for(testkit::patience) : std::future_status::timeout;
  letGo.set_value();
  search.get();
  givingBack.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(during, std::future_status::ready);
  EXPECT_EQ(index.idleMap(), bound);
}

// A search lands in the give-back of each session's maps: it opens a connection of its
// own, as the ones letting go are out of the pool. Once they are back, the pool holds no
// more connections than before the give-back took them out: session after session, the
// descriptors on the index's files stay as they were after the first.
TEST(SearchIndex, ConnectionsOpenedDuringAGiveBackCloseOnceItIsOver) {
  HandClock clock;
  SearchIndex::Readers readers = clock.readers(32 * MappedReads::kStretch);
  SearchIndex* searched = nullptr;
  readers.release = [&](SQLiteDB& db, int64_t stretches) {
    scan(*searched, 1, 100);
    db.releaseMap(stretches);
  };
  testkit::TempSupport support;
  SearchIndex index((support / "index.sqlite").string(), readers);
  searched = &index;
  addWideDocs(index, 3000);
  std::vector<int> held;
  for (int session = 0; session < 100; ++session) {
    scan(index, 1, 3000);
    clock.advance(SearchIndex::kIdleAfter);
    held.push_back(testkit::descriptorsOn(index.path()));
  }
  EXPECT_EQ(held, std::vector<int>(100, held[0]));
}

TEST(SearchIndex, TheApplicationsIndexLivesInTheSupportFolder) {
  testkit::TempSupport support;
  EXPECT_EQ(SearchIndex(SearchIndex::defaultPath()).path(), (support / "index.sqlite").string());
  EXPECT_FALSE(std::filesystem::exists(support.path()));
}

}  // namespace
}  // namespace tidewell
