/*
 * Keeps an in-memory copy of the stamps, groups and apps tables and answers searches from it.
 * Writers of the copy (refresh, follow) take the lock exclusively and let update() choose between
 * nothing, a full reload and replaying the log after seq_; searches share the lock. stamps_ stays
 * sorted by id, which lets within() walk ascending matches forward through it. Stamps refer to
 * their group and kind by position in groupIds_ and kinds_, so whatever moves those entries must
 * renumber the stamps too. A search calls groups() or newest() for the matches, then rows() to
 * turn groups into results.
 */
#include "search/stamp_table.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "search/change_log.h"

namespace tidewell {

namespace {

// Slots of groups no document holds any more are dropped once they outnumber the
// documents.
constexpr size_t kSpareSlots = 4096;
// Marks a slot that no stamp points to while compact() renumbers.
constexpr uint32_t kUnused = std::numeric_limits<uint32_t>::max();
// Matches are few when the groups outnumber them this many times over.
constexpr size_t kFewMatches = 16;

}  // namespace

void StampTable::refresh(SQLiteDB& db) {
  std::unique_lock lock(lock_);
  update(db);
}

void StampTable::follow(SQLiteDB& db) {
  std::unique_lock lock(lock_);
  // A table nobody has searched yet has seq_ -1 and is left alone, so a write never pays for the
  // first load.
  if (seq_ >= 0) update(db);
}

void StampTable::update(SQLiteDB& db) {
  const auto next = ChangeLog::catchUp(db, "stamp_log", seq_);
  if (next.kind == ChangeLog::CatchUp::Kind::none) return;
  if (next.kind == ChangeLog::CatchUp::Kind::all) {
    reload(db, next.last);
    return;
  }
  apply(db, next.last);
  // Slots are only appended during replay, so groups without documents pile up. With 1000
  // documents the table is compacted once it holds more than 2 * 1000 + 4096 = 6096 groups.
  if (groupIds_.size() > 2 * stamps_.size() + kSpareSlots) compact();
}

// Renumbers the slots of the groups documents still hold, in their order.
void StampTable::compact() {
  // The first pass marks the slots in use, the second numbers them. With groups 7, 8, 9 and stamps
  // on slots 0 and 2, the new numbers are 0, unused, 1 and the kept groups 7, 9.
  std::vector<uint32_t> renumbered(groupIds_.size(), kUnused);
  for (const Stamp& s : stamps_) renumbered[s.slot] = 0;
  std::vector<int64_t> kept;
  for (size_t slot = 0; slot < groupIds_.size(); ++slot) {
    if (renumbered[slot] == kUnused) continue;
    renumbered[slot] = static_cast<uint32_t>(kept.size());
    kept.push_back(groupIds_[slot]);
  }
  for (Stamp& s : stamps_) s.slot = renumbered[s.slot];
  groupIds_ = std::move(kept);
  slots_.clear();
  for (size_t slot = 0; slot < groupIds_.size(); ++slot) {
    slots_.emplace(groupIds_[slot], static_cast<uint32_t>(slot));
  }
}

uint32_t StampTable::slot(int64_t group) {
  // The next free slot is offered; a group already known keeps the one it has and nothing is
  // appended.
  auto [it, fresh] = slots_.emplace(group, static_cast<uint32_t>(groupIds_.size()));
  if (fresh) groupIds_.push_back(group);
  return it->second;
}

uint8_t StampTable::kind(const std::string& name) {
  auto it = std::find(kinds_.begin(), kinds_.end(), name);
  if (it != kinds_.end()) return static_cast<uint8_t>(it - kinds_.begin());
  // A stamp stores the kind in one byte, so at most 255 names are taken, at places 0 to 254. A
  // reload does not clear kinds_, so the places given out stay valid.
  if (kinds_.size() == std::numeric_limits<uint8_t>::max()) {
    throw std::runtime_error("too many kinds of documents");
  }
  kinds_.push_back(name);
  return static_cast<uint8_t>(kinds_.size() - 1);
}

// A stamp of the columns id, ts, grp, app, kind.
StampTable::Stamp StampTable::stamp(const SQLiteDB::Row& row) {
  // Reading a row can append to groupIds_, slots_ and kinds_, so this needs the exclusive lock.
  return {row.integer(0), row.real(1), slot(row.integer(2)), row.integer(3), kind(row.text(4))};
}

void StampTable::reload(SQLiteDB& db, int64_t last) {
  stamps_.clear();
  groupIds_.clear();
  slots_.clear();
  apps_.clear();
  texts_.clear();
  // Makes the query in apply() read the apps from the start again.
  lastApp_ = 0;
  db.run("SELECT id, ts, grp, app, kind FROM stamps ORDER BY id", {},
         [&](const SQLiteDB::Row& row) { stamps_.push_back(stamp(row)); });
  db.run("SELECT id, window, title FROM groups", {}, [&](const SQLiteDB::Row& row) {
    texts_[row.integer(0)] = {row.text(1), row.text(2)};
  });
  // With seq_ already at `last`, the log range in apply() is empty, so there it only loads the
  // apps.
  seq_ = last;
  apply(db, last);
}

// What was logged after the last refresh, as it stands now (what is gone since is
// removed), and the apps added since.
void StampTable::apply(SQLiteDB& db, int64_t last) {
  applyStamps(db, last);
  applyGroups(db, last);
  db.run("SELECT id, name FROM apps WHERE id > ? ORDER BY id", {lastApp_},
         [&](const SQLiteDB::Row& row) {
           lastApp_ = row.integer(0);
           apps_.emplace(lastApp_, row.text(1));
         });
  // Moves on only after all three reads. If one throws during a catch-up, the next refresh replays
  // the same range, which is harmless because entries are joined to the current rows instead of
  // carrying changes themselves.
  seq_ = last;
}

void StampTable::applyStamps(SQLiteDB& db, int64_t last) {
  // Known stamps are changed in place, while removals and new ones are collected and applied after
  // the query. This way stamps_ stays sorted for the binary search and is not shifted once per
  // row.
  std::unordered_set<int64_t> gone;
  std::vector<Stamp> fresh;
  auto byId = [](const Stamp& a, const Stamp& b) { return a.id < b.id; };
  db.run(
      "SELECT l.id, s.ts, s.grp, s.app, s.kind, s.id IS NULL FROM stamp_log l LEFT JOIN stamps s "
      "ON s.id = l.id WHERE l.seq > ? AND l.seq <= ? AND l.id > 0 ORDER BY l.seq",
      {seq_, last}, [&](const SQLiteDB::Row& row) {
        const int64_t id = row.integer(0);
        // Column 5 is 1 when the logged id no longer has a row in stamps.
        if (row.integer(5)) {
          gone.insert(id);
          return;
        }
        gone.erase(id);
        const Stamp changed = stamp(row);
        auto it = std::lower_bound(stamps_.begin(), stamps_.end(), changed, byId);
        if (it != stamps_.end() && it->id == id) {
          *it = changed;
        } else {
          fresh.push_back(changed);
        }
      });
  if (!gone.empty()) std::erase_if(stamps_, [&](const Stamp& s) { return gone.contains(s.id); });
  std::erase_if(fresh, [&](const Stamp& s) { return gone.contains(s.id); });
  if (fresh.empty()) return;
  std::stable_sort(fresh.begin(), fresh.end(), byId);
  // A stamp logged twice since the last refresh: its latest state counts.
  auto end = std::unique(fresh.rbegin(), fresh.rend(),
                         [](const Stamp& a, const Stamp& b) { return a.id == b.id; });
  // The duplicates squeezed out in reverse end up at the front. Sorted ids 3 (old), 3 (new), 5
  // keep the new 3 and the 5 at the back, and base() points at the new 3, so only the first
  // element is erased.
  fresh.erase(fresh.begin(), end.base());
  // A position is kept instead of an iterator because the insert may reallocate the vector.
  const auto middle = static_cast<long>(stamps_.size());
  stamps_.insert(stamps_.end(), fresh.begin(), fresh.end());
  std::inplace_merge(stamps_.begin(), stamps_.begin() + middle, stamps_.end(), byId);
}

void StampTable::applyGroups(SQLiteDB& db, int64_t last) {
  // Groups share the log with documents under negated ids: an entry of -12 is about group 12, and
  // a positive one is left to applyStamps().
  db.run(
      "SELECT -l.id, g.id IS NULL, g.window, g.title FROM stamp_log l LEFT JOIN groups g "
      "ON g.id = -l.id WHERE l.seq > ? AND l.seq <= ? AND l.id < 0 ORDER BY l.seq",
      {seq_, last}, [&](const SQLiteDB::Row& row) {
        if (row.integer(1)) {
          texts_.erase(row.integer(0));
        } else {
          texts_[row.integer(0)] = {row.text(2), row.text(3)};
        }
      });
}

template <class Each>
void StampTable::within(const std::vector<int64_t>& ids, double start, double end,
                        Each&& each) const {
  const auto before = [](const Stamp& s, int64_t v) { return s.id < v; };
  auto from = stamps_.begin();
  for (const int64_t id : ids) {
    // Matches come in ascending order: each is looked for after the previous one,
    // in steps doubling until one passes it, then by halving the last step (the
    // stamps between two matches are read near each other, not across the table).
    auto low = from;
    size_t step = 1;
    // Looking for 70 among ids 10, 20, … 100: the search passes 20 and then 40 and stops at 80, so
    // only the five stamps from 40 to 80 are left to halve. The size test comes first so that
    // low[step] exists.
    while (static_cast<size_t>(stamps_.end() - low) > step && low[step].id < id) {
      low += step;
      step *= 2;
    }
    const auto high = low + std::min<std::ptrdiff_t>(stamps_.end() - low, step + 1);
    auto it = std::lower_bound(low, high, id, before);
    // The next search starts at this stamp, not after it, so an id that is absent costs nothing
    // but its own lookup. Ids out of order would be missed, as the search never goes back.
    from = it;
    if (it != stamps_.end() && it->id == id && it->ts >= start && it->ts <= end) each(*it);
  }
}

StampTable::Matched StampTable::groups(const std::vector<int64_t>& ids, double start,
                                       double end) const {
  std::shared_lock lock(lock_);
  Matched out;
  out.groups.reserve(std::min(ids.size(), groupIds_.size()));
  // A match of a group first met takes the group's next place, -1 before.
  const auto add = [&](int32_t& place, const Stamp& s) {
    if (place < 0) {
      place = static_cast<int32_t>(out.groups.size());
      out.groups.push_back({groupIds_[s.slot], s.app, 1, s.ts, s.id});
      return;
    }
    Group& g = out.groups[static_cast<size_t>(place)];
    ++g.n;
    // On equal times the match met first, the one with the lower id, stays the newest.
    if (s.ts > g.ts) {
      g.ts = s.ts;
      g.newest = s.id;
    }
  };
  // The places by slot: for few matches, of the slots met only (a table of every
  // group, made afresh for each search, cost a rare term more than its matching).
  if (ids.size() * kFewMatches < groupIds_.size()) {
    std::unordered_map<uint32_t, int32_t> at;
    at.reserve(ids.size());
    within(ids, start, end,
           [&](const Stamp& s) { add(at.try_emplace(s.slot, -1).first->second, s); });
  } else {
    std::vector<int32_t> at(groupIds_.size(), -1);
    within(ids, start, end, [&](const Stamp& s) { add(at[s.slot], s); });
  }
  // The names are copied so that the caller can use them after the lock is released.
  if (!out.groups.empty()) out.apps = apps_;
  return out;
}

std::vector<int64_t> StampTable::newest(const std::vector<int64_t>& ids, double start, double end,
                                        const std::optional<std::string>& app, size_t limit) const {
  std::shared_lock lock(lock_);
  std::optional<int64_t> appId;
  if (app) {
    auto named = std::find_if(apps_.begin(), apps_.end(),
                              [&](const auto& entry) { return entry.second == *app; });
    // An app name not in the table matches no document, which differs from giving no app at all.
    if (named == apps_.end()) return {};
    appId = named->first;
  }
  std::vector<std::pair<double, int64_t>> found;  // time and id
  within(ids, start, end, [&](const Stamp& s) {
    if (!appId || s.app == *appId) found.emplace_back(s.ts, s.id);
  });
  // partial_sort needs its middle inside the range: a limit of 10 with 3 found keeps 3.
  const auto kept = static_cast<long>(std::min(limit, found.size()));
  // Pairs compare by time and then by id, so of two documents with the same time the higher id
  // comes first.
  std::partial_sort(found.begin(), found.begin() + kept, found.end(), std::greater<>());
  std::vector<int64_t> out;
  for (auto it = found.begin(); it != found.begin() + kept; ++it) out.push_back(it->second);
  return out;
}

std::vector<IndexRow> StampTable::rows(const std::vector<Group>& groups) const {
  // The lock was released after groups(), so a refresh may have come between. A document, app or
  // group that has gone since leaves its fields at their defaults and the row is still returned.
  std::shared_lock lock(lock_);
  std::vector<IndexRow> out;
  out.reserve(groups.size());
  for (const Group& g : groups) {
    IndexRow row;
    row.id = g.newest;
    row.ts = Clock::fromEpochSeconds(g.ts);
    row.n = g.n;
    auto it = std::lower_bound(stamps_.begin(), stamps_.end(), g.newest,
                               [](const Stamp& s, int64_t v) { return s.id < v; });
    if (it != stamps_.end() && it->id == g.newest) row.kind = kinds_[it->kind];
    if (auto app = apps_.find(g.app); app != apps_.end()) row.app = app->second;
    if (auto text = texts_.find(g.id); text != texts_.end()) {
      row.window = text->second.window;
      row.title = text->second.title;
    }
    out.push_back(std::move(row));
  }
  return out;
}

int64_t StampTable::size() const {
  std::shared_lock lock(lock_);
  return static_cast<int64_t>(stamps_.size());
}

}  // namespace tidewell
