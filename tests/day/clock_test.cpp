#include "day/clock.h"

#include <gtest/gtest.h>

#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;

Date utc(const char* iso) { return *Clock::parse(iso); }

TEST(Clock, ParsesInternetDateTimes) {
  Date base = utc("2026-03-04T09:05:00Z");
  EXPECT_EQ(utc("2026-03-04T10:05:00+01:00"), base);
  EXPECT_EQ(utc("2026-03-04T10:05:00+0100"), base);
  EXPECT_EQ(utc("2026-03-04T09:05:00.123Z") - base, std::chrono::milliseconds(123));
  EXPECT_EQ(utc("2026-03-04T09:05:00.5Z") - base, std::chrono::milliseconds(500));
  EXPECT_EQ(utc("2026-03-04T09:05:00.123456Z") - base, std::chrono::milliseconds(123));
  EXPECT_EQ(utc("2026-03-04T09:05:00.123456789+00:00") - base, std::chrono::milliseconds(123));
  for (const char* bad :
       {"", "hello", "2026-03-04", "2026-03-04T09:05:00", "2026-02-30T09:05:00Z",
        "2026-03-04T24:00:00Z", "2026-03-04 09:05:00Z", "2026-03-04T09:05:00.Z"}) {
    EXPECT_FALSE(Clock::parse(bad)) << bad;
  }
}

TEST(Clock, FormatsInTheCurrentZone) {
  Date d = utc("2026-03-04T09:05:07.250Z");
  {
    ScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(Clock::isoFmt(d), "2026-03-04T09:05:07Z");
    EXPECT_EQ(Clock::formatter("HH:mm").string(d), "09:05");
  }
  ScopedEnv tz("TZ", "Europe/Paris");
  EXPECT_EQ(Clock::isoFmt(d), "2026-03-04T10:05:07+01:00");
  EXPECT_EQ(Clock::isoFmt(utc("2026-07-01T12:00:00Z")), "2026-07-01T14:00:00+02:00");
  EXPECT_EQ(Clock::isoFrac(d), "2026-03-04T09:05:07.250Z");
  EXPECT_EQ(Clock::isoPlain(d), "2026-03-04T09:05:07Z");
  EXPECT_EQ(Clock::parse(Clock::isoFmt(d)), utc("2026-03-04T09:05:07Z"));
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"HH:mm", "10:05"},
      {"HH:mm:ss", "10:05:07"},
      {"yyyy-MM-dd", "2026-03-04"},
      {"yyyy-MM-dd HH:mm", "2026-03-04 10:05"},
      {"EEEE yyyy-MM-dd HH:mm", "Wednesday 2026-03-04 10:05"},
      {"yyyyMMdd-HHmm", "20260304-1005"},
      {"MMMM yyyy", "March 2026"},
      {"d MMMM", "4 March"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clock::formatter(c.format).string(d), c.text) << c.format;
}

TEST(Clock, LocalTimesAreParsedStrictly) {
  ScopedEnv tz("TZ", "Europe/Paris");
  EXPECT_EQ(Clock::local("2026-03-04", "10:05"), utc("2026-03-04T09:05:00Z"));
  EXPECT_FALSE(Clock::local("2026-03-04", "25:00"));
  EXPECT_FALSE(Clock::local("2026-03-04", "10:60"));
  EXPECT_FALSE(Clock::local("yesterday", "10:00"));
  EXPECT_FALSE(Clock::local("2026-02-29", "10:00"));
  EXPECT_FALSE(Clock::local("2026-03-04", "10:05 "));
  EXPECT_EQ(Clock::formatter("yyyy-MM-dd HH:mm").date("2026-03-04 10:05"),
            utc("2026-03-04T09:05:00Z"));
}

TEST(Clock, DayEndFollowsTheLocalCalendar) {
  ScopedEnv tz("TZ", "Europe/Paris");
  // Summer time starts on 2026-03-29 in Paris: that day is 23 hours long.
  Date start = *Clock::local("2026-03-29", "00:00");
  EXPECT_EQ(Clock::dayEnd("2026-03-29") - start, std::chrono::hours(23));
  EXPECT_EQ(Clock::dayEnd("2026-03-29"), utc("2026-03-29T22:00:00Z"));
  EXPECT_EQ(Clock::dayEnd("2026-10-25") - *Clock::local("2026-10-25", "00:00"),
            std::chrono::hours(25));
  EXPECT_EQ(Clock::dayEnd("2026-03-04"), utc("2026-03-04T23:00:00Z"));
  EXPECT_EQ(Clock::dayEnd("not a day"), Clock::distantFuture());
}

}  // namespace
}  // namespace tidewell
