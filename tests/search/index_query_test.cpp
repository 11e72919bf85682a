/*
 * Follows a typed query through the search index: splitting it into terms, quoting them as a
 * full-text expression, reading rows, falling back to approximate matching, and merging rows for
 * display. The term, expression, edit-distance and grouping tests call plain functions on literal
 * values. The row tests use QueryFixture, which stores documents through add in a temporary SQLite
 * file, with times counted from t0 because order and period filters depend on them. Text must go
 * through matchExpr before it reaches rows, as that is what keeps typed operators from being read
 * as query syntax.
 */
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "search/fuzzy.h"
#include "search/search_index.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testkit::IndexFixture;
using Strings = std::vector<std::string>;

TEST(IndexTerms, SplitTrimDedupeAndDropStopWords) {
  struct Case {
    const char* text;
    Strings terms;
  };
  // Words of one or two characters go, such as Q3, hi and ok, and a double quote splits a word, so
  // ab"cdef leaves only cdef. Repeats are found on the folded form and the first spelling stays:
  // Café stands for all three. At most six terms are kept.
  const std::vector<Case> cases = {
      {"Re: the Q3 budget — budget.xlsx, Budget!", {"budget", "budget.xlsx"}},
      {"of to in", {}},
      {"what when where", {"what", "when", "where"}},
      {"mail bob@corp.io now", {"mail", "bob@corp.io", "now"}},
      {"'quoted' …_under_ -dash- l’été", {"quoted", "under", "dash", "l’été"}},
      {"say \"hi\" ab\"cdef", {"say", "cdef"}},
      {"Café cafe CAFÉ", {"Café"}},
      {"one two three four five six seven eight nine",
       {"one", "two", "three", "four", "five", "six"}},
      {"日本語の検索 ok", {"日本語の検索"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SearchIndex::terms(c.text), c.terms) << c.text;
}

TEST(IndexTerms, LongQueriesAndWordsAreCut) {
  // A pasted word of 30,000 characters gives one term of 64.
  const Strings pasted = SearchIndex::terms(std::string(30000, 'w') + " plan");
  // "plan" is missing because it lies past the part of the query that is read.
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_EQ(pasted[0], std::string(64, 'w'));
  // Only the first 512 characters of a query count.
  std::string query(508, '.');
  // 508 dots and a blank use up 509 characters, so just three letters of "budget" fit within the
  // 512.
  query += " budget";
  EXPECT_EQ(SearchIndex::terms(query), Strings{"bud"});
}

TEST(IndexTerms, ExpressionsQuoteEveryTerm) {
  // Inside an FTS5 string a double quote is written twice. The braces in the next check limit the
  // match to the named columns, and the parentheses make that limit hold for every term.
  EXPECT_EQ(SearchIndex::matchExpr({"a\"b", "c d"}), "\"a\"\"b\" AND \"c d\"");
  EXPECT_EQ(SearchIndex::matchExpr({"plan"}, "{window url}"), "{window url} : (\"plan\")");
  // The approximate search looks for runs of three letters of the folded term: the seven letters
  // of "meeting" give five. Equal runs are listed once, and a term under three letters gives none,
  // so the expression can be empty.
  EXPECT_EQ(SearchIndex::fuzzyExpr({"Meeting"}),
            "\"mee\" OR \"eet\" OR \"eti\" OR \"tin\" OR \"ing\"");
  EXPECT_EQ(SearchIndex::fuzzyExpr({"Été", "ete", "ab"}), "\"ete\"");
  EXPECT_EQ(SearchIndex::fuzzyExpr({"ab", ""}), "");
  const std::string distinct = "abcdefghijklmnopqrstuvwxyz0123";
  const std::string expr = SearchIndex::fuzzyExpr({distinct, "zzzzzz"});
  // 48 quote marks are 24 runs, the most an expression takes. The 30 characters alone would give
  // 28, so the list stops at "xyz", the 24th, and the second term adds nothing.
  EXPECT_EQ(std::count(expr.begin(), expr.end(), '"'), 48);
  EXPECT_EQ(expr.rfind("\"xyz\""), expr.size() - 5);
}

TEST(Fuzzy, FindsTheCheapestEarliestOccurrence) {
  struct Case {
    const char* needle;
    const char* text;
    size_t edits;
    std::optional<std::string> found;
  };
  // Two swapped letters cost two edits, so "recieve" needs a limit of 2. With a limit of 1,
  // "budgte" still finds "budge" by dropping its t. An empty needle or text finds nothing,
  // whatever the limit.
  const std::vector<Case> cases = {
      {"meetng", "Team meeting notes", 1, "meeting"},
      {"budgte", "the budget file", 1, "budge"},
      {"recieve", "Please receive the file", 1, std::nullopt},
      {"recieve", "Please receive the file", 2, "receive"},
      {"Café", "CAFE", 0, "CAFE"},
      {"ete", "L'ÉTÉ dernier", 0, "ÉTÉ"},
      {"", "text", 2, std::nullopt},
      {"text", "", 2, std::nullopt},
      {"zzzz", "abc", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    auto range = Fuzzy::find(c.needle, c.text, c.edits);
    std::optional<std::string> got;
    // The range holds byte offsets into the text as written, not the folded one, so the slice
    // keeps its accents and capitals.
    if (range) got = std::string(c.text).substr(range->first, range->second - range->first);
    EXPECT_EQ(got, c.found) << c.needle << " in " << c.text;
  }
  EXPECT_EQ(Fuzzy::lev({}, {1, 2, 3}), 3u);
  EXPECT_EQ(Fuzzy::lev({1, 2, 3}, {}), 3u);
  // Two replacements (k to s, e to i) and one added g.
  EXPECT_EQ(Fuzzy::lev({'k', 'i', 't', 't', 'e', 'n'}, {'s', 'i', 't', 't', 'i', 'n', 'g'}), 3u);
  const auto s = Fuzzy::scalars("Aé€");
  EXPECT_EQ(s.folded, (std::vector<uint32_t>{'a', 'e', 0x20AC}));
  // Offsets are bytes: é takes two, so the euro sign starts at 3 and not at 2.
  EXPECT_EQ(s.offsets, (std::vector<size_t>{0, 1, 3}));
}

struct QueryFixture : IndexFixture {
  const Date t0 = *Clock::local("2026-03-04", "09:00");
  void put(std::string kind, Date ts, std::string app, std::string window, std::string text,
           std::optional<int64_t> frame = std::nullopt) {
    IndexDoc doc{std::move(kind), ts,   std::move(app), std::move(window), "",
                 std::move(text), frame};
    ASSERT_EQ(index->add({doc}), 1) << doc.text;
  }
  // Asks for at most 50 rows, newest first, with documents of the same window folded into one.
  std::vector<IndexRow> perWindow(const std::string& expr, std::optional<Date> from = {},
                                  std::optional<Date> to = {},
                                  std::optional<std::string> app = {}) {
    return index->rows(expr, from, to, app, false, 50, true);
  }
};

TEST(IndexRows, PerWindowGroupsNewestFirst) {
  QueryFixture f;
  f.put("screen", f.t0, "Mail", "Inbox", "budget draft one", 1);
  f.put("screen", f.t0 + 2min, "Mail", "Inbox", "budget draft two", 2);
  f.put("screen", f.t0 + 1min, "Mail", "Other", "budget elsewhere");
  f.put("audio", f.t0 + 3min, "", "", "we spoke of the budget");
  f.put("audio", f.t0 + 4min, "", "", "the budget again");
  // The two Inbox documents become one row that carries the text, time and frame of the newer one
  // and n = 2. Audio has no window to group by, so each piece keeps its own row.
  const auto rows = f.perWindow(SearchIndex::matchExpr({"budget"}));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].text, "the budget again");
  EXPECT_EQ(rows[1].text, "we spoke of the budget");
  EXPECT_EQ(rows[2].text, "budget draft two");
  EXPECT_EQ(rows[2].n, 2);
  EXPECT_EQ(rows[2].frameID, 2);
  EXPECT_EQ(rows[2].ts, f.t0 + 2min);
  EXPECT_EQ(rows[2].window, "Inbox");
  EXPECT_EQ(rows[3].frameID, std::nullopt);
  EXPECT_EQ(rows[3].n, 1);

  EXPECT_EQ(f.perWindow(SearchIndex::matchExpr({"budget", "draft"})).size(), 1u);
  // Both ends of the period count: the documents at one, two and three minutes all match.
  EXPECT_EQ(f.perWindow(SearchIndex::matchExpr({"budget"}), f.t0 + 1min, f.t0 + 3min).size(), 3u);
  // The app filter is exact about capitals, unlike the search terms.
  EXPECT_EQ(f.perWindow(SearchIndex::matchExpr({"budget"}), {}, {}, "mail").size(), 0u);
  EXPECT_EQ(f.perWindow(SearchIndex::matchExpr({"budget"}), {}, {}, "Mail").size(), 2u);
  EXPECT_EQ(f.perWindow(SearchIndex::matchExpr({"inbox"}, "{window url}")).size(), 1u);
  EXPECT_EQ(f.perWindow(SearchIndex::matchExpr({"draft"}, "{window url}")).size(), 0u);
}

TEST(IndexRows, RankedRowsAndHostileTerms) {
  QueryFixture f;
  // This document is the oldest, so its first place below can only come from the ranking: it is
  // short and repeats the word.
  f.put("screen", f.t0, "A", "one", "plan plan plan plan");
  f.put("screen", f.t0 + 1min, "A", "two", "a plan among many other words of a long text here");
  f.put("screen", f.t0 + 2min, "A", "three", "say \"x\" OR \"y\" NEAR(z) {col}: *");
  const auto ranked = f.index->rows(SearchIndex::matchExpr({"plan"}), {}, {}, {}, true, 10, false);
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0].window, "one");
  EXPECT_EQ(ranked[0].n, 1);
  EXPECT_EQ(f.index->rows(SearchIndex::matchExpr({"plan"}), {}, {}, {}, true, 1, false).size(), 1u);
  // Typed text only ever matches itself.
  for (const std::string typed : {"\"x\" OR \"y\"", "NEAR(z)", "{col}:", "* \""}) {
    const auto terms = SearchIndex::terms(typed);
    const auto rows = f.perWindow(SearchIndex::matchExpr({typed}));
    EXPECT_LE(rows.size(), 1u) << typed;
    if (!rows.empty()) {
      EXPECT_EQ(rows[0].window, "three") << typed;
    }
    if (!terms.empty()) {
      EXPECT_LE(f.perWindow(SearchIndex::matchExpr(terms)).size(), 1u) << typed;
    }
  }
  EXPECT_TRUE(f.lines.empty());
}

