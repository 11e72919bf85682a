/*
 * Wraps one SQLite connection: callers pass SQL text with arguments, and each distinct text is
 * prepared once and kept in stmts_ until the destructor. run() takes its statement from
 * prepared(), binds the arguments, steps through the rows and hands the statement back rewound,
 * while exec() bypasses that cache. Errors from these calls go through fail(), which reads the
 * connection's latest message, so nothing else may use the connection in between. The map calls at
 * the end send private file-control codes to the file system the connection was opened with.
 */
#include "search/sqlite_db.h"

#include <filesystem>

#include "common/engine_error.h"
#include "search/mapped_reads.h"

namespace tidewell {

namespace {

// A database file that is a symbolic link is refused, never followed.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;

// The path with its folder's symbolic links resolved: SQLite refuses a link
// anywhere in the path it is given, and only the file itself must not be one.
std::string folderResolved(const std::string& path) {
  const std::filesystem::path file(path);
  std::error_code ec;
  // A bare file name has an empty parent, which canonical() reports as an error, so such a path
  // goes to SQLite as it was given.
  const std::filesystem::path folder = std::filesystem::canonical(file.parent_path(), ec);
  return ec ? path : (folder / file.filename()).string();
}

std::string indexError(sqlite3* h) { return std::string("index: ") + sqlite3_errmsg(h); }

// Resets a statement and clears its bindings when the scope ends, however it ends.
struct Rewind {
  sqlite3_stmt* stmt;
  ~Rewind() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

void bind(sqlite3_stmt* stmt, int index, const SQLiteDB::Value& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) {
    sqlite3_bind_int64(stmt, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    sqlite3_bind_double(stmt, index, *d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    sqlite3_bind_null(stmt, index);
  }
}

}  // namespace

int64_t SQLiteDB::Row::integer(int column) const {
  return isNull(column) ? 0 : sqlite3_column_int64(stmt_, column);
}

double SQLiteDB::Row::real(int column) const {
  return isNull(column) ? 0.0 : sqlite3_column_double(stmt_, column);
}

std::string SQLiteDB::Row::text(int column) const {
  const auto* bytes = sqlite3_column_text(stmt_, column);
  if (!bytes) return {};
  // The text is fetched before its byte count because the fetch may convert the value to UTF-8 and
  // so change its length. Using the count keeps zero bytes inside the text.
  return std::string(reinterpret_cast<const char*>(bytes), sqlite3_column_bytes(stmt_, column));
}

bool SQLiteDB::Row::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

SQLiteDB::SQLiteDB(const std::string& path, const char* fileSystem) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(folderResolved(path).c_str(), &h, kOpenFlags, fileSystem) != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // The message is copied first, as closing frees it.
    std::string message = h ? sqlite3_errmsg(h) : "open failed";
    sqlite3_close(h);
    throw EngineError::notFound("index: " + message);
  }
  h_ = h;
  sqlite3_busy_timeout(h_, 4000);
}

SQLiteDB::~SQLiteDB() {
  // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while one is left,
  // and the connection would stay open.
  for (auto& [sql, stmt] : stmts_) sqlite3_finalize(stmt);
  sqlite3_close(h_);
}

void SQLiteDB::fail() const { throw EngineError::badOutput(indexError(h_)); }

void SQLiteDB::exec(const std::string& sql) {
  if (sqlite3_exec(h_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
}

sqlite3_stmt* SQLiteDB::prepared(const std::string& sql) {
  if (auto it = stmts_.find(sql); it != stmts_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  // SQL that is blank or only a comment prepares without error but gives no statement, so the null
  // check keeps it out of the cache.
  if (sqlite3_prepare_v2(h_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
    sqlite3_finalize(stmt);
    fail();
  }
  stmts_.emplace(sql, stmt);
  return stmt;
}

int SQLiteDB::run(const std::string& sql, const std::vector<Value>& args, const RowFn& row) {
  sqlite3_stmt* stmt = prepared(sql);
  // The cached statement must be rewound even when `row` throws, or it would hold its read open.
  // `row` must not run the same SQL text on this connection, since it would get the very statement
  // being stepped here.
  Rewind rewind{stmt};
  // SQLite numbers parameters from 1, so args[0] goes to ?1.
  for (size_t i = 0; i < args.size(); ++i) bind(stmt, static_cast<int>(i + 1), args[i]);
  int rows = 0;
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return rows;
    if (rc != SQLITE_ROW) fail();
    if (row) row(Row(stmt));
    ++rows;
  }
}

void SQLiteDB::endRead() {
  // Autocommit is off only between a BEGIN and its end, so without a transaction nothing is sent.
  if (!sqlite3_get_autocommit(h_)) sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SQLiteDB::emptyLog() {
  sqlite3_wal_checkpoint_v2(h_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void SQLiteDB::interrupt() { sqlite3_interrupt(h_); }

int64_t SQLiteDB::lastInsertId() const { return sqlite3_last_insert_rowid(h_); }

int SQLiteDB::changes() const { return sqlite3_changes(h_); }

int64_t SQLiteDB::cacheUsed() const {
  int used = 0;
  int highest = 0;
  sqlite3_db_status(h_, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
  return used;
}

void SQLiteDB::releaseCache() { sqlite3_db_release_memory(h_); }

int64_t SQLiteDB::mapHeld() const {
  sqlite3_int64 bytes = 0;
  // A file system that does not know the code answers with something other than SQLITE_OK, which
  // reads as 0 bytes held.
  return sqlite3_file_control(h_, nullptr, MappedReads::kHeldBytes, &bytes) == SQLITE_OK ? bytes
                                                                                         : 0;
}

void SQLiteDB::stampMap(uint64_t stamp) {
  sqlite3_file_control(h_, nullptr, MappedReads::kStamp, &stamp);
}

std::vector<uint64_t> SQLiteDB::mapStamps() const {
  std::vector<uint64_t> stamps;
  if (sqlite3_file_control(h_, nullptr, MappedReads::kStamps, &stamps) != SQLITE_OK) return {};
  return stamps;
}

void SQLiteDB::releaseMap(int64_t stretches) {
  sqlite3_file_control(h_, nullptr, MappedReads::kGiveBack, &stretches);
}

SQLiteDB::Value SQLiteDB::optional(const std::optional<int64_t>& value) {
  // The empty alternative takes the last branch of bind() and is stored as NULL.
  if (!value) return std::monostate{};
  return *value;
}

}  // namespace tidewell
