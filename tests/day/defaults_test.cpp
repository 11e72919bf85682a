// The values the engine's records and services start from when made without them:
// optional values absent (so a record built from its required fields writes none of
// its optional keys), counters at zero, the fixed settings at their values.
#include <gtest/gtest.h>

#include "common/json_io.h"
#include "condenser/meeting_watcher.h"
#include "condenser/meetings.h"
#include "day/agent_plan.h"
#include "day/config.h"
#include "day/timeline.h"
#include "day/today_file.h"
#include "day/use_case.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

// The keys of `json` among `keys`.
std::vector<std::string> present(const Json& json, const std::vector<std::string>& keys) {
  // Returns the names found and not just a yes or no, so a failing check prints which keys were
  // written.
  std::vector<std::string> out;
  for (const std::string& key : keys) {
    if (json.contains(key)) out.push_back(key);
  }
  return out;
}

// Each record is made with no arguments and turned into JSON, and none of its listed optional keys
// may appear. A new optional field is covered only once its key is added to the list for its type.
TEST(Defaults, RecordsWriteNoOptionalKeyTheyWereNotGiven) {
  using Keys = std::vector<std::string>;
  // Run is written with its namespace in this table because the test body is a member of a class
  // derived from testing::Test, whose own Run function would be found first.
  struct Case {
    const char* type;
    Json json;
    Keys optional;
  } cases[] = {
      {"Config",
       Config{}.toJson(),
       {"anthropic_api_key", "invite", "proxy_url", "screenpipe_token", "screenpipe_url", "model",
        "backend", "analysis_window", "agent_mode"}},
      {"TodayFile", TodayFile{}.toJson(), {"message", "error", "stats", "progress", "first_look"}},
      {"TodayFile.Source", TodayFile::Source{}.toJson(), {"health"}},
      {"TodayFile.Stats",
       TodayFile::Stats{}.toJson(),
       {"second_reader", "unverified", "ai_chat_kept", "harvest_incomplete", "audio_sampled",
        "secrets_masked", "thumbs_withheld"}},
      {"Item",
       Item{}.toJson(),
       {"cwd", "run", "group", "deliverable", "first_seen", "last_seen", "day", "due", "usecase",
        "obsidian", "obsidian_error", "rules"}},
      {"Evidence", Evidence{}.toJson(), {"frame_id", "hl", "thumb"}},
      {"Run",
       tidewell::Run{}.toJson(),
       {"left_min", "started", "session_id", "error", "tail", "steps", "prompt", "text", "via",
        "ended", "stopped", "terminal", "plan"}},
      {"RunStep", RunStep{}.toJson(), {"detail", "frame_id", "app", "ref", "out"}},
      {"TerminalRun", TerminalRun{}.toJson(), {"folder", "transcript"}},
      {"Deliverable", Deliverable{}.toJson(), {"markdown"}},
      {"AgentEvidence", AgentEvidence{}.toJson(), {"frame_id"}},
      {"AgentPlan", AgentPlan{}.toJson(), {"dropped"}},
      {"UseCase", UseCase{}.toJson(), {"target", "groups", "manifest", "note", "count", "vault"}},
      {"UseCase.Group", UseCase::Group{}.toJson(), {"why"}},
      {"Timeline", Timeline{}.toJson(), {"secretRows", "secretFrames"}},
      {"Timeline.Segment",
       Timeline::Segment{}.toJson(),
       {"privateNote", "assistant", "thread", "peerTyping", "labels", "ownLabel"}},
      {"Timeline.Line", Timeline::Line{}.toJson(), {"you", "from", "answered"}},
      {"FirstLook", FirstLook{}.toJson(), {"last"}},
  };
  for (const Case& c : cases) {
    // This must come before the key check: a value that is not an object has no keys, so the check
    // below would pass without proving anything.
    ASSERT_TRUE(c.json.is_object()) << c.type;
    EXPECT_EQ(present(c.json, c.optional), Keys{}) << c.type;
  }
  // Stricter than its row in the table: a Config made from nothing writes no key at all, listed or
  // not.
  EXPECT_EQ(Config{}.toJson(), Json::object());
}

TEST(Defaults, RecorderRecordsStartEmpty) {
  const RawRow row;
  EXPECT_FALSE(row.frameID);
  EXPECT_EQ(row.speaker, "");
  EXPECT_EQ(row.textSource, "");

  // The status is the one value given here; the remaining fields must read as absent, not as empty
  // text.
  const Health health{"healthy"};
  EXPECT_FALSE(health.lastFrame);
  EXPECT_FALSE(health.frameStatus);
  EXPECT_FALSE(health.message);

  // A const object without an initialiser compiles only if its plain numbers have default values
  // or the type has its own constructor, so removing such a default breaks the build here.
  const HarvestReport report;
  EXPECT_EQ(report.slices, 0);
  EXPECT_EQ(report.splits, 0);
  EXPECT_EQ(report.shrunk, 0);
  EXPECT_EQ(report.incomplete, 0);
  EXPECT_EQ(report.sampled, 0);
  EXPECT_EQ(report.audioRows, 0);
  EXPECT_EQ(report.audioSeconds, 0.0);

  // The stop check and both overrides start unset, so a test or caller that wants one has to
  // assign it.
  const ScreenpipeClient client(Config{});
  EXPECT_FALSE(client.shouldStop);
  EXPECT_FALSE(client.fetchOverride);
  EXPECT_FALSE(client.frameTextOverride);
  // Compares the whole report, which also covers a counter that the checks above do not name.
  EXPECT_EQ(client.lastHarvest, HarvestReport{});

  EXPECT_FALSE(MeetingInfo{}.end);
}

// The watcher is never started, so the two callbacks merely satisfy the constructor. The numbers
// can be compared exactly because they are whole and fit a double without rounding.
TEST(Defaults, TheCallWatcherPollsEveryEightSeconds) {
  MeetingWatcher watcher([] { return Config{}; }, [](const MeetingInfo&) {});
  EXPECT_EQ(watcher.pollEvery, 8.0);
  EXPECT_EQ(watcher.maxWait, 25.0);
  EXPECT_EQ(watcher.settle, 10.0);
  EXPECT_EQ(watcher.grace, 120.0);
  EXPECT_EQ(watcher.retryEvery, 3.0);
  // Logging has to work on a new watcher before anyone has set it up.
  watcher.log("goes nowhere");
  watcher.stop();  // never started: nothing to stop
}

}  // namespace
}  // namespace tidewell
