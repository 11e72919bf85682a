// The recorder's call list and the probe for a call's transcript.
#include <gtest/gtest.h>

#include "condenser/meetings.h"
#include "fakes/fake_recorder.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

using fakes::AudioItem;
using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::MeetingItem;
using std::chrono::minutes;
using std::chrono::seconds;

const Date kStart = *Clock::parse("2026-03-04T09:00:00Z");

// Three calls are stored and two asked for. An unfinished call keeps an empty end, a missing
// application or title becomes an empty string, and spaces before the title are trimmed.
TEST(RecorderCalls, MeetingsReadsTheCallList) {
  FakeRecorder fake;
  fake.requireToken("sp-token");
  fake.setMeetings({{812, kStart, kStart + minutes(30), "zoom.us", "  Standup"},
                    {813, kStart + minutes(60), std::nullopt, "", std::nullopt},
                    {814, kStart + minutes(90)}});
  ScreenpipeClient client(fake.config("sp-token"));
  const auto calls = client.meetings(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (MeetingInfo{812, kStart, kStart + minutes(30), "zoom.us", "Standup"}));
  EXPECT_EQ(calls[1], (MeetingInfo{813, kStart + minutes(60), std::nullopt, "", ""}));
  const auto seen = fake.requests("/meetings");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/meetings?limit=2");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer sp-token");
}

// Whatever goes wrong, meetings returns an empty list and does not throw, so a caller cannot tell
// a failure from a day without calls.
TEST(RecorderCalls, MeetingsIsEmptyWhenTheListCannotBeRead) {
  FakeRecorder fake;
  fake.setMeetings({{1, kStart, kStart + minutes(30)}});
  ScreenpipeClient client(fake.config());
  fake.queue("/meetings", FakeReply::error(500, "boom"));
  EXPECT_TRUE(client.meetings(20).empty());
  // The calls are expected as a bare list. The "data" wrapper that /search uses is not accepted
  // here, even with a valid call inside.
  fake.queue("/meetings",
             FakeReply::json({{"data", Json::array({MeetingItem{1, kStart}.item()})}}));
  EXPECT_TRUE(client.meetings(20).empty());
  fake.queue("/meetings", FakeReply::cutConnection());
  EXPECT_TRUE(client.meetings(20).empty());
  // The client still holds the configuration made before this token was required, so its next
  // request is turned down.
  fake.requireToken("other");
  EXPECT_TRUE(client.meetings(20).empty());  // refused
  // With the right token the stored call is there, which shows that the empty answers above came
  // from the replies and not from an empty list.
  EXPECT_EQ(ScreenpipeClient(fake.config("other")).meetings(20).size(), 1u);

  Config down;
  {
    FakeRecorder gone;
    down = gone.config();
  }
  EXPECT_TRUE(ScreenpipeClient(down).meetings(20).empty());  // nothing listening
}

// The window runs from 10 seconds before the end of the call to 60 seconds after now, written in
// whole seconds: 09:30:00.7 gives 09:29:50 and 09:30:12.4 gives 09:31:12. Five rows of at most 100
// characters are enough, since only their presence matters.
TEST(RecorderCalls, TheTranscriptProbeAsksForAFewShortAudioRows) {
  FakeRecorder fake;
  ScreenpipeClient client(fake.config());
  const Date end = *Clock::parse("2026-03-04T09:30:00.700Z");
  const Date now = *Clock::parse("2026-03-04T09:30:12.400Z");
  EXPECT_FALSE(client.transcriptReaches(end, now));  // nothing captured yet
  fake.add(AudioItem{end + seconds(2), "thanks everyone"}.item());
  EXPECT_TRUE(client.transcriptReaches(end, now));

  const auto seen = fake.requests("/search");
  // Both calls went out, so an earlier "not yet" is not remembered and the probe can be repeated
  // until the transcript arrives.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].query, (std::map<std::string, std::string>{
                               {"content_type", "audio"},
                               {"end_time", "2026-03-04T09:31:12Z"},
                               {"limit", "5"},
                               {"max_content_length", "100"},
                               {"start_time", "2026-03-04T09:29:50Z"},
                           }));
}

// One row with a readable time is enough, even after one without. The list as a whole must be
// sound, though: a single entry that is not an object spoils it, and a status other than 200 is
// refused even with a good row, as the 206 case shows.
TEST(RecorderCalls, OnlyAReadableAudioRowCountsAsTranscript) {
  FakeRecorder fake;
  ScreenpipeClient client(fake.config());
  const Date end = kStart + minutes(30);
  const Json row = AudioItem{end, "thanks everyone"}.item();
  Json noTime = row;
  noTime["content"]["timestamp"] = "later";
  struct Case {
    const char* what;
    FakeReply reply;
    bool reaches;
  } cases[] = {
      {"a row", FakeReply::json({{"data", {row}}}), true},
      {"a row after one without a time", FakeReply::json({{"data", {noTime, row}}}), true},
      {"only a row without a time", FakeReply::json({{"data", {noTime}}}), false},
      {"empty data", FakeReply::json({{"data", Json::array()}}), false},
      {"data not a list", FakeReply::json({{"data", row}}), false},
      {"a list that is not all objects", FakeReply::json({{"data", {row, 3}}}), false},
      {"no data", FakeReply::json(Json::object()), false},
      {"a list for a body", FakeReply::json(Json::array({row})), false},
      {"not JSON", {200, "data"}, false},
      {"another status", FakeReply::json({{"data", {row}}}, 206), false},
      {"an error", FakeReply::error(500, "boom"), false},
      {"a cut connection", FakeReply::cutConnection(), false},
  };
  for (const Case& c : cases) {
    // One queued reply serves one probe, so the cases stay in step only while transcriptReaches
    // sends a single request and does not retry.
    fake.queue("/search", c.reply);
    EXPECT_EQ(client.transcriptReaches(end, end), c.reaches) << c.what;
  }
}

}  // namespace
}  // namespace tidewell
