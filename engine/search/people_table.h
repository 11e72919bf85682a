// PeopleTable: the people named in at least two documents and every e-mail address,
// held in memory for the command bar's search. It follows the stored entities through
// their change log (people_log): after a write it reads only the people and addresses
// the write added, counted again or removed (all of them after a reset, or when the
// log no longer reaches back). Shared by the reading connections.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "search/sqlite_db.h"

namespace tidewell {

class PeopleTable {
 public:
  // A person or e-mail address the search may offer.
  struct Person {
    std::string kind;  // "person" or "email"
    std::string name;
    std::string norm;  // folded
    int64_t n = 0;
    double last = 0;  // in seconds since 1970
  };

  // Brings the table up to what `db` sees; call it inside a read transaction.
  void refresh(SQLiteDB& db);
  // After a write: brings the table, when it has been read, up to what `db` sees.
  void follow(SQLiteDB& db);
  // Those whose folded name holds `q`, in stored order.
  std::vector<Person> holding(std::string_view q) const;

 private:
  struct Entry {
    int64_t id;  // the entity's
    Person person;
  };
  void update(SQLiteDB& db);
  void put(const SQLiteDB::Row& row);

  mutable std::shared_mutex lock_;
  // By entity id, side by side: every search reads the whole of it.
  std::vector<Entry> people_;
  int64_t seq_ = -1;  // the last change applied; -1 before the first load
};

}  // namespace tidewell
