/*
 * Checks the recorder's small value types: row kinds going to text and back, the age limit on the
 * last frame, and equality of harvest reports.
 */
#include <gtest/gtest.h>

#include "recorder/harvest_report.h"
#include "recorder/health.h"
#include "recorder/raw_row.h"

namespace tidewell {
namespace {

TEST(RecorderRecords, RowKindsTakeExactlyTheirRawValues) {
  for (auto k : {RawRow::Kind::screen, RawRow::Kind::audio, RawRow::Kind::ui}) {
    EXPECT_EQ(RawRow::kindFrom(RawRow::rawValue(k)), k);
  }
  EXPECT_FALSE(RawRow::kindFrom("Screen"));
  EXPECT_FALSE(RawRow::kindFrom(""));
}

TEST(RecorderRecords, HealthIsFreshForLessThanFifteenMinutes) {
  Date now = Clock::fromEpochSeconds(1'800'000'000);
  Health h{.status = "healthy"};
  // A healthy status is not enough while lastFrame is unset.
  EXPECT_FALSE(h.fresh(now));
  h.lastFrame = now - std::chrono::seconds(899);
  EXPECT_TRUE(h.fresh(now));
  // The limit is exclusive: 899 seconds is fresh, 900 is not.
  h.lastFrame = now - std::chrono::seconds(900);
  EXPECT_FALSE(h.fresh(now));
  // A frame stamped ahead of now still counts as fresh.
  h.lastFrame = now + std::chrono::seconds(60);
  EXPECT_TRUE(h.fresh(now));
}

TEST(RecorderRecords, HarvestReportsCompareEveryCounter) {
  HarvestReport a, b;
  EXPECT_EQ(a, b);
  b.audioSeconds = 0.5;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tidewell
