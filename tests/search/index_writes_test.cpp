#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "common/text.h"
#include "index_fixture.h"
#include "search/search_index.h"
#include "testkit/background_process.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testkit::IndexFixture;

const std::string kKey = "sk-ant-api03-Zq8vR2mK9xT4wL7pN3bY6cH1dF5gJ0sA";

Date at(const char* day, const char* hm) { return *Clock::local(day, hm); }

IndexDoc screen(std::string text, std::string window = "Budget",
                Date ts = at("2026-03-04", "10:00"), std::string app = "Numbers") {
  IndexDoc d{"screen", ts, std::move(app), std::move(window), "", std::move(text)};
  d.frameID = 7;
  return d;
}

IndexDoc note(const std::string& path, Date ts, std::string text = "note body") {
  return IndexDoc{"note", ts, "Obsidian", "Plan", "", std::move(text), std::nullopt, "", path};
}

TEST(IndexAdmission, RejectsOwnWindowsSecretsAndEmptyCaptures) {
  IndexDoc personal = screen("hi there", "Chat");
  personal.app = "WhatsApp";
  IndexDoc personalNoTitle = personal;
  personalNoTitle.window = "";
  IndexDoc vault = screen("secret stuff", "Vault");
  vault.app = "1Password";
  IndexDoc shortAudio{"audio", Date{}, "", "", "", " ab \n"};
  IndexDoc audio{"audio", Date{}, "", "", "", "abc"};

  EXPECT_FALSE(SearchIndex::admit(screen("text", "Home", Date{}, "TideWell")));
  EXPECT_FALSE(SearchIndex::admit(screen("Copy context and more")));
  EXPECT_FALSE(SearchIndex::admit(screen("Unfinished 3 · Running 1")));
  EXPECT_FALSE(SearchIndex::admit(vault));
  EXPECT_FALSE(SearchIndex::admit(personalNoTitle));
  EXPECT_FALSE(SearchIndex::admit(screen("", "")));
  EXPECT_FALSE(SearchIndex::admit(shortAudio));
  ASSERT_TRUE(SearchIndex::admit(audio));
  auto titleOnly = SearchIndex::admit(personal);
  ASSERT_TRUE(titleOnly);
  EXPECT_EQ(titleOnly->text, "");
  EXPECT_EQ(titleOnly->window, "Chat");
  // Own-panel text in another kind of document is kept.
  IndexDoc spoken{"audio", Date{}, "", "", "", "Copy context please"};
  EXPECT_TRUE(SearchIndex::admit(spoken));
}

TEST(IndexAdmission, MasksCredentialsAndForgetsTheirFrame) {
  auto inText = SearchIndex::admit(screen("token " + kKey + " here"));
  ASSERT_TRUE(inText);
  EXPECT_EQ(inText->text.find(kKey), std::string::npos);
  EXPECT_NE(inText->text.find("[hidden]"), std::string::npos);
  EXPECT_EQ(inText->frameID, std::nullopt);

  auto inTitle = SearchIndex::admit(screen("plain", "key " + kKey));
  ASSERT_TRUE(inTitle);
  EXPECT_NE(inTitle->window.find("[hidden]"), std::string::npos);
  EXPECT_EQ(inTitle->frameID, std::nullopt);

  IndexDoc withUrl = screen("plain");
  withUrl.url = "https://example.com/?key=" + kKey;
  auto inUrl = SearchIndex::admit(withUrl);
  ASSERT_TRUE(inUrl);
  EXPECT_EQ(inUrl->url.find(kKey), std::string::npos);
  EXPECT_EQ(inUrl->frameID, 7);
}

TEST(IndexAdmission, CutsLongTexts) {
  auto longNote = SearchIndex::admit(note("/v/a.md", Date{}, std::string(20000, 'n')));
  auto longScreen = SearchIndex::admit(screen(std::string(4999, 'e') + "é"));
  ASSERT_TRUE(longNote && longScreen);
  EXPECT_EQ(longNote->text, std::string(16000, 'n'));
  EXPECT_EQ(longScreen->text, std::string(4000, 'e'));
}

