/*
 * Checks what a panel search answers for people, apps and grouped moments, and how it quotes,
 * dates and illustrates a hit. Most tests write documents through an index on a temporary file,
 * search it at a fixed moment, and check the answer field by field. The index keeps stamps and
 * people in memory between searches, so several tests search once to load them, change the file,
 * and then compare the whole answer with one from an index newly opened on the same file. The last
 * tests call the piece builder and the hit builder directly, with no index at all.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "common/text.h"
#include "index_fixture.h"
#include "search/entities.h"
#include "search/search_index.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

struct PanelFixture : testkit::IndexFixture {
  // Members are built in the order they are declared, so the zone is set before the two local
  // times below are worked out. Moving it under them would have them read in whatever zone the
  // machine uses.
  testkit::ScopedEnv tz{"TZ", "Europe/Paris"};
  const Date now = *Clock::local("2026-03-04", "18:00");
  const Date t0 = *Clock::local("2026-03-04", "09:00");

  // Adds one document that the index must not hold yet: `add` counts 1 for a new one, while the
  // same text in the same window seen again counts 0 and would fail here. The assertion leaves
  // only this helper, so a test goes on after such a failure.
  void put(std::string kind, Date ts, std::string app, std::string window, std::string text,
           std::optional<int64_t> frame = std::nullopt, std::string url = "",
           std::string speaker = "") {
    IndexDoc doc{std::move(kind), ts,    std::move(app),    std::move(window), std::move(url),
                 std::move(text), frame, std::move(speaker)};
    ASSERT_EQ(index->add({doc}), 1) << doc.text;
  }
  SearchResult search(std::string_view q, std::optional<std::string> app = {}, size_t limit = 8) {
    return index->search(q, app, {}, {}, limit, now, "en", {});
  }
  // A search of `q` answers as one on the file opened afresh.
  void expectFresh(const std::string& q, const std::string& step = "") {
    // The other index shares nothing but the file, so it has to read its stamps and people from
    // there. What it answers is the measure for the one that has followed the writes in memory.
    auto other = fresh();
    SearchResult mine = search(q);
    SearchResult theirs = other->search(q, {}, {}, {}, 8, now, "en", {});
    // Whole results are compared, and the time a search took may differ between two equal answers,
    // so it is levelled first.
    mine.ms = theirs.ms = 0;
    EXPECT_EQ(mine, theirs) << q << " " << step;
  }
  // Writes an entity row straight into the table, with no document behind it, which lets a test
  // choose the count `n` freely. `norm` is stored as given, so the caller passes it already
  // lowercased. First and last sighting are both `t0`, hence the "09:00" expected of a facet.
  void entity(const std::string& kind, const std::string& name, const std::string& norm,
              int64_t n) {
    index->with([&](SQLiteDB& db) {
      return db.run("INSERT INTO entities(kind,name,norm,n,first,last) VALUES(?,?,?,?,?,?)",
                    {kind, name, norm, n, Clock::epochSeconds(t0), Clock::epochSeconds(t0)});
    });
  }
};

std::vector<std::string> names(const std::vector<SearchFacet>& facets) {
  std::vector<std::string> out;
  for (const auto& f : facets) out.push_back(f.name);
  return out;
}

// Trimmed, the query is one character long. The index does hold a matching document and a `back`
// value, so `docs` at 0 and an unset `since` show that neither was looked up. The JSON leaves
// `since` out altogether when it is unset, but still echoes the app.
TEST(PanelSearch, TooShortQueriesTouchNothing) {
  PanelFixture f;
  f.put("screen", f.t0, "Mail", "Inbox", "x marks");
  f.index->setMeta("back", "100");
  const SearchResult r = f.search("  x\n", std::string("Mail"));
  EXPECT_EQ(r.q, "x");
  EXPECT_EQ(r.app, "Mail");
  EXPECT_EQ(r.docs, 0);
  EXPECT_EQ(r.since, std::nullopt);
  EXPECT_EQ(r.toJson().dump(),
            R"({"app":"Mail","apps":[],"docs":0,"fuzzy":false,"icons":{},"moments":[],)"
            R"("ms":0,"people":[],"q":"x","total":0})");
}

TEST(PanelSearch, ShortQueriesFindPeopleAndAppsByName) {
  PanelFixture f;
  f.entity("person", "Paul Cloarec", "paul cloarec", 3);
  f.entity("person", "Claire Dubois", "claire dubois", 2);
  f.entity("person", "Clovis Once", "clovis once", 1);
  f.entity("email", "cl@corp.io", "cl@corp.io", 1);
  f.entity("person", "Self", Entities::selfTwoWords(), 9);
  f.entity("person", "Self Swapped", Entities::selfNameSwapped(), 9);
  f.entity("app", "Claude", "claude", 4);
  f.entity("app", "Clock", "clock", 7);
  f.entity("app", "Uncle", "uncle", 9);
  f.entity("app", "", "", 9);
  const SearchResult r = f.search("Cl");
  EXPECT_EQ(names(r.people),
            (std::vector<std::string>{"Claire Dubois", "cl@corp.io", "Paul Cloarec"}));
  EXPECT_EQ(r.people[0], (SearchFacet{"person", "Claire Dubois", 2, "09:00"}));
  EXPECT_EQ(names(r.apps), (std::vector<std::string>{"Clock", "Claude"}));
  EXPECT_TRUE(r.moments.empty());
  EXPECT_EQ(r.total, 0);

  const std::string self = Entities::selfTwoWords();
  // The name is not fixed by the test. One shorter than two characters would take the path for too
  // short queries, where an empty answer proves nothing about leaving the user out.
  if (Text::count(self) >= 2) {
    EXPECT_TRUE(f.search(self).people.empty()) << self;
    EXPECT_TRUE(f.search(Entities::selfNameSwapped()).people.empty());
  }
}

TEST(PanelSearch, LikeWildcardsInTheQueryAreLiteral) {
  PanelFixture f;
  f.entity("email", "x_y@corp.io", "x_y@corp.io", 1);
  f.entity("email", "xzy@corp.io", "xzy@corp.io", 1);
  f.entity("email", "a%b@corp.io", "a%b@corp.io", 1);
  f.entity("email", "ab@corp.io", "ab@corp.io", 1);
  f.entity("email", "back\\slash@corp.io", "back\\slash@corp.io", 1);
  EXPECT_EQ(names(f.search("x_y").people), std::vector<std::string>{"x_y@corp.io"});
  EXPECT_EQ(names(f.search("a%b").people), std::vector<std::string>{"a%b@corp.io"});
  EXPECT_EQ(names(f.search("k\\s").people), std::vector<std::string>{"back\\slash@corp.io"});
}

// Four matching documents make three moments: the two from Mail's Inbox share a window, so they
// fold into one with `n` 2 that takes its quote, frame and time from the newer. Its url is unset
// for the same reason, though the older document had one. Moments run newest first, while `total`
// counts documents. The audio document has no app name, so it counts in the total but gives no app
// facet.
TEST(PanelSearch, MomentsFacetsAndTotals) {
  PanelFixture f;
  f.put("screen", f.t0, "Mail", "Inbox", "budget review with Claire", 11, "https://mail.example");
  f.put("screen", f.t0 + 1min, "Mail", "Inbox", "budget again", 12);
  f.put("screen", f.t0 + 2min, "Sheets", "Q3", "the budget sheet");
  f.put("audio", f.t0 + 3min, "", "", "we spoke of the budget", std::nullopt, "", "Claire");
  f.index->setMeta("back", "1772600000.5");
  const SearchResult r = f.search(" budget ");
  EXPECT_EQ(r.q, "budget");
  EXPECT_FALSE(r.fuzzy);
  EXPECT_EQ(r.total, 4);
  EXPECT_EQ(r.docs, 4);
  EXPECT_EQ(r.since, Clock::isoFmt(Clock::fromEpochSeconds(1772600000.5)));
  EXPECT_EQ(names(r.apps), (std::vector<std::string>{"Mail", "Sheets"}));
  EXPECT_EQ(r.apps[0].n, 2);
  EXPECT_EQ(r.apps[0].t, "09:01");
  ASSERT_EQ(r.moments.size(), 3u);
  EXPECT_EQ(r.moments[0].kind, "audio");
  EXPECT_EQ(r.moments[0].speaker, "Claire");
  EXPECT_EQ(r.moments[0].url, std::nullopt);
  EXPECT_EQ(r.moments[1].app, "Sheets");
  EXPECT_EQ(r.moments[2].quote, "budget again");
  EXPECT_EQ(r.moments[2].hit, "budget");
  EXPECT_EQ(r.moments[2].n, 2);
  EXPECT_EQ(r.moments[2].frame_id, 12);
  EXPECT_EQ(r.moments[2].url, std::nullopt);
  EXPECT_EQ(r.moments[2].at, Clock::isoFmt(f.t0 + 1min));
  EXPECT_EQ(r.moments[2].t, "09:01");
  EXPECT_EQ(SearchResult::fromJson(r.toJson()), r);

  EXPECT_EQ(f.search("budget", std::string("Sheets")).total, 1);
  EXPECT_EQ(f.search("budget", std::string("Sheets")).moments.size(), 1u);
  EXPECT_EQ(f.search("budget", std::string("Mail"), 1).moments.size(), 1u);
  // A value that does not read as a number leaves `since` unset and the search still answers.
  f.index->setMeta("back", "soon");
  EXPECT_EQ(f.search("budget").since, std::nullopt);
}

TEST(PanelSearch, FilteredTotalCountsRowGroupsOutsideTheTopApps) {
  PanelFixture f;
  const char* apps[] = {"A", "B", "C", "D", "E", "F"};
  int minute = 0;
  for (const char* app : apps) {
    for (int i = 0; i < 3; ++i) {
      f.put("screen", f.t0 + std::chrono::minutes(minute++), app, "w", "plan " + std::to_string(i));
    }
  }
  f.put("screen", f.t0, "G", "same", "plan x");
  f.put("screen", f.t0 + 1min, "G", "same", "plan y");
  // App facets ignore the app filter and stop at six, so A to F with 3 documents each fill them
  // and G with 2 is left out. With no facet to take a count from, G's total is its number of
  // window groups, 1, while its moment still says 2 documents. A has a facet and gets its 3
  // documents. The unfiltered total is 6 × 3 = 18, from the listed apps.
  const SearchResult r = f.search("plan", std::string("G"));
  EXPECT_EQ(r.apps.size(), 6u);
  EXPECT_EQ(r.total, 1);
  ASSERT_EQ(r.moments.size(), 1u);
  EXPECT_EQ(r.moments[0].n, 2);
  EXPECT_EQ(f.search("plan", std::string("A")).total, 3);
  EXPECT_EQ(f.search("plan").total, 18);
}

TEST(PanelSearch, APastedWallOfTextIsCutBeforeSearching) {
  PanelFixture f;
  f.put("screen", f.t0, "Docs", "Minutes", "Team meeting notes");
  // The cut at 512 characters comes after trimming: were the two leading spaces counted, only 510
  // letters would remain. The word "meeting", which the document does contain, lies far beyond the
  // cut and so must not match.
  const std::string pasted = "  " + std::string(30000, 'm') + " meeting";
  const SearchResult r = f.search(pasted);
  EXPECT_EQ(r.q, std::string(512, 'm'));
  EXPECT_TRUE(r.moments.empty());
  EXPECT_FALSE(r.fuzzy);
}

TEST(PanelSearch, ApproximateFallback) {
  PanelFixture f;
  f.put("screen", f.t0, "Docs", "Minutes", "Team meeting notes");
  f.put("audio", f.t0 + 1min, "", "", "the meeting starts");
  // Near in spelling, but it holds neither "mee" nor "tng", the pieces "meetng" is looked up by,
  // so it never becomes a candidate. That keeps the total at 2.
  f.put("screen", f.t0 + 2min, "Docs", "Other", "metering data");
  const SearchResult r = f.search("meetng");
  EXPECT_TRUE(r.fuzzy);
  EXPECT_EQ(r.total, 2);
  ASSERT_EQ(r.moments.size(), 2u);
  EXPECT_EQ(r.moments[0].kind, "audio");
  EXPECT_EQ(r.moments[0].hit, "meeting");
  EXPECT_EQ(r.moments[1].quote, "Team meeting notes");
  ASSERT_EQ(r.apps.size(), 2u);
  EXPECT_EQ(r.apps[0].n, 1);

  // `fuzzy` tells that approximate matches are being shown, not that they were tried: with nothing
  // found it stays false.
  const SearchResult none = f.search("zebrafish");
  EXPECT_FALSE(none.fuzzy);
  EXPECT_EQ(none.total, 0);
  EXPECT_TRUE(none.moments.empty());
  // A longest term of three characters never goes approximate.
  const SearchResult three = f.search("mee xyz");
  EXPECT_FALSE(three.fuzzy);
  EXPECT_TRUE(three.moments.empty());
}

TEST(PanelSearch, GroupsFollowLaterSightingsAndRemovals) {
  PanelFixture f;
  f.put("screen", f.t0, "Mail", "Inbox", "budget review", 1);
  f.put("screen", f.t0 + 1min, "Sheets", "Q3", "budget sheet", 2);
  f.put("audio", f.t0 + 2min, "Audio", "", "the budget call");
  // The mail seen again later: its window becomes the newest.
  EXPECT_EQ(f.index->add(
                {IndexDoc{"screen", f.t0 + 5min, "Mail", "Inbox", "", "budget review", 3, "", ""}}),
            0);
  SearchResult r = f.search("budget");
  ASSERT_EQ(r.moments.size(), 3u);
  EXPECT_EQ(r.moments[0].app, "Mail");
  EXPECT_EQ(r.moments[0].at, Clock::isoFmt(f.t0 + 5min));
  EXPECT_EQ(r.moments[1].kind, "audio");

  // Pruning goes by the last sighting. The mail was first seen at `t0` but again at +5 min, so it
  // outlives the sheet from +1 min. The next prune, at +3 min, takes the audio from +2 min.
  EXPECT_EQ(f.index->prune(f.t0 + 90s), 1);
  r = f.search("budget");
  EXPECT_EQ(r.total, 2);
  EXPECT_EQ(names(r.apps), (std::vector<std::string>{"Audio", "Mail"}));
  EXPECT_EQ(f.index->prune(f.t0 + 3min), 1);
  EXPECT_EQ(f.search("budget").total, 1);
  // A group's row must go with its last document, not just drop out of the answers.
  EXPECT_EQ(f.integer("SELECT count(*) FROM groups"), 1);
}

// A search holds the stamps of the documents in memory and follows what changed
// since its last look; one that fell behind the kept changes reads them all again.
// Either way it answers as a search opened on the file afresh.
TEST(PanelSearch, ChangesSinceTheLastSearchAnswerAsAFreshIndex) {
  PanelFixture f;
  auto same = [&](const std::string& q) { f.expectFresh(q); };
  // App alternates by 2 and window by 3, so the six documents fall into six different groups, such
  // as Docs with Window 0 and Mail with Window 1.
  for (int i = 0; i < 6; ++i) {
    f.put("screen", f.t0 + i * 1min, i % 2 ? "Mail" : "Docs", "Window " + std::to_string(i % 3),
          "budget line " + std::to_string(i), i + 1);
  }
  // This first search loads the stamps into memory. Without it the later ones would read
  // everything from the file and test nothing about following changes.
  same("budget");
  f.put("audio", f.t0 + 10min, "Audio", "", "budget talk");
  EXPECT_EQ(f.index->add({IndexDoc{"screen", f.t0 + 20min, "Docs", "Window 0", "", "budget line 0",
                                   9, "", ""}}),
            0);
  // The first document was seen again: only the second is old enough.
  EXPECT_EQ(f.index->prune(f.t0 + 90s), 1);
  same("budget");
  // Six documents, plus the audio, less the one pruned; the repeated sighting adds none.
  EXPECT_EQ(f.search("budget").docs, 6);

  // Written through another index on the file, which this one does not follow,
  // and the log no longer reaches back that far.
  auto writer = f.fresh();
  for (auto [minutes, window, text, frame] :
       {std::tuple{29, "Plan", "budget plan", 12}, {30, "Totals", "budget totals", 10}}) {
    EXPECT_EQ(writer->add({IndexDoc{"screen", f.t0 + minutes * 1min, "Sheets", window, "", text,
                                    frame, "", ""}}),
              1);
  }
  // Only the newest entry stays, so those for the other writer's two documents cannot all be read
  // back. The index has to notice the gap even though its own next write is logged as usual. The
  // count then comes to 6 + 2 + 1 = 9.
  f.index->with([](SQLiteDB& db) {
    return db.run("DELETE FROM stamp_log WHERE seq < (SELECT max(seq) FROM stamp_log)");
  });
  f.put("screen", f.t0 + 31min, "Sheets", "Totals", "budget totals again", 11);
  same("budget");
  EXPECT_EQ(f.search("budget").docs, 9);
}

// A write brings what it changed into the stamps and people a search holds as it is
// made: the first search after it has nothing of the changes left to read. The entries
// the write left in the change logs are blanked before that search, so only what the
// write itself took in can answer it.
TEST(PanelSearch, AWriteBringsItsChangesIntoTheSearchAtOnce) {
  PanelFixture f;
  f.put("screen", f.t0, "Mail", "Inbox", "Lunch with Claire Dubois");
  // Loads what the search holds before the second write. The sequence numbers taken next mark
  // where that write's log entries begin, so only those are blanked.
  EXPECT_EQ(f.search("lunch").total, 1);
  const int64_t stamps = f.integer("SELECT max(seq) FROM stamp_log");
  const int64_t people = f.integer("SELECT max(seq) FROM people_log");
  f.put("screen", f.t0 + 1min, "Chat", "Team", "Claire Dubois is late for lunch");
  f.index->with([&](SQLiteDB& db) {
    db.run("UPDATE stamp_log SET id=0 WHERE seq > ?", {stamps});
    return db.run("UPDATE people_log SET id=0 WHERE seq > ?", {people});
  });
  const SearchResult found = f.search("lunch");
  EXPECT_EQ(found.total, 2);
  EXPECT_EQ(names(found.apps), (std::vector<std::string>{"Chat", "Mail"}));
  // A person is offered from two mentions on. Had the second write not reached the people held in
  // memory, Claire Dubois would still count 1 and be missing here.
  EXPECT_EQ(names(f.search("claire").people), std::vector<std::string>{"Claire Dubois"});
}

// Window groups go with their last documents. Once far more have gone than there are
// documents left, the search renumbers those left in memory, and still answers as a
// fresh index.
TEST(PanelSearch, ManyGroupsGoneAnswerAsAFreshIndex) {
  PanelFixture f;
  std::vector<IndexDoc> docs;
  // Each document has a window of its own, so the prune below removes 4,200 groups at once and
  // leaves two documents.
  for (int i = 0; i < 4200; ++i) {
    docs.push_back({"screen", f.t0, i % 2 ? "Docs" : "Mail", "Window " + std::to_string(i), "",
                    "budget line " + std::to_string(i), i + 1, "", ""});
  }
  ASSERT_EQ(f.index->add(docs), 4200);
  f.put("screen", f.t0 + 1h, "Sheets", "Plan", "budget kept", 9000);
  f.put("screen", f.t0 + 1h, "Mail", "Inbox", "budget kept too", 9001);
  f.expectFresh("budget", "before");
  EXPECT_EQ(f.index->prune(f.t0 + 1min), 4200);
  // A group met again, one made anew.
  f.put("screen", f.t0 + 2h, "Mail", "Inbox", "budget again", 9002);
  // Window 7 of Docs was among those pruned (7 is odd, so its app was Docs), which makes this a
  // new group under an old name. Mail's Inbox above was kept and gains a second document.
  f.put("screen", f.t0 + 2h, "Docs", "Window 7", "budget back", 9003);
  f.expectFresh("budget", "after");
  EXPECT_EQ(f.search("budget").total, 4);
}

// A term met in a few documents among many windows: its matches group by window as
// any others do.
TEST(PanelSearch, AFewMatchesAmongManyWindowsGroupByWindow) {
  PanelFixture f;
  std::vector<IndexDoc> docs;
  for (int i = 0; i < 200; ++i) {
    docs.push_back({"screen", f.t0, "Docs", "Window " + std::to_string(i), "",
                    "line " + std::to_string(i), i + 1, "", ""});
  }
  ASSERT_EQ(f.index->add(docs), 200);
  f.put("screen", f.t0 + 1h, "Docs", "Window 7", "rare word one", 301);
  f.put("screen", f.t0 + 2h, "Docs", "Window 7", "rare word two", 302);
  f.put("screen", f.t0 + 90min, "Mail", "Window 9", "rare word three", 303);
  const SearchResult r = f.search("rare word");
  EXPECT_EQ(r.total, 3);
  ASSERT_EQ(r.moments.size(), 2u);
  EXPECT_EQ(std::tie(r.moments[0].window, r.moments[0].n, r.moments[0].quote),
            std::make_tuple(std::string("Window 7"), int64_t{2}, std::string("rare word two")));
  EXPECT_EQ(std::tie(r.moments[1].window, r.moments[1].n, r.moments[1].app),
            std::make_tuple(std::string("Window 9"), int64_t{1}, std::string("Mail")));
  EXPECT_EQ(names(r.apps), (std::vector<std::string>{"Docs", "Mail"}));
}

// The people and addresses a search offers follow the writes as the stamps do: what
// a write added, counted again or removed, or everything once the search fell behind
// the kept changes. After each step a search answers as one opened afresh.
TEST(PanelSearch, PeopleFollowWritesPrunesAndRemovalsAsAFreshIndex) {
  PanelFixture f;
  auto same = [&](const std::string& step) {
    // The queries cover both people, the addresses by their domain, and plain text, so a slip in
    // either the people or the stamps shows up at the step named in the failure.
    for (const char* q : {"claire", "paul", "corp.io", "lunch"}) f.expectFresh(q, step);
  };
  f.put("screen", f.t0, "Mail", "Inbox", "Lunch with Claire Dubois and Paul Martin");
  f.put("screen", f.t0 + 1min, "Mail", "Sent", "Paul Martin <paul.martin@corp.io> agreed");
  same("first writes");
  f.put("screen", f.t0 + 2min, "Chat", "Team", "Claire Dubois asks for lunch, claire@corp.io");
  same("a second mention");
  EXPECT_EQ(names(f.search("claire").people),
            (std::vector<std::string>{"Claire Dubois", "claire@corp.io"}));
  // Seen again later: its people were last seen then.
  EXPECT_EQ(f.index->add({IndexDoc{"screen", f.t0 + 3h, "Mail", "Inbox", "",
                                   "Lunch with Claire Dubois and Paul Martin", 7, "", ""}}),
            0);
  same("seen again");
  // The sent mail pruned: Paul Martin is named once, his address nowhere.
  EXPECT_EQ(f.index->prune(f.t0 + 90s), 1);
  same("pruned");
  // One mention is below the two a person needs, and the address went with the only mail that held
  // it, so nothing is left to offer.
  EXPECT_TRUE(f.search("paul").people.empty());

  IndexDoc note{"note",       f.t0, "Obsidian",      "Plan", "", "Paul Martin owns the lunch plan",
                std::nullopt, "",   "/vault/Plan.md"};
  ASSERT_EQ(f.index->add({note}), 1);
  same("a note");
  // The path stays the same while time and text change. That counts as one document added, unlike
  // a mail seen again, which counts 0.
  note.ts += 10s;
  note.text = "Claire Dubois hands the lunch plan over";
  ASSERT_EQ(f.index->add({note}), 1);
  same("a note changed");
  f.index->removeNotes({});
  same("notes removed");

  // Written through another index on the file, which this one does not follow,
  // and the log no longer reaches back that far.
  EXPECT_EQ(f.fresh()->add({IndexDoc{"screen", f.t0 + 4h, "Mail", "Inbox", "",
                                     "Paul Martin and Claire Dubois are back", 8, "", ""}}),
            1);
  // No write through this index follows, so the search itself has to find that the log no longer
  // joins up with what it holds.
  f.index->with([](SQLiteDB& db) {
    return db.run("DELETE FROM people_log WHERE seq < (SELECT max(seq) FROM people_log)");
  });
  same("fallen behind the kept changes");
}

TEST(PanelSearch, PeopleFoundAfterEachWrite) {
  PanelFixture f;
  // Has the index hold an empty list of people first, so the names below can only come from the
  // writes that follow.
  EXPECT_TRUE(f.search("Dubois").people.empty());
  f.put("screen", f.t0, "Mail", "Inbox", "Lunch with Claire Dubois");
  f.put("screen", f.t0 + 1min, "Mail", "Sent", "Claire Dubois confirmed");
  EXPECT_EQ(names(f.search("Dubois").people), std::vector<std::string>{"Claire Dubois"});
}

// The needle is folded and split into one piece more than the edits allowed: each edit can spoil
// one piece, so at least one survives to be looked up. Pieces need three characters for the
// trigram index. "meetng" with 1 edit gives 3 + 3, "presentaiton" with 2 gives 4 + 4 + 4.
// "camapign" has 8 letters for three pieces and "meet" 4 for two, which is too few, so there is no
// expression.
TEST(PanelSearch, ApproximatePieces) {
  struct Case {
    std::string needle;
    size_t edits;
    std::optional<std::string> expr;
  };
  const std::vector<Case> cases = {
      {"meetng", 1, R"("mee" OR "tng")"},
      {"Réunions", 1, R"("reun" OR "ions")"},
      {"presentaiton", 2, R"("pres" OR "enta" OR "iton")"},
      {"camapign", 2, std::nullopt},
      {"meet", 1, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SearchIndex::pieceExpr(c.needle, c.edits), c.expr) << c.needle;
}

TEST(PanelSearch, ApproximateFallbackLooksAtTheNewestCandidates) {
  PanelFixture f;
  f.put("screen", f.t0, "Docs", "Old", "the meeting of long ago");
  std::vector<IndexDoc> newer;
  // Each "meek" note contains the piece "mee" and so is a candidate, yet is too far from "meetng"
  // to match. Together with the newest meeting they put 101 candidates ahead of the oldest
  // document, which is therefore never compared, although it would match.
  for (int i = 0; i < 100; ++i) {
    newer.push_back({"screen",
                     f.t0 + std::chrono::minutes(1 + i),
                     "Docs",
                     "W" + std::to_string(i),
                     "",
                     "meek note " + std::to_string(i),
                     {},
                     "",
                     ""});
  }
  newer.push_back({"screen", f.t0 + 200min, "Docs", "New", "", "a meeting today", {}, "", ""});
  ASSERT_EQ(f.index->add(newer), 101);
  const SearchResult r = f.search("meetng");
  EXPECT_TRUE(r.fuzzy);
  ASSERT_EQ(r.moments.size(), 1u);
  EXPECT_EQ(r.moments[0].window, "New");
}

// Builds a row by hand, as if read from the index, so that hits can be tested without a file. The
// time is read in the same zone as the tests' `now`, so the clock label does not depend on the
// machine.
IndexRow row(std::string kind, std::string app, std::string window, std::string text,
             std::optional<int64_t> frame = std::nullopt) {
  IndexRow r;
  r.id = 5;
  r.kind = std::move(kind);
  r.ts = *Clock::local("2026-03-04", "09:00");
  r.app = std::move(app);
  r.window = std::move(window);
  r.text = std::move(text);
  r.frameID = frame;
  return r;
}

TEST(PanelSearch, HitQuotes) {
  testkit::TempSupport support;
  const Date now = *Clock::local("2026-03-04", "18:00");
  auto hit = [&](const IndexRow& r, std::vector<std::string> needles, bool fuzzy = false) {
    return SearchIndex::hit(r, needles, fuzzy, now, "en", {});
  };
  const std::string tail(300, 'z');
  // "missing" is nowhere in the text and is passed over. Runs of white space shrink to one space,
  // and the hit keeps the text's own capitals. The quote starts at the beginning, so only its end
  // has an ellipsis, after 25 + 110 = 135 characters.
  auto early = hit(row("screen", "A", "W", "0123456789 Budget\t\n review " + tail),
                   {"missing", "budget", "review"});
  EXPECT_EQ(early.hit, "Budget");
  EXPECT_EQ(early.quote, "0123456789 Budget review " + std::string(110, 'z') + "\u2026");

  const std::string head(100, 'a');
  // Case and accents are folded for the match, but the hit is given as written. It starts at
  // character 101 and the quote 90 before it, at 11, which leaves 89 letters and the space.
  // Counting bytes instead could split an accented letter.
  auto late = hit(row("screen", "A", "W", head + " Été " + "end"), {"ete"});
  EXPECT_EQ(late.hit, "Été");
  EXPECT_EQ(late.quote, "\u2026" + std::string(89, 'a') + " Été end");

  // With no needle found the quote is the first 200 characters, without an ellipsis although 50
  // were cut.
  auto plain = hit(row("screen", "A", "W", std::string(250, 'q')), {"nothing"});
  EXPECT_EQ(plain.hit, "");
  EXPECT_EQ(plain.quote, std::string(200, 'q'));

  // An empty text falls back to the window title, tidied in the same way.
  auto fromTitle = hit(row("screen", "A", "Quarterly  plan", ""), {"plan"});
  EXPECT_EQ(fromTitle.quote, "Quarterly plan");
  EXPECT_EQ(fromTitle.hit, "plan");

  // What precedes the body is dropped from the quote. The approximate hit is a stretch of text,
  // not a whole word: "budgt" is one edit from "budget", while the full "budgte" would take two
  // single-letter edits.
  auto framed = hit(row("screen", "A", "W", "frame=4 x | body: the budgte file"), {"budget"}, true);
  EXPECT_EQ(framed.quote, "the budgte file");
  EXPECT_EQ(framed.hit, "budgt");
}

TEST(PanelSearch, HitFramesOnlyWhereTheyMayBeShown) {
  testkit::TempSupport support;
  // The content is no real image: a file with the frame's number is enough for a thumbnail to be
  // offered. Frame 8 has none, so it keeps its id but gets no thumbnail.
  testkit::writeFile(support / "frames" / "7.jpg", "jpeg");
  const Date now = *Clock::local("2026-03-04", "18:00");
  auto hit = [&](const IndexRow& r, std::set<int64_t> withheld = {}) {
    return SearchIndex::hit(r, {}, false, now, "en", withheld);
  };
  auto shown = hit(row("screen", "Mail", "Inbox", "t", 7));
  EXPECT_EQ(shown.frame_id, 7);
  EXPECT_EQ(shown.thumb, "frames/7.jpg");
  auto noFile = hit(row("screen", "Mail", "Inbox", "t", 8));
  EXPECT_EQ(noFile.frame_id, 8);
  EXPECT_EQ(noFile.thumb, std::nullopt);
  // A withheld frame loses its id even though its file exists. The two apps below are treated
  // alike without being withheld by number.
  EXPECT_EQ(hit(row("screen", "Mail", "Inbox", "t", 7), {7}).frame_id, std::nullopt);
  for (const char* app : {"WhatsApp", "1Password"}) {
    auto hidden = hit(row("screen", app, "Chat", "t", 7));
    EXPECT_EQ(hidden.frame_id, std::nullopt) << app;
    EXPECT_EQ(hidden.thumb, std::nullopt) << app;
  }
  auto audio = hit(row("audio", "", "", "spoken"));
  EXPECT_EQ(audio.frame_id, std::nullopt);
  EXPECT_EQ(audio.thumb, std::nullopt);
  // Unset optional fields are left out of the JSON rather than written as null.
  const Json j = audio.toJson();
  EXPECT_FALSE(j.contains("url"));
  EXPECT_FALSE(j.contains("speaker"));
  EXPECT_FALSE(j.contains("frame_id"));
  EXPECT_EQ(j.at("t"), "09:00");
}

}  // namespace
}  // namespace tidewell
