#include "detector/due_date.h"

#include <gtest/gtest.h>

#include "common/bounds.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;

// An open e-mail item captured on Wednesday 2025-03-12.
Item email(const std::string& step, const std::string& day = "2025-03-12") {
  Item item;
  item.id = "i1";
  item.status = "unfinished";
  item.kind = ItemKind::email;
  item.title = "Reply to Marc";
  item.step = step;
  item.day = day;
  return item;
}

std::string dayOf(Date d) { return DueDate::dayFormatter().string(d); }

class DueDateTest : public ::testing::Test {
 protected:
  ScopedEnv tz_{"TZ", "Europe/Paris"};
};

TEST_F(DueDateTest, ReadsDatesAndRelativeWordsInBothLanguages) {
  struct Case {
    const char* step;
    std::optional<std::string> due;
  };
  const Case cases[] = {
      {"send it friday", "2025-03-14"},
      {"answer by wednesday", "2025-03-12"},  // the capture day itself
      {"Réponds à Marc jeudi", "2025-03-13"},
      {"tomorrow", "2025-03-13"},
      {"après-demain", "2025-03-14"},
      {"the day after tomorrow", "2025-03-14"},
      {"next week", "2025-03-19"},
      {"la semaine prochaine", "2025-03-19"},
      {"ce soir", "2025-03-12"},
      {"aujourd’hui sans faute", "2025-03-12"},
      {"tomorrow, not friday", "2025-03-13"},
      {"monday or friday", std::nullopt},
      {"15/3", "2025-03-15"},
      {"3/15", "2025-03-15"},
      {"3/4", std::nullopt},
      {"24/7 support", std::nullopt},
      {"24/7/2025", "2025-07-24"},
      {"3/15/26", "2026-03-15"},
      {"12 janvier", "2025-01-12"},  // 59 days back: kept in this year
      {"5 janvier", "2026-01-05"},   // more than 62 days back: next year
      {"le 1er mars 2026", "2026-03-01"},
      {"March 1st, 2026", "2026-03-01"},
      {"le 20 février", "2025-02-20"},
      {"2024-01-01", "2024-01-01"},  // one candidate counts even in the past
      {"2025-02-30", std::nullopt},
      {"March 20 or 2025-03-21", std::nullopt},
      {"March 20 or 2025-01-01", "2025-03-20"},
      {"March 20 (2025-03-20)", "2025-03-20"},
      {"ref 12025-03-20-1", std::nullopt},
      {"valid until 9999-12-31", std::nullopt},  // beyond the years a date is read in
      {"due 2263-04-11", std::nullopt},
      {"nothing to see", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DueDate::due(email(c.step), std::nullopt), c.due) << c.step;
  }
}

TEST_F(DueDateTest, AmbiguityEndsTheSearchWhileExplicitWordsReplaceAnEarlierDue) {
  Item both = email("monday or friday");
  both.say = "I'll send you the deck";
  both.evidence.push_back({.t = "10:00", .app = "Mail", .quote = "due 2025-03-20"});
  EXPECT_FALSE(DueDate::hint(both));
  EXPECT_EQ(DueDate::due(both, "2025-03-17"), "2025-03-17");

  Item sliding = email("");
  sliding.evidence.push_back({.t = "10:00", .app = "Mail", .quote = "on en parle demain"});
  EXPECT_EQ(DueDate::due(sliding, "2025-03-14"), "2025-03-13");
}

TEST_F(DueDateTest, OwnWordsBeatQuotesAndQuotesServeWhenTheyAreSilent) {
  Item item = email("");
  item.evidence.push_back({.t = "10:00", .app = "Mail", .quote = "deadline 20 mars"});
  EXPECT_EQ(DueDate::due(item, std::nullopt), "2025-03-20");
  item.title = "Reply to Marc tomorrow";
  std::optional<DueDate::Hint> hint = DueDate::hint(item);
  ASSERT_TRUE(hint);
  EXPECT_EQ(dayOf(hint->date), "2025-03-13");
  EXPECT_TRUE(hint->isExplicit);
}

// A day file's item may hold megabytes: its due date is read from the start of each text
// only, as much as the pages show of it.
TEST_F(DueDateTest, OnlyTheStartOfEachTextIsRead) {
  const std::string filler(Bound::kDueDateTextChars - 9, 'x');
  Item item = email("");
  item.say = filler + " friday";  // within what is read
  EXPECT_EQ(DueDate::due(item, std::nullopt), "2025-03-14");
  item.say = filler + "xxxxxxxxxxx friday";
  item.evidence.push_back({.t = "10:00", .app = "Mail", .quote = filler + "xxxxx 20 mars"});
  EXPECT_EQ(DueDate::due(item, std::nullopt), std::nullopt);
  item.evidence.back().quote = filler + " 20 mars";
  EXPECT_EQ(DueDate::due(item, std::nullopt), "2025-03-20");
}

