// index_peer: another process on the history index's file, as a backup tool or the
// user's sqlite3 would be.
//
//   index_peer lock-holder FILE   prints the id of a process holding a lock on FILE, 0 for none
//   index_peer query FILE SQL     opens FILE with SQLite, prints the first column of the
//                                 first row of SQL (nothing when there is none) and closes it
//
// Exits with 1 and a message on standard error when it cannot.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "index_peer: %s\n", message.c_str());
  return 1;
}

// Any lock on the file, from its first byte to past its end (SQLite locks bytes at 1 GB).
int lockHolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const int rc = ::fcntl(fd, F_GETLK, &lock);
  ::close(fd);
  if (rc != 0) return fail(std::string("cannot ask for locks: ") + std::strerror(errno));
  std::printf("%d\n", lock.l_type == F_UNLCK ? 0 : static_cast<int>(lock.l_pid));
  return 0;
}

int query(const char* path, const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    return fail(message);
  }
  sqlite3_busy_timeout(db, 4000);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    std::printf("%s\n", text ? reinterpret_cast<const char*>(text) : "");
  }
  const std::string message = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : fail(message);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "lock-holder" && argc == 3) return lockHolder(argv[2]);
  if (command == "query" && argc == 4) return query(argv[2], argv[3]);
  return fail("usage: index_peer lock-holder FILE | query FILE SQL");
}
