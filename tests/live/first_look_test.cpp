#include "live/first_look.h"

#include <gtest/gtest.h>

#include <limits>

#include "day/today_file.h"
#include "live/first_minute.h"

namespace tidewell {
namespace {

const FirstLook::Last kLast{"2026-03-04T09:04:00+01:00", "09:04", "Mail", "Inbox"};

TodayFile dayFile(std::string status, std::optional<double> activeMin = std::nullopt) {
  TodayFile f;
  f.generated_at = "2026-03-04T09:05:00+01:00";
  f.now = "09:05";
  f.status = std::move(status);
  f.source.window = {"2026-03-04T06:05:00+01:00", "2026-03-04T09:05:00+01:00"};
  if (activeMin) f.stats = TodayFile::Stats{.active_min = *activeMin};
  return f;
}

Item anItem() {
  Item i;
  i.id = "a";
  i.status = "unfinished";
  return i;
}

TEST(FirstLook, ReadingNeverFailsAndDefaultsEachFieldOnItsOwn) {
  FirstLook defaults{"watching", 30, false, {}, std::nullopt};
  ASSERT_EQ(FirstMinute::neededMinutes(), 30);
  EXPECT_EQ(FirstLook::fromJson(Json::object()), defaults);
  EXPECT_EQ(FirstLook::fromJson(Json("watching")), defaults);
  EXPECT_EQ(FirstLook::fromJson(Json::array()), defaults);

  Json full = {{"state", "nothing_open"},
               {"needed_min", 12.0},
               {"widened", true},
               {"apps", {"Mail", "Firefox"}},
               {"last", {{"at", kLast.at}, {"t", kLast.t}, {"app", "Mail"}, {"window", "Inbox"}}}};
  FirstLook read = FirstLook::fromJson(full);
  EXPECT_EQ(read, (FirstLook{"nothing_open", 12, true, {"Mail", "Firefox"}, kLast}));
  Json written = full;
  written["needed_min"] = 12;
  EXPECT_EQ(read.toJson(), written);

  struct Case {
    const char* key;
    Json value;
  };
  for (const Case& c : {Case{"state", 3}, Case{"state", nullptr}, Case{"needed_min", 12.5},
                        Case{"needed_min", "12"}, Case{"widened", 1}, Case{"apps", {"Mail", 2}},
                        Case{"apps", "Mail"}, Case{"last", "09:04"}}) {
    Json j = full;
    j[c.key] = c.value;
    FirstLook f = FirstLook::fromJson(j);
    FirstLook expected = read;
    if (std::string(c.key) == "state") expected.state = "watching";
    if (std::string(c.key) == "needed_min") expected.needed_min = 30;
    if (std::string(c.key) == "widened") expected.widened = false;
    if (std::string(c.key) == "apps") expected.apps.clear();
    if (std::string(c.key) == "last") expected.last.reset();
    EXPECT_EQ(f, expected) << c.key << " " << c.value.dump();
  }
  Json noWindow = full;
  noWindow["last"].erase("window");
  FirstLook partial = FirstLook::fromJson(noWindow);
  EXPECT_FALSE(partial.last);
  EXPECT_EQ(partial.apps, read.apps);
  EXPECT_FALSE(partial.toJson().contains("last"));
}

TEST(FirstLook, MinutesAreTruncatedWithinRange) {
  EXPECT_EQ(FirstMinute::wholeMinutes(12.9), 12);
  EXPECT_EQ(FirstMinute::wholeMinutes(-0.5), 0);
  EXPECT_EQ(FirstMinute::wholeMinutes(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(FirstMinute::wholeMinutes(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(FirstMinute::wholeMinutes(-1e300), std::numeric_limits<int64_t>::min());
}

TEST(FirstLook, TheLookFollowsTheFile) {
  struct Case {
    TodayFile file;
    std::optional<std::string> state;
  };
  TodayFile withItem = dayFile("ok", 40);
  withItem.items.push_back(anItem());
  for (const Case& c : {
           Case{dayFile("warming_up", 12), "watching"},
           Case{dayFile("ok", 30), "nothing_open"},
           Case{dayFile("ok", 29.9), "watching"},
           Case{dayFile("warming_up"), "watching"},
           Case{dayFile("ok"), "nothing_open"},
           Case{dayFile("analyzing"), std::nullopt},
           Case{dayFile("error", 40), std::nullopt},
           Case{withItem, std::nullopt},
       }) {
    std::optional<FirstLook> look = FirstMinute::look(c.file, kLast);
    ASSERT_EQ(look.has_value(), c.state.has_value()) << c.file.status;
    if (!look) continue;
    EXPECT_EQ(look->state, *c.state) << c.file.status;
    EXPECT_EQ(look->needed_min, 30);
    EXPECT_FALSE(look->widened);
    EXPECT_TRUE(look->apps.empty());
    EXPECT_EQ(look->last, kLast);
  }
}

TEST(FirstLook, AFileBuiltLongAfterItsWindowWasWidened) {
  TodayFile f = dayFile("ok");
  f.generated_at = "2026-03-04T09:25:00+01:00";  // 1200 s after the window's end
  EXPECT_FALSE(FirstMinute::isEarlierStretch(f));
  f.generated_at = "2026-03-04T09:25:01+01:00";
  EXPECT_TRUE(FirstMinute::isEarlierStretch(f));
  EXPECT_TRUE(FirstMinute::look(f, std::nullopt)->widened);
  f.source.window = {"nonsense"};
  EXPECT_FALSE(FirstMinute::isEarlierStretch(f));
  f.source.window.clear();
  EXPECT_FALSE(FirstMinute::isEarlierStretch(f));
}

TEST(FirstLook, ReconcilingKeepsAppsAndLastAndFollowsTheFileForTheRest) {
  FirstLook stored{"watching", 5, true, {"Mail", "Firefox"}, kLast};
  EXPECT_FALSE(FirstMinute::reconciled(std::nullopt, dayFile("ok")));
  EXPECT_EQ(FirstMinute::reconciled(stored, dayFile("analyzing")), stored);
  EXPECT_EQ(FirstMinute::reconciled(stored, dayFile("error")), stored);

  std::optional<FirstLook> r = FirstMinute::reconciled(stored, dayFile("ok", 45));
  EXPECT_EQ(r, (FirstLook{"nothing_open", 30, false, {"Mail", "Firefox"}, kLast}));

  TodayFile errorWithItems = dayFile("error");
  errorWithItems.items.push_back(anItem());
  EXPECT_FALSE(FirstMinute::reconciled(stored, errorWithItems));
  TodayFile okWithItems = dayFile("ok");
  okWithItems.items.push_back(anItem());
  EXPECT_FALSE(FirstMinute::reconciled(stored, okWithItems));
  EXPECT_FALSE(FirstMinute::reconciled(stored, dayFile("paused")));
}

}  // namespace
}  // namespace tidewell
