/*
 * Drives the recall loop with a scripted lookup and a stepping clock, so the order of terms, the
 * limits and the stop reason can be compared exactly. Recall bundles a case's input with the terms
 * that were looked up, and testWords stands in for word picking and excerpts. The last test
 * replaces the scripted lookup with the one built on a real index in a temporary folder.
 */
#include "actions/agent_remember.h"

#include <gtest/gtest.h>

#include <map>

#include "agent_test_words.h"
#include "search/search_index.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using Strings = std::vector<std::string>;
using Answers = std::map<std::string, std::vector<AgentHit>>;

AgentHit hit(const std::string& key, const std::string& text) {
  return {key, "09:00", "App", "Window", text};
}

// A clock that moves `step` seconds at every reading.
NowFn ticking(double step) {
  // The count is shared, so copies of the returned function advance one clock. The first reading
  // is the start itself; the step shows from the second on.
  auto seconds = std::make_shared<double>(0);
  return [=] {
    Date d = Clock::fromEpochSeconds(1773000000 + *seconds);
    *seconds += step;
    return d;
  };
}

struct Recall {
  Strings seeds;
  Answers answers;
  double tick = 0;
  Strings looked;

  AgentRemember::Result run() {
    return AgentRemember::run(
        seeds, ticking(tick),
        [this](const std::string& term) {
          // Noted before the answer is searched for, so a term without an answer still counts as
          // looked up.
          looked.push_back(term);
          auto it = answers.find(term);
          return it == answers.end() ? std::vector<AgentHit>{} : it->second;
        },
        testWords());
  }
};

TEST(AgentRemember, FollowsWhatItFindsUntilNothingNewTurnsUp) {
  // Both hits for "budget" carry key 1, so only the first is kept, and "numbers" brings the same
  // key again. Keys 1 to 4 make the four hits; looking up "roadmap" would add a fifth.
  Recall r{{"budget", "review"},
           {{"budget", {hit("1", "Quarterly Budget numbers"), hit("1", "again")}},
            {"review", {hit("2", "budget REVIEW notes"), hit("3", "Café roadmap")}},
            {"Quarterly", {hit("4", "quarterly")}},
            {"numbers", {hit("1", "seen")}},
            {"roadmap", {hit("5", "never looked up")}}}};
  AgentRemember::Result result = r.run();
  // "Budget" folds like the seed "budget"; "REVIEW" like the seed "review".
  EXPECT_EQ(result.terms, (Strings{"budget", "review", "Quarterly", "numbers"}));
  EXPECT_EQ(result.stopped, "done");
  ASSERT_EQ(result.hits.size(), 4u);
  EXPECT_EQ(result.hits[0].text, "Quarterly Budget numbers");
  EXPECT_EQ(result.hits[3].key, "4");
}

TEST(AgentRemember, StopsAtItsLimits) {
  struct Case {
    Recall recall;
    size_t terms;
    size_t hits;
    std::string stopped;
  };
  Strings many;
  for (int i = 0; i < 25; ++i) many.push_back("seed" + std::to_string(i));
  std::vector<AgentHit> twenty, more;
  for (int i = 0; i < 20; ++i) twenty.push_back(hit("a" + std::to_string(i), "x"));
  for (int i = 0; i < 20; ++i) more.push_back(hit("b" + std::to_string(i), "x"));
  // Each case is copied because run() appends to its record of lookups. With a tick of 30 the
  // third clock reading is 60 seconds after the first, which leaves room for one lookup; with 60
  // the second reading already is. The one-letter hit texts give no new terms, so 20 and 20 hits
  // are cut to 30 and the run still ends as "done".
  for (Case c : std::vector<Case>{
           {{{}, {}}, 0, 0, "done"},
           {{{"aaaa", "bbbb", "cccc"}, {}}, 3, 0, "done"},
           {{many, {}}, 20, 0, "ceiling"},
           {{{"aaaa", "bbbb"}, {}, 30}, 1, 0, "time"},
           {{{"aaaa", "bbbb"}, {}, 60}, 0, 0, "time"},
           {{{"aaaa", "bbbb"}, {{"aaaa", twenty}, {"bbbb", more}}}, 2, 30, "done"},
       }) {
    AgentRemember::Result result = c.recall.run();
    EXPECT_EQ(result.terms.size(), c.terms) << c.stopped;
    EXPECT_EQ(result.terms, c.recall.looked);
    EXPECT_EQ(result.hits.size(), c.hits);
    EXPECT_EQ(result.stopped, c.stopped);
  }
}

TEST(AgentRemember, SeedsComeFromTheItemsOwnWords) {
  Item item;
  item.title = "Send budget";
  item.say = "Reply";
  item.step = "Draft answer";
  item.evidence.push_back({std::nullopt, "09:00", "Mail", "quarterly figures", {}, {}});
  // Title, say and step already fill the four words testWords gives, so "answer" and the evidence
  // are absent.
  EXPECT_EQ(AgentRemember::seeds(item, testWords()), (Strings{"Send", "budget", "Reply", "Draft"}));
}

TEST(AgentRemember, LooksUpTheLastWeekOfTheIndex) {
  testkit::TempDir dir;
  SearchIndex index((dir / "index.sqlite").string());
  const Date now = *Clock::local("2026-03-04", "12:00");
  auto lookup = AgentRemember::indexLookup(index, now, testWords());
  EXPECT_TRUE(lookup("budget").empty());  // an empty index

  using namespace std::chrono_literals;
  ASSERT_EQ(index.add({{"screen", now - 2h, "Mail", "Budget thread", "", "the budget is late"},
                       {"audio", now - 1h, "", "", "", "we said the budget moves"},
                       {"screen", now - 8 * 24h, "Mail", "Old", "", "an old budget"},
                       {"screen", now - 3h, "Notes", "Other", "", "nothing related"}}),
            4);
  // The lookup was built before the rows were added and still finds them. Of the three rows with
  // "budget" the one eight days old is left out, and the newer of the other two comes first.
  std::vector<AgentHit> hits = lookup("budget");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].app, "Conversation");
  EXPECT_EQ(hits[0].t, "11:00");
  EXPECT_EQ(hits[0].text, "we said the budget moves [budget/260]");
  EXPECT_EQ(hits[1].app, "Mail");
  EXPECT_EQ(hits[1].window, "Budget thread");
  EXPECT_NE(hits[0].key, hits[1].key);
  EXPECT_EQ(std::stoll(hits[0].key) > 0, true);
}

}  // namespace
}  // namespace tidewell
