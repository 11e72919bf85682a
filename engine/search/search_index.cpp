#include "search/search_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "common/files.h"
#include "day/paths.h"
#include "search/mapped_reads.h"

namespace tidewell {

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS docs(id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL, "
    "kind TEXT NOT NULL, ts REAL NOT NULL, app TEXT, window TEXT, url TEXT, frame_id INTEGER, "
    "speaker TEXT, path TEXT, seen INTEGER DEFAULT 1);\n"
    "CREATE INDEX IF NOT EXISTS docs_ts ON docs(ts);\n"
    "CREATE TABLE IF NOT EXISTS entities(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, "
    "name TEXT NOT NULL, norm TEXT NOT NULL, n INTEGER DEFAULT 0, first REAL, last REAL, "
    "UNIQUE(kind, norm));\n"
    "CREATE TABLE IF NOT EXISTS entity_docs(entity INTEGER, doc INTEGER, "
    "PRIMARY KEY(entity, doc)) WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS entity_docs_doc ON entity_docs(doc);\n"
    // What a search reads of every match, kept narrow: the time, the window group
    // (one per app and window; one per document for audio, whose window is NULL) and
    // the app.
    "CREATE TABLE IF NOT EXISTS stamps(id INTEGER PRIMARY KEY, ts REAL NOT NULL, "
    "grp INTEGER NOT NULL, app INTEGER NOT NULL, kind TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS apps(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL);\n"
    // Every stamp (by its id) and window group (by minus its id) added, changed or
    // removed, in order, so that readers holding them in memory read only what
    // changed.
    "CREATE TABLE IF NOT EXISTS stamp_log(seq INTEGER PRIMARY KEY, id INTEGER NOT NULL);\n"
    "CREATE TRIGGER IF NOT EXISTS stamps_added AFTER INSERT ON stamps BEGIN\n"
    "INSERT INTO stamp_log(id) VALUES(NEW.id);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS stamps_changed AFTER UPDATE ON stamps BEGIN\n"
    "INSERT INTO stamp_log(id) VALUES(NEW.id);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS stamps_removed AFTER DELETE ON stamps BEGIN\n"
    "INSERT INTO stamp_log(id) VALUES(OLD.id);\n"
    "END;\n"
    // The stamps follow the documents however they are written.
    "CREATE TRIGGER IF NOT EXISTS docs_stamped AFTER INSERT ON docs BEGIN\n"
    "INSERT OR IGNORE INTO apps(name) VALUES(coalesce(NEW.app, ''));\n"
    "INSERT OR IGNORE INTO groups(app, window) SELECT coalesce(NEW.app, ''), "
    "coalesce(NEW.window, '') WHERE NEW.kind != 'audio';\n"
    "INSERT INTO groups(app, window) SELECT coalesce(NEW.app, ''), NULL WHERE NEW.kind = 'audio';\n"
    "INSERT INTO stamps(id, ts, grp, app, kind) VALUES(NEW.id, NEW.ts, CASE WHEN NEW.kind = "
    "'audio' THEN (SELECT max(id) FROM groups) ELSE (SELECT id FROM groups WHERE app = "
    "coalesce(NEW.app, '') AND window = coalesce(NEW.window, '')) END, (SELECT id FROM apps "
    "WHERE name = coalesce(NEW.app, '')), NEW.kind);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS docs_restamped AFTER UPDATE OF ts ON docs BEGIN\n"
    "UPDATE stamps SET ts = NEW.ts WHERE id = NEW.id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS docs_unstamped AFTER DELETE ON docs BEGIN\n"
    "DELETE FROM groups WHERE window IS NULL AND id = (SELECT grp FROM stamps WHERE id = OLD.id);\n"
    "DELETE FROM stamps WHERE id = OLD.id;\n"
    "END;\n"
    "CREATE TABLE IF NOT EXISTS groups(id INTEGER PRIMARY KEY, app TEXT NOT NULL, window TEXT, "
    "title TEXT NOT NULL DEFAULT '', UNIQUE(app, window));\n"
    "CREATE TRIGGER IF NOT EXISTS groups_added AFTER INSERT ON groups BEGIN\n"
    "INSERT INTO stamp_log(id) VALUES(-NEW.id);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS groups_changed AFTER UPDATE ON groups BEGIN\n"
    "INSERT INTO stamp_log(id) VALUES(-NEW.id);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS groups_removed AFTER DELETE ON groups BEGIN\n"
    "INSERT INTO stamp_log(id) VALUES(-OLD.id);\n"
    "END;\n"
    // Every person and e-mail address added, changed or removed, in order, so that
    // readers holding them in memory read only what changed.
    "CREATE TABLE IF NOT EXISTS people_log(seq INTEGER PRIMARY KEY, id INTEGER NOT NULL);\n"
    "CREATE TRIGGER IF NOT EXISTS people_added AFTER INSERT ON entities "
    "WHEN NEW.kind IN ('person','email') BEGIN\n"
    "INSERT INTO people_log(id) VALUES(NEW.id);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS people_changed AFTER UPDATE ON entities "
    "WHEN NEW.kind IN ('person','email') OR OLD.kind IN ('person','email') BEGIN\n"
    "INSERT INTO people_log(id) VALUES(NEW.id);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS people_removed AFTER DELETE ON entities "
    "WHEN OLD.kind IN ('person','email') BEGIN\n"
    "INSERT INTO people_log(id) VALUES(OLD.id);\n"
    "END;\n"
    "CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v TEXT);";

// Reading connections: nothing written, sorts in memory, the file read through a
// map kept for the connection's life (MappedReads: any map size turns it on; should
// SQLite's default file system be used instead, it maps the first GB itself). Pages
// read from the map take no room in the page cache, which holds only the first page
// and pages still in the write-ahead log: 2 MB of it.
const char* const kReaderSettings =
    "PRAGMA query_only=1; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-2048; "
    "PRAGMA mmap_size=1073741824;";

// The panel search the calling thread runs, 0 for none.
thread_local uint64_t currentSearch = 0;

// Creates the file owner-only before SQLite writes anything into it (SQLite gives
// its journal files the mode of the database file) and makes leftover files of an
// earlier run owner-only. Throws FileError when the file is a symbolic link or not a
// regular file, or either journal file a symbolic link: captured text is never
// written elsewhere. A regular file private already is only looked at: closing a
// descriptor of it would give up every lock this process holds on it, those of
// another index object's connections among them.
void preparePrivate(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm"}) Files::makePrivate(path + suffix);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(Files::openOwn(path, O_WRONLY | O_CREAT));
  }
  Files::makePrivate(path);
}

// The first text column of the first row, "" when there is none.
std::string firstText(SQLiteDB& db, const std::string& sql) {
  std::string value;
  db.run(sql, {}, [&](const SQLiteDB::Row& row) { value = row.text(0); });
  return value;
}

}  // namespace

