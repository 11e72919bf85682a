// The query side of the history index: search terms, MATCH expressions, the row
// query, the approximate fallback and the picking of rows to show.
#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "common/text.h"
#include "condenser/condenser_text.h"
#include "privacy/window_title.h"
#include "search/ask_heuristics.h"
#include "search/fuzzy.h"
#include "search/search_index.h"

namespace tidewell {

namespace {

constexpr size_t kMaxTerms = 6;
constexpr size_t kMaxTermLength = 64;
constexpr size_t kMaxTrigrams = 24;
constexpr int kFuzzyCandidates = 80;
constexpr int kAudioCap = 3;
constexpr double kNoEnd = 9000000000000.0;

// A document.
const char* const kDocument =
    "SELECT id, kind, ts, app, window, url, frame_id, speaker, 1 FROM docs WHERE id = ?";

// Letters, marks and digits of any script, and the characters that keep e-mail
// addresses, dotted names, hyphenated words and elisions whole.
bool inTerm(UChar32 c) {
  if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) return true;
  return c == '@' || c == '.' || c == '-' || c == '_' || c == '\'' || c == 0x2019;
}

bool trimmed(UChar32 c) {
  return c != '@' && !(U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK));
}

// The pieces of a text between characters that cannot be part of a term, each
// trimmed of ".-_'’" at both ends.
std::vector<std::string> pieces(std::string_view text) {
  const icu::UnicodeString u = Text::toUnicode(text);
  std::vector<std::string> out;
  int32_t i = 0;
  while (i < u.length()) {
    while (i < u.length() && !inTerm(u.char32At(i))) i = u.moveIndex32(i, 1);
    int32_t start = i;
    while (i < u.length() && inTerm(u.char32At(i))) i = u.moveIndex32(i, 1);
    int32_t end = i;
    while (start < end && trimmed(u.char32At(start))) start = u.moveIndex32(start, 1);
    while (end > start && trimmed(u.char32At(u.moveIndex32(end, -1)))) end = u.moveIndex32(end, -1);
    if (end > start) out.push_back(Text::toUtf8(u.tempSubString(start, end - start)));
  }
  return out;
}

