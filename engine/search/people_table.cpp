#include "search/people_table.h"

#include <algorithm>
#include <mutex>

#include "search/change_log.h"

namespace tidewell {

void PeopleTable::refresh(SQLiteDB& db) {
  std::unique_lock lock(lock_);
  update(db);
}

void PeopleTable::follow(SQLiteDB& db) {
  std::unique_lock lock(lock_);
  if (seq_ >= 0) update(db);
}

void PeopleTable::update(SQLiteDB& db) {
  const auto next = ChangeLog::catchUp(db, "people_log", seq_);
  if (next.kind == ChangeLog::CatchUp::Kind::none) return;
  const auto each = [this](const SQLiteDB::Row& row) { put(row); };
  if (next.kind == ChangeLog::CatchUp::Kind::all) {
    people_.clear();
    db.run(
        "SELECT id, kind, name, norm, n, last FROM entities WHERE kind IN ('person','email') "
        "ORDER BY id",
        {}, each);
  } else {
    // Each entity logged as it stands now; one gone since reads as NULL.
    db.run(
        "SELECT l.id, e.kind, e.name, e.norm, e.n, e.last FROM people_log l LEFT JOIN entities e "
        "ON e.id = l.id WHERE l.seq > ? AND l.seq <= ? ORDER BY l.seq",
        {seq_, next.last}, each);
  }
  seq_ = next.last;
}

// An entity of the columns id, kind, name, norm, n, last: kept when it is a person
// named in at least two documents or an e-mail address, else (a kind read as "" when
// it is gone) dropped.
void PeopleTable::put(const SQLiteDB::Row& row) {
  const int64_t id = row.integer(0);
  Person person{row.text(1), row.text(2), row.text(3), row.integer(4), row.real(5)};
  const bool kept = person.kind == "email" || (person.kind == "person" && person.n >= 2);
  auto at = std::lower_bound(people_.begin(), people_.end(), id,
                             [](const Entry& e, int64_t v) { return e.id < v; });
  const bool held = at != people_.end() && at->id == id;
  if (kept && held) {
    at->person = std::move(person);
  } else if (kept) {
    people_.insert(at, {id, std::move(person)});
  } else if (held) {
    people_.erase(at);
  }
}

std::vector<PeopleTable::Person> PeopleTable::holding(std::string_view q) const {
  std::shared_lock lock(lock_);
  std::vector<Person> out;
  for (const auto& entry : people_) {
    if (entry.person.norm.find(q) != std::string::npos) out.push_back(entry.person);
  }
  return out;
}

}  // namespace tidewell
