/*
 * Runs the reads that gather rows for a question against a real SQLite index in a temporary
 * folder. Each test fills the index through put, which goes through the index's own add, or
 * through bulk, which writes the tables directly when hundreds of windows are needed. It then
 * calls ask and checks the picked rows, the total and the counts per app, which are separate
 * results: the limit shortens the rows but not the other two. The last test covers the list of top
 * apps and how far back the index reaches.
 */
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "search/search_index.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Questions look from one hour before t0 to 24 hours after it, so a document has to be dated
// inside that span to be found.
struct AskFixture : testkit::IndexFixture {
  const Date t0 = *Clock::local("2026-03-04", "09:00");
  const Date from = t0 - 1h;
  const Date to = t0 + 24h;

  void put(std::string kind, Date ts, std::string app, std::string window, std::string text,
           std::string url = "") {
    IndexDoc doc{std::move(kind), ts, std::move(app), std::move(window), std::move(url),
                 std::move(text)};
    // ASSERT_EQ needs a function that returns void, and a failure leaves only this helper: the
    // calling test goes on.
    ASSERT_EQ(index->add({doc}), 1) << doc.text;
  }
  // Documents written straight into the tables: `count` windows of one app.
  void bulk(int count, const std::string& app, double ts, const std::string& text) {
    // One transaction around the loop spares a commit for each row. The windows are named w0, w1
    // and so on, so each document forms a group of its own.
    index->with([&](SQLiteDB& db) {
      db.exec("BEGIN");
      for (int i = 0; i < count; ++i) {
        db.run("INSERT INTO docs(key,kind,ts,app,window) VALUES(?,'screen',?,?,?)",
               {app + std::to_string(i), ts, app, "w" + std::to_string(i)});
        // The full-text row takes the id of the docs row just inserted, which is what ties the two
        // together; another insert in between would change lastInsertId.
        db.run("INSERT INTO fts(rowid,text,window,app) VALUES(?,?,?,?)",
               {db.lastInsertId(), text, "w" + std::to_string(i), app});
      }
      db.exec("COMMIT");
      return 0;
    });
  }
  // An absent window and an empty one are different questions: only the absent one allows
  // approximate matching.
  SearchIndex::AskRows ask(std::optional<std::string> q, std::optional<std::string> window = {},
                           std::optional<std::string> app = {}, size_t limit = 14) {
    return index->askRows(q, window, app, from, to, limit);
  }
};

Strings windows(const std::vector<IndexRow>& rows) {
  Strings out;
  for (const auto& r : rows) out.push_back(r.window);
  return out;
}

TEST(AskReads, NothingToSearchReadsNothing) {
  AskFixture f;
  // A plain file where the support folder belongs keeps the index from opening, and a failed
  // opening logs a line. The empty log after the loop thus shows that questions with only stop
  // words or blanks never reached the file, and "budget" at the end shows that a real term does.
  testkit::writeFile(f.support.path(), "blocks the index");
  for (auto [q, w] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
           {std::nullopt, std::nullopt}, {"", ""}, {"of to", "in"}}) {
    const auto r = f.ask(q, w);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.total, 0);
    EXPECT_TRUE(r.apps.empty());
  }
  EXPECT_TRUE(f.lines.empty());
  f.ask("budget");
  EXPECT_EQ(f.lines.size(), 1u);
}

TEST(AskReads, WindowTermsMatchOnlyTitleAndAddress) {
  AskFixture f;
  // "Docs" has github only in its text, so it must not answer a window term. The first row
  // qualifies by its address and the third by its title.
  f.put("screen", f.t0, "Chrome", "Pull request 12", "review the budget", "https://github.com/x");
  f.put("screen", f.t0 + 1min, "Chrome", "Docs", "github budget notes");
  f.put("screen", f.t0 + 2min, "Chrome", "GitHub issues", "nothing here");
  EXPECT_EQ(windows(f.ask(std::nullopt, "github").rows),
            (Strings{"GitHub issues", "Pull request 12"}));
  EXPECT_EQ(windows(f.ask("budget", "github").rows), Strings{"Pull request 12"});
  EXPECT_EQ(windows(f.ask("budget").rows), (Strings{"Docs", "Pull request 12"}));
  EXPECT_EQ(f.ask("budget", "github").total, 1);
}