std::string quoted(const std::string& term) {
  std::string out = "\"";
  for (char c : term) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string joined(const std::vector<std::string>& terms, const char* glue) {
  std::string out;
  for (const auto& term : terms) {
    if (!out.empty()) out += glue;
    out += quoted(term);
  }
  return out;
}

IndexRow rowFrom(const SQLiteDB::Row& r) {
  IndexRow row;
  row.id = r.integer(0);
  row.kind = r.text(1);
  row.ts = Clock::fromEpochSeconds(r.real(2));
  row.app = r.text(3);
  row.window = r.text(4);
  row.url = r.text(5);
  if (!r.isNull(6)) row.frameID = r.integer(6);
  row.speaker = r.text(7);
  row.n = r.isNull(8) ? 1 : r.integer(8);
  return row;
}

std::string groupKey(const IndexRow& row) {
  if (row.kind == "audio") return "a|" + std::to_string(row.id);
  if (row.kind == "note") return "n|" + row.window;
  return row.app + "|" + (row.title.empty() ? WindowTitle::clean(row.window) : row.title);
}

// The rows of distinct keys in the order first met, each carrying the sum of its
// key's counts.
std::vector<IndexRow> merged(const std::vector<IndexRow>& rows) {
  std::vector<IndexRow> out;
  out.reserve(rows.size());
  std::unordered_map<std::string, size_t> at;
  for (const auto& row : rows) {
    auto [it, fresh] = at.emplace(groupKey(row), out.size());
    if (fresh) {
      out.push_back(row);
    } else {
      out[it->second].n += row.n;
    }
  }
  return out;
}

// The first picked row of each app, then the others, in picked order.
std::vector<IndexRow> diversified(const std::vector<IndexRow>& picked, size_t limit) {
  std::vector<IndexRow> out;
  std::set<std::string> apps;
  std::set<int64_t> firsts;
  for (const auto& row : picked) {
    if (apps.insert(row.app).second) {
      out.push_back(row);
      firsts.insert(row.id);
    }
  }
  for (const auto& row : picked) {
    if (!firsts.contains(row.id)) out.push_back(row);
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace

std::vector<std::string> SearchIndex::terms(std::string_view text) {
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (auto piece : pieces(Text::prefix(text, SearchIndex::kMaxQueryLength))) {
    piece = Text::prefix(piece, kMaxTermLength);
    if (Text::count(piece) >= 3 && seen.insert(Text::fold(piece)).second) {
      unique.push_back(std::move(piece));
    }
  }
  std::vector<std::string> kept;
  for (const auto& term : unique) {
    if (!AskHeuristics::stop().contains(Text::lower(Text::fold(term)))) kept.push_back(term);
  }
  if (kept.empty()) kept = std::move(unique);
  if (kept.size() > kMaxTerms) kept.resize(kMaxTerms);
  return kept;
}

std::string SearchIndex::matchExpr(const std::vector<std::string>& terms,
                                   const std::optional<std::string>& columns) {
  const std::string all = joined(terms, " AND ");
  if (!columns) return all;
  return *columns + " : (" + all + ")";
}

std::vector<IndexRow> SearchIndex::rows(const std::string& match, std::optional<Date> from,
                                        std::optional<Date> to,
                                        const std::optional<std::string>& app, bool rank, int limit,
                                        bool /*perWindow*/) {
  std::vector<IndexRow> found = matches(match, from, to, app, rank, limit);
  if (rank) {
    addText(found);
  } else {
    complete(found);
  }
  return found;
}

// The document columns only: reading a match's text costs far more than finding
// it, so the text is read for the rows picked to show.
std::vector<IndexRow> SearchIndex::matches(const std::string& match, std::optional<Date> from,
                                           std::optional<Date> to,
                                           const std::optional<std::string>& app, bool rank,
                                           int limit) {
  if (!rank) return newest(matched(match, from, to), app, limit);
  std::string sql =
      "SELECT d.id, d.kind, d.ts, d.app, d.window, d.url, d.frame_id, d.speaker, 1\n"
      "FROM fts CROSS JOIN docs d ON d.id = fts.rowid WHERE fts MATCH ? AND d.ts >= ? AND "
      "d.ts <= ?";
  const auto [start, end] = seconds(from, to);
  std::vector<SQLiteDB::Value> args = {match, start, end};
  if (app) {
    sql += " AND d.app = ?";
    args.emplace_back(*app);
  }
  sql += " ORDER BY bm25(fts) LIMIT ?";
  args.emplace_back(int64_t{limit});
  auto found = read([&](SQLiteDB& db) {
    std::vector<IndexRow> out;
    db.run(sql, args, [&](const SQLiteDB::Row& r) { out.push_back(rowFrom(r)); });
    return out;
  });
  return found.value_or(std::vector<IndexRow>{});
}

// One pass over the matches: per window group, how many and the newest. Only the
// ids of the matches are read; their stamps are in memory, names and titles are
// read only for what is kept.
SearchIndex::Matched SearchIndex::matched(const std::string& match, std::optional<Date> from,
                                          std::optional<Date> to) {
  auto found = read([&](SQLiteDB& db) { return matchIds(db, match); });
  if (!found) return {};
  const auto [start, end] = seconds(from, to);
  return stamps_.groups(*found, start, end);
}

std::vector<int64_t> SearchIndex::matchIds(SQLiteDB& db, const std::string& match) {
  // The stamps and the matches of one snapshot.
  stamps_.refresh(db);
  std::vector<int64_t> ids;
  db.run("SELECT rowid FROM fts WHERE fts MATCH ?", {match},
         [&](const SQLiteDB::Row& r) { ids.push_back(r.integer(0)); });
  return ids;
}

std::pair<double, double> SearchIndex::seconds(std::optional<Date> from, std::optional<Date> to) {
  return {from ? Clock::epochSeconds(*from) : 0.0, to ? Clock::epochSeconds(*to) : kNoEnd};
}

std::vector<IndexRow> SearchIndex::newest(Matched matched, const std::optional<std::string>& app,
                                          int limit) {
  std::vector<Group>& groups = matched.groups;
  if (app) std::erase_if(groups, [&](const Group& g) { return matched.apps[g.app] != *app; });
  const auto kept = std::min(groups.size(), static_cast<size_t>(std::max(limit, 0)));
  std::partial_sort(groups.begin(), groups.begin() + static_cast<long>(kept), groups.end(),
                    [](const Group& a, const Group& b) {
                      return a.ts != b.ts ? a.ts > b.ts : a.newest > b.newest;
                    });
  groups.resize(kept);
  return stamps_.rows(groups);
}

void SearchIndex::complete(std::vector<IndexRow>& rows) {
  if (rows.empty()) return;
  read([&](SQLiteDB& db) {
    for (auto& row : rows) {
      db.run(kDocument, {row.id}, [&](const SQLiteDB::Row& r) {
        IndexRow full = rowFrom(r);
        full.n = row.n;
        full.title = std::move(row.title);
        row = std::move(full);
      });
      db.run("SELECT text FROM fts WHERE rowid = ?", {row.id},
             [&](const SQLiteDB::Row& r) { row.text = r.text(0); });
    }
    return 0;
  });
}

void SearchIndex::addText(std::vector<IndexRow>& rows) {
  if (rows.empty()) return;
  read([&](SQLiteDB& db) {
    for (auto& row : rows) {
      db.run("SELECT text FROM fts WHERE rowid = ?", {row.id},
             [&](const SQLiteDB::Row& r) { row.text = r.text(0); });
    }
    return 0;
  });
}

std::string SearchIndex::longestTerm(const std::vector<std::string>& terms) {
  std::string out;
  size_t length = 0;
  for (const auto& term : terms) {
    if (size_t n = Text::count(term); n > length) {
      out = term;
      length = n;
    }
  }
  return out;
}

std::string SearchIndex::fuzzyExpr(const std::vector<std::string>& terms) {
  std::vector<std::string> trigrams;
  std::set<std::string> seen;
  for (const auto& term : terms) {
    const auto chars = Text::characters(Text::lower(Text::fold(term)));
    for (size_t i = 0; i + 3 <= chars.size(); ++i) {
      std::string trigram = chars[i] + chars[i + 1] + chars[i + 2];
      if (seen.insert(trigram).second) trigrams.push_back(std::move(trigram));
    }
  }
  if (trigrams.size() > kMaxTrigrams) trigrams.resize(kMaxTrigrams);
  return joined(trigrams, " OR ");
}

// The needle cut into one piece more than the edits allowed: an approximate
// occurrence holds at least one piece unchanged, so the OR of the pieces finds
// every candidate. Nothing when a piece would be too short for the index.
std::optional<std::string> SearchIndex::pieceExpr(const std::string& needle, size_t edits) {
  const auto chars = Text::characters(Text::lower(Text::fold(needle)));
  const size_t parts = edits + 1;
  if (chars.size() < 3 * parts) return std::nullopt;
  std::vector<std::string> pieces;
  for (size_t i = 0; i < parts; ++i) {
    std::string piece;
    for (size_t c = chars.size() * i / parts; c < chars.size() * (i + 1) / parts; ++c) {
      piece += chars[c];
    }
    pieces.push_back(std::move(piece));
  }
  return joined(pieces, " OR ");
}

// The newest documents matching an expression, without their text: the ids of the
// matches, picked by their stamps in memory, then the documents of the few kept.
std::vector<IndexRow> SearchIndex::newestDocs(const std::string& match, std::optional<Date> from,
                                              std::optional<Date> to,
                                              const std::optional<std::string>& app, int limit) {
  const auto [start, end] = seconds(from, to);
  auto found = read([&, start = start, end = end](SQLiteDB& db) {
    const std::vector<int64_t> ids = stamps_.newest(matchIds(db, match), start, end, app,
                                                    static_cast<size_t>(std::max(limit, 0)));
    std::vector<IndexRow> out;
    for (int64_t id : ids) {
      db.run(kDocument, {id}, [&](const SQLiteDB::Row& r) { out.push_back(rowFrom(r)); });
    }
    return out;
  });
  return found.value_or(std::vector<IndexRow>{});
}

std::vector<IndexRow> SearchIndex::fuzzy(const std::vector<std::string>& terms,
                                         std::optional<Date> from, std::optional<Date> to,
                                         const std::optional<std::string>& app) {
  const std::string needle = longestTerm(terms);
  const size_t length = Text::count(needle);
  const size_t edits = length > 7 ? 2 : 1;
  const std::string expr = pieceExpr(needle, edits).value_or(fuzzyExpr(terms));
  if (expr.empty()) return {};
  // The newest candidates only: the fallback stays cheap however common the pieces.
  std::vector<IndexRow> candidates = newestDocs(expr, from, to, app, kFuzzyCandidates);
  addText(candidates);
  std::vector<IndexRow> out;
  for (auto& row : candidates) {
    const std::string& first = row.text.empty() ? row.window : row.text;
    const bool found = Fuzzy::find(needle, first, edits) ||
                       (!row.text.empty() && Fuzzy::find(needle, row.window, edits));
    if (!found) continue;
    row.n = 1;
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<IndexRow> SearchIndex::grouped(const std::vector<IndexRow>& rows, size_t limit,
                                           int terminalCap, bool diverse) {
  std::vector<IndexRow> picked;
  int terminals = 0;
  int audio = 0;
  for (const auto& row : merged(rows)) {
    if (AskHeuristics::terminals().contains(Text::lower(row.app)) && ++terminals > terminalCap) {
      continue;
    }
    if (row.kind == "audio" && ++audio > kAudioCap) continue;
    picked.push_back(row);
    if (!diverse && picked.size() == limit) break;
  }
  return diverse ? diversified(picked, limit) : picked;
}

}  // namespace tidewell
