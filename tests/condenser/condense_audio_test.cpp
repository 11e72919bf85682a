// Condensing a window with talk in it: conversation runs and calls join the screen
// segments in time order, with their secrets masked and short talk counted.
#include <gtest/gtest.h>

#include "rows.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using namespace testrows;

class CondenseAudio : public testing::Test {
  testkit::ScopedEnv tz_{"TZ", "UTC"};
};

std::vector<RawRow> editorRows(double from, double to) {
  std::vector<RawRow> rows;
  for (double t = from; t <= to; t += 30) {
    rows.push_back(screen(t, "Code", "main.cpp", "int main() { return run(argc, argv); }",
                          static_cast<int64_t>(t)));
  }
  return rows;
}

TEST_F(CondenseAudio, RunsAndCallsJoinTheScreenSegmentsInTimeOrder) {
  std::vector<RawRow> rows = editorRows(0, 600);
  const std::string key = "sk-ant-api03-EXAMPLEexample0123456789EXAMPLEexample0123";
  for (double t : {120.0, 130.0, 140.0, 150.0}) {
    rows.push_back(audio(t, "so the key is " + key + " for the staging server", "Input"));
  }
  rows.push_back(audio(2000, "three short words", "Output"));  // a stretch of its own
  for (double t = 3600; t <= 3700; t += 20) {
    rows.push_back(audio(t, "let's agree on the release date for the beta", "Output"));
  }
  const MeetingInfo call{42, at(3590), at(3720), "zoom.us", "Release"};
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RawRow& a, const RawRow& b) { return a.date < b.date; });

  const Timeline t = open().condense(rows, at(0), at(3 * 3600), {call});
  std::vector<std::string> order;
  for (const auto& s : t.segments) order.push_back(s.id + " " + s.app + " " + s.window);
  EXPECT_EQ(order,
            (std::vector<std::string>{"s1 Code main.cpp", "s2 Conversation audio · microphone",
                                      "s3 Meeting zoom.us · Release · call 09:59–10:02"}));
  const auto& talk = t.segments[1];
  ASSERT_EQ(talk.lines.size(), 4u);
  EXPECT_EQ(talk.lines[0].ref, "a1");
  EXPECT_EQ(talk.lines[0].text.find(key), std::string::npos) << talk.lines[0].text;
  EXPECT_NE(talk.lines[0].text.find("[hidden]"), std::string::npos);
  EXPECT_EQ(t.segments[2].lines.at(0).ref, "m42_1");
  EXPECT_EQ(t.keptOut.at("audio:short"), 1);
  EXPECT_EQ(t.secretRows, 4);
  EXPECT_EQ(t.rows, static_cast<int64_t>(rows.size()));
  EXPECT_EQ(t.activeMin, t.segments[0].activeMin);  // talk adds no time on screen
}

TEST_F(CondenseAudio, WithoutAudioTheCallsMakeNothing) {
  const MeetingInfo call{42, at(100), at(300), "zoom.us", "Release"};
  const Timeline t = open().condense(editorRows(0, 600), at(0), at(3 * 3600), {call});
  ASSERT_EQ(t.segments.size(), 1u);
  EXPECT_EQ(t.segments[0].id, "s1");
  EXPECT_TRUE(t.keptOut.empty());
}

}  // namespace
}  // namespace tidewell
