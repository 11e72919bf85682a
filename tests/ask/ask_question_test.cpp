#include "ask/ask_question.h"

#include <gtest/gtest.h>

#include "testkit/dates.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using AskHeuristics::Period;

class AskQuestion : public ::testing::Test {
 protected:
  testkit::ScopedEnv tz_{"TZ", "Europe/Paris"};
  // A Wednesday.
  const Date now_ = testkit::localAt("2026-03-04", "10:00");
};

TEST_F(AskQuestion, Language) {
  struct Case {
    const char* question;
    bool french;
  };
  const std::vector<Case> cases = {
      {"Où est le devis ?", true},
      {"ÉTÉ", false},
      {"c'est qui?", false},
      {"qu'est-ce que j'ai fait", true},
      {"what did I do hier soir", true},
      {"what about the hierarchy", false},
      // An English question holding a lower-case French accent counts as French.
      {"where is my résumé", true},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AskHeuristics::isFrench(c.question), c.french) << c.question;
  }
}

TEST_F(AskQuestion, PeriodsOnAWednesday) {
  struct Case {
    const char* question;
    Period period;
  };
  const Period fallback{testkit::localAt("2026-02-25", "10:00"), now_, false};
  const Period today{testkit::localAt("2026-03-04", "00:00"), now_, true};
  const Period yesterday{testkit::localAt("2026-03-03", "00:00"),
                         testkit::localAt("2026-03-04", "00:00"), true};
  const Period monday{testkit::localAt("2026-03-02", "00:00"),
                      testkit::localAt("2026-03-03", "00:00"), true};
  const Period threeAgo{testkit::localAt("2026-03-01", "00:00"),
                        testkit::localAt("2026-03-02", "00:00"), true};
  const Period lastWednesday{testkit::localAt("2026-02-25", "00:00"),
                             testkit::localAt("2026-02-26", "00:00"), true};
  const std::vector<Case> cases = {
      {"Qu'est-ce que j'ai fait aujourd'hui ?", today},
      {"what did I do this morning", today},
      {"ce matin", today},
      {"what did I do yesterday", yesterday},
      {"the hierarchy of files", yesterday},  // holds "hier"
      {"avant-hier", monday},
      {"the day before yesterday", monday},
      {"il y a 3 jours", threeAgo},
      {"3 days ago", threeAgo},
      {"45 days ago",
       {testkit::localAt("2026-02-02", "00:00"), testkit::localAt("2026-02-03", "00:00"), true}},
      {"0 days ago", today},
      {"3 jours", fallback},
      {"le 12 mars", fallback},
      {"2024-05-01", fallback},
      {"lundi", monday},
      {"mercredi", today},
      {"mercredi dernier", lastWednesday},
      {"last wednesday", lastWednesday},
      {"jeudi",
       {testkit::localAt("2026-02-26", "00:00"), testkit::localAt("2026-02-27", "00:00"), true}},
      {"lundi ou mardi", monday},
      {"mardi ou lundi", monday},
      {"this week", {testkit::localAt("2026-02-25", "10:00"), now_, true}},
      {"the weekend", {testkit::localAt("2026-02-25", "10:00"), now_, true}},
      {"ce mois", {testkit::localAt("2026-02-02", "10:00"), now_, true}},
      {"ce soir", fallback},
      {"this afternoon", fallback},
      {"", fallback},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AskHeuristics::range(c.question, now_), c.period) << c.question;
  }
}

TEST_F(AskQuestion, PeriodsOnOtherDays) {
  const Date sunday = testkit::localAt("2026-03-08", "10:00");
  EXPECT_EQ(AskHeuristics::range("samedi", sunday),
            (Period{testkit::localAt("2026-03-07", "00:00"),
                    testkit::localAt("2026-03-08", "00:00"), true}));
  // The day after the change to summer time: yesterday had 23 hours.
  const Date monday = testkit::localAt("2026-03-30", "10:00");
  const Period yesterday = AskHeuristics::range("yesterday", monday);
  EXPECT_EQ(yesterday, (Period{testkit::localAt("2026-03-29", "00:00"),
                               testkit::localAt("2026-03-30", "00:00"), true}));
  EXPECT_EQ(Clock::seconds(yesterday.to, yesterday.from), 23 * 3600);
  EXPECT_EQ(AskHeuristics::range("this week", monday).from,
            testkit::localAt("2026-03-23", "10:00"));
}

