// The query side of the history index: search terms, MATCH expressions, the row
// query, the approximate fallback and the picking of rows to show.
#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/text.h"
#include "condenser/condenser_text.h"
#include "privacy/window_title.h"
#include "search/ask_heuristics.h"
#include "search/fuzzy.h"
#include "search/search_index.h"

namespace tidewell {

namespace {

constexpr size_t kMaxTerms = 6;
constexpr size_t kMaxTrigrams = 24;
constexpr int kFuzzyCandidates = 80;
constexpr int kAudioCap = 3;
constexpr double kNoEnd = 9000000000000.0;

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
  row.text = r.text(8);
  row.n = r.isNull(9) ? 1 : r.integer(9);
  return row;
}

std::string groupKey(const IndexRow& row) {
  if (row.kind == "audio") return "a|" + std::to_string(row.id);
  if (row.kind == "note") return "n|" + row.window;
  return row.app + "|" + WindowTitle::clean(row.window);
}

// The rows of distinct keys in the order first met, each carrying the sum of its
// key's counts.
std::vector<IndexRow> merged(const std::vector<IndexRow>& rows) {
  std::vector<IndexRow> out;
  std::map<std::string, size_t> at;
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
  for (auto& piece : pieces(text)) {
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
  std::string sql = "SELECT d.id, d.kind, ";
  sql += rank ? "d.ts" : "max(d.ts)";
  sql += ", d.app, d.window, d.url, d.frame_id, d.speaker, fts.text, ";
  sql += rank ? "1" : "count(*)";
  sql +=
      "\nFROM fts CROSS JOIN docs d ON d.id = fts.rowid WHERE fts MATCH ? AND d.ts >= ? AND "
      "d.ts <= ?";
  const auto [start, end] = period(from, to);
  std::vector<SQLiteDB::Value> args = {match, start, end};
  if (app) {
    sql += " AND d.app = ?";
    args.push_back(*app);
  }
  sql += rank ? " ORDER BY bm25(fts) LIMIT ?"
              : " GROUP BY CASE WHEN d.kind = 'audio' THEN 'a' || d.id ELSE d.app || '|' || "
                "d.window END ORDER BY max(d.ts) DESC LIMIT ?";
  args.push_back(int64_t{limit});
  auto found = with([&](SQLiteDB& db) {
    std::vector<IndexRow> out;
    db.run(sql, args, [&](const SQLiteDB::Row& r) { out.push_back(rowFrom(r)); });
    return out;
  });
  return found.value_or(std::vector<IndexRow>{});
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

std::pair<SQLiteDB::Value, double> SearchIndex::period(std::optional<Date> from,
                                                       std::optional<Date> to) {
  return {from ? SQLiteDB::Value(Clock::epochSeconds(*from)) : SQLiteDB::Value(int64_t{0}),
          to ? Clock::epochSeconds(*to) : kNoEnd};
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

std::vector<IndexRow> SearchIndex::fuzzy(const std::vector<std::string>& terms,
                                         std::optional<Date> from, std::optional<Date> to,
                                         const std::optional<std::string>& app) {
  const std::string expr = fuzzyExpr(terms);
  if (expr.empty()) return {};
  std::vector<IndexRow> candidates = rows(expr, from, to, app, true, kFuzzyCandidates, false);
  const std::string needle = longestTerm(terms);
  const size_t length = Text::count(needle);
  const size_t edits = length > 7 ? 2 : 1;
  std::vector<IndexRow> out;
  for (auto& row : candidates) {
    const std::string& first = row.text.empty() ? row.window : row.text;
    const bool found = Fuzzy::find(needle, first, edits) ||
                       (!row.text.empty() && Fuzzy::find(needle, row.window, edits));
    if (!found) continue;
    row.n = 1;
    out.push_back(std::move(row));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const IndexRow& a, const IndexRow& b) { return a.ts > b.ts; });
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
