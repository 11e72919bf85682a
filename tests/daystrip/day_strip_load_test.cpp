#include <gtest/gtest.h>

#include <filesystem>

#include "daystrip/day_strip.h"
#include "daystrip/thumbs.h"
#include "detector/withheld.h"
#include "fakes/fake_recorder.h"
#include "recorder/screenpipe_client.h"
#include "testkit/dates.h"
#include "testkit/recorded_sleep.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::OcrItem;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Frame ids are unique per test: frame verdicts are remembered for the process.
struct LoadFixture : ::testing::Test {
  testkit::ScopedEnv tz{"TZ", "UTC"};
  testkit::TempSupport support;
  FakeRecorder recorder;
  ScreenpipeClient client{recorder.config()};
  testkit::RecordedSleep sleeps;
  DayStrip strip{client};
  std::vector<std::string> lines;
  std::vector<DayStrip::Result> reports;
  std::map<int64_t, std::optional<std::string>> screenText;

  LoadFixture() {
    strip.now = [] { return testkit::utc("2026-03-05T12:00:00Z"); };
    strip.sleep = sleeps.fn();
    strip.log = [this](const std::string& l) { lines.push_back(l); };
    // Frames are clean unless a test says otherwise.
    client.frameTextOverride = [this](int64_t id, Date) -> std::optional<std::string> {
      auto it = screenText.find(id);
      return it == screenText.end() ? std::optional<std::string>("clean text") : it->second;
    };
  }

  DayStrip::Result load(const std::string& day) {
    return strip.load(day, [this](const DayStrip::Result& r) { reports.push_back(r); });
  }
  void capture(const char* at, const std::string& app, const std::string& window, int64_t frame) {
    recorder.add(OcrItem{testkit::utc(at), app, window, "text", frame}.item());
  }
  // One capture two minutes into each of `n` slots from `first` on, in windows
  // "Page 0", "Page 1", ..., frames `firstFrame` on, with pictures when asked.
  void captureSlots(const char* first, int n, int64_t firstFrame, bool pictures) {
    for (int i = 0; i < n; ++i) {
      const Date at = testkit::utc(first) + std::chrono::minutes(20 * i + 2);
      recorder.add(
          OcrItem{at, "Safari", "Page " + std::to_string(i), "text", firstFrame + i}.item());
      if (pictures) recorder.setFrame(firstFrame + i, FakeRecorder::jpeg());
    }
  }
  size_t searches() const { return recorder.requests("/search").size(); }
};