TEST_F(AskQuestion, Keywords) {
  struct Case {
    const char* text;
    std::vector<std::string> terms;
  };
  const std::vector<Case> cases = {
      {"What did Léa say about «Q3 budget» on Slack yesterday?",
       {"Q3 budget", "Léa", "say", "budget"}},
      {"Qu'est-ce que j'ai fait aujourd'hui ?", {"hui"}},
      {"Where did I see the invoice from Acme, acme and ACME?", {"Acme", "see", "invoice", "from"}},
      {"find \"pricing page\" now", {"pricing page", "pricing", "page", "now"}},
      {"mail from jean.dupont@acme.io.", {"mail", "from", "jean.dupont@acme.io"}},
      {"l’équipe de Zoé", {"Zoé", "équipe"}},
      {"--- ... ab", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AskHeuristics::keywords(c.text), c.terms) << c.text;
}

std::vector<AskQuery> queries(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<AskQuery> out;
  for (const auto& [field, value] : list) {
    out.push_back(std::string(field) == "q" ? AskQuery{value, {}, {}} : AskQuery{{}, {}, value});
  }
  return out;
}

TEST_F(AskQuestion, Plans) {
  const AskPlan example =
      AskHeuristics::plan("What did Léa say about «Q3 budget» on Slack yesterday?", now_);
  EXPECT_EQ(example.queries,
            queries({{"window", "Slack"}, {"q", "slack"}, {"q", "Q3 budget"}, {"q", "Léa"}}));
  EXPECT_EQ(example.from, testkit::localAt("2026-03-03", "00:00"));
  EXPECT_EQ(example.to, testkit::localAt("2026-03-04", "00:00"));
  EXPECT_FALSE(example.timeOnly);
  EXPECT_EQ(example.lang, "fr");

  const AskPlan empty = AskHeuristics::plan("", now_);
  EXPECT_TRUE(empty.queries.empty());
  EXPECT_TRUE(empty.timeOnly);
  EXPECT_EQ(empty.from, testkit::localAt("2026-03-04", "00:00"));
  EXPECT_EQ(empty.to, now_);
  EXPECT_EQ(empty.lang, "en");

  const AskPlan period = AskHeuristics::plan("what did I do yesterday", now_);
  EXPECT_TRUE(period.timeOnly);
  EXPECT_EQ(period.from, testkit::localAt("2026-03-03", "00:00"));

  const AskPlan site = AskHeuristics::plan("what was on youtube yesterday", now_);
  EXPECT_EQ(site.queries, queries({{"window", "YouTube"}, {"q", "youtube"}}));
  EXPECT_FALSE(site.timeOnly);

  // The X domain: ".com" is dropped from the key's query.
  EXPECT_EQ(AskHeuristics::plan("that post on x.com", now_).queries[1], (AskQuery{"x", {}, {}}));

  // Several sites fill the four places; the terms are left out.
  const AskPlan sites = AskHeuristics::plan("agenda calendar figma meeting", now_);
  ASSERT_EQ(sites.queries.size(), 4u);
  for (const auto& q : sites.queries) EXPECT_NE(q.q.value_or(""), "meeting");
}

TEST(AskSnippet, Excerpts) {
  const std::string text = "aaaaaaaaaa Budget bbbbbbbbbb";
  struct Case {
    std::vector<std::string> keywords;
    size_t width;
    std::string text;
    std::string excerpt;
  };
  const std::vector<Case> cases = {
      {{"budget"}, 5, text, "…aaaa Budget bbbb…"},
      {{"budget"}, 11, text, "aaaaaaaaaa Budget bbbbbbbbbb"},
      {{"missing", "aaa"}, 3, text, "aaaaaa…"},
      // The second keyword counts only when the first is missing, even if earlier.
      {{"bbbb", "aaaa"}, 2, text, "…t bbbbbb…"},
      {{"lea"}, 2, "x  Léa\n\tsaid  y", "x Léa s…"},
      {{}, 20, "  short\n\ntext ", "short text"},
      {{}, 3, "frame=42 window=Inbox | body: Hello there", "Hello …"},
      {{"key"},
       100,
       "my key sk-ant-api03-EXAMPLEexample0123456789EXAMPLEexample01 ok",
       "my key sk-ant-[hidden] ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AskHeuristics::snippet(c.text, c.keywords, c.width), c.excerpt) << c.text;
  }
}

}  // namespace
}  // namespace tidewell