TEST(IndexKey, FnvAndNormalisation) {
  EXPECT_EQ(SearchIndex::fnv(""), "33niihzj4ux45");
  EXPECT_EQ(SearchIndex::fnv("abc"), "3ij4032qvzk23");
  EXPECT_EQ(SearchIndex::norm("Updated 10:42, 5 min ago\n in  3 JOURS at 14h30:05 Été"),
            "updated,inatété");
  EXPECT_EQ(SearchIndex::norm("v1.2 12345:678"), "v1.212345:678");
}

TEST(IndexKey, KeysFoldRepeatsOfOneDayOrMinute) {
  const Date morning = at("2026-03-04", "10:42");
  const Date later = at("2026-03-04", "10:47");
  const std::string a = SearchIndex::key(screen("Updated 10:42  total", "(3) Budget", morning));
  EXPECT_EQ(a.rfind("s|2026-03-04|", 0), 0u);
  EXPECT_EQ(a, SearchIndex::key(screen("updated 10:47 total", "Budget", later)));
  EXPECT_NE(a, SearchIndex::key(screen("updated 10:47 total", "Budget", later + 24h)));
  EXPECT_NE(a, SearchIndex::key(screen("updated 10:47 total", "Budget", later, "Excel")));
  EXPECT_EQ(SearchIndex::key(note("/v/a|b.md", morning)), "n|/v/a|b.md");
  IndexDoc audio{"audio", Clock::fromEpochSeconds(600.5), "", "", "", "Hello there"};
  EXPECT_EQ(SearchIndex::key(audio), "a|" + SearchIndex::fnv("hellothere") + "|10");
}

TEST(IndexAdd, RepeatsRaiseSeenAndOnlyMoveForward) {
  IndexFixture f;
  const Date t0 = at("2026-03-04", "10:42");
  EXPECT_EQ(f.index->add({screen("updated 10:42 total", "Budget", t0)}), 1);
  IndexDoc again = screen("updated  10:47 total", "Budget", t0 + 5min);
  again.frameID = std::nullopt;
  EXPECT_EQ(f.index->add({again}), 0);
  EXPECT_EQ(f.index->count(), 1);
  EXPECT_EQ(f.integer("SELECT seen FROM docs"), 2);
  EXPECT_EQ(f.integer("SELECT frame_id FROM docs"), 7);
  EXPECT_EQ(f.integer("SELECT ts FROM docs"), int64_t(Clock::epochSeconds(t0 + 5min)));
  EXPECT_EQ(f.integer("SELECT last FROM entities WHERE kind='app'"),
            int64_t(Clock::epochSeconds(t0 + 5min)));
  EXPECT_EQ(f.index->add({screen("updated 10:40 total", "Budget", t0 - 2min)}), 0);
  EXPECT_EQ(f.integer("SELECT seen FROM docs"), 2);
  EXPECT_EQ(f.index->add({screen("updated 10:40 total", "Budget", t0 + 24h)}), 1);
  EXPECT_EQ(f.index->count(), 2);
  EXPECT_EQ(f.index->add({}), 0);
}

TEST(IndexAdd, StoresTextForSearchAndLinksEntities) {
  IndexFixture f;
  const Date t0 = at("2026-03-04", "09:00");
  EXPECT_EQ(f.index->add({screen("Lunch with Claire Dubois", "Mail", t0),
                          screen("Claire Dubois sent the deck", "Deck", t0 + 1h),
                          screen("no one", "", t0, "")}),
            3);
  auto texts = f.index->with([](SQLiteDB& db) {
    std::vector<std::string> out;
    db.run("SELECT text FROM fts WHERE fts MATCH ? ORDER BY rowid", {std::string("\"dubois\"")},
           [&](const SQLiteDB::Row& row) { out.push_back(row.text(0)); });
    return out;
  });
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Lunch with Claire Dubois", "Claire Dubois sent the deck"}));
  EXPECT_EQ(f.integer("SELECT n FROM entities WHERE kind='person' AND norm='claire dubois'"), 2);
  EXPECT_EQ(f.integer("SELECT first FROM entities WHERE kind='person'"),
            int64_t(Clock::epochSeconds(t0)));
  EXPECT_EQ(f.integer("SELECT last FROM entities WHERE kind='person'"),
            int64_t(Clock::epochSeconds(t0 + 1h)));
  EXPECT_EQ(f.integer("SELECT n FROM entities WHERE kind='app'"), 2);
  EXPECT_EQ(f.integer("SELECT count(*) FROM entities"), 2);
  // The same document again changes no count.
  EXPECT_EQ(f.index->add({screen("Lunch with Claire Dubois", "Mail", t0)}), 0);
  EXPECT_EQ(f.integer("SELECT n FROM entities WHERE kind='person'"), 2);
}

