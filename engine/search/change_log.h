// ChangeLog: a table (seq INTEGER PRIMARY KEY, id INTEGER NOT NULL) into which
// triggers write the id of every row added, changed or removed, in order, and which
// writers trim to its latest changes. A reader holding such rows in memory follows
// it: after a write it reads only the rows the write touched.
#pragma once

#include <cstdint>
#include <string>

#include "search/sqlite_db.h"

namespace tidewell::ChangeLog {

// How a reader that has applied a log up to the change `seq` (-1 when it has read
// nothing yet) catches up with what `db` sees: nothing to do, the changes after `seq`
// to apply, or everything to read anew (the log was emptied or trimmed past `seq`);
// and the last change `db` sees.
struct CatchUp {
  enum class Kind { none, changes, all };
  Kind kind;
  int64_t last;
};
CatchUp catchUp(SQLiteDB& db, const std::string& log, int64_t seq);

// Keeps the log's latest `kept` changes; readers further behind read everything anew.
void trim(SQLiteDB& db, const std::string& log, int64_t kept);

}  // namespace tidewell::ChangeLog