// Where the bound falls inside a date, a number or a word, none of it is read: no date is
// made of its first characters, nor of its day and month without the year that follows.
TEST_F(DueDateTest, TheBoundFallsBetweenWordsNeverInsideADate) {
  struct Case {
    const char* date;
    size_t within;  // its characters that fall within the bound
    std::optional<std::string> due;
  };
  const Case cases[] = {
      {"12/31/2026", 10, "2026-12-31"},
      {"12/31/2026", 9, std::nullopt},
      {"12/31/2026", 8, std::nullopt},  // not 2020-12-31
      {"12/31/2026", 0, std::nullopt},
      {"31/12", 4, std::nullopt},  // not January 31
      {"December 31", 11, "2025-12-31"},
      {"December 31", 10, std::nullopt},  // not December 3
      {"March 31, 2027", 14, "2027-03-31"},
      {"March 31, 2027", 12, std::nullopt},  // neither March 31 of this year
      {"March 31, 2027", 10, std::nullopt},
      {"March 31, 2027", 7, std::nullopt},  // nor March 3
      {"le 20 mars 2026", 15, "2026-03-20"},
      {"le 20 mars 2026", 11, std::nullopt},
      {"friday", 6, "2025-03-14"},
      {"friday", 5, std::nullopt},
  };
  const size_t bound = Bound::kDueDateTextChars;
  for (const Case& c : cases) {
    const std::string before = std::string(bound - c.within - 1, 'x') + " ";
    Item item = email(before + c.date + " or later, say the notes");
    EXPECT_EQ(DueDate::due(item, std::nullopt), c.due) << c.date << ", " << c.within;
    item.step = before + c.date;  // a text that ends where the date does
    EXPECT_EQ(DueDate::due(item, std::nullopt), c.due) << c.date << ", " << c.within;
  }

  // A word longer than the bound is not read at all, nor anything after it.
  EXPECT_EQ(DueDate::due(email(std::string(bound - 9, 'x') + ",12/31/2026 friday"), std::nullopt),
            std::nullopt);
  // A character of several code points counts as one.
  EXPECT_EQ(
      DueDate::due(email(std::string(bound - 11, 'x') + " e\u0301\u0301 12/31/2026"), std::nullopt),
      std::nullopt);
}

TEST_F(DueDateTest, PromisesAndMeetingsFallDueOnTheNextBusinessDay) {
  Item promise = email("");
  promise.say = "I'll send you the deck";
  std::optional<DueDate::Hint> hint = DueDate::hint(promise);
  ASSERT_TRUE(hint);
  EXPECT_EQ(dayOf(hint->date), "2025-03-13");
  EXPECT_FALSE(hint->isExplicit);
  EXPECT_EQ(DueDate::due(promise, std::nullopt), "2025-03-13");
  EXPECT_EQ(DueDate::due(promise, "2025-03-11"), "2025-03-11");  // the default only fills

  promise.day = "2025-03-14";  // a Friday
  EXPECT_EQ(DueDate::due(promise, std::nullopt), "2025-03-17");

  for (const char* say : {"Je vous envoie le devis", "je te l’envoie", "Follow-up with Anna",
                          "I'll get back to her", "let me share the notes"}) {
    Item item = email("");
    item.say = say;
    EXPECT_EQ(DueDate::due(item, std::nullopt), "2025-03-13") << say;
  }

  Item meeting = email("");
  meeting.kind = ItemKind::meeting;
  EXPECT_EQ(DueDate::due(meeting, std::nullopt), "2025-03-13");
  meeting.kind = ItemKind::document;
  EXPECT_EQ(DueDate::due(meeting, std::nullopt), std::nullopt);
}

TEST_F(DueDateTest, UseCasesClosedItemsAndUndatedItemsGetNothingNew) {
  Item desktop = email("tomorrow");
  desktop.kind = ItemKind::desktop;
  EXPECT_EQ(DueDate::due(desktop, std::nullopt), std::nullopt);
  desktop.kind = ItemKind::obsidian;
  EXPECT_EQ(DueDate::due(desktop, "2025-03-20"), "2025-03-20");

  Item shipped = email("tomorrow");
  shipped.status = "shipped";
  EXPECT_EQ(DueDate::due(shipped, "2025-03-20"), "2025-03-20");
  EXPECT_EQ(DueDate::due(shipped, std::nullopt), std::nullopt);

  Item undated = email("tomorrow");
  undated.day.reset();
  EXPECT_FALSE(DueDate::hint(undated));
}

TEST_F(DueDateTest, TheCaptureDayFallsBackToTheSightings) {
  Item item = email("tomorrow");
  item.day = "not a day";
  item.last_seen = "2025-03-12T23:30:00+01:00";
  item.first_seen = "2025-03-01T09:00:00+01:00";
  EXPECT_EQ(DueDate::due(item, std::nullopt), "2025-03-13");
  item.last_seen.reset();
  EXPECT_EQ(DueDate::due(item, std::nullopt), "2025-03-02");
  // Late evening in UTC is already the next day in Paris.
  item.first_seen = "2025-03-12T23:30:00Z";
  EXPECT_EQ(DueDate::due(item, std::nullopt), "2025-03-14");
}

TEST_F(DueDateTest, BuildsDatesAcrossYearsAndDaylightSaving) {
  Date day0 = *DueDate::dayFormatter().date("2025-03-12");
  EXPECT_FALSE(DueDate::make(2025, 2, 29, day0));
  EXPECT_EQ(dayOf(*DueDate::make(2024, 2, 29, day0)), "2024-02-29");
  EXPECT_FALSE(DueDate::make(std::nullopt, 13, 1, day0));
  EXPECT_FALSE(DueDate::make(9999, 12, 31, day0));
  Date friday = *DueDate::dayFormatter().date("2025-03-28");
  Date monday = DueDate::nextBusinessDay(friday);  // across the change to summer time
  EXPECT_EQ(dayOf(monday), "2025-03-31");
  EXPECT_EQ(monday, *DueDate::dayFormatter().date("2025-03-31"));
}

TEST_F(DueDateTest, MonthNamesCoverBothLanguages) {
  EXPECT_EQ(DueDate::months().size(), 41u);
  EXPECT_EQ(DueDate::months().at("fevr"), 2);
  EXPECT_EQ(DueDate::months().at("aout"), 8);
  EXPECT_EQ(DueDate::months().at("sept"), 9);
}

}  // namespace
}  // namespace tidewell