TEST(AskReads, TotalsCountDocumentsBeyondTheGroupsRead) {
  AskFixture f;
  const double ts = Clock::epochSeconds(f.t0);
  // 598 windows of A and one window of B holding two documents make 599 groups but 600 documents.
  f.bulk(598, "A", ts, "plan");
  f.put("screen", f.t0, "B", "same", "plan one");
  f.put("screen", f.t0 + 1s, "B", "same", "plan two");
  auto r = f.ask("plan", {}, {}, 5);
  EXPECT_EQ(r.total, 600);  // 599 groups, summed
  EXPECT_EQ(r.rows.size(), 5u);
  EXPECT_EQ(r.apps, (std::map<std::string, int64_t>{{"A", 598}, {"B", 2}}));

  AskFixture g;
  g.bulk(700, "A", ts, "plan");
  g.bulk(3, "C", ts, "plan");
  EXPECT_EQ(g.ask("plan").total, 703);
  EXPECT_EQ(g.ask("plan", {}, std::string("A")).total, 700);
}

TEST(AskReads, ApproximateOnlyWithoutAWindow) {
  AskFixture f;
  f.put("screen", f.t0, "Docs", "Minutes", "Team meeting notes");
  auto fuzzy = f.ask("meetng");
  EXPECT_EQ(fuzzy.total, 1);
  EXPECT_EQ(windows(fuzzy.rows), Strings{"Minutes"});
  // Any window given, even an empty string, turns the approximate search off, although the title
  // "Minutes" would match here.
  EXPECT_TRUE(f.ask("meetng", "Minutes").rows.empty());
  EXPECT_TRUE(f.ask("meetng", "").rows.empty());
  EXPECT_TRUE(f.ask("mee xyz").rows.empty());
}

TEST(AskReads, AppsCountRowsThePickingLeavesOut) {
  // Nine documents match, but only seven rows come back: three audio, three Terminal and the
  // untitled one. The counts per app are taken before that cut. Audio is stored without an app and
  // counted as "Audio", while a screen row without one stays under the empty name.
  AskFixture f;
  for (int i = 0; i < 4; ++i) {
    f.put("audio", f.t0 + std::chrono::minutes(i), "", "", "budget talk " + std::to_string(i));
    f.put("screen", f.t0 + std::chrono::minutes(i), "Terminal", "tab " + std::to_string(i),
          "budget");
  }
  f.put("screen", f.t0, "", "untitled", "budget");
  const auto r = f.ask("budget");
  EXPECT_EQ(r.apps, (std::map<std::string, int64_t>{{"Audio", 4}, {"Terminal", 4}, {"", 1}}));
  EXPECT_EQ(r.total, 9);
  EXPECT_EQ(r.rows.size(), 7u);
}

TEST(AskReads, TopAppsAndReach) {
  AskFixture f;
  EXPECT_EQ(f.index->topApps(8), Strings{});
  EXPECT_FALSE(f.index->covers(f.t0));
  for (int i = 0; i < 3; ++i) {
    f.put("screen", f.t0 + std::chrono::minutes(i), "Mail", "w", "m" + std::to_string(i));
  }
  f.put("screen", f.t0, "Tidewell2", "w", "x");
  EXPECT_EQ(f.index->topApps(8), (Strings{"Mail", "Tidewell2"}));
  f.put("audio", f.t0, "", "", "spoken words");
  IndexDoc note{"note", f.t0, "Obsidian", "Plan", "", "note", std::nullopt, "", "/v/p.md"};
  f.index->add({note, note});
  // The app's own name gets the highest count, 99, and still must not be listed. "Tidewell2" shows
  // that the name is compared whole and not as a prefix.
  f.index->with([](SQLiteDB& db) {
    return db.run("INSERT INTO entities(kind,name,norm,n) VALUES('app','TideWell','tidewell',99)");
  });
  EXPECT_EQ(f.index->topApps(8), (Strings{"Mail", "Tidewell2", "Audio", "Obsidian"}));
  // The limit bounds only the screen apps; Audio and the notes' app are added after them, so a
  // limit of 1 gives three names.
  EXPECT_EQ(f.index->topApps(1), (Strings{"Mail", "Audio", "Obsidian"}));

  const double at = Clock::epochSeconds(f.t0);
  // The index counts as reaching back one hour before the stored time: with t0 + 3600 s stored, t0
  // is covered and one second earlier is not. A value that is no number covers nothing.
  f.index->setMeta("back", std::to_string(at + 3600));
  EXPECT_TRUE(f.index->covers(f.t0));
  EXPECT_FALSE(f.index->covers(f.t0 - 1s));
  f.index->setMeta("back", "later");
  EXPECT_FALSE(f.index->covers(f.t0));
}

}  // namespace
}  // namespace tidewell
