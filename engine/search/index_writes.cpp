// The write side of the history index: admission, dedupe keys, batch inserts with
// their entities, and removals.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

#include "common/bounds.h"
#include "common/secrets.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "privacy/message_direction.h"
#include "privacy/privacy.h"
#include "privacy/window_title.h"
#include "search/ask_heuristics.h"
#include "search/change_log.h"
#include "search/entities.h"
#include "search/search_index.h"

namespace tidewell {

namespace {

constexpr int kPruneBatch = 5000;
constexpr int64_t kLogKept = 100000;

// Runs `body` between BEGIN and COMMIT; rolls back and rethrows when anything
// after BEGIN fails. What it wrote then goes from the write-ahead log into the
// database, so that the log never grows past one batch (or one prune pass) and
// readers find it short.
template <class Body>
void transaction(SQLiteDB& db, Body&& body) {
  db.exec("BEGIN");
  try {
    body();
    db.exec("COMMIT");
    db.emptyLog();
  } catch (...) {
    try {
      db.exec("ROLLBACK");
    } catch (const std::exception&) {
    }
    throw;
  }
}

// The first `n` characters of a text; a text of at most `n` bytes of valid UTF-8
// is whole without looking for its characters.
std::string cut(std::string_view text, size_t n) {
  if (text.size() <= n) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    UChar32 c = 0;
    while (i < length && c >= 0) U8_NEXT(bytes, i, length, c);
    if (c >= 0) return std::string(text);
  }
  return Text::prefix(text, n);
}

// The id and stored time of the document with that key.
std::optional<std::pair<int64_t, double>> stored(SQLiteDB& db, const std::string& key) {
  std::optional<std::pair<int64_t, double>> found;
  db.run("SELECT id, ts FROM docs WHERE key=?", {key},
         [&](const SQLiteDB::Row& row) { found.emplace(row.integer(0), row.real(1)); });
  return found;
}

// A later sighting of a stored document: its time, frame and count move on.
void seenAgain(SQLiteDB& db, int64_t id, double t, const std::optional<int64_t>& frameID) {
  db.run("UPDATE docs SET ts=?, frame_id=coalesce(?, frame_id), seen=seen+1 WHERE id=?",
         {t, SQLiteDB::optional(frameID), id});
  db.run(
      "UPDATE entities SET last=max(last, ?) WHERE id IN (SELECT entity FROM entity_docs WHERE "
      "doc=?)",
      {t, id});
}

// What a batch works out once per place: most of its documents come from a few
// windows.
class WindowMemo {
 public:
  const Privacy::Verdict& verdict(const IndexDoc& doc) {
    auto [at, added] = verdicts_.try_emplace({doc.app, doc.window, doc.url});
    if (added) at->second = Privacy::classify(doc.app, doc.window, doc.url);
    return at->second;
  }
  // The lower-case app and cleaned window title a screen document's key starts with.
  const std::string& place(const IndexDoc& doc) {
    auto [at, added] = places_.try_emplace({doc.app, doc.window});
    if (added)
      at->second = Text::lower(doc.app) + "|" + Text::lower(WindowTitle::clean(doc.window));
    return at->second;
  }
  // The local day of a screen document's key, in the time zone the process read last.
  std::string day(Date ts) const { return day_.string(ts); }

