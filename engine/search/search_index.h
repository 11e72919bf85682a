// SearchIndex: the local full-text index of the last days of captured text and of
// the user's notes (index.sqlite in the support folder), with the people, e-mail
// addresses, apps and sites found in them. Writes run synchronously, one at a time,
// on the index's own connection through with(); searches and other reads run on
// reading connections of their own through read(), so a write under way never
// holds them up (write-ahead log), and a newer panel search interrupts an older one
// still running. An index that cannot be opened stays unavailable, every operation
// yielding its empty result, until the indexer's next pass tries again (retryOpen).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/regex.h"
#include "common/serial_queue.h"
#include "day/clock.h"
#include "search/index_doc.h"
#include "search/index_row.h"
#include "search/people_table.h"
#include "search/search_result.h"
#include "search/sqlite_db.h"
#include "search/stamp_table.h"

namespace tidewell {

class SearchIndex {
 public:
  using LogFn = std::function<void(const std::string& line)>;

  // The key version stored under "keyv"; any other value empties the index on open.
  static constexpr const char* keyVersion = "6";

  // What an idle reading connection keeps of its page cache, in bytes: about the
  // first pages it reads at the start of every read. A connection going back to the
  // pool with more gives it all back, so that connections opened for a burst of
  // reads at once hold next to nothing once idle.
  static constexpr int64_t kIdleCache = 256 * 1024;
  // What the idle reading connections keep of the file as mapped, together, in bytes
  // (MappedReads counts it), once no read began or ended for kIdleAfter: what the
  // searches before read, for the next ones to find mapped. Past it, the stretches of
  // the file read longest ago go then, whichever connection holds them, as many as pass
  // it, so that the file as the process maps it stays within a bound, as SQLite's own
  // map of the file's first GB kept each connection.
  static constexpr int64_t kIdleMap = int64_t{1} << 30;
  // How long the reading connections go unused before their maps are brought within
  // their bound: the searches of one session (a word typed and refined, another looked
  // up, a question's reads) keep what the ones before them mapped, however much.
  static constexpr std::chrono::seconds kIdleAfter{30};

  // Runs `job` on a thread of its own once `delay` has passed; never before it returns.
  using After = std::function<void(std::chrono::milliseconds delay, std::function<void()> job)>;
  // Lets an idle connection's map go of so many stretches (SQLiteDB::releaseMap).
  using Release = std::function<void(SQLiteDB& db, int64_t stretches)>;

  // How reading connections are opened, and what they keep once idle.
  struct Readers {
    const char* fileSystem = nullptr;  // SQLite's name of it; nullptr for its default
    std::string settings;              // statements run on each new connection
    int64_t idleCache = 0;  // bytes of page cache an idle connection keeps, else gives back
    int64_t idleMap = 0;    // bytes of the file mapped the idle connections keep together
    // The clock that tells how long the connections went unused, and what waits for
    // kIdleAfter to pass (the index's own serial queue when empty).
    NowFn now = Clock::now;
    After after;
    // How the maps past the bound let go (SQLiteDB::releaseMap when empty).
    Release release;
  };
  // Through MappedReads, with a small page cache.
  static Readers mappedReaders();

  // Nothing is opened or created here.
  explicit SearchIndex(std::string path, Readers readers = mappedReaders());
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;

  // Where the application's index lives: <support>/index.sqlite.
  static std::string defaultPath();

  const std::string& path() const { return path_; }
  // Whether the full-text table as stored folds diacritics.
  bool foldsDiacritics() const { return foldsDiacritics_; }
  // Where "Tidewell index: …" lines go (standard error by default). Set it before
  // the index is used.
  void setLog(LogFn log) { log_ = std::move(log); }

  // Runs `body` on the open database, one caller at a time; nothing when the index
  // cannot be opened or the body threw (the error is logged). A body never calls
  // with() again.
  template <class Body>
  auto with(Body&& body) -> std::optional<std::invoke_result_t<Body, SQLiteDB&>>;

