// What condensing holds, counted by the allocator: a condense run keeps its tables of
// lines until it ends, so what the heap holds once it has made the timeline, against
// before its rows were made, is theirs (and the rows' records, their texts let go).
#include <gtest/gtest.h>

#include <random>

#include "condenser/condense_run.h"
#include "rows.h"
#include "testkit/heap_use.h"
#include "testkit/random_text.h"

namespace tidewell {
namespace {

using namespace testrows;

// Rows of one window, each `chars` characters of words never repeated (none is a
// sentence end: long lines are cut every 240 characters), a row every two seconds.
std::vector<RawRow> distinctRows(size_t count, size_t chars) {
  std::mt19937_64 rng(5);
  std::vector<RawRow> rows;
  for (size_t i = 0; i < count; ++i) {
    rows.push_back(screen(2.0 * static_cast<double>(i), "Code", "notes.md",
                          testkit::randomWords(rng, chars), static_cast<int64_t>(i + 1)));
  }
  return rows;
}

struct Held {
  size_t bytes;  // what the run held once it had made the timeline
  Timeline timeline;
};

// The count starts once what condensing makes on its first use (its patterns, compiled
// once for the process) is made: a run of a few rows goes first, uncounted, so what a
// case holds does not depend on whether a case before it condensed.
Held condenseCounted(const Condenser& c, size_t count, size_t chars) {
  const std::vector<MeetingInfo> calls;
  CondenseRun(c, calls, at(0), at(3 * 3600)).run(distinctRows(10, chars));
  const size_t before = testkit::heapInUse();
  std::vector<RawRow> rows = distinctRows(count, chars);
  CondenseRun run(c, calls, at(0), at(3 * 3600));
  Timeline timeline = run.run(std::move(rows));
  return {testkit::heapInUse() - before, std::move(timeline)};
}

constexpr size_t kRows = 1000;
constexpr size_t kChars = 6390;
constexpr size_t kText = kRows * kChars;

// 6.4 MB of text that never repeats, in rows of 6,390 characters: condensing keeps
// each line once, at about twice its size.
TEST(CondenseMemory, DistinctTextCostsAboutTwiceItsSize) {
  const Held held = condenseCounted(open(), kRows, kChars);
  EXPECT_TRUE(held.timeline.keptOut.empty());
  ASSERT_EQ(held.timeline.segments.size(), 1u);
  EXPECT_FALSE(held.timeline.segments[0].lines.empty());
  EXPECT_LT(held.bytes, kText * 5 / 2) << held.bytes << " bytes held for " << kText;
}

// Past its budget, condensing leaves the text of the oldest rows out, and holds no
// more than the budget said, however long its lines.
TEST(CondenseMemory, TheLineBudgetBoundsWhatTheLinesHold) {
  Condenser c = open();
  c.lineBytes = kText / 4;
  const Held held = condenseCounted(c, kRows, kChars);
  const auto over = held.timeline.keptOut.find(Condenser::kTextOverBudget);
  ASSERT_NE(over, held.timeline.keptOut.end());
  EXPECT_GT(over->second, static_cast<int64_t>(kRows / 2));
  EXPECT_LT(held.bytes, c.lineBytes + kRows * 512) << held.bytes << " bytes held";
}

}  // namespace
}  // namespace tidewell