 private:
  Clock::Formatter day_ = Clock::formatter("yyyy-MM-dd");
  std::map<std::array<std::string, 3>, Privacy::Verdict> verdicts_;
  std::map<std::array<std::string, 2>, std::string> places_;
};

bool rejectedScreen(const IndexDoc& doc, std::string& text, WindowMemo& memo) {
  if (Text::lower(doc.app) == "tidewell") return true;
  if (AskHeuristics::tidewellUI().contains(doc.text)) return true;
  const auto& verdict = memo.verdict(doc);
  if (verdict.kind == Privacy::Verdict::Kind::secret) return true;
  if (verdict.kind == Privacy::Verdict::Kind::titleOnly) text.clear();
  return text.empty() && doc.window.empty();
}

std::optional<IndexDoc> admitted(IndexDoc doc, WindowMemo& memo) {
  if (doc.kind == "screen" && rejectedScreen(doc, doc.text, memo)) return std::nullopt;
  if (doc.kind == "audio" && Text::count(Text::trim(doc.text)) < 3) return std::nullopt;
  auto text = Secrets::scan(doc.text);
  auto window = Secrets::scan(doc.window);
  if (text.count > 0 || window.count > 0) doc.frameID.reset();
  doc.text = cut(text.text, doc.kind == "note" ? Bound::kVaultNoteChars
                                               : size_t{Bound::kIndexScreenTextChars});
  doc.window = std::move(window.text);
  doc.url = Secrets::mask(doc.url);
  return doc;
}

std::string keyOf(const IndexDoc& doc, WindowMemo& memo) {
  if (doc.kind == "note") return "n|" + doc.path;
  if (doc.kind == "audio") {
    const auto minute = static_cast<int64_t>(Clock::epochSeconds(doc.ts) / 60);
    return "a|" + SearchIndex::fnv(SearchIndex::norm(doc.text)) + "|" + std::to_string(minute);
  }
  const std::string day = memo.day(doc.ts);
  return "s|" + day + "|" + SearchIndex::fnv(memo.place(doc) + "|" + SearchIndex::norm(doc.text));
}

// An admitted document with what storing it needs, worked out before the index is
// locked.
struct Prepared {
  IndexDoc doc;
  std::string key;
  double t = 0;
  // The entities as (kind, display name, folded name).
  std::vector<std::array<std::string, 3>> entities;
};

std::optional<Prepared> prepare(const IndexDoc& raw, std::string_view fullName, WindowMemo& memo) {
  auto doc = admitted(raw, memo);
  if (!doc) return std::nullopt;
  Prepared p{std::move(*doc), "", 0, {}};
  p.key = keyOf(p.doc, memo);
  p.t = Clock::epochSeconds(p.doc.ts);
  for (auto& [kind, name] : Entities::extract(p.doc, fullName)) {
    std::string norm = Entities::folded(name);
    if (!norm.empty()) p.entities.push_back({std::move(kind), std::move(name), std::move(norm)});
  }
  return p;
}

// The ids met in one transaction: entities by kind and folded name; the window
// groups (by app and window) whose title is known.
struct KnownIds {
  std::map<std::pair<std::string, std::string>, int64_t> entities;
  std::set<std::pair<std::string, std::string>> titled;
};

// Gives a window group made by the insert its title as rows are grouped by.
void title(SQLiteDB& db, const IndexDoc& doc, KnownIds& ids) {
  if (doc.kind == "audio" || !ids.titled.emplace(doc.app, doc.window).second) return;
  db.run("UPDATE groups SET title=? WHERE app=? AND window=? AND title=''",
         {WindowTitle::clean(doc.window), doc.app, doc.window});
}

void link(SQLiteDB& db, int64_t doc, double t, const std::array<std::string, 3>& entity,
          KnownIds& all) {
  auto& ids = all.entities;
  const auto& [kind, name, norm] = entity;
  auto known = ids.find({kind, norm});
  if (known == ids.end()) {
    std::optional<int64_t> id;
    db.run("SELECT id FROM entities WHERE kind=? AND norm=?", {kind, norm},
           [&](const SQLiteDB::Row& row) { id = row.integer(0); });
    if (!id) {
      db.run("INSERT INTO entities(kind,name,norm,n,first,last) VALUES(?,?,?,0,?,?)",
             {kind, name, norm, t, t});
      id = db.lastInsertId();
    }
    known = ids.emplace(std::make_pair(kind, norm), *id).first;
  }
  db.run("INSERT OR IGNORE INTO entity_docs(entity,doc) VALUES(?,?)", {known->second, doc});
  if (db.changes() > 0) {
    db.run("UPDATE entities SET n=n+1, last=max(last,?), first=min(first,?) WHERE id=?",
           {t, t, known->second});
  }
}

// The full text of the documents inserted by a batch, written after every other
// row of it: a statement that fires triggers inside the transaction would make the
// full-text table flush what it holds in memory into a new segment each time.
struct Pending {
  int64_t id;
  const IndexDoc* doc;
};

void insert(SQLiteDB& db, const Prepared& p, KnownIds& ids, std::vector<Pending>& texts) {
  const IndexDoc& doc = p.doc;
  db.run(
      "INSERT INTO docs(key,kind,ts,app,window,url,frame_id,speaker,path) "
      "VALUES(?,?,?,?,?,?,?,?,?)",
      {p.key, doc.kind, p.t, doc.app, doc.window, doc.url, SQLiteDB::optional(doc.frameID),
       doc.speaker, doc.path});
  const int64_t id = db.lastInsertId();
  texts.push_back({id, &doc});
  title(db, doc, ids);
  for (const auto& entity : p.entities) link(db, id, p.t, entity, ids);
}

void insertTexts(SQLiteDB& db, const std::vector<Pending>& texts) {
  for (const auto& [id, doc] : texts) {
    db.run("INSERT INTO fts(rowid,text,window,app,url) VALUES(?,?,?,?,?)",
           {id, doc->text, doc->window, doc->app, doc->url});
  }
}

// Stores one prepared document; true when it was inserted.
bool store(SQLiteDB& db, const Prepared& p, KnownIds& ids, std::vector<Pending>& texts) {
  const IndexDoc& doc = p.doc;
  const std::string& key = p.key;
  const double t = p.t;
  if (auto found = stored(db, key)) {
    const auto [id, ts] = *found;
    if (doc.kind != "note") {
      if (ts < t) seenAgain(db, id, t, doc.frameID);
      return false;
    }
    if (std::fabs(ts - t) <= 0.5) return false;
    SearchIndex::remove(db, id);
  }
  insert(db, p, ids, texts);
  return true;
}

// Keeps the latest changes of the stamps and of the people.
void trimLog(SQLiteDB& db) {
  for (const char* log : {"stamp_log", "people_log"}) ChangeLog::trim(db, log, kLogKept);
}

// Removes the documents in one transaction.
void removeAll(SQLiteDB& db, const std::vector<int64_t>& ids, bool dropUnused) {
  transaction(db, [&] {
    for (int64_t id : ids) SearchIndex::remove(db, id);
    trimLog(db);
    if (!dropUnused) return;
    db.run("DELETE FROM entities WHERE n<=0");
    db.run("DELETE FROM groups WHERE window IS NOT NULL AND id NOT IN (SELECT grp FROM stamps)");
  });
}

}  // namespace

