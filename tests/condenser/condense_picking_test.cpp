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

class CondensePicking : public testing::Test {
  testkit::ScopedEnv tz_{"TZ", "UTC"};
};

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
  auto words = [](size_t n, char c) {
    std::string out;
    while (Text::count(out) < n) out += std::string(4, c) + " ";
    return Text::trimSpaces(Text::prefix(out, n));
  };
  Condenser c = open();
  c.budgetChars = 500;  // one segment of 500 characters
  const std::string newest = words(230, 'n');
  const std::string longA = words(260, 'a');
  const std::string longB = words(260, 'b');
  const std::string shortLine = words(40, 's');
  const Timeline t =
      condense(c, {screen(0, "Docs", "d", longA + "\n" + longB + "\n" + shortLine, 1),
                   screen(600, "Docs", "d", newest, 2)});
  const auto lines = texts(t.segments.at(0));
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_THAT(lines, Contains(shortLine));
}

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