TEST_F(LoadFixture, ADayThatDoesNotParseOrHasNotBegun) {
  for (const char* day : {"2026-13-01", "hello", "", "2026-03-04x"}) {
    const DayStrip::Result r = load(day);
    EXPECT_EQ(r, (DayStrip::Result{day, "error", {}, {}, "bad day"})) << day;
  }
  EXPECT_EQ(load("2026-03-06"), (DayStrip::Result{"2026-03-06", "empty", {}, {}, std::nullopt}));
  EXPECT_TRUE(recorder.requests().empty());
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(LoadFixture, TodayIsReadInTwentyMinuteSlotsUpToNow) {
  strip.now = [] { return testkit::utc("2026-03-05T10:10:00Z"); };
  const DayStrip::Result r = load("2026-03-05");
  EXPECT_EQ(r.status, "empty");
  const auto sent = recorder.requests("/search");
  ASSERT_EQ(sent.size(), 31u);
  EXPECT_EQ(sent[0].query,
            (std::map<std::string, std::string>{{"content_type", "ocr"},
                                                {"limit", "20"},
                                                {"offset", "0"},
                                                {"start_time", "2026-03-05T00:00:00Z"},
                                                {"end_time", "2026-03-05T00:20:00Z"},
                                                {"max_content_length", "1"}}));
  EXPECT_EQ(sent[30].query.at("start_time"), "2026-03-05T10:00:00Z");
  EXPECT_EQ(sent[30].query.at("end_time"), "2026-03-05T10:10:00Z");
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(lines, std::vector<std::string>{"day strip 2026-03-05: 0 moments, 0 agents, 0 thumbs"});
}

TEST_F(LoadFixture, SlotsFollowTheLocalDayAcrossClockChanges) {
  testkit::ScopedEnv paris("TZ", "Europe/Paris");
  strip.now = [] { return testkit::utc("2026-12-01T00:00:00Z"); };
  const std::vector<std::pair<const char*, size_t>> days = {
      {"2026-03-04", 72}, {"2026-03-29", 69}, {"2026-10-25", 75}};
  size_t before = 0;
  for (const auto& [day, slots] : days) {
    load(day);
    EXPECT_EQ(searches() - before, slots) << day;
    before = searches();
  }
  EXPECT_EQ(recorder.requests("/search")[0].query.at("start_time"), "2026-03-03T23:00:00Z");
}

TEST_F(LoadFixture, ThreeFailedSlotsBeforeAnyMomentMeanTheRecorderIsUnreachable) {
  recorder.addRule([](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/search") return FakeReply::error(500, "down");
    return std::nullopt;
  });
  EXPECT_EQ(load("2026-03-04"), (DayStrip::Result{"2026-03-04", "error", {}, {}, "screenpipe"}));
  EXPECT_EQ(searches(), 3u);
  EXPECT_TRUE(recorder.requests("/activity-summary").empty());
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(lines, std::vector<std::string>{"day strip 2026-03-04: screenpipe unreachable"});
}

TEST_F(LoadFixture, ASuccessResetsTheFailureStreak) {
  for (int i = 0; i < 2; ++i) recorder.queue("/search", FakeReply::error(500, "down"));
  recorder.queue("/search", FakeReply::json({{"data", Json::array()}}));
  for (int i = 0; i < 3; ++i) recorder.queue("/search", FakeReply::error(500, "down"));
  EXPECT_EQ(load("2026-03-04").message, "screenpipe");
  EXPECT_EQ(searches(), 6u);
}

TEST_F(LoadFixture, FailuresAfterTheFirstMomentAreSkipped) {
  capture("2026-03-04T00:05:00Z", "Safari", "Docs", 101);
  int n = 0;
  recorder.addRule([&n](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/search" && r.query.count("limit") && r.query.at("limit") == "20" && n++ > 0)
      return FakeReply::error(500, "down");
    return std::nullopt;
  });
  const DayStrip::Result r = load("2026-03-04");
  EXPECT_EQ(r.status, "ok");
  ASSERT_EQ(r.moments.size(), 1u);
  EXPECT_EQ(r.moments[0].frame_id, 101);
  EXPECT_EQ(r.moments[0].thumb, std::nullopt) << "the recorder has no picture";
}

TEST_F(LoadFixture, MomentsAreTidied) {
  // Three slots in one window, then three title-only slots in one messaging app.
  capture("2026-03-04T09:01:00Z", "Safari", "Docs", 201);
  capture("2026-03-04T09:21:00Z", "Safari", "Docs", 202);
  capture("2026-03-04T09:41:00Z", "Safari", "Docs", 203);
  for (const char* at : {"2026-03-04T10:01:00Z", "2026-03-04T10:21:00Z", "2026-03-04T10:41:00Z"})
    capture(at, "WhatsApp", "Chat with Anna", 210 + static_cast<int64_t>(at[14] - '0'));
  const DayStrip::Result r = load("2026-03-04");
  ASSERT_EQ(r.moments.size(), 4u);
  EXPECT_EQ(r.moments[0].frame_id, 203);
  EXPECT_EQ(r.moments[0].t, "09:41");
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(r.moments[i].title, "");
    EXPECT_FALSE(r.moments[i].thumb) << "title-only windows never get a picture";
  }
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].moments.size(), 4u);
  EXPECT_EQ(reports[0].status, "ok");
}

