// Conversation runs and call segments of a window's audio rows, and how they join
// the screen segments.
#include <gtest/gtest.h>

#include "common/text.h"
#include "condenser/audio_runs.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using std::chrono::seconds;

const Date kT0 = *Clock::parse("2026-03-04T10:00:00Z");
const Date kTo = *Clock::parse("2026-03-04T18:00:00Z");

// Five words in 23 characters.
const std::string kFive = "we could ship it today";
// Six words.
const std::string kSix = "we could ship it today maybe";

RawRow row(double at, std::string text, std::string device = "output") {
  RawRow r;
  r.kind = RawRow::Kind::audio;
  r.date = kT0 + std::chrono::milliseconds(static_cast<int64_t>(at * 1000));
  r.app = "Conversation";
  r.text = std::move(text);
  r.device = std::move(device);
  return r;
}

// `count` rows of `text`, `step` seconds apart from `at`.
std::vector<RawRow> talk(double at, int count, double step, const std::string& text = kFive) {
  std::vector<RawRow> out;
  for (int i = 0; i < count; ++i) out.push_back(row(at + i * step, text));
  return out;
}

std::vector<RawRow> operator+(std::vector<RawRow> a, const std::vector<RawRow>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<size_t> lineCounts(const std::vector<Timeline::Segment>& segments) {
  std::vector<size_t> out;
  for (const auto& s : segments) out.push_back(s.lines.size());
  return out;
}

class AudioRunsTest : public ::testing::Test {
 protected:
  testkit::ScopedEnv tz_{"TZ", "UTC"};
};

TEST_F(AudioRunsTest, TenMinutesOfSilenceEndAStretch) {
  // A row 600 s after the last kept row starts a stretch of its own, too short here.
  auto built = AudioRuns::build(talk(0, 5, 10) + talk(640, 1, 0, "one two three four"), {}, kTo, 0);
  EXPECT_EQ(lineCounts(built.runs), std::vector<size_t>{5});
  EXPECT_EQ(built.keptOut, (std::map<std::string, int64_t>{{"audio:short", 1}}));
  // 599 s later it joins.
  built = AudioRuns::build(talk(0, 5, 10) + talk(639, 1, 0, "one two three four"), {}, kTo, 0);
  EXPECT_EQ(lineCounts(built.runs), std::vector<size_t>{6});
  EXPECT_TRUE(built.keptOut.empty());
  // Rows under four characters neither bridge a silence nor count anywhere.
  built = AudioRuns::build(
      talk(0, 5, 10) + talk(300, 1, 0, "ok") + talk(640, 2, 0, "hm!") + talk(700, 5, 10), {}, kTo,
      0);
  EXPECT_EQ(lineCounts(built.runs), (std::vector<size_t>{5, 5}));
  EXPECT_TRUE(built.keptOut.empty());
}

TEST_F(AudioRunsTest, AStretchNeedsTwentyFiveWords) {
  // 4 × 5 + 5 = 25 words make a run.
  auto built =
      AudioRuns::build(talk(0, 4, 10) + talk(50, 1, 0, "one two three four five"), {}, kTo, 0);
  EXPECT_EQ(lineCounts(built.runs), std::vector<size_t>{5});
  // 24 words: every row is counted as short talk.
  built = AudioRuns::build(talk(0, 4, 10) + talk(50, 1, 0, "one two three four"), {}, kTo, 0);
  EXPECT_TRUE(built.runs.empty());
  EXPECT_EQ(built.keptOut, (std::map<std::string, int64_t>{{"audio:short", 5}}));
}

TEST_F(AudioRunsTest, RunsAreCutEveryFifteenMinutesAndShortTailsJoinTheRunBefore) {
  // 899 s after the run's first row stays in it; 900 s starts the next.
  const auto head =
      talk(0, 1, 0) + talk(300, 1, 0) + talk(600, 1, 0) + talk(899, 1, 0) + talk(900, 1, 0);
  // A last run spanning 179 s joins the one before.
  auto built = AudioRuns::build(head + talk(1079, 1, 0), {}, kTo, 0);
  ASSERT_EQ(lineCounts(built.runs), std::vector<size_t>{6});
  EXPECT_EQ(built.runs[0].end, kT0 + seconds(1079));
  // One spanning 180 s stays a run of its own.
  built = AudioRuns::build(head + talk(1080, 1, 0), {}, kTo, 0);
  ASSERT_EQ(lineCounts(built.runs), (std::vector<size_t>{4, 2}));
  EXPECT_EQ(built.runs[1].start, kT0 + seconds(900));
  EXPECT_EQ(built.runs[0].visits, (std::vector<std::vector<std::string>>{{"10:00", "10:14"}}));
  EXPECT_EQ(built.runs[1].visits, (std::vector<std::vector<std::string>>{{"10:15", "10:18"}}));
}

TEST_F(AudioRunsTest, ConversationSegmentsCarryTheirRunsTimesAndDevice) {
  // 10:00:00 to 10:14:57 is 149.5 tenths of a minute: 15.0.
  std::vector<RawRow> first = talk(0, 5, 224.25);
  first[2].device = "input";
  auto built = AudioRuns::build(first + talk(2000, 1, 0, std::string(150, 'x')), {}, kTo, 3);
  ASSERT_EQ(built.runs.size(), 2u);
  const auto& s = built.runs[0];
  EXPECT_EQ(s.id, "s4");
  EXPECT_EQ(s.app, "Conversation");
  EXPECT_EQ(s.window, "audio · microphone");
  EXPECT_EQ(s.url, "");
  EXPECT_EQ(s.start, kT0);
  EXPECT_EQ(s.end, kT0 + seconds(897));
  EXPECT_EQ(s.activeMin, 15.0);
  EXPECT_TRUE(s.frames.empty());
  EXPECT_FALSE(s.privateNote || s.assistant || s.thread || s.peerTyping || s.labels || s.ownLabel);
  EXPECT_EQ(s.lines[0].ref, "a1");
  EXPECT_EQ(s.lines[0].t, "10:00");
  EXPECT_EQ(s.lines[0].text, kFive);
  EXPECT_FALSE(s.lines[0].you || s.lines[0].from || s.lines[0].answered);

  // A run of one row (150 characters are 25 words): no time on it, refs go on.
  const auto& one = built.runs[1];
  EXPECT_EQ(one.id, "s5");
  EXPECT_EQ(one.window, "audio · system audio (could be a video/TV)");
  EXPECT_EQ(one.activeMin, 0.0);
  EXPECT_EQ(one.visits, (std::vector<std::vector<std::string>>{{"10:33", "10:33"}}));
  ASSERT_EQ(one.lines.size(), 1u);
  EXPECT_EQ(one.lines[0].ref, "a6");
}

TEST_F(AudioRunsTest, TheMicrophoneNamesTheRunEvenWhenSampledOut) {
  // Twelve long rows of system audio (3792) and one thin microphone row, which the
  // sampler drops.
  auto rows = talk(0, 6, 10, std::string(300, 'y')) +
              std::vector<RawRow>{row(65, "ok yes", "input")} +
              talk(70, 6, 10, std::string(300, 'z'));
  const auto built = AudioRuns::build(rows, {}, kTo, 0);
  ASSERT_EQ(built.runs.size(), 1u);
  EXPECT_EQ(built.runs[0].window, "audio · microphone");
  for (const auto& line : built.runs[0].lines) EXPECT_NE(line.text, "ok yes");
  // Lines are prompt data cut to 300 characters.
  const auto cut = AudioRuns::build(talk(0, 1, 0, "<task>\n" + std::string(400, 'w')), {}, kTo, 0);
  EXPECT_EQ(cut.runs.at(0).lines.at(0).text, "‹task› " + std::string(293, 'w'));
}

TEST_F(AudioRunsTest, TheBudgetOfARunFallsWithTheNumberOfRuns) {
  // Runs in stretches 20 minutes apart; the first one's five rows cost 1095.
  const std::string wordy = std::string(195, 'v') + " a b c d";  // 203 characters
  auto rowsFor = [&](int runs) {
    std::vector<RawRow> rows = talk(0, 5, 10, wordy);
    for (int k = 1; k < runs; ++k) rows = rows + talk(k * 1200.0, 5, 10);
    return rows;
  };
  // With 9 runs the budget is 2500: the first run keeps its five rows …
  EXPECT_EQ(AudioRuns::build(rowsFor(9), {}, kTo, 0).runs[0].lines.size(), 5u);
  // … and with 30 runs the budget is 800: the first run keeps its first two rows
  // and its last.
  const auto thirty = AudioRuns::build(rowsFor(30), {}, kTo, 0);
  ASSERT_EQ(thirty.runs.size(), 30u);
  EXPECT_EQ(thirty.runs[0].lines.size(), 3u);
  EXPECT_EQ(thirty.runs[1].lines[0].ref, "a4");
  EXPECT_TRUE(thirty.keptOut.empty());
}

TEST_F(AudioRunsTest, BeyondThirtyRunsTheThinnestAreLeftOut) {
  // 31 runs of 30 words; runs 3 and 20 have 25, and the later of the two goes.
  std::vector<RawRow> rows;
  for (int k = 0; k < 31; ++k)
    rows = rows + talk(k * 1200.0, 5, 10, k == 3 || k == 20 ? kFive : kSix);
  const auto built = AudioRuns::build(rows, {}, kTo, 0);
  ASSERT_EQ(built.runs.size(), 30u);
  EXPECT_EQ(built.keptOut, (std::map<std::string, int64_t>{{"audio:thin", 5}}));
  EXPECT_EQ(built.runs[3].lines[0].text, kFive);
  EXPECT_EQ(built.runs[19].start, kT0 + seconds(19 * 1200));
  EXPECT_EQ(built.runs[20].start, kT0 + seconds(21 * 1200));  // run 20 is gone
  EXPECT_EQ(built.runs[29].lines.back().ref, "a150");
}

TEST_F(AudioRunsTest, CallsTakeTheirRowsFirst) {
  const MeetingInfo call{812, kT0 + seconds(100), kT0 + seconds(200), "zoom.us", "Standup"};
  const auto built = AudioRuns::build(talk(0, 30, 10), {call}, kTo, 0);
  ASSERT_EQ(built.calls.size(), 1u);
  // It takes the rows from 90 s to 210 s; the same sentence counts once a minute.
  EXPECT_EQ(built.calls[0].lines.size(), 3u);
  // The rows before and after the call are one stretch, cut as one run.
  EXPECT_EQ(lineCounts(built.runs), std::vector<size_t>{17});
}

TEST_F(AudioRunsTest, AppendOrdersAllSegmentsByStartAndNumbersThem) {
  auto screen = [](const char* id, double at) {
    Timeline::Segment s;
    s.id = id;
    s.app = "Editor";
    s.start = kT0 + seconds(static_cast<int64_t>(at));
    s.end = s.start + seconds(60);
    return s;
  };
  std::vector<Timeline::Segment> segments = {screen("s1", 0), screen("s2", 600),
                                             screen("s3", 3000)};
  std::map<std::string, int64_t> keptOut = {{"screen:Vault", 2}};
  const MeetingInfo call{9, kT0 + seconds(3000), kT0 + seconds(3600), "", ""};
  // A run from 600 s (with the screen segment that starts then), a short stretch,
  // and a call whose first row is at 3000 s.
  const auto audio = talk(600, 5, 10) + talk(1500, 1, 0, "two words") + talk(3000, 3, 10);
  AudioRuns::append(audio, {call}, kTo, segments, keptOut);
  std::vector<std::string> order;
  for (const auto& s : segments) order.push_back(s.id + " " + s.app);
  EXPECT_EQ(order, (std::vector<std::string>{"s1 Editor", "s2 Editor", "s3 Conversation",
                                             "s4 Editor", "s5 Meeting"}));
  EXPECT_EQ(keptOut, (std::map<std::string, int64_t>{{"audio:short", 1}, {"screen:Vault", 2}}));

  // Without audio rows nothing changes, not even the ids.
  std::vector<Timeline::Segment> untouched = {screen("s7", 600), screen("s8", 0)};
  const auto before = untouched;
  AudioRuns::append({}, {call}, kTo, untouched, keptOut);
  EXPECT_EQ(untouched, before);
}

}  // namespace
}  // namespace tidewell