  // Runs `body` in one read transaction on a reading connection (taken from a
  // small pool, opened on demand); nothing when the index cannot be opened, the body threw (the
  // error is logged) or a newer panel search made this one stale.
  template <class Body>
  auto read(Body&& body) -> std::optional<std::invoke_result_t<Body, SQLiteDB&>>;

  // After a failed open, lets the next operation try to open the index again.
  void retryOpen();
  // The bytes of page cache the idle reading connections hold (not those out letting go
  // of their maps, until they are back).
  int64_t idleCache();
  // The bytes of the file the idle reading connections hold mapped (MappedReads; not those
  // out letting go of their maps, until they are back).
  int64_t idleMap();

  // The stored value of a meta key; nothing when absent or unavailable.
  // (Read on a reading connection: it never waits for a write.)
  std::optional<std::string> meta(const std::string& key);
  void setMeta(const std::string& key, const std::string& value);
  // The number of documents; 0 when unavailable.
  int64_t count();

  // The backfill position (meta "back") in seconds since 1970, when it is a number.
  std::optional<double> back();

  // ---- Writing documents

  // Admits, dedupes and stores a batch in one transaction; the number newly
  // inserted, 0 when the batch failed or the index is unavailable.
  int add(const std::vector<IndexDoc>& docs);
  // The cleaned document, or nothing when it must not be indexed.
  static std::optional<IndexDoc> admit(IndexDoc doc);
  // The dedupe key of an admitted document.
  static std::string key(const IndexDoc& doc);
  // 64-bit FNV-1a of the UTF-8 bytes in base 36.
  static std::string fnv(std::string_view text);
  // The text as the key sees it: lower-cased, clock times and durations and white
  // space removed.
  static std::string norm(std::string_view text);
  // Clock times and relative durations.
  static const Regex& volatileText();
  // Removes one document and its links (inside a body).
  static void remove(SQLiteDB& db, int64_t id);
  // Removes up to 5000 non-note documents older than `before`; how many.
  int prune(Date before);
  // Removes every note whose path is not in `keep`.
  void removeNotes(const std::unordered_set<std::string>& keep);
  // The stored time of a note, in seconds since 1970.
  std::optional<double> noteStamp(const std::string& path);

  // ---- Queries

  using Group = StampTable::Group;
  using Matched = StampTable::Matched;

  // The characters of a query that count; the rest is ignored.
  static constexpr size_t kMaxQueryLength = 512;
  // Search terms of the text's first characters (at most 6, each cut to 64
  // characters).
  static std::vector<std::string> terms(std::string_view text);
  // Every term must occur; `columns` such as "{window url}" limits where.
  static std::string matchExpr(const std::vector<std::string>& terms,
                               const std::optional<std::string>& columns = std::nullopt);
  // Rows matching an expression: per window newest first, or each document best
  // BM25 first (rank).
  std::vector<IndexRow> rows(const std::string& match, std::optional<Date> from,
                             std::optional<Date> to, const std::optional<std::string>& app,
                             bool rank, int limit, bool perWindow);
  // The longest term (the first of equally long ones); "" when there is none.
  static std::string longestTerm(const std::vector<std::string>& terms);
  // The OR of the terms' trigrams (at most 24); "" when there is none.
  static std::string fuzzyExpr(const std::vector<std::string>& terms);
  // The OR of the longest term's pieces of which an approximate occurrence with at
  // most `edits` edits holds one unchanged; nothing when a piece would be shorter
  // than 3 characters.
  static std::optional<std::string> pieceExpr(const std::string& needle, size_t edits);
  // Approximate matches of the longest term among the newest candidates, newest
  // first.
  std::vector<IndexRow> fuzzy(const std::vector<std::string>& terms, std::optional<Date> from,
                              std::optional<Date> to, const std::optional<std::string>& app);
  // The rows to show: near-duplicates merged, terminals and audio capped.
  static std::vector<IndexRow> grouped(const std::vector<IndexRow>& rows, size_t limit,
                                       int terminalCap, bool diverse);