TEST(IndexRows, FuzzyFallbackFindsNearMisses) {
  QueryFixture f;
  f.put("screen", f.t0, "Notes", "Team meeting notes", "agenda for today");
  f.put("screen", f.t0 + 1min, "Docs", "Minutes", "Team meeting notes, part two");
  // "metering" looks similar but is more edits away from "meetng" than the search accepts, so it
  // must stay out.
  f.put("screen", f.t0 + 2min, "Docs", "Other", "metering data");
  IndexDoc titleOnly{"screen", f.t0 + 3min, "WhatsApp", "meeting room", "", ""};
  ASSERT_EQ(f.index->add({titleOnly}), 1);
  // "to" is too short to give a run of three letters and does not stop "meetng" from matching. A
  // near miss in the title is enough: "meeting room" has no text at all.
  const auto rows = f.index->fuzzy({"to", "meetng"}, {}, {}, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].window, "meeting room");
  EXPECT_EQ(rows[1].window, "Minutes");
  EXPECT_EQ(rows[2].window, "Team meeting notes");
  for (const auto& row : rows) EXPECT_EQ(row.n, 1);
  EXPECT_EQ(f.index->fuzzy({"zz"}, {}, {}, {}).size(), 0u);
  EXPECT_EQ(f.index->fuzzy({"meetng"}, {}, {}, "Docs").size(), 1u);
  EXPECT_TRUE(f.index->fuzzy({"meetng"}, {}, {}, "Nowhere").empty());
  // The period from 30 to 150 seconds holds "Minutes" at 60 and "Other" at 120, and only the first
  // is a near miss.
  const auto inPeriod = f.index->fuzzy({"meetng"}, f.t0 + 30s, f.t0 + 150s, {});
  ASSERT_EQ(inPeriod.size(), 1u);
  EXPECT_EQ(inPeriod[0].window, "Minutes");
}

