/*
 * Pins down which lines of captured text a segment keeps. Small sets of screen rows are condensed
 * and the lines of the resulting segments compared, first for what is left out altogether
 * (repeated text, lines that are not words), then for how the character budget is shared out, and
 * last for the order of the lines. The budget cases depend on the cost of a line, its characters
 * plus 16, so their lengths are chosen to fall just within or just past a limit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "rows.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using namespace testrows;
using testing::Contains;
using testing::Not;

// Googletest makes a new fixture for each case, so the zone is set before a case condenses and
// holds until it ends; expected clock times such as 09:00 depend on it.
class CondensePicking : public testing::Test {
  testkit::ScopedEnv tz_{"TZ", "UTC"};
};

// What counts is where a line is seen, not only how often: a line in three windows of three apps
// goes, one in two apps stays, and one in two windows of a single app goes. The Plan window loses
// both its lines and still makes a segment, which is why four are expected.
TEST_F(CondensePicking, TextRepeatedAcrossWindowsIsDropped) {
  const std::string everywhere = "Settings Help Account and Privacy";
  const std::string twoApps = "the budget review moved to Thursday";
  const std::string oneApp = "Untitled folder on the shared drive";
  const Timeline t =
      condense(open(), {
                           screen(0, "Mail", "Inbox", everywhere + "\n" + twoApps, 1),
                           screen(10, "Slack", "#ops", everywhere + "\n" + twoApps, 2),
                           screen(20, "Docs", "Plan", everywhere + "\n" + oneApp, 3),
                           screen(30, "Docs", "Notes", oneApp + "\nan ordinary note line", 4),
                       });
  ASSERT_EQ(t.segments.size(), 4u);
  for (const auto& s : t.segments) EXPECT_THAT(texts(s), Not(Contains(everywhere))) << s.app;
  EXPECT_THAT(texts(*find(t, "Mail")), Contains(twoApps));
  EXPECT_THAT(texts(*find(t, "Slack")), Contains(twoApps));
  EXPECT_THAT(texts(*find(t, "Docs", "Plan")), Not(Contains(oneApp)));
  EXPECT_EQ(texts(*find(t, "Docs", "Notes")), (std::vector<std::string>{"an ordinary note line"}));
}

// The share alone does not decide. The status line is on two frames: of seven that is 0.29, above
// a quarter, yet it stays; of eight it is exactly 0.25 and it goes. So the number of frames
// matters too, and a share of exactly a quarter is enough.
TEST_F(CondensePicking, TextOnAQuarterOfAnAppsFramesIsDropped) {
  auto rows = [](int framed) {
    std::vector<RawRow> out;
    for (int i = 0; i < framed; ++i) {
      // The first two frames show the same text: the second is counted all the same.
      std::string text = "unique line number " + std::to_string(std::max(i, 1)) + " of the editor";
      if (i < 2) text += "\nstatus bar shows branch main";
      out.push_back(screen(i * 20, "Code", "main.cpp", text, i + 1));
    }
    return out;
  };
  EXPECT_THAT(texts(condense(open(), rows(7)).segments.at(0)),
              Contains("status bar shows branch main"));
  EXPECT_THAT(texts(condense(open(), rows(8)).segments.at(0)),
              Not(Contains("status bar shows branch main")));
}

// The first line is a single long word and the second has no letters, so neither is kept. The last
// two differ only in case and a full stop and share one key, so one of them is taken; comparing
// its key leaves open which spelling that is.
TEST_F(CondensePicking, LinesMustBeWordsAndAreTakenOnce) {
  const Timeline t = condense(open(), {screen(0, "Notes", "n",
                                              "Inboxxxxxxxxxxxxx\n12 34 56 78 90\n"
                                              "Ship the release today.\nship the RELEASE today",
                                              1)});
  const auto lines = texts(t.segments.at(0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Condenser::key(lines[0]), "shipthereleasetoday");
}

TEST_F(CondensePicking, TheLastPassSkipsLinesThatNoLongerFit) {
  // The prefix ends in a space that is then trimmed, so a length divisible by five comes out one
  // shorter: words(230, 'n') has 229 characters in 46 words.
  auto words = [](size_t n, char c) {
    std::string out;
    while (Text::count(out) < n) out += std::string(4, c) + " ";
    return Text::trimSpaces(Text::prefix(out, n));
  };
  Condenser c = open();
  // SegmentShape::budget would leave 300 after its 200 for the segment, but it gives no segment
  // less than 500.
  c.budgetChars = 500;  // one segment of 500 characters
  const std::string newest = words(230, 'n');
  const std::string longA = words(260, 'a');
  const std::string longB = words(260, 'b');
  const std::string shortLine = words(40, 's');
  const Timeline t =
      condense(c, {screen(0, "Docs", "d", longA + "\n" + longB + "\n" + shortLine, 1),
                   screen(600, "Docs", "d", newest, 2)});
  const auto lines = texts(t.segments.at(0));
  // With 16 added, the long lines cost 245, 275 and 275, so two of them need at least 520 and only
  // one fits. The short line costs 55 and still fits beside it, which it would not get to do if
  // the pass stopped at the first line too long.
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_THAT(lines, Contains(shortLine));
}

// One line of a segment: `chars` characters in `words` words of its own letter, seen
// `at` seconds in; an own line of a chat is the person's turn.
struct LineShape {
  char letter;
  size_t chars;
  size_t words;
  double at;
  bool own = false;
};

// The prefix and the spaces count towards `chars`, and the prefix is two of the `words`. An own
// line of 73 characters in 14 words has 12 words of letters: 73 - 10 - 11 = 52 letters, so four
// words of five and eight of four. The sums are unsigned, so an own line needs at least three
// words and `chars` must cover the prefix and spaces.
std::string text(const LineShape& l) {
  const std::string prefix = l.own ? "You said: " : "";
  const size_t words = l.words - (l.own ? 2 : 0);
  const size_t letters = l.chars - prefix.size() - (words - 1);
  std::string out = prefix;
  for (size_t w = 0; w < words; ++w) {
    const size_t n = letters / words + (w < letters % words ? 1 : 0);
    out += std::string(n, l.letter) + (w + 1 < words ? " " : "");
  }
  return out;
}

TEST_F(CondensePicking, EachPassTakesItsShareOfTheBudget) {
  // One segment of 500 characters; a line costs its characters and 16. Own lines of a
  // chat take up to a quarter (125), then the newest lines up to 0.35 (175), the first
  // line that does not fit ending either pass; the best-scored lines fill the rest.
  // Longer lines with more words score higher. The letters of the lines picked:
  struct Case {
    const char* name;
    // In the third case a costs 89, b would make 149 and ends the own pass, though c (36) would
    // just reach 125. The newest pass counts what is already used, so r (90) would make 179 and is
    // refused. Then h (276) and i (135) bring the total to exactly 500, which still fits. In the
    // fourth, a alone costs 125.
    bool chat;
    std::vector<LineShape> lines;
    std::string picked;
  };
  // In the first case n costs 100 and m would make 200, which ends the newest pass although s (60)
  // would fit. Then h (276) and m make 476, leaving no room for s. In the second, g (56) brings
  // 444 to exactly 500.
  const Case cases[] = {
      {"the newest pass ends at the first line that does not fit",
       false,
       {{'h', 260, 50, 0}, {'s', 44, 9, 100}, {'m', 84, 17, 200}, {'n', 84, 17, 300}},
       "hmn"},
      // Six of the short newest lines fit (168); the older ones score higher, so one
      // taken by the last pass would be the oldest.
      {"the newest pass takes up to 0.35 of the budget",
       false,
       {{'f', 260, 50, 0},
        {'g', 40, 8, 10},
        {'q', 12, 4, 230},
        {'p', 12, 3, 240},
        {'u', 12, 2, 250},
        {'v', 12, 2, 260},
        {'w', 12, 2, 270},
        {'x', 12, 2, 280},
        {'y', 12, 2, 290},
        {'z', 12, 2, 300}},
       "fguvwxyz"},
      {"the own pass ends at the first own line that does not fit",
       true,
       {{'h', 260, 50, 0},
        {'i', 119, 20, 10},
        {'a', 73, 14, 20, true},
        {'b', 44, 8, 30, true},
        {'c', 20, 3, 40, true},
        {'r', 74, 14, 300}},
       "ahi"},
      {"own lines take up to a quarter of the budget",
       true,
       {{'h', 260, 50, 0},
        {'i', 83, 16, 10},
        {'a', 109, 3, 20, true},
        {'c', 20, 3, 30, true},
        {'r', 74, 14, 300}},
       "ahi"},
  };
  Condenser c = open();
  c.budgetChars = 500;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string app = k.chat ? "ChatGPT" : "Docs";
    const auto url = k.chat ? std::optional<std::string>("https://chatgpt.com/c/7") : std::nullopt;
    std::vector<RawRow> rows;
    int64_t frame = 1;
    for (const LineShape& l : k.lines)
      rows.push_back(screen(l.at, app, "w", text(l), frame++, url));
    const Timeline t = condense(c, rows);
    ASSERT_EQ(t.segments.size(), 1u);
    std::string picked;
    // The letter of an own line comes after the ten characters of its prefix. Lines come in time
    // order, so the letters are sorted to match `picked`.
    for (const auto& line : t.segments[0].lines)
      picked += line.text.starts_with("You said: ") ? line.text[10] : line.text[0];
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, k.picked) << testing::PrintToString(texts(t.segments[0]));
  }
}

// Time counts by the minute shown, so the rows at 0 and 5 seconds tie at 09:00. The reference then
// decides, compared as text: f1234 comes before f99 although its number is larger and its row
// later.
TEST_F(CondensePicking, PickedLinesEndInTimeThenReferenceOrder) {
  const Timeline t =
      condense(open(), {
                           screen(0, "Docs", "d", "the line of frame ninety nine", 99),
                           screen(5, "Docs", "d", "the line of frame twelve thirty", 1234),
                           screen(70, "Docs", "d", "a line of the next minute", 5),
                       });
  std::vector<std::string> refs;
  for (const auto& l : t.segments.at(0).lines) refs.push_back(l.t + " " + l.ref);
  EXPECT_EQ(refs, (std::vector<std::string>{"09:00 f1234", "09:00 f99", "09:01 f5"}));
}

}  // namespace
}  // namespace tidewell
