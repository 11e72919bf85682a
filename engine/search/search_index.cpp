#include "search/search_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "common/files.h"
#include "day/paths.h"
#include "detector/withheld.h"
#include "search/withheld_cache.h"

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
    "CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v TEXT);";

// Creates the file owner-only before SQLite writes anything into it; SQLite gives
// its journal files the mode of the database file.
void createPrivate(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// The first text column of the first row, "" when there is none.
std::string firstText(SQLiteDB& db, const std::string& sql) {
  std::string value;
  db.run(sql, {}, [&](const SQLiteDB::Row& row) { value = row.text(0); });
  return value;
}

WithheldCache& withheldCache() {
  static WithheldCache cache([] { return Withheld::known(); }, [] { return Clock::now(); });
  return cache;
}

}  // namespace

SearchIndex::SearchIndex(std::string path) : path_(std::move(path)) {}

SearchIndex& SearchIndex::shared() {
  static SearchIndex index((Paths::support() / "index.sqlite").string());
  return index;
}

void SearchIndex::log(const std::string& message) const {
  const std::string line = "Tidewell index: " + message;
  if (log_) {
    log_(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void SearchIndex::open() {
  try {
    Files::ensureDir(std::filesystem::path(path_).parent_path());
    createPrivate(path_);
    auto db = std::make_unique<SQLiteDB>(path_);
    ::chmod(path_.c_str(), 0600);
    db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;");
    createSchema(*db);
    checkKeyVersion(*db);
    db_ = std::move(db);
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
}

void SearchIndex::checkKeyVersion(SQLiteDB& db) {
  if (firstText(db, "SELECT v FROM meta WHERE k='keyv'") == keyVersion) return;
  db.exec(
      "DELETE FROM entity_docs; DELETE FROM entities; DELETE FROM fts; DELETE FROM docs; "
      "DELETE FROM meta;");
  db.run("INSERT INTO meta(k,v) VALUES('keyv',?)", {std::string(keyVersion)});
}

std::optional<std::string> SearchIndex::meta(const std::string& key) {
  auto value = with([&](SQLiteDB& db) {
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
  auto n = with([](SQLiteDB& db) {
    int64_t total = 0;
    db.run("SELECT count(*) FROM docs", {},
           [&](const SQLiteDB::Row& row) { total = row.integer(0); });
    return total;
  });
  return n.value_or(0);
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

void SearchIndex::warm() { withheldCache().warm(); }

std::set<int64_t> SearchIndex::withheld() { return withheldCache().get(); }

}  // namespace tidewell
