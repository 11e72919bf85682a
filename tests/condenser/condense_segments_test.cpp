/*
 * Checks how rows become segments, from the single calculations of SegmentShape (visits, frames,
 * minutes, budget) to whole runs of the Condenser. In a run, the time between rows becomes the
 * dwell of their places, places with too little dwell are left out, and the rest are ordered,
 * numbered and filled with lines within their budget. The expected numbers are worked out from the
 * row times, so moving one row changes the dwell of the row before it too.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "condenser/segment_shape.h"
#include "rows.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using namespace testrows;

class CondenseSegments : public testing::Test {
  testkit::ScopedEnv tz_{"TZ", "UTC"};
};

// The gap is measured between neighbouring rows, not from the start of the visit: 300 seconds
// twice stay one visit of ten minutes, while 301 seconds start a new one. Clock times are cut to
// the minute, so 400 seconds in is 09:06.
TEST_F(CondenseSegments, VisitsSplitAfterFiveMinutes) {
  using V = std::vector<std::vector<std::string>>;
  EXPECT_EQ(SegmentShape::visits({at(0)}), (V{{"09:00", "09:00"}}));
  EXPECT_EQ(SegmentShape::visits({at(0), at(300), at(600)}), (V{{"09:00", "09:10"}}));
  EXPECT_EQ(SegmentShape::visits({at(0), at(301), at(400)}),
            (V{{"09:00", "09:00"}, {"09:05", "09:06"}}));
  EXPECT_TRUE(SegmentShape::visits({}).empty());
}

// Numbers are sorted and repeats removed before the three are chosen, so {9, 4, 9} gives two. With
// an even count the middle is the upper one: 1, 2, 6, 8 gives 6.
TEST_F(CondenseSegments, FramesAreFirstMiddleAndLast) {
  using F = std::vector<int64_t>;
  EXPECT_EQ(SegmentShape::frames({}), F{});
  EXPECT_EQ(SegmentShape::frames({7}), (F{7}));
  EXPECT_EQ(SegmentShape::frames({3, 5}), (F{3, 5}));
  EXPECT_EQ(SegmentShape::frames({9, 4, 9}), (F{4, 9}));
  EXPECT_EQ(SegmentShape::frames({8, 2, 6, 1}), (F{1, 6, 8}));
}

// Minutes have one decimal: 87 s is 1.45 and 897 s is 14.95, neither exact as a double, and both
// must still round up.
TEST_F(CondenseSegments, MinutesRoundHalvesAwayFromZero) {
  const std::pair<double, double> cases[] = {{87, 1.5}, {86, 1.4}, {0, 0}, {897, 15.0}, {3, 0.1}};
  for (const auto& [seconds, minutes] : cases) {
    EXPECT_EQ(SegmentShape::minutes(seconds), minutes) << seconds;
  }
}

// The arguments are the segment's dwell, the sum of the square roots of all dwells, the number of
// segments and the whole budget. Dwells of 9 and 81 have roots 3 and 9, sum 12, so they share
// 44000 - 2 * 200 as 3/12 and 9/12. A share below 500 is raised to 500, even when 220 segments use
// up the pool.
TEST_F(CondenseSegments, BudgetSharesFollowTheSquareRootOfDwell) {
  EXPECT_EQ(SegmentShape::budget(9, 12, 2, 44000), 10900);   // 0.25 of 43600
  EXPECT_EQ(SegmentShape::budget(81, 12, 2, 44000), 32700);  // 0.75
  EXPECT_EQ(SegmentShape::budget(50, 50 * 220, 220, 44000), 500);
  EXPECT_EQ(SegmentShape::budget(40, 0, 1, 44000), 43800);  // no dwell at all: the whole pool
  EXPECT_EQ(SegmentShape::budget(1, 1000, 1, 44000), 500);
}

// Rows are taken in the order given: the step back from 300 to 250 counts nothing and the last row
// counts 10 s. Sorted, C would have had 50 s more and passed the 40 s minimum. The total counts
// only the segments kept, while `rows` counts C's rows too.
TEST_F(CondenseSegments, DwellCountsTheTimeUntilTheNextScreenRow) {
  const Timeline t = Condenser().condense(
      {
          screen(0, "A", "a", "first row of place a", 1),
          screen(60, "A", "a", "second row of place a", 2),
          screen(87, "B", "b", "first row of place b", 3),
          screen(87, "B", "b", "same time as the row before", 4),
          screen(300, "C", "c", "later row of place c", 5),
          screen(250, "C", "c", "row out of time order", 6),
      },
      at(0), at(3600), {});
  ASSERT_EQ(t.segments.size(), 2u);  // C dwells 10 s only
  EXPECT_EQ(t.segments[0].app, "A");
  EXPECT_EQ(t.segments[0].activeMin, 1.5);  // 60 + 27 s
  EXPECT_EQ(t.segments[1].app, "B");
  EXPECT_EQ(t.segments[1].activeMin, 2.0);  // 0 + at most 120 s
  EXPECT_EQ(t.segments[1].frames, (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(t.activeMin, 3.5);  // 207 s
  EXPECT_EQ(t.rows, 6);

  const Timeline one =
      Condenser().condense({screen(0, "A", "a", "a lonely row", 1)}, at(0), at(3600), {});
  EXPECT_TRUE(one.segments.empty());
  EXPECT_EQ(one.activeMin, 0);
}

// Late comes first in the input, but its earliest row is at 200 and Early's at 100. The two Tie
// windows both start at 400 and keep the order in which they first appear. Numbers are given after
// sorting.
TEST_F(CondenseSegments, SegmentsAreOrderedByTheirFirstRowAndNumbered) {
  Condenser c;
  c.minSegmentSeconds = 40;
  const Timeline t = c.condense(
      {
          screen(200, "Late", "x", "first created but later", 1),
          screen(100, "Early", "y", "created second, earlier", 2),
          screen(150, "Early", "y", "created second, earlier", 3),
          screen(250, "Late", "x", "first created but later", 4),
          screen(400, "Tie", "z", "two places start together", 5),
          screen(400, "Tie", "w", "two places start together too", 6),
          screen(460, "Tie", "z", "two places start together", 7),
          screen(520, "Tie", "w", "two places start together too", 8),
      },
      at(0), at(3600), {});
  std::vector<std::string> order;
  for (const auto& s : t.segments) order.push_back(s.id + " " + s.app + " " + s.window);
  EXPECT_EQ(order, (std::vector<std::string>{"s1 Early y", "s2 Late x", "s3 Tie z", "s4 Tie w"}));
}

TEST_F(CondenseSegments, LinesStayWithinTheSegmentsBudget) {
  std::vector<RawRow> rows;
  for (int i = 0; i < 60; ++i) {
    std::string text;
    for (int j = 0; j < 6; ++j) {
      text += "Line " + std::to_string(i) + "-" + std::to_string(j) +
              " says something different about the plan for the quarter number " +
              std::to_string(i * 10 + j) + "\n";
    }
    rows.push_back(screen(i * 30, "Docs", "Plan", text, i + 1));
  }
  Condenser c;
  c.budgetChars = 900;  // one segment: 900 - 200 = 700 characters
  const Timeline t = c.condense(rows, at(0), at(3600), {});
  ASSERT_EQ(t.segments.size(), 1u);
  int64_t used = 0;
  for (const auto& l : t.segments[0].lines) used += static_cast<int64_t>(Text::count(l.text)) + 16;
  // A line costs 89 to 92 here, so seven fit and an eighth would pass 700. The lower bound shows
  // the budget is filled until no further line fits.
  EXPECT_LE(used, 700);
  EXPECT_GT(used, 600);
}

}  // namespace
}  // namespace tidewell
