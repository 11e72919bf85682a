// The command bar's search over the history index.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unordered_map>

#include "common/text.h"
#include "day/paths.h"
#include "privacy/privacy.h"
#include "search/ask_heuristics.h"
#include "search/entities.h"
#include "search/fuzzy.h"
#include "search/search_index.h"

namespace tidewell {

namespace {

// Handed to newest() as its limit when rows are loaded for a search; grouped() later narrows those
// rows to the caller's own limit.
constexpr int kRowGroups = 400;
// Caps the app facets of exact and approximate results alike; the lookup by name prefix has its
// own LIMIT in the SQL.
constexpr size_t kAppFacets = 6;
constexpr size_t kPeopleFacets = 4;
constexpr size_t kQuoteHead = 200;
constexpr size_t kBefore = 90;
constexpr size_t kAfter = 120;

// Used when the query yields no search terms. The pattern bound here has to come from likeText,
// whose escape character is the backslash named in ESCAPE.
const char* const kAppsByPrefix =
    "SELECT name, n, last FROM entities WHERE kind='app' AND norm LIKE ? ESCAPE '\\' ORDER BY n "
    "DESC LIMIT 4";

const std::string kEllipsis = "\u2026";

// The folded query with the LIKE wildcards and the escape character escaped.
std::string likeText(std::string_view q) {
  // Going byte by byte is sound in UTF-8: the three escaped characters are ASCII, and no byte of a
  // longer character equals one of them. "50%_a" becomes "50\%\_a".
  std::string out;
  for (char c : Text::lower(Text::fold(q))) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

// The labels of one search, for facet times read from the index.
struct Labeller {
  Labeller(Date now, std::string_view lang) : labels(now, lang) {}
  std::string operator()(double seconds) const { return labels(Clock::fromEpochSeconds(seconds)); }
  AskHeuristics::Labels labels;
};

// App facets of the apps whose name begins with the query.
std::vector<SearchFacet> appsByName(SearchIndex& index, const std::string& q,
                                    const Labeller& label) {
  auto found = index.read([&](SQLiteDB& db) {
    std::vector<SearchFacet> out;
    // The closing % is added after the escaping, so it stays a wildcard while one typed by the
    // user matches itself.
    db.run(kAppsByPrefix, {likeText(q) + "%"}, [&](const SQLiteDB::Row& row) {
      out.push_back({"app", row.text(0), row.integer(1), label(row.real(2))});
    });
    return out;
  });
  // A read that gives no value counts as no apps found.
  return found.value_or(std::vector<SearchFacet>{});
}

// The apps of the most matches (ties by name), with their newest match.
std::vector<SearchFacet> appFacets(const SearchIndex::Matched& matched, const Labeller& label) {
  // By app id: the matches summed over the app's window groups, and the newest time among them.
  std::unordered_map<int64_t, std::pair<int64_t, double>> apps;
  for (const auto& g : matched.groups) {
    // A fresh entry already holds this group's numbers, so adding them again would count it twice.
    // Groups of one app with (3, 100) and (2, 250) end as (5, 250).
    auto [it, fresh] = apps.emplace(g.app, std::make_pair(g.n, g.ts));
    if (fresh) continue;
    it->second.first += g.n;
    it->second.second = std::max(it->second.second, g.ts);
  }
  struct App {
    std::string name;
    int64_t n;
    double newest;
  };
  std::vector<App> ordered;
  for (const auto& [id, entry] : apps) {
    // An id without a name is kept as "", so its matches still enter the total; search() drops the
    // nameless facet afterwards.
    auto name = matched.apps.find(id);
    ordered.push_back({name != matched.apps.end() ? name->second : "", entry.first, entry.second});
  }
  // The map yields its entries in no set order; the tie by name keeps equal counts from changing
  // places between searches.
  std::sort(ordered.begin(), ordered.end(),
            [](const App& a, const App& b) { return a.n != b.n ? a.n > b.n : a.name < b.name; });
  std::vector<SearchFacet> out;
  for (const auto& app : ordered) {
    if (out.size() == kAppFacets) break;
    out.push_back({"app", app.name, app.n, label(app.newest)});
  }
  return out;
}

// Of the people and addresses whose folded name holds the folded query, those that
// begin with it first, then the most mentioned; never the user.
std::vector<SearchFacet> peopleFacets(const std::vector<SearchIndex::Person>& holding,
                                      const std::string& q, const Labeller& label) {
  const std::string self = Entities::selfTwoWords();
  const std::string swapped = Entities::selfNameSwapped();
  // Pointers into `holding`, which has to outlive them; the facets returned are copies.
  std::vector<const SearchIndex::Person*> found;
  for (const auto& person : holding) {
    if (person.kind == "person" && (person.norm == self || person.norm == swapped)) continue;
    found.push_back(&person);
  }
  // For "an", "anna" with 2 mentions comes before "joanna" with 40. Full ties keep the order of
  // `holding`, which is by entity id.
  std::stable_sort(found.begin(), found.end(), [&](const auto* a, const auto* b) {
    const bool aFirst = a->norm.starts_with(q);
    const bool bFirst = b->norm.starts_with(q);
    return aFirst != bFirst ? aFirst : a->n > b->n;
  });
  std::vector<SearchFacet> out;
  for (const auto* person : found) {
    if (out.size() == kPeopleFacets) break;
    out.push_back({person->kind, person->name, person->n, label(person->last)});
  }
  return out;
}

// App facets of the approximate rows: per app ("Audio" for audio), how many rows
// and the newest time, most rows first.
std::vector<SearchFacet> fuzzyFacets(const std::vector<IndexRow>& rows, const Labeller& label) {
  // A list rather than a map: apps stay in the order their first row came, and the stable sort
  // keeps that order between equal counts.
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

// The label of the time stored under "back" in the index; nothing when it is absent, empty or not
// a finite number.
std::optional<std::string> since(SearchIndex& index, const Labeller& label) {
  const auto back = index.back();
  if (!back) return std::nullopt;
  return label.labels.at(Clock::fromEpochSeconds(*back));
}

// The UTF-8 range of the first needle that occurs, ignoring case and accents.
std::optional<std::pair<size_t, size_t>> highlight(const std::string& text,
                                                   const std::vector<std::string>& needles,
                                                   bool fuzzy) {
  // The order of the needles decides, not their place in the text: a later needle is tried once
  // the earlier ones are not found.
  for (const auto& needle : needles) {
    if (auto range = Fuzzy::find(needle, text, 0)) return range;
  }
  if (!fuzzy || needles.empty()) return std::nullopt;
  const std::string needle = SearchIndex::longestTerm(needles);
  // The looser pass tries the longest term alone, with 2 for a term of 8 characters or more and 1
  // for a shorter one, where the exact pass gave 0.
  return Fuzzy::find(needle, text, Text::count(needle) > 7 ? 2 : 1);
}

// `at` holds byte offsets, the end exclusive. `hit` is set to the matched text as written there,
// and left untouched without a match. In 400 ASCII characters with a match at 100 to 105, 90 of
// the 100 before and 120 of the 295 after are kept, with an ellipsis at both ends.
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

// A screen row is judged anew from its app, window and address whenever it is shown, so the
// verdict is that of the present rules, not of the time it was stored.
bool mayShowFrame(const IndexRow& row) {
  return row.kind != "screen" ||
         Privacy::classify(row.app, row.window, row.url).kind == Privacy::Verdict::Kind::open;
}

}  // namespace

namespace {

SearchHit momentOf(const IndexRow& row, const std::vector<std::string>& needles, bool fuzzy,
                   const Labeller& label, const std::set<int64_t>& withheld) {
  // Compiled on the first call and reused, as this runs for every moment shown.
  static const Regex spaces(R"(\s+)");
  const std::string text = AskHeuristics::readable(row.text.empty() ? row.window : row.text);
  SearchHit h;
  h.quote = spaces.replaceAll(quoteOf(text, highlight(text, needles, fuzzy), h.hit), " ");
  // Failing any of these leaves out both the frame's id and its picture; the text of the moment is
  // still returned.
  if (row.frameID && mayShowFrame(row) && !withheld.contains(*row.frameID)) {
    h.frame_id = row.frameID;
    const std::string thumb = "frames/" + std::to_string(*row.frameID) + ".jpg";
    // The picture may be missing while the frame's id is still given. The path handed out is
    // relative to the support folder.
    if (std::filesystem::exists(Paths::support() / thumb)) h.thumb = thumb;
  }
  h.id = row.id;
  h.kind = row.kind;
  h.at = label.labels.at(row.ts);
  h.t = label.labels(row.ts);
  h.app = row.app;
  h.window = row.window;
  if (!row.url.empty()) h.url = row.url;
  if (!row.speaker.empty()) h.speaker = row.speaker;
  h.n = row.n;
  return h;
}

}  // namespace

// Builds one moment as search() does, but without starting a search, so it interrupts none.
SearchHit SearchIndex::hit(const IndexRow& row, const std::vector<std::string>& needles, bool fuzzy,
                           Date now, std::string_view lang, const std::set<int64_t>& withheld) {
  return momentOf(row, needles, fuzzy, Labeller(now, lang), withheld);
}

SearchResult SearchIndex::search(std::string_view query, const std::optional<std::string>& app,
                                 std::optional<Date> from, std::optional<Date> to, size_t limit,
                                 Date now, std::string_view lang,
                                 const std::set<int64_t>& withheld) {
  const auto started = std::chrono::steady_clock::now();
  // Comes before the first read: it takes the next search number and interrupts the reads of older
  // searches. The number belongs to this thread, so the reads below must stay on it; it is cleared
  // on every return. Even a query too short to run thus supersedes the one before.
  const Searching searching(*this);
  SearchResult result;
  // Trimmed again because the cut can fall just after a space.
  result.q = Text::trim(Text::prefix(Text::trim(query), kMaxQueryLength));
  result.app = app;
  if (Text::count(result.q) < 2) return result;
  const std::vector<std::string> terms = SearchIndex::terms(result.q);
  const Labeller label(now, lang);

  // Folded and lowercased to compare with the stored `norm`, which is searched for it as a plain
  // substring.
  const std::string folded = Text::lower(Text::fold(result.q));
  result.people = peopleFacets(people(folded), folded, label);
  std::vector<IndexRow> found;
  if (terms.empty()) {
    result.apps = appsByName(*this, result.q, label);
  } else {
    // The app filter is not applied here, so the facets still offer the other apps. They must be
    // counted before newest() takes the matches over.
    Matched all = matched(matchExpr(terms), from, to);
    result.apps = appFacets(all, label);
    found = newest(std::move(all), app, kRowGroups);
    if (!app) {
      for (const auto& facet : result.apps) result.total += facet.n;
    } else {
      auto it = std::find_if(result.apps.begin(), result.apps.end(),
                             [&](const SearchFacet& f) { return f.name == *app; });
      // The chosen app may not be among the facets kept; the rows loaded are counted instead.
      result.total = it != result.apps.end() ? it->n : static_cast<int64_t>(found.size());
    }
    // The approximate search runs when the exact one gave no rows and the longest term has at
    // least four characters. Its rows then set the total, and replace the app facets if there are
    // any.
    if (found.empty() && Text::count(longestTerm(terms)) > 3) {
      found = fuzzy(terms, from, to, app);
      result.total = static_cast<int64_t>(found.size());
      result.fuzzy = !found.empty();
      if (result.fuzzy) result.apps = fuzzyFacets(found, label);
    }
  }
  std::erase_if(result.apps, [](const SearchFacet& f) { return f.name.empty(); });

  std::vector<IndexRow> shown = grouped(found, limit, 3, true);
  if (!result.fuzzy) complete(shown);
  for (const auto& row : shown) {
    result.moments.push_back(momentOf(row, terms, result.fuzzy, label, withheld));
  }
  // The size of the whole index, not the number of matches.
  result.docs = count();
  result.since = since(*this, label);
  result.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  return result;
}

}  // namespace tidewell