IndexRow row(int64_t id, std::string kind, std::string app, std::string window) {
  IndexRow r;
  r.id = id;
  r.kind = std::move(kind);
  r.app = std::move(app);
  r.window = std::move(window);
  return r;
}

std::vector<int64_t> ids(const std::vector<IndexRow>& rows) {
  std::vector<int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

TEST(IndexGrouped, MergesAndCapsRows) {
  std::vector<IndexRow> audio, terminal, apps;
  for (int i = 1; i <= 5; ++i) {
    audio.push_back(row(i, "audio", "", ""));
    terminal.push_back(row(i, "screen", "Terminal", "w" + std::to_string(i)));
  }
  // The second argument limits the rows in all and the third the rows from one source, so five
  // audio or five Terminal rows shrink to three even with room for eight.
  EXPECT_EQ(ids(SearchIndex::grouped(audio, 8, 3, true)), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(ids(SearchIndex::grouped(terminal, 8, 3, false)), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(ids(SearchIndex::grouped(terminal, 2, 3, false)), (std::vector<int64_t>{1, 2}));
  const char* names[] = {"A", "A", "B", "A", "C"};
  for (int i = 0; i < 5; ++i)
    apps.push_back(row(i + 1, "screen", names[i], "w" + std::to_string(i)));
  // With the last argument true, each app gives its first row before any app gives a second: A, B
  // and C yield 1, 3 and 5, and a fourth place goes back to A with row 2. With false the given
  // order stands.
  EXPECT_EQ(ids(SearchIndex::grouped(apps, 3, 3, true)), (std::vector<int64_t>{1, 3, 5}));
  EXPECT_EQ(ids(SearchIndex::grouped(apps, 4, 3, true)), (std::vector<int64_t>{1, 3, 5, 2}));
  EXPECT_EQ(ids(SearchIndex::grouped(apps, 3, 3, false)), (std::vector<int64_t>{1, 2, 3}));

  std::vector<IndexRow> near = {
      row(1, "screen", "Mail", "(3) Inbox - Google Chrome"), row(2, "screen", "Mail", "Inbox"),
      row(3, "note", "Obsidian", "Inbox"), row(4, "note", "Other", "Inbox")};
  near[0].n = 2;
  near[1].n = 3;
  // The unread counter and the browser's name are ignored in a title, so the two Mail rows merge
  // under the first one's id and their counts add up, 2 + 3 = 5. Notes with the same title merge
  // even across apps, but not with a screen row.
  const auto merged = SearchIndex::grouped(near, 8, 3, false);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].id, 1);
  EXPECT_EQ(merged[0].n, 5);
  EXPECT_EQ(merged[1].id, 3);
  EXPECT_EQ(merged[1].n, 2);
}

}  // namespace
}  // namespace tidewell
