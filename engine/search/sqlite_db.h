// SQLiteDB: one open SQLite connection with a statement cache keyed by SQL text.
// Every value goes in as a bound parameter. Not thread-safe: its owner serialises
// every call (the connection is opened without SQLite's own mutex).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tidewell {

class SQLiteDB {
 public:
  // A bound value: NULL, a 64-bit integer, a double or a text (copied by SQLite).
  using Value = std::variant<std::monostate, int64_t, double, std::string>;

  // The current result row; valid only during the row callback. Columns are
  // 0-based; NULL reads as 0, 0.0 and "".
  class Row {
   public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
    int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

   private:
    sqlite3_stmt* stmt_;
  };
  using RowFn = std::function<void(const Row&)>;

  // Opens (creating) the file read-write without SQLite's mutex, busy timeout
  // 4000 ms, through SQLite's file system of that name (nullptr: the default).
  // Throws EngineError::notFound("index: <message>") when it cannot, a file that is
  // a symbolic link included.
  explicit SQLiteDB(const std::string& path, const char* fileSystem = nullptr);
  ~SQLiteDB();
  SQLiteDB(const SQLiteDB&) = delete;
  SQLiteDB& operator=(const SQLiteDB&) = delete;

  // Runs SQL text without results (several statements allowed). Throws
  // EngineError::badOutput("index: <message>").
  void exec(const std::string& sql);
  // Runs one statement with `args` bound to ?1, ?2, …; calls `row` for each
  // result row and returns their number. Throws EngineError::badOutput.
  int run(const std::string& sql, const std::vector<Value>& args = {}, const RowFn& row = {});
  // Makes the statement running on the connection stop with an error; the one
  // call that may come from another thread.
  void interrupt();
  // Ends the transaction under way, if any, without keeping anything it wrote;
  // never throws (a reading connection goes back to its pool with no snapshot).
  void endRead();
  // Copies the write-ahead log into the database and empties it, waiting up to the
  // busy timeout for readers still on older pages (past it the log stays until the
  // next time). Never throws.
  void emptyLog();
  // The rowid of the last insert and the rows changed by the last statement.
  int64_t lastInsertId() const;
  int changes() const;
  // The bytes of the page cache in use (SQLite's own count).
  int64_t cacheUsed() const;
  // Frees what the page cache holds that is not in use. Never throws.
  void releaseCache();
  // The bytes of the file read through the connection's map since it last let them go
  // (MappedReads); 0 for a connection without one.
  int64_t mapHeld() const;
  // The stamp the stretches the connection reads through its map from now on take.
  // Never throws.
  void stampMap(uint64_t stamp);
  // The stamps of the stretches of the file held in the connection's map; none for a
  // connection without one.
  std::vector<uint64_t> mapStamps() const;
  // Lets the connection's map go of so many of the stretches it holds, those stamped
  // earliest first. Never throws.
  void releaseMap(int64_t stretches);

  // NULL for nothing, else the value.
  static Value optional(const std::optional<int64_t>& value);

 private:
  sqlite3_stmt* prepared(const std::string& sql);
  [[noreturn]] void fail() const;

  sqlite3* h_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> stmts_;
};

}  // namespace tidewell
