/*
 * Tells a reader how far it is behind a change log, and trims the log's old rows.
 */
#include "search/change_log.h"

namespace tidewell::ChangeLog {

CatchUp catchUp(SQLiteDB& db, const std::string& log, int64_t seq) {
  int64_t first = 0;
  int64_t last = 0;
  db.run("SELECT (SELECT min(seq) FROM " + log + "), (SELECT max(seq) FROM " + log + ")", {},
         [&](const SQLiteDB::Row& row) {
           first = row.integer(0);
           last = row.integer(1);
         });
  if (last == seq) return {CatchUp::Kind::none, last};
  // With rows 50 to 90 left, seq 49 can still read every later change; seq 48 has lost row 49 and
  // starts anew.
  if (seq < 0 || seq > last || (first > 0 && seq < first - 1)) return {CatchUp::Kind::all, last};
  return {CatchUp::Kind::changes, last};
}

void trim(SQLiteDB& db, const std::string& log, int64_t kept) {
  db.run("DELETE FROM " + log + " WHERE seq < (SELECT max(seq) FROM " + log + ") - ?", {kept});
}

}  // namespace tidewell::ChangeLog
