/*
 * Covers where a Condenser gets its settings: the defaults it is built with, and what forToday
 * adds from the day file of the store it is given, the panel log and the system's names. The
 * sources are independent, so a day file that is absent or cannot be read leaves the items and
 * dropped titles empty. Each case that calls forToday makes its TempSupport first, since the
 * PanelLog calls take no path.
 */
#include <gtest/gtest.h>

#include "condenser/condenser_text.h"
#include "day/today_store.h"
#include "privacy/panel_log.h"
#include "rows.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testrows::at;

// Cases elsewhere that use a plain Condenser depend on the 40 seconds and the 44000 characters, so
// their expected numbers change with these.
TEST(CondenserSettings, DefaultsAreTheDaysBudgetAndThresholds) {
  const Condenser c;
  EXPECT_EQ(c.budgetChars, 44000);
  EXPECT_EQ(c.minSegmentSeconds, 40);
  EXPECT_FALSE(c.keepChatEchoes);
  EXPECT_TRUE(c.ownItems.empty());
  EXPECT_TRUE(c.ownDropped.empty());
  EXPECT_TRUE(c.panelPeriods.empty());
  EXPECT_FALSE(c.panelLogStart);
  EXPECT_TRUE(c.ownNames.empty());
}

TEST(CondenserSettings, WithoutADayFileTheOtherSettingsAreStillRead) {
  testkit::TempSupport support;
  PanelLog::shown("today", at(0));
  PanelLog::hidden("today", at(60));
  const TodayStore store{support / "today.json"};
  const Condenser c = Condenser::forToday(store, at(3600));
  EXPECT_TRUE(c.ownItems.empty());
  EXPECT_TRUE(c.ownDropped.empty());
  EXPECT_EQ(c.panelPeriods, PanelLog::periods(at(3600)));
  EXPECT_FALSE(c.panelPeriods.empty());
  EXPECT_EQ(c.panelLogStart, PanelLog::start());
  EXPECT_TRUE(c.panelLogStart);
  EXPECT_EQ(c.ownNames, MessageDirection::systemNames());
  EXPECT_EQ(c.budgetChars, 44000);
}

TEST(CondenserSettings, TodaysItemsAndRecentlyDroppedTitlesOfTheStoresDayFile) {
  testkit::TempSupport support;
  testkit::TempDir elsewhere;
  // The store's file lies outside the support folder, so the items can be found only through the
  // store's own path.
  TodayStore store{elsewhere / "today.json"};
  TodayFile file = TodayFile::empty("ok", std::nullopt, {}, std::nullopt, at(0));
  Item item;
  item.id = "a1";
  item.title = "Send the deck to Kevin";
  file.items = {item};
  TodayFile::Stats stats;
  // A title is kept only if a certain kind of reason follows it, in any case: "bad kind" and a
  // title without a reason are passed over. Only the reason is cut off, so "Plan: phase 2" keeps
  // its colon, and it is listed twice because repeats stay. The deck title is left out, as it
  // matches an open item once case and outer white space are ignored.
  stats.dropped = {
      "Book the venue: no verifiable evidence",
      "Call the bank: bad kind",
      "Pay the invoice: UNSUPPORTED: direction, you already replied to it",
      "  send the DECK to kevin\t: unsupported: no quote",
      "Plan: phase 2: duration claim over the window",
      "Plan: phase 2: duration claim over the window",
      "Review notes: maybe later: second reader gave no verdict",
      "Just a title",
  };
  file.stats = stats;
  store.save(file);

  const Condenser c = Condenser::forToday(store, at(0));
  ASSERT_EQ(c.ownItems.size(), 1u);
  EXPECT_EQ(c.ownItems[0].title, "Send the deck to Kevin");
  EXPECT_EQ(c.ownDropped,
            (std::vector<std::string>{"Book the venue", "Pay the invoice", "Plan: phase 2",
                                      "Plan: phase 2", "Review notes: maybe later"}));
  EXPECT_TRUE(c.panelPeriods.empty());
  EXPECT_FALSE(c.panelLogStart);
}

TEST(CondenserSettings, AnUnreadableDayFileCountsAsNone) {
  testkit::TempSupport support;
  const TodayStore store{support / "today.json"};
  // The file is valid JSON, but its items are a number instead of a list.
  testkit::writeFile(support / "today.json", "{\"items\": 3}");
  const Condenser c = Condenser::forToday(store, at(0));
  EXPECT_TRUE(c.ownItems.empty());
  EXPECT_TRUE(c.ownDropped.empty());
}

}  // namespace
}  // namespace tidewell