TEST_F(LoadFixture, OnlyTheNewestSixtyMomentsStay) {
  captureSlots("2026-03-04T00:00:00Z", 70, 300, false);
  const DayStrip::Result r = load("2026-03-04");
  ASSERT_EQ(r.moments.size(), 60u);
  EXPECT_EQ(r.moments.front().frame_id, 310);
  EXPECT_EQ(r.moments.back().frame_id, 369);
}

TEST_F(LoadFixture, TheFirstUsableRowOfASlotStands) {
  // Newest first: frame 0, own panel, password manager, then a frame id as text.
  capture("2026-03-04T09:10:00Z", "Safari", "Older", 401);
  capture("2026-03-04T09:12:00Z", "1Password", "Vault", 402);
  capture("2026-03-04T09:13:00Z", "Tidewell", "Panel", 403);
  capture("2026-03-04T09:14:00Z", "Safari", "Zero", 0);
  recorder.add(Json{{"type", "OCR"},
                    {"content",
                     {{"timestamp", "2026-03-04T09:11:00Z"},
                      {"frame_id", "404"},
                      {"app_name", "Safari"},
                      {"window_name", "Text id"}}}});
  const DayStrip::Result r = load("2026-03-04");
  ASSERT_EQ(r.moments.size(), 1u);
  EXPECT_EQ(r.moments[0].frame_id, 404);
}

TEST_F(LoadFixture, PicturesAreFetchedForCleanFramesAndReportedBySix) {
  captureSlots("2026-03-04T08:00:00Z", 12, 501, true);
  const DayStrip::Result r = load("2026-03-04");
  ASSERT_EQ(r.moments.size(), 12u);
  for (const auto& m : r.moments) {
    EXPECT_EQ(m.thumb, Thumbs::relativePath(m.frame_id));
    EXPECT_TRUE(Thumbs::isValidJPEG(Thumbs::fileURL(m.frame_id)));
  }
  ASSERT_EQ(reports.size(), 3u);
  // Newest first: the first picture report holds the six newest.
  EXPECT_EQ(reports[1].moments[5].thumb, std::nullopt);
  EXPECT_EQ(reports[1].moments[6].thumb, "frames/507.jpg");
  EXPECT_EQ(lines.back(), "day strip 2026-03-04: 12 moments, 0 agents, 12 thumbs");
  EXPECT_EQ(DayStrip::json(reports[1]).find("frames/"), std::string::npos);
}

