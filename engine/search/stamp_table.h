// StampTable: what a search needs of every document (its time, window group and
// app), held in memory so that the matches of a query are grouped without reading
// a row of the database per match. It follows the stored stamps through their
// change log: a refresh reads only the stamps changed since the last one (all of
// them after a long pause or a reset). Shared by the reading connections.
#pragma once

#include <cstdint>
#include <limits>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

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
  // The groups of the documents `ids` (ascending, as the full-text table gives
  // them) stamped within [start, end], in the order first met.
  Matched groups(const std::vector<int64_t>& ids, double start, double end) const;
  // The number of documents.
  int64_t size() const;

 private:
  struct Stamp {
    int64_t id;
    double ts;
    uint32_t slot;  // the window group's place in groupIds_
    int64_t app;
  };
  void reload(SQLiteDB& db, int64_t last);
  void apply(SQLiteDB& db, int64_t last);
  uint32_t slot(int64_t group);

  mutable std::shared_mutex lock_;
  std::vector<Stamp> stamps_;  // by id
  std::vector<int64_t> groupIds_;
  std::unordered_map<int64_t, uint32_t> slots_;
  std::unordered_map<int64_t, std::string> apps_;
  int64_t seq_ = -1;  // the last change applied; -1 before the first load
  int64_t lastApp_ = 0;
};

}  // namespace tidewell
