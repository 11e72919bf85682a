// The command bar's search over the history index.
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/text.h"
#include "day/paths.h"
#include "privacy/privacy.h"
#include "search/ask_heuristics.h"
#include "search/entities.h"
#include "search/fuzzy.h"
#include "search/search_index.h"

namespace tidewell {

namespace {

constexpr int kRowGroups = 400;
constexpr size_t kAppFacets = 6;
constexpr size_t kQuoteHead = 200;
constexpr size_t kBefore = 90;
constexpr size_t kAfter = 120;

const char* const kPeople =
    "SELECT kind, name, n, last FROM entities WHERE kind IN ('person','email') AND norm LIKE ? "
    "ESCAPE '\\'\n"
    "AND (n >= 2 OR kind = 'email') AND NOT (kind = 'person' AND norm IN (?, ?))\n"
    "ORDER BY (norm LIKE ? ESCAPE '\\') DESC, n DESC LIMIT 4";
const char* const kAppsByPrefix =
    "SELECT name, n, last FROM entities WHERE kind='app' AND norm LIKE ? ESCAPE '\\' ORDER BY n "
    "DESC LIMIT 4";
const char* const kAppsOfMatch =
    "SELECT d.app, count(*), max(d.ts) FROM fts CROSS JOIN docs d ON d.id = fts.rowid\n"
    "WHERE fts MATCH ? AND d.ts >= ? AND d.ts <= ? GROUP BY d.app ORDER BY 2 DESC LIMIT 6";

const std::string kEllipsis = "\u2026";

// The folded query with the LIKE wildcards and the escape character escaped.
std::string likeText(std::string_view q) {
  std::string out;
  for (char c : Text::lower(Text::fold(q))) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

struct Labeller {
  Date now;
  std::string_view lang;
  std::string operator()(double seconds) const {
    return AskHeuristics::label(Clock::fromEpochSeconds(seconds), now, lang);
  }
};

// Facets of a statement whose columns are (kind, name, n, last), or (name, n, last)
// for app facets.
std::vector<SearchFacet> facets(SearchIndex& index, const char* sql,
                                const std::vector<SQLiteDB::Value>& args, const Labeller& label,
                                bool withKind) {
  auto found = index.with([&](SQLiteDB& db) {
    std::vector<SearchFacet> out;
    db.run(sql, args, [&](const SQLiteDB::Row& row) {
      const int c = withKind ? 1 : 0;
      out.push_back({withKind ? row.text(0) : "app", row.text(c), row.integer(c + 1),
                     label(row.real(c + 2))});
    });
    return out;
  });
  return found.value_or(std::vector<SearchFacet>{});
}

// App facets of the approximate rows: per app ("Audio" for audio), how many rows
// and the newest time, most rows first.
std::vector<SearchFacet> fuzzyFacets(const std::vector<IndexRow>& rows, const Labeller& label) {
  std::vector<std::pair<std::string, std::pair<int64_t, Date>>> counts;
  for (const auto& row : rows) {
    const std::string key = row.kind == "audio" ? "Audio" : row.app;
    auto it = std::find_if(counts.begin(), counts.end(), [&](auto& e) { return e.first == key; });
    if (it == counts.end()) {
      counts.push_back({key, {1, row.ts}});
    } else {
      it->second.first += 1;
      it->second.second = std::max(it->second.second, row.ts);
    }
  }
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
  std::vector<SearchFacet> out;
  for (const auto& [name, entry] : counts) {
    if (out.size() == kAppFacets) break;
    out.push_back({"app", name, entry.first, label(Clock::epochSeconds(entry.second))});
  }
  return out;
}

std::optional<std::string> since(SearchIndex& index) {
  const auto back = index.back();
  if (!back) return std::nullopt;
  return Clock::isoFmt(Clock::fromEpochSeconds(*back));
}

// The UTF-8 range of the first needle that occurs, ignoring case and accents.
std::optional<std::pair<size_t, size_t>> highlight(const std::string& text,
                                                   const std::vector<std::string>& needles,
                                                   bool fuzzy) {
  for (const auto& needle : needles) {
    if (auto range = Fuzzy::find(needle, text, 0)) return range;
  }
  if (!fuzzy || needles.empty()) return std::nullopt;
  const std::string needle = SearchIndex::longestTerm(needles);
  return Fuzzy::find(needle, text, Text::count(needle) > 7 ? 2 : 1);
}

std::string quoteOf(const std::string& text, const std::optional<std::pair<size_t, size_t>>& at,
                    std::string& hit) {
  if (!at) return Text::prefix(text, kQuoteHead);
  hit = text.substr(at->first, at->second - at->first);
  const std::string before = text.substr(0, at->first);
  const std::string after = text.substr(at->second);
  const std::string head = Text::suffix(before, kBefore);
  const std::string tail = Text::prefix(after, kAfter);
  return (head.size() < before.size() ? kEllipsis : "") + head + hit + tail +
         (tail.size() < after.size() ? kEllipsis : "");
}

bool mayShowFrame(const IndexRow& row) {
  return row.kind != "screen" ||
         Privacy::classify(row.app, row.window, row.url).kind == Privacy::Verdict::Kind::open;
}

}  // namespace

SearchHit SearchIndex::hit(const IndexRow& row, const std::vector<std::string>& needles, bool fuzzy,
                           Date now, std::string_view lang, const std::set<int64_t>& withheld) {
  static const Regex spaces(R"(\s+)");
  const std::string text = AskHeuristics::readable(row.text.empty() ? row.window : row.text);
  SearchHit h;
  h.quote = spaces.replaceAll(quoteOf(text, highlight(text, needles, fuzzy), h.hit), " ");
  if (row.frameID && mayShowFrame(row) && !withheld.contains(*row.frameID)) {
    h.frame_id = row.frameID;
    const std::string thumb = "frames/" + std::to_string(*row.frameID) + ".jpg";
    if (std::filesystem::exists(Paths::support() / thumb)) h.thumb = thumb;
  }
  h.id = row.id;
  h.kind = row.kind;
  h.at = Clock::isoFmt(row.ts);
  h.t = AskHeuristics::label(row.ts, now, lang);
  h.app = row.app;
  h.window = row.window;
  if (!row.url.empty()) h.url = row.url;
  if (!row.speaker.empty()) h.speaker = row.speaker;
  h.n = row.n;
  return h;
}

SearchResult SearchIndex::search(std::string_view query, const std::optional<std::string>& app,
                                 std::optional<Date> from, std::optional<Date> to, size_t limit,
                                 Date now, std::string_view lang) {
  const auto started = std::chrono::steady_clock::now();
  SearchResult result;
  result.q = Text::trim(query);
  result.app = app;
  if (Text::count(result.q) < 2) return result;
  const std::vector<std::string> terms = SearchIndex::terms(result.q);
  const Labeller label{now, lang};

  const std::string like = likeText(result.q);
  result.people =
      facets(*this, kPeople,
             {"%" + like + "%", Entities::selfTwoWords(), Entities::selfNameSwapped(), like + "%"},
             label, true);
  std::vector<IndexRow> found;
  if (terms.empty()) {
    result.apps = facets(*this, kAppsByPrefix, {like + "%"}, label, false);
  } else {
    const std::string expr = matchExpr(terms);
    found = rows(expr, from, to, app, false, kRowGroups, true);
    const auto [start, end] = period(from, to);
    result.apps = facets(*this, kAppsOfMatch, {expr, start, end}, label, false);
    if (!app) {
      for (const auto& facet : result.apps) result.total += facet.n;
    } else {
      auto it = std::find_if(result.apps.begin(), result.apps.end(),
                             [&](const SearchFacet& f) { return f.name == *app; });
      result.total = it != result.apps.end() ? it->n : static_cast<int64_t>(found.size());
    }
    if (found.empty() && Text::count(longestTerm(terms)) > 3) {
      found = fuzzy(terms, from, to, app);
      result.total = static_cast<int64_t>(found.size());
      result.fuzzy = !found.empty();
      if (result.fuzzy) result.apps = fuzzyFacets(found, label);
    }
  }
  std::erase_if(result.apps, [](const SearchFacet& f) { return f.name.empty(); });

  const std::set<int64_t> hidden = withheld();
  for (const auto& row : grouped(found, limit, 3, true)) {
    result.moments.push_back(hit(row, terms, result.fuzzy, now, lang, hidden));
  }
  result.docs = count();
  result.since = since(*this);
  result.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  return result;
}

}  // namespace tidewell