  // ---- The command bar's search

  // A person or e-mail address the search may offer.
  using Person = PeopleTable::Person;
  // The people named in at least two documents and every e-mail address whose folded
  // name holds `q`, in stored order.
  std::vector<Person> people(std::string_view q);

  // The moments, facets and counts for a query, the frames in `withheld` never shown;
  // never fails (a failing index gives empty parts).
  SearchResult search(std::string_view query, const std::optional<std::string>& app,
                      std::optional<Date> from, std::optional<Date> to, size_t limit, Date now,
                      std::string_view lang, const std::set<int64_t>& withheld);
  // One moment of a row: a quote around the first needle found (or, for rows of
  // the approximate fallback, an approximate occurrence of the longest one), its
  // time label, and its frame unless the frame must not be shown.
  static SearchHit hit(const IndexRow& row, const std::vector<std::string>& needles, bool fuzzy,
                       Date now, std::string_view lang, const std::set<int64_t>& withheld);

  // ---- Reads for questions and the agent's recall

  struct AskRows {
    std::vector<IndexRow> rows;           // picked moments, newest first
    int64_t total = 0;                    // matching documents
    std::map<std::string, int64_t> apps;  // matching documents per app ("Audio" for audio)
  };
  // The moments of a period matching a question's terms, and/or terms that must
  // occur in the window title or address, optionally in one app.
  AskRows askRows(const std::optional<std::string>& q, const std::optional<std::string>& window,
                  const std::optional<std::string>& app, Date from, Date to, size_t limit);
  // The most frequent apps (neither this application nor Obsidian), then "Audio"
  // and "Obsidian" when the index holds audio or notes.
  std::vector<std::string> topApps(int limit);
  // Whether the index reaches back to `from`, except possibly its first hour.
  bool covers(Date from);

 private:
  void open();
  void createSchema(SQLiteDB& db);
  void checkKeyVersion(SQLiteDB& db);
  void log(const std::string& message) const;
  bool ready();
  // The sum of `held` over the idle reading connections (the caller holds readers_).
  int64_t idleBytes(int64_t (SQLiteDB::*held)() const) const;
  // Brings what a write changed into the stamps and people held in memory (those
  // read before), so that the next search finds them current.
  void follow();
  std::unique_ptr<SQLiteDB> takeReader();
  void giveBack(std::unique_ptr<SQLiteDB> db);
  // Brings the idle maps within their bound once no read began or ended for
  // kIdleAfter, else waits again for what is left of it.
  void settle();
  // An idle connection taken out of the pool to let so many stretches of its map go.
  using Letting = std::pair<std::unique_ptr<SQLiteDB>, int64_t>;
  // Takes the idle connections holding stretches past the bound out of the pool (the
  // caller holds readers_), so that they let go without the lock: the reads meanwhile
  // take the other idle connections or open new ones.
  std::vector<Letting> takeLetting();
  // Puts the connections that let go back into the pool, closes those past the number
  // kept, and waits for the idle time again should the reads meanwhile have mapped past
  // the bound.
  void putBack(std::vector<Letting> letting);
  // Takes idle connections out of the pool, the last given back first, while more are
  // open than kept (the caller holds readers_): the caller closes them without the lock.
  std::vector<std::unique_ptr<SQLiteDB>> pastKeep();
  // settle() once `delay` has passed.
  void settleAfter(std::chrono::milliseconds delay);
  // Registers a reading connection of the running panel search, or unregisters it;
  // false when that search is already stale.
  bool enter(SQLiteDB* db);
  void leave(SQLiteDB* db);
  bool stale() const;
  // Marks the calling thread's panel search as the newest for its scope and
  // interrupts the older ones still running.
  struct Searching {
    explicit Searching(SearchIndex& index);
    ~Searching();
  };
  // One pass over the matches of an expression in a period.
  Matched matched(const std::string& match, std::optional<Date> from, std::optional<Date> to);
  // The ids of the documents matching an expression, ascending, with the stamps
  // brought up to the same snapshot (inside a body of read()).
  std::vector<int64_t> matchIds(SQLiteDB& db, const std::string& match);
  // A period in seconds since 1970, open ends made far.
  static std::pair<double, double> seconds(std::optional<Date> from, std::optional<Date> to);
  // The newest groups (of one app) as rows known by their stamps (see
  // StampTable::rows), newest first.
  std::vector<IndexRow> newest(Matched matched, const std::optional<std::string>& app, int limit);
  // The newest documents matching an expression (of one app), without their text.
  std::vector<IndexRow> newestDocs(const std::string& match, std::optional<Date> from,
                                   std::optional<Date> to, const std::optional<std::string>& app,
                                   int limit);
  // Rows of rows() as far as the search needs them: without their text, and per
  // window only as known by their stamps; the rest is added to the picked rows
  // after (complete(), addText()).
  std::vector<IndexRow> matches(const std::string& match, std::optional<Date> from,
                                std::optional<Date> to, const std::optional<std::string>& app,
                                bool rank, int limit);
  void addText(std::vector<IndexRow>& rows);
  // The stored columns and the text of rows known by their stamps.
  void complete(std::vector<IndexRow>& rows);