TEST(IndexAdd, ABatchJudgesAndKeysEachPlaceOnItsOwn) {
  IndexFixture f;
  const Date t0 = at("2026-03-04", "09:00");
  // One window title in a messenger (title only) and in an open app; one title and
  // text in two apps; the open app's window again a minute later (a re-sighting).
  EXPECT_EQ(
      f.index->add({screen("hi there", "Chat", t0, "WhatsApp"), screen("hi there", "Chat", t0),
                    screen("hi there", "Deck", t0), screen("hi there", "Deck", t0, "Keynote"),
                    screen("hi there", "Chat", t0 + 1min)}),
      4);
  auto stored = f.index->with([](SQLiteDB& db) {
    std::vector<std::string> out;
    db.run("SELECT app || '/' || window || ':' || text FROM fts ORDER BY rowid", {},
           [&](const SQLiteDB::Row& row) { out.push_back(row.text(0)); });
    return out;
  });
  EXPECT_EQ(stored, (std::vector<std::string>{"WhatsApp/Chat:", "Numbers/Chat:hi there",
                                              "Numbers/Deck:hi there", "Keynote/Deck:hi there"}));
}

TEST(IndexAdd, NotesAreReplacedOnlyWhenTheirTimeMoved) {
  IndexFixture f;
  const Date t0 = at("2026-03-04", "09:00");
  EXPECT_EQ(f.index->add({note("/v/a.md", t0, "first Claire Dubois"), screen("other")}), 2);
  const int64_t id = f.integer("SELECT id FROM docs WHERE kind='note'");
  EXPECT_EQ(f.index->add({note("/v/a.md", t0 + 400ms, "changed")}), 0);
  EXPECT_EQ(f.integer("SELECT id FROM docs WHERE kind='note'"), id);
  EXPECT_EQ(f.index->add({note("/v/a.md", t0 - 600ms, "second")}), 1);
  EXPECT_EQ(f.index->count(), 2);
  EXPECT_NE(f.integer("SELECT id FROM docs WHERE kind='note'"), id);
  EXPECT_EQ(f.integer("SELECT count(*) FROM fts WHERE text='second'"), 1);
  EXPECT_EQ(f.integer("SELECT count(*) FROM fts"), 2);
  EXPECT_EQ(f.integer("SELECT n FROM entities WHERE kind='person'"), 0);
  EXPECT_DOUBLE_EQ(*f.index->noteStamp("/v/a.md"), Clock::epochSeconds(t0 - 600ms));
  EXPECT_EQ(f.index->noteStamp("/v/b.md"), std::nullopt);
}

TEST(IndexAdd, AFailureRollsBackTheWholeBatch) {
  IndexFixture f;
  f.index->with([](SQLiteDB& db) {
    db.exec(
        "CREATE TRIGGER boom BEFORE INSERT ON docs WHEN NEW.app='boom' "
        "BEGIN SELECT RAISE(ABORT, 'boom'); END");
    return 0;
  });
  std::vector<IndexDoc> batch;
  for (int i = 0; i < 10; ++i) {
    batch.push_back(screen("doc " + std::to_string(i), "W", Date{} + std::chrono::hours(i),
                           i == 6 ? "boom" : "App"));
  }
  EXPECT_EQ(f.index->add(batch), 0);
  EXPECT_EQ(f.index->count(), 0);
  EXPECT_EQ(f.integer("SELECT count(*) FROM entities"), 0);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_NE(f.lines[0].find("boom"), std::string::npos);
  batch.erase(batch.begin() + 6);
  EXPECT_EQ(f.index->add(batch), 9);
}