TEST_F(LoadFixture, CredentialsWithheldFramesAndPicturesOnDisk) {
  capture("2026-03-04T08:02:00Z", "Safari", "Token page", 601);
  capture("2026-03-04T08:22:00Z", "Safari", "Known", 602);
  capture("2026-03-04T08:42:00Z", "Safari", "On disk", 603);
  capture("2026-03-04T09:02:00Z", "Safari", "Gone", 604);
  screenText[601] = "token ghp_abcdefghijklmnopqrstuvwxyz0123456789";
  testkit::writeFile(Withheld::path(), R"({"secret":[],"unknown":[602]})");
  for (int64_t f : {601, 602, 603}) testkit::writeFile(Thumbs::fileURL(f), FakeRecorder::jpeg());
  const DayStrip::Result r = load("2026-03-04");
  ASSERT_EQ(r.moments.size(), 4u);
  EXPECT_FALSE(r.moments[0].thumb);
  EXPECT_FALSE(r.moments[1].thumb);
  EXPECT_EQ(r.moments[2].thumb, "frames/603.jpg");
  EXPECT_FALSE(r.moments[3].thumb) << "404 from the recorder";
  EXPECT_FALSE(fs::exists(Thumbs::fileURL(601)));
  EXPECT_FALSE(fs::exists(Thumbs::fileURL(602)));
  EXPECT_EQ(recorder.requests("/frames/603").size(), 0u);
  EXPECT_EQ(recorder.requests("/frames/604").size(), 1u);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(LoadFixture, SixUnreadableFramesEndThePictures) {
  // Newest first: 706..701 have no text; 700 is on disk but comes too late; 699 is
  // withheld and still loses its picture.
  captureSlots("2026-03-04T08:00:00Z", 9, 699, false);
  for (int64_t frame = 701; frame <= 706; ++frame) screenText[frame] = std::nullopt;
  testkit::writeFile(Thumbs::fileURL(700), FakeRecorder::jpeg());
  testkit::writeFile(Thumbs::fileURL(699), FakeRecorder::jpeg());
  testkit::writeFile(Withheld::path(), R"({"secret":[699],"unknown":[]})");
  recorder.setFrame(707, FakeRecorder::jpeg());
  const DayStrip::Result r = load("2026-03-04");
  ASSERT_EQ(r.moments.size(), 9u);
  EXPECT_EQ(r.moments[8].thumb, "frames/707.jpg");
  for (size_t i = 0; i < 8; ++i) EXPECT_FALSE(r.moments[i].thumb) << i;
  EXPECT_FALSE(fs::exists(Thumbs::fileURL(699)));
  EXPECT_TRUE(fs::exists(Thumbs::fileURL(700)));
}

TEST_F(LoadFixture, FrameTextComesFromTheRecorder) {
  client.frameTextOverride = nullptr;
  capture("2026-03-04T08:02:00Z", "Safari", "Docs", 801);
  recorder.setFrame(801, FakeRecorder::jpeg());
  const DayStrip::Result r = load("2026-03-04");
  ASSERT_EQ(r.moments.size(), 1u);
  EXPECT_EQ(r.moments[0].thumb, "frames/801.jpg");
  const auto all = recorder.requests("/search");
  EXPECT_EQ(all.back().query.at("content_type"), "all");
}

TEST_F(LoadFixture, AgentsComeAfterTheMomentsAndTheirPicturesCountTowardReports) {
  capture("2026-03-04T07:02:00Z", "Warp", "api — ✳ Fix tests", 901);
  capture("2026-03-04T07:30:00Z", "Warp", "api — ✳ Fix tests", 902);
  capture("2026-03-04T07:45:00Z", "kitty", "web — (codex) — Ship it", 903);
  recorder.setFrame(902, FakeRecorder::jpeg());
  recorder.setFrame(903, FakeRecorder::jpeg());
  captureSlots("2026-03-04T10:00:00Z", 4, 910, true);
  const DayStrip::Result r = load("2026-03-04");
  ASSERT_EQ(r.agents.size(), 2u);
  EXPECT_EQ(r.agents[0].thumb, "frames/902.jpg");
  EXPECT_EQ(r.agents[1].thumb, "frames/903.jpg");
  // Reports: moments, agents, then six new pictures (two agents' and four moments').
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(reports[0].agents.empty());
  EXPECT_EQ(reports[1].agents.size(), 2u);
  EXPECT_FALSE(reports[1].agents[0].thumb);
  // Moments: 902 (the Warp run collapsed), 903, 910 to 913.
  EXPECT_EQ(reports[2].moments[2].thumb, "frames/910.jpg");
  EXPECT_FALSE(reports[2].moments[1].thumb);
  EXPECT_EQ(lines.back(), "day strip 2026-03-04: 6 moments, 2 agents, 6 thumbs");
}

TEST_F(LoadFixture, ADayWithAgentsOnlyIsEmpty) {
  recorder.setActivitySummary(
      {{"windows", Json::array({{{"app_name", "Warp"}, {"window_name", "api — ✳ Fix tests"}}})}});
  recorder.addRule([](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path != "/search" || r.query.at("limit") != "1") return std::nullopt;
    return FakeReply::json({{"data", Json::array({{{"type", "OCR"},
                                                   {"content",
                                                    {{"timestamp", "2026-03-04T07:02:00Z"},
                                                     {"frame_id", 950},
                                                     {"app_name", "Warp"},
                                                     {"window_name", "api — ✳ Fix tests"}}}}})},
                            {"pagination", {{"total", 1}}}});
  });
  const DayStrip::Result r = load("2026-03-04");
  EXPECT_EQ(r.status, "empty");
  ASSERT_EQ(r.agents.size(), 1u);
  EXPECT_EQ(reports.size(), 2u);
}

}  // namespace
}  // namespace tidewell
