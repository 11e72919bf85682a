// StampTable: what a search needs of every document (its time, kind, window group
// and app) and of every window group (its window and title), held in memory so
// that the matches of a query are grouped and picked without reading a row of the
// database per match. It follows the stored stamps and groups through their
// change log: a refresh reads only what changed since the last one (all of it
// after a reset, or when the log no longer reaches back). Shared by the reading
// connections.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "search/index_row.h"
#include "search/sqlite_db.h"

namespace tidewell {

class StampTable {
 public:
  // A window group of a match: its app, matching documents and newest match.
  struct Group {
    int64_t id = 0;
    int64_t app = 0;
    int64_t n = 0;
    double ts = 0;  // of the newest match, in seconds since 1970
    int64_t newest = 0;
  };
  // The window groups of a match, and the names of their apps by id.
  struct Matched {
    std::vector<Group> groups;
    std::unordered_map<int64_t, std::string> apps;
  };

  // Brings the table up to what `db` sees; call it inside the read transaction
  // the matches are read in.
  void refresh(SQLiteDB& db);
  // After a write: brings the table, when it has been read, up to what `db` sees.
  void follow(SQLiteDB& db);
  // The groups of the documents `ids` (ascending, as the full-text table gives
  // them) stamped within [start, end], in the order first met.
  Matched groups(const std::vector<int64_t>& ids, double start, double end) const;
  // Of the documents `ids` (ascending) stamped within [start, end], of the app named
  // `app` when one is given, the ids of the `limit` newest, newest first.
  std::vector<int64_t> newest(const std::vector<int64_t>& ids, double start, double end,
                              const std::optional<std::string>& app, size_t limit) const;
  // The number of documents.
  int64_t size() const;
  // The rows of groups as far as they are known here: the newest document's id,
  // kind, time and app, the group's window, title and count. The rest of a
  // document is read for the rows shown.
  std::vector<IndexRow> rows(const std::vector<Group>& groups) const;

 private:
  struct Stamp {
    int64_t id;
    double ts;
    uint32_t slot;  // the window group's place in groupIds_
    int64_t app;
    uint8_t kind;  // its place in kinds_
  };
  struct GroupText {
    std::string window;
    std::string title;
  };
  void update(SQLiteDB& db);
  void reload(SQLiteDB& db, int64_t last);
  void compact();
  void apply(SQLiteDB& db, int64_t last);
  uint32_t slot(int64_t group);
  uint8_t kind(const std::string& name);
  Stamp stamp(const SQLiteDB::Row& row);
  void applyStamps(SQLiteDB& db, int64_t last);
  void applyGroups(SQLiteDB& db, int64_t last);
  // Calls `each` with the stamp of every document of `ids` (ascending) stamped
  // within [start, end].
  template <class Each>
  void within(const std::vector<int64_t>& ids, double start, double end, Each&& each) const;

  mutable std::shared_mutex lock_;
  std::vector<Stamp> stamps_;  // by id
  std::vector<int64_t> groupIds_;
  std::unordered_map<int64_t, uint32_t> slots_;
  std::unordered_map<int64_t, std::string> apps_;
  std::unordered_map<int64_t, GroupText> texts_;
  std::vector<std::string> kinds_;
  int64_t seq_ = -1;  // the last change applied; -1 before the first load
  int64_t lastApp_ = 0;
};

}  // namespace tidewell