TEST(IndexRemoval, PrunesOldCaptureInBoundedPasses) {
  IndexFixture f;
  f.index->with([](SQLiteDB& db) {
    db.exec("BEGIN");
    for (int64_t i = 1; i <= 12000; ++i) {
      db.run("INSERT INTO docs(key,kind,ts) VALUES(?,'screen',?)",
             {"k" + std::to_string(i), 100.0});
      db.run("INSERT INTO fts(rowid,text) VALUES(?,'x')", {i});
    }
    db.exec("COMMIT");
    return 0;
  });
  const Date old = Clock::fromEpochSeconds(100);
  EXPECT_EQ(f.index->add({note("/v/old.md", old), screen("fresh: Claire Dubois", "W", old + 24h),
                          screen("old: Claire Dubois", "V", old)}),
            3);
  const Date cut = old + 1h;
  EXPECT_EQ(f.index->prune(cut), 5000);
  EXPECT_EQ(f.index->prune(cut), 5000);
  EXPECT_EQ(f.index->prune(cut), 2001);
  EXPECT_EQ(f.index->prune(cut), 0);
  EXPECT_EQ(f.index->count(), 2);
  EXPECT_EQ(f.integer("SELECT count(*) FROM fts"), 2);
  EXPECT_EQ(f.integer("SELECT n FROM entities WHERE kind='person'"), 1);
  EXPECT_EQ(f.integer("SELECT count(*) FROM entities WHERE kind='app' AND name='Numbers'"), 1);
  EXPECT_TRUE(f.index->noteStamp("/v/old.md"));
}

// A search under way keeps the pages it began on, so the write-ahead log can be
// emptied only once it has ended: a write waits for it rather than leave the log
// to grow batch after batch under a stream of searches.
TEST(IndexWrites, EachBatchAndPrunePassLeavesTheWriteAheadLogEmptyThoughASearchReads) {
  IndexFixture f;
  const auto log = f.support / "index.sqlite-wal";
  std::vector<IndexDoc> batch;
  for (int i = 0; i < 300; ++i) {
    batch.push_back(screen("budget line " + std::to_string(i), "Budget " + std::to_string(i),
                           at("2026-03-04", "10:00") + std::chrono::seconds(i)));
  }
  ASSERT_EQ(f.index->add({batch.begin(), batch.begin() + 100}), 100);
  ASSERT_EQ(std::filesystem::file_size(log), 0u);
  // The search reads until the write has committed into the log.
  auto whileSearching = [&](auto&& write) {
    std::promise<void> reading;
    std::jthread search([&] {
      f.index->read([&](SQLiteDB& db) {
        db.run("SELECT count(*) FROM docs");
        reading.set_value();
        testkit::eventually([&] { return std::filesystem::file_size(log) > 0; });
        return 0;
      });
    });
    reading.get_future().wait();
    write();
  };
  whileSearching([&] { EXPECT_EQ(f.index->add({batch.begin() + 100, batch.end()}), 200); });
  EXPECT_EQ(std::filesystem::file_size(log), 0u);
  whileSearching([&] { EXPECT_EQ(f.index->prune(at("2026-03-05", "00:00")), 300); });
  EXPECT_EQ(std::filesystem::file_size(log), 0u);
  EXPECT_EQ(f.index->count(), 0);
  EXPECT_TRUE(f.lines.empty());
}

TEST(IndexRemoval, VanishedNotesGoAndTheirEntitiesStayAtZero) {
  IndexFixture f;
  const Date t = at("2026-03-04", "09:00");
  f.index->add({note("/v/a.md", t, "Claire Dubois"), note("/v/b.md", t), note("/v/c.md", t),
                screen("kept")});
  f.index->removeNotes({"/v/b.md", "/v/elsewhere.md"});
  EXPECT_EQ(f.index->count(), 2);
  EXPECT_TRUE(f.index->noteStamp("/v/b.md"));
  EXPECT_EQ(f.integer("SELECT n FROM entities WHERE kind='person'"), 0);
  f.index->removeNotes({});
  EXPECT_EQ(f.index->count(), 1);
  EXPECT_EQ(f.integer("SELECT count(*) FROM docs WHERE kind='screen'"), 1);
}

}  // namespace
}  // namespace tidewell