  std::string path_;
  Readers readerSetup_;
  std::mutex queue_;
  std::unique_ptr<SQLiteDB> db_;
  bool failed_ = false;
  std::atomic<bool> ready_ = false;
  std::mutex readers_;
  std::vector<std::unique_ptr<SQLiteDB>> idle_;
  // When a reading connection was last taken or given back, and whether settle() is
  // waiting or running.
  Date lastRead_;
  bool settling_ = false;
  // The reading connections open (idle, reading or letting go), and whether some are out
  // letting go. From a give-back on, until the pool is back to it, connections given back
  // past the number open before the give-back took some out are closed: those a search
  // opened meanwhile, as none was idle, stay only as long as that search.
  size_t open_ = 0;
  bool lettingOut_ = false;
  std::optional<size_t> keep_;
  // The reads on reading connections so far: each one's number stamps what it maps.
  std::atomic<uint64_t> reads_ = 0;
  // Panel searches: the newest one's number, and the connections of those running.
  std::atomic<uint64_t> searches_ = 0;
  std::vector<std::pair<uint64_t, SQLiteDB*>> running_;
  std::atomic<bool> foldsDiacritics_ = false;
  StampTable stamps_;
  PeopleTable people_;
  LogFn log_;
  // Where settle() waits unless the readers' setup says otherwise; last, so that its
  // thread, and a give-back running on it, ends before the rest goes.
  SerialQueue waits_;
};

template <class Body>
auto SearchIndex::with(Body&& body) -> std::optional<std::invoke_result_t<Body, SQLiteDB&>> {
  std::lock_guard lock(queue_);
  if (!db_) {
    if (failed_) return std::nullopt;
    open();
    if (!db_) return std::nullopt;
  }
  try {
    return body(*db_);
  } catch (const std::exception& e) {
    log(e.what());
    return std::nullopt;
  }
}

template <class Body>
auto SearchIndex::read(Body&& body) -> std::optional<std::invoke_result_t<Body, SQLiteDB&>> {
  if (!ready()) return std::nullopt;
  std::unique_ptr<SQLiteDB> db;
  try {
    db = takeReader();
  } catch (const std::exception& e) {
    log(e.what());
    return std::nullopt;
  }
  struct Return {
    SearchIndex& index;
    std::unique_ptr<SQLiteDB>& db;
    ~Return() {
      index.leave(db.get());
      db->endRead();
      index.giveBack(std::move(db));
    }
  } giveBack{*this, db};
  if (!enter(db.get())) return std::nullopt;
  try {
    // One snapshot for the whole body, locked once.
    db->exec("BEGIN");
    return body(*db);
  } catch (const std::exception& e) {
    if (!stale()) log(e.what());
    return std::nullopt;
  }
}

}  // namespace tidewell