const Regex& SearchIndex::volatileText() {
  static const Regex re(
      R"(\b\d{1,2}[:h]\d{2}(?::\d{2})?\b|\b\d+\s?(?:s|sec|min|mins|minutes?|h|hr|hours?|d|j|jours?|days?)\b(?:\s?ago)?)",
      Regex::kCaseInsensitive);
  return re;
}

std::optional<IndexDoc> SearchIndex::admit(IndexDoc doc) {
  WindowMemo memo;
  return admitted(std::move(doc), memo);
}

std::string SearchIndex::fnv(std::string_view text) {
  uint64_t hash = Text::fnv1a(text);
  if (hash == 0) return "0";
  std::string digits;
  for (; hash > 0; hash /= 36)
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[hash % 36]);
  return digits;
}

std::string SearchIndex::norm(std::string_view text) {
  const std::string lowered = Text::lower(cut(text, size_t{Bound::kIndexScreenTextChars}));
  const icu::UnicodeString kept = volatileText().replaceAll(Text::toUnicode(lowered), u"");
  icu::UnicodeString out;
  for (int32_t i = 0; i < kept.length(); i = kept.moveIndex32(i, 1)) {
    const UChar32 c = kept.char32At(i);
    if (!u_isUWhiteSpace(c)) out.append(c);
  }
  return Text::toUtf8(out);
}

std::string SearchIndex::key(const IndexDoc& doc) {
  WindowMemo memo;
  return keyOf(doc, memo);
}

int SearchIndex::add(const std::vector<IndexDoc>& docs) {
  if (docs.empty()) return 0;
  // The text work comes first, outside the lock.
  const std::string fullName = MessageDirection::fullUserName();
  std::vector<Prepared> prepared;
  prepared.reserve(docs.size());
  WindowMemo memo;
  for (const auto& doc : docs) {
    if (auto p = prepare(doc, fullName, memo)) prepared.push_back(std::move(*p));
  }
  auto added = with([&](SQLiteDB& db) {
    int count = 0;
    KnownIds ids;
    std::vector<Pending> texts;
    transaction(db, [&] {
      for (const auto& p : prepared) {
        if (store(db, p, ids, texts)) ++count;
      }
      trimLog(db);
      insertTexts(db, texts);
    });
    return count;
  });
  follow();
  return added.value_or(0);
}

void SearchIndex::remove(SQLiteDB& db, int64_t id) {
  db.run(
      "UPDATE entities SET n=max(n-1,0) WHERE id IN (SELECT entity FROM entity_docs WHERE doc=?)",
      {id});
  db.run("DELETE FROM entity_docs WHERE doc=?", {id});
  db.run("DELETE FROM fts WHERE rowid=?", {id});
  db.run("DELETE FROM docs WHERE id=?", {id});
}

int SearchIndex::prune(Date before) {
  auto removed = with([&](SQLiteDB& db) {
    std::vector<int64_t> ids;
    db.run("SELECT id FROM docs WHERE kind!='note' AND ts<? LIMIT ?",
           {Clock::epochSeconds(before), int64_t{kPruneBatch}},
           [&](const SQLiteDB::Row& row) { ids.push_back(row.integer(0)); });
    if (!ids.empty()) removeAll(db, ids, true);
    return static_cast<int>(ids.size());
  });
  if (removed.value_or(0) > 0) follow();
  return removed.value_or(0);
}

void SearchIndex::removeNotes(const std::unordered_set<std::string>& keep) {
  const auto removed = with([&](SQLiteDB& db) {
    std::vector<int64_t> ids;
    db.run("SELECT id, path FROM docs WHERE kind='note'", {}, [&](const SQLiteDB::Row& row) {
      if (!keep.contains(row.text(1))) ids.push_back(row.integer(0));
    });
    if (!ids.empty()) removeAll(db, ids, false);
    return ids.size();
  });
  if (removed.value_or(0) > 0) follow();
}

std::optional<double> SearchIndex::noteStamp(const std::string& path) {
  auto stamp = with([&](SQLiteDB& db) {
    std::optional<double> ts;
    db.run("SELECT ts FROM docs WHERE key=?", {"n|" + path},
           [&](const SQLiteDB::Row& row) { ts = row.real(0); });
    return ts;
  });
  return stamp ? *stamp : std::nullopt;
}

}  // namespace tidewell
