/*
 * Pins down how moments are read from text and numbers, and how they are written back in the
 * process's time zone. Reading is strict: text that is malformed, names an impossible date or lies
 * outside the years 1900 to 2199 gives no value, while numbers are clamped instead. Writing
 * follows TZ, which the tests set through scoped variables that must outlive the calls they
 * affect. The last test applies the zone to whole days, whose length changes with summer time.
 */
#include "day/clock.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;

// Dereferences unchecked, so the literal must be readable. The offset in the text fixes the
// moment, whatever TZ says.
Date utc(const char* iso) { return *Clock::parse(iso); }

TEST(Clock, ParsesInternetDateTimes) {
  Date base = utc("2026-03-04T09:05:00Z");
  EXPECT_EQ(utc("2026-03-04T10:05:00+01:00"), base);
  EXPECT_EQ(utc("2026-03-04T10:05:00+0100"), base);
  EXPECT_EQ(utc("2026-03-04T09:05:00.123Z") - base, std::chrono::milliseconds(123));
  EXPECT_EQ(utc("2026-03-04T09:05:00.5Z") - base, std::chrono::milliseconds(500));
  // Digits beyond the milliseconds are cut off, so three, six or nine digits starting with 123 all
  // give 123 ms.
  EXPECT_EQ(utc("2026-03-04T09:05:00.123456Z") - base, std::chrono::milliseconds(123));
  EXPECT_EQ(utc("2026-03-04T09:05:00.123456789+00:00") - base, std::chrono::milliseconds(123));
  // Refused here are a lacking offset, 30 February, hour 24, a space in place of the T and a point
  // without digits.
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
  // These two stay in UTC even under the Paris zone; only isoFmt and the formatters follow TZ.
  EXPECT_EQ(Clock::isoFrac(d), "2026-03-04T09:05:07.250Z");
  EXPECT_EQ(Clock::isoPlain(d), "2026-03-04T09:05:07Z");
  // isoFmt drops the 250 ms, so the round trip returns the whole second and not d itself.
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
      {"HH:mmXXX", "10:05+01:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clock::formatter(c.format).string(d), c.text) << c.format;
}

// The time zone is the process's, read again whenever a formatter is made: a formatter
// made before a change of zone writes and reads in the new zone once another is made.
TEST(Clock, FormattersUseTheZoneReadWhenTheLastOneWasMade) {
  const Date d = utc("2026-03-04T09:05:07Z");
  ScopedEnv tz("TZ", "UTC");
  const Clock::Formatter hm = Clock::formatter("HH:mmXXX");
  const Clock::Formatter minute = Clock::formatter("yyyy-MM-dd HH:mm");
  EXPECT_EQ(hm.string(d), "09:05Z");
  EXPECT_EQ(minute.date("2026-03-04 09:05"), utc("2026-03-04T09:05:00Z"));
  ScopedEnv paris("TZ", "Europe/Paris");
  // Needed for more than its value: making this formatter rereads TZ, and the older hm and minute
  // below depend on that.
  EXPECT_EQ(Clock::formatter("HH:mm").string(d), "10:05");
  EXPECT_EQ(hm.string(d), "10:05+01:00");
  EXPECT_EQ(hm.parts(d).tm_hour, 10);
  EXPECT_EQ(minute.string(d), "2026-03-04 10:05");
  EXPECT_EQ(minute.date(minute.string(d)), utc("2026-03-04T09:05:00Z"));
  EXPECT_EQ(Clock::isoFmt(d), "2026-03-04T10:05:07+01:00");
}

// The whole text must match: a trailing space is refused, as is 29 February in 2026, which is no
// leap year.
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

TEST(Clock, DatesOutsideTheReadableYearsAreUnreadable) {
  ScopedEnv tz("TZ", "Europe/Paris");
  // The last entry is 2199-12-31T23:00Z in UTC and still refused, so the year as written is what
  // counts.
  for (const char* bad : {"2263-01-01T00:00:00Z", "1012-05-01T10:00:00Z", "9999-12-31T23:59:59Z",
                          "0000-01-01T00:00:00.000Z", "2200-01-01T00:00:00+01:00"}) {
    EXPECT_FALSE(Clock::parse(bad)) << bad;
  }
  for (const char* bad : {"9999-12-31", "1012-05-01", "2263-04-11", "1899-12-31"}) {
    EXPECT_FALSE(Clock::formatter("yyyy-MM-dd").date(bad)) << bad;
  }
  EXPECT_FALSE(Clock::local("9999-12-31", "10:00"));
  // An unreadable day has no end, so callers get the far future and not an empty value.
  EXPECT_EQ(Clock::dayEnd("9999-12-31"), Clock::distantFuture());
  Date first = *Clock::parse("1900-01-01T00:00:00Z");
  Date last = *Clock::parse("2199-12-31T23:59:59Z");
  EXPECT_TRUE(Clock::formatter("yyyy-MM-dd").date("2199-12-31"));
  // 300 years with 73 leap days are 109573 days, or 9467107200 s, less the one second before
  // midnight. The result is the first argument minus the second.
  EXPECT_NEAR(Clock::seconds(last, first), 9467107199.0, 1e-3);
  EXPECT_NEAR(Clock::seconds(first, last), -9467107199.0, 1e-3);
  // Moments read from numbers stay within the readable years.
  EXPECT_EQ(Clock::fromEpochSeconds(1e300), Clock::distantFuture());
  // Too low a number stops at the first readable moment, and NaN, which has no order, gives the
  // default Date.
  EXPECT_EQ(Clock::fromEpochSeconds(-1e300), first);
  EXPECT_EQ(Clock::fromEpochSeconds(std::nan("")), Date{});
  EXPECT_EQ(Clock::fromEpochSeconds(9300000000), Clock::distantFuture());  // a file dated 2264
}

TEST(Clock, DayEndFollowsTheLocalCalendar) {
  ScopedEnv tz("TZ", "Europe/Paris");
  // Summer time starts on 2026-03-29 in Paris: that day is 23 hours long.
  Date start = *Clock::local("2026-03-29", "00:00");
  // The day runs from 23:00Z on the 28th to 22:00Z on the 29th, so adding 24 hours to its start
  // would overshoot by one.
  EXPECT_EQ(Clock::dayEnd("2026-03-29") - start, std::chrono::hours(23));
  EXPECT_EQ(Clock::dayEnd("2026-03-29"), utc("2026-03-29T22:00:00Z"));
  EXPECT_EQ(Clock::dayEnd("2026-10-25") - *Clock::local("2026-10-25", "00:00"),
            std::chrono::hours(25));
  EXPECT_EQ(Clock::dayEnd("2026-03-04"), utc("2026-03-04T23:00:00Z"));
  EXPECT_EQ(Clock::dayEnd("not a day"), Clock::distantFuture());
}

}  // namespace
}  // namespace tidewell
