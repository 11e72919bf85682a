// The index reads behind questions about the history and the agent's recall.
#include "common/text.h"
#include "search/search_index.h"

namespace tidewell {

namespace {

// Also the sign of a cut-off result: askRows counts anew when it gets exactly this many groups.
constexpr int kAskGroups = 600;

// The app is bound twice, for the NULL test and for the comparison, so a null app lets every app
// through. CROSS JOIN makes SQLite walk the text matches first and look up each document by id.
const char* const kCount =
    "SELECT count(*) FROM fts CROSS JOIN docs d ON d.id = fts.rowid WHERE fts MATCH ? AND d.ts "
    ">= ? AND d.ts <= ? AND (? IS NULL OR d.app = ?)";

// The terms of a text that is present and not empty.
std::vector<std::string> termsOf(const std::optional<std::string>& text) {
  if (!text || text->empty()) return {};
  return SearchIndex::terms(*text);
}

std::optional<std::string> expression(const std::vector<std::string>& question,
                                      const std::vector<std::string>& window) {
  if (question.empty() && window.empty()) return std::nullopt;
  if (window.empty()) return SearchIndex::matchExpr(question);
  // The column filter ties these terms to the window title and address, while question terms carry
  // no such filter.
  const std::string inWindow = SearchIndex::matchExpr(window, std::string("{window url}"));
  if (question.empty()) return inWindow;
  return SearchIndex::matchExpr(question) + " AND " + inWindow;
}

}  // namespace

// Exact matches come first, then a fuzzy search if there are none. Totals and app counts are taken
// from all the groups found, before grouped() applies `limit`.
SearchIndex::AskRows SearchIndex::askRows(const std::optional<std::string>& q,
                                          const std::optional<std::string>& window,
                                          const std::optional<std::string>& app, Date from, Date to,
                                          size_t limit) {
  const auto questionTerms = termsOf(q);
  const auto expr = expression(questionTerms, termsOf(window));
  AskRows out;
  if (!expr) return out;
  std::vector<IndexRow> found = matches(*expr, from, to, app, false, kAskGroups);
  for (const auto& row : found) out.total += row.n;
  bool approximate = false;
  // A full page may have been cut off, so the sum of its groups can be too low and the database
  // counts instead. If that read yields nothing, the sum stands.
  if (found.size() == static_cast<size_t>(kAskGroups)) {
    const SQLiteDB::Value appValue = app ? SQLiteDB::Value(*app) : SQLiteDB::Value();
    auto counted = read([&](SQLiteDB& db) {
      std::optional<int64_t> n;
      db.run(kCount,
             {*expr, Clock::epochSeconds(from), Clock::epochSeconds(to), appValue, appValue},
             [&](const SQLiteDB::Row& row) { n = row.integer(0); });
      return n;
    });
    if (counted && *counted) out.total = **counted;
  }
  // Approximate search needs a question without a window filter, and a longest term of at least
  // four characters.
  if (found.empty() && q && !window && Text::count(longestTerm(questionTerms)) > 3) {
    found = fuzzy(questionTerms, from, to, app);
    approximate = true;
    out.total = static_cast<int64_t>(found.size());
  }
  // Audio is counted under one name, whatever app the row carries.
  for (const auto& row : found) out.apps[row.kind == "audio" ? "Audio" : row.app] += row.n;
  out.rows = grouped(found, limit, 3, false);
  if (!approximate) complete(out.rows);
  return out;
}

std::vector<std::string> SearchIndex::topApps(int limit) {
  auto names = read([&](SQLiteDB& db) {
    std::vector<std::string> out;
    db.run(
        "SELECT name FROM entities WHERE kind='app' AND name != '' AND lower(name) NOT IN "
        "('tidewell','obsidian') ORDER BY n DESC LIMIT ?",
        {int64_t{limit}}, [&](const SQLiteDB::Row& row) { out.push_back(row.text(0)); });
    bool audio = false;
    bool notes = false;
    db.run("SELECT DISTINCT kind FROM docs WHERE kind IN ('audio','note')", {},
           [&](const SQLiteDB::Row& row) { (row.text(0) == "audio" ? audio : notes) = true; });
    // Added after the LIMIT, so the list can hold two names more than `limit`. The query leaves
    // out "obsidian", so notes don't list it twice.
    if (audio) out.push_back("Audio");
    if (notes) out.push_back("Obsidian");
    return out;
  });
  return names.value_or(std::vector<std::string>{});
}

bool SearchIndex::covers(Date from) {
  const auto position = back();
  // Allows an hour of slack: a start at 10:00 is covered once the position is at 11:00 or earlier.
  return position && *position <= Clock::epochSeconds(from) + 3600;
}

}  // namespace tidewell