SearchIndex::Readers SearchIndex::mappedReaders() {
  return {MappedReads::name(), kReaderSettings, kIdleCache, kIdleMap};
}

SearchIndex::SearchIndex(std::string path, Readers readers)
    : path_(std::move(path)), readerSetup_(std::move(readers)) {}

std::string SearchIndex::defaultPath() { return (Paths::support() / "index.sqlite").string(); }

void SearchIndex::log(const std::string& message) const {
  const std::string line = "Tidewell index: " + message;
  if (log_) {
    log_(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void SearchIndex::retryOpen() {
  std::lock_guard lock(queue_);
  failed_ = false;
}

void SearchIndex::open() {
  try {
    Files::ensureDir(std::filesystem::path(path_).parent_path());
    preparePrivate(path_);
    auto db = std::make_unique<SQLiteDB>(path_);
    db->exec(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; "
        "PRAGMA cache_size=-65536;");
    createSchema(*db);
    checkKeyVersion(*db);
    db_ = std::move(db);
    ready_ = true;
  } catch (const std::exception& e) {
    failed_ = true;
    log(std::string("cannot open (") + e.what() + ")");
  }
}

void SearchIndex::createSchema(SQLiteDB& db) {
  db.exec(kSchema);
  try {
    db.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(text, window, app, url, "
        "tokenize='trigram remove_diacritics 1')");
  } catch (const std::exception&) {
    db.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(text, window, app, url, "
        "tokenize='trigram')");
  }
  foldsDiacritics_ =
      firstText(db, "SELECT sql FROM sqlite_master WHERE name='fts'").find("remove_diacritics") !=
      std::string::npos;
  // Segments are merged sixteen at a time rather than four, in larger pages: a
  // trigram index spends most of its writing on merges, and a search reads about as
  // many pages either way. Each write merges a little, in proportion to what it
  // wrote. A level is merged whole within one write only once it holds 64
  // segments, which that pace keeps it far from; at the default of 16 the write
  // that brought a level to sixteen merged all of it, so that now and then one
  // batch rewrote most of the index (at two million documents: 100 s, and 6 GB in
  // the write-ahead log).
  db.exec(
      "INSERT INTO fts(fts, rank) VALUES('automerge', 16); "
      "INSERT INTO fts(fts, rank) VALUES('crisismerge', 64); "
      "INSERT INTO fts(fts, rank) VALUES('pgsz', 8000);");
}

void SearchIndex::checkKeyVersion(SQLiteDB& db) {
  if (firstText(db, "SELECT v FROM meta WHERE k='keyv'") == keyVersion) return;
  db.exec(
      "DELETE FROM entity_docs; DELETE FROM entities; DELETE FROM fts; DELETE FROM docs; "
      "DELETE FROM stamps; DELETE FROM groups; DELETE FROM apps; DELETE FROM stamp_log; "
      "DELETE FROM people_log; DELETE FROM meta;");
  db.run("INSERT INTO meta(k,v) VALUES('keyv',?)", {std::string(keyVersion)});
}

bool SearchIndex::ready() {
  if (!ready_) with([](SQLiteDB&) { return 0; });
  return ready_;
}

std::unique_ptr<SQLiteDB> SearchIndex::takeReader() {
  std::unique_ptr<SQLiteDB> db;
  {
    std::lock_guard lock(readers_);
    lastRead_ = readerSetup_.now();
    if (!idle_.empty()) {
      db = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!db) {
    db = std::make_unique<SQLiteDB>(path_, readerSetup_.fileSystem);
    db->exec(readerSetup_.settings);
    std::lock_guard lock(readers_);
    ++open_;
  }
  // What each read maps is stamped with its number, for the idle maps' bound.
  db->stampMap(++reads_);
  return db;
}

void SearchIndex::giveBack(std::unique_ptr<SQLiteDB> db) {
  if (db->cacheUsed() > readerSetup_.idleCache) db->releaseCache();
  std::vector<std::unique_ptr<SQLiteDB>> closing;  // closed last, without the lock
  {
    std::lock_guard lock(readers_);
    idle_.push_back(std::move(db));
    lastRead_ = readerSetup_.now();
    closing = pastKeep();
    if (settling_ || idleBytes(&SQLiteDB::mapHeld) <= readerSetup_.idleMap) return;
    settling_ = true;
  }
  settleAfter(kIdleAfter);
}

std::vector<std::unique_ptr<SQLiteDB>> SearchIndex::pastKeep() {
  std::vector<std::unique_ptr<SQLiteDB>> closing;
  // While some are out letting go, the reads take the idle ones rather than open more.
  if (!keep_ || lettingOut_) return closing;
  while (open_ > *keep_ && !idle_.empty()) {
    closing.push_back(std::move(idle_.back()));
    idle_.pop_back();
    --open_;
  }
  if (open_ <= *keep_) keep_.reset();
  return closing;
}

void SearchIndex::settle() {
  std::chrono::milliseconds left{};
  std::vector<Letting> letting;
  {
    std::lock_guard lock(readers_);
    const Date now = readerSetup_.now();
    // A clock set back counts the idle time from now.
    lastRead_ = std::min(lastRead_, now);
    left = kIdleAfter - std::chrono::duration_cast<std::chrono::milliseconds>(now - lastRead_);
    if (left.count() <= 0) letting = takeLetting();
  }
  if (left.count() > 0) {
    settleAfter(left);
    return;
  }
  // Without the lock: letting go takes the system a while (at a million documents, some
  // 2.5 GB of the file in scattered stretches), and no read waits for it.
  for (auto& [db, stretches] : letting) {
    if (readerSetup_.release) {
      readerSetup_.release(*db, stretches);
    } else {
      db->releaseMap(stretches);
    }
  }
  putBack(std::move(letting));
}

std::vector<SearchIndex::Letting> SearchIndex::takeLetting() {
  // The stretches read longest ago go, whichever connection holds them, as many as pass
  // the bound.
  std::vector<std::vector<uint64_t>> stamps;
  for (const auto& db : idle_) stamps.push_back(db->mapStamps());
  const auto going = MappedReads::toLetGo(stamps, readerSetup_.idleMap / MappedReads::kStretch);
  std::vector<Letting> letting;
  for (size_t i = 0; i < idle_.size(); ++i) {
    if (going[i] > 0) letting.emplace_back(std::move(idle_[i]), going[i]);
  }
  std::erase(idle_, nullptr);
  if (!letting.empty()) {
    lettingOut_ = true;
    keep_ = std::min(keep_.value_or(open_), open_);
  }
  return letting;
}

void SearchIndex::putBack(std::vector<Letting> letting) {
  bool again = false;
  std::vector<std::unique_ptr<SQLiteDB>> closing;  // closed last, without the lock
  {
    std::lock_guard lock(readers_);
    // First in the pool, which reads take from its end: they hold what was read longest
    // ago.
    for (auto& going : letting) idle_.insert(idle_.begin(), std::move(going.first));
    lettingOut_ = false;
    closing = pastKeep();
    // Reads given back meanwhile counted without them.
    again = settling_ = idleBytes(&SQLiteDB::mapHeld) > readerSetup_.idleMap;
  }
  if (again) settleAfter(kIdleAfter);
}

void SearchIndex::settleAfter(std::chrono::milliseconds delay) {
  try {
    if (readerSetup_.after) {
      readerSetup_.after(delay, [this] { settle(); });
    } else {
      waits_.submitAt(std::chrono::steady_clock::now() + delay,
                      [this](std::stop_token) { settle(); });
    }
  } catch (const std::exception& e) {
    // The next read given back waits again.
    {
      std::lock_guard lock(readers_);
      settling_ = false;
    }
    log(std::string("cannot wait for the reading connections to go idle (") + e.what() + ")");
  }
}

int64_t SearchIndex::idleBytes(int64_t (SQLiteDB::*held)() const) const {
  int64_t bytes = 0;
  for (const auto& db : idle_) bytes += ((*db).*held)();
  return bytes;
}

int64_t SearchIndex::idleCache() {
  std::lock_guard lock(readers_);
  return idleBytes(&SQLiteDB::cacheUsed);
}

int64_t SearchIndex::idleMap() {
  std::lock_guard lock(readers_);
  return idleBytes(&SQLiteDB::mapHeld);
}

bool SearchIndex::enter(SQLiteDB* db) {
  if (currentSearch == 0) return true;
  std::lock_guard lock(readers_);
  if (currentSearch < searches_) return false;
  running_.emplace_back(currentSearch, db);
  return true;
}

void SearchIndex::leave(SQLiteDB* db) {
  if (currentSearch == 0) return;
  std::lock_guard lock(readers_);
  std::erase_if(running_, [&](const auto& entry) { return entry.second == db; });
}

bool SearchIndex::stale() const { return currentSearch != 0 && currentSearch < searches_; }

SearchIndex::Searching::Searching(SearchIndex& index) {
  const uint64_t number = ++index.searches_;
  std::lock_guard lock(index.readers_);
  for (const auto& [older, db] : index.running_) {
    if (older < number) db->interrupt();
  }
  currentSearch = number;
}

SearchIndex::Searching::~Searching() { currentSearch = 0; }

std::optional<std::string> SearchIndex::meta(const std::string& key) {
  auto value = read([&](SQLiteDB& db) {
    std::optional<std::string> found;
    db.run("SELECT v FROM meta WHERE k=?", {key},
           [&](const SQLiteDB::Row& row) { found = row.text(0); });
    return found;
  });
  return value ? *value : std::nullopt;
}

void SearchIndex::setMeta(const std::string& key, const std::string& value) {
  with([&](SQLiteDB& db) {
    return db.run("INSERT INTO meta(k,v) VALUES(?,?) ON CONFLICT(k) DO UPDATE SET v=excluded.v",
                  {key, value});
  });
}

int64_t SearchIndex::count() {
  auto n = read([&](SQLiteDB& db) {
    stamps_.refresh(db);
    return stamps_.size();
  });
  return n.value_or(0);
}

void SearchIndex::follow() {
  with([this](SQLiteDB& db) {
    stamps_.follow(db);
    people_.follow(db);
    return 0;
  });
}

std::vector<SearchIndex::Person> SearchIndex::people(std::string_view q) {
  read([&](SQLiteDB& db) {
    people_.refresh(db);
    return 0;
  });
  return people_.holding(q);
}

std::optional<double> SearchIndex::back() {
  const auto value = meta("back");
  if (!value || value->empty()) return std::nullopt;
  double seconds = 0;
  const char* end = value->data() + value->size();
  auto [ptr, error] = std::from_chars(value->data(), end, seconds);
  if (error != std::errc() || ptr != end || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

}  // namespace tidewell
