// The recorder's health, activity summaries, frames and the text of a frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/jpeg.h"
#include "common/transport_error.h"
#include "fakes/fake_recorder.h"
#include "recorder/screenpipe_client.h"
#include "testkit/recorded_sleep.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::OcrItem;

const Date T = *Clock::parse("2026-03-04T12:00:00Z");
// Goes through epoch seconds as a double, so offsets may be negative or fractions, such as the
// half-second steps used further down.
Date at(double s) { return Clock::fromEpochSeconds(Clock::epochSeconds(T) + s); }

// The fake demands a token and the client has none, yet health is answered: the request carries no
// authorization header, only the two that name the client.
TEST(RecorderHealth, ReadsTheAnswerWhateverItsStatus) {
  FakeRecorder fake;
  fake.requireToken("sp");
  fake.add(OcrItem{at(-5), "Code", "w", "t"}.item());
  // No token is needed, and none is looked up.
  Config config = fake.config(std::nullopt);
  ScreenpipeClient client(config);
  Health h = client.health();
  EXPECT_EQ(h.status, "healthy");
  EXPECT_EQ(h.lastFrame, at(-5));
  EXPECT_EQ(h.frameStatus, "ok");
  EXPECT_EQ(h.message, "all systems are functioning normally.");
  auto seen = fake.requests("/health").at(0);
  EXPECT_EQ(seen.header("authorization"), "");
  EXPECT_EQ(seen.header("x-screenpipe-client"), "api");
  EXPECT_EQ(seen.header("x-screenpipe-agent"), "tidewell");

  // A 500 with a JSON object is still an answer, so its status is passed on. "soon" is not a time
  // and leaves lastFrame empty without spoiling the rest.
  fake.queue("/health",
             FakeReply::json({{"status", "degraded"}, {"last_frame_timestamp", "soon"}}, 500));
  h = client.health();
  EXPECT_EQ(h, (Health{"degraded"}));

  // A status that is not a string reads as "unknown", while the message beside it is kept.
  fake.queue("/health", FakeReply::json({{"status", 3}, {"message", "m"}}));
  EXPECT_EQ(client.health(), (Health{"unknown", std::nullopt, std::nullopt, "m"}));
}

// Anything but a JSON object counts as no answer: a start page sent with status 200, a list, or a
// connection cut half way. All three give the same Health.
TEST(RecorderHealth, ARecorderThatDoesNotAnswerIsUnreachable) {
  FakeRecorder fake;
  fake.queue("/health", {200, "<html>starting</html>", "text/html"});
  fake.queue("/health", FakeReply::json(Json::array()));
  fake.queue("/health", FakeReply::cutConnection());
  ScreenpipeClient client(fake.config());
  const Health unreachable{"unreachable", std::nullopt, std::nullopt,
                           "screenpipe is not running on " + fake.base()};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.health(), unreachable) << i;

  Config down;
  down.screenpipe_url = "http://127.0.0.1:9/";
  // The message repeats the address as configured, with its trailing slash.
  EXPECT_EQ(ScreenpipeClient(down).health().message,
            "screenpipe is not running on http://127.0.0.1:9/");
}

// An empty text leaves "q" out of the query altogether; comparing the whole map proves it.
TEST(RecorderActivity, SummaryAskedForAPeriodAndAnOptionalText) {
  FakeRecorder fake;
  fake.add(OcrItem{at(-100), "Code", "main.cpp", "t"}.item());
  ScreenpipeClient client(fake.config());
  std::optional<Json> summary = client.activitySummary(at(-600), T, "");
  ASSERT_TRUE(summary);
  EXPECT_EQ((*summary)["total_active_minutes"], 1);
  client.activitySummary(at(-600), T, "budget review");
  auto seen = fake.requests("/activity-summary");
  EXPECT_EQ(seen[0].query,
            (std::map<std::string, std::string>{{"end_time", "2026-03-04T12:00:00Z"},
                                                {"start_time", "2026-03-04T11:50:00Z"}}));
  EXPECT_EQ(seen[1].query.at("q"), "budget review");

  for (const FakeReply& reply :
       {FakeReply::json({{"apps", {}}}, 500), FakeReply::busy(), FakeReply::json(Json::array()),
        FakeReply{200, "x", "text/plain"}}) {
    // Each reply is used once. If the busy answer were waited out and asked again, the fake's
    // normal summary would come back and this would fail.
    fake.queue("/activity-summary", reply);
    EXPECT_FALSE(client.activitySummary(at(-600), T)) << reply.body;
  }
}

// The five switches turn off the parts of the summary that are not needed for one number. Unlike
// activitySummary, this reads the number even from a 500, but it must be a JSON number: the string
// "42" gives nothing.
TEST(RecorderActivity, ActiveMinutesAsksForTheCountAlone) {
  FakeRecorder fake;
  ScreenpipeClient client(fake.config());
  fake.setActivitySummary({{"total_active_minutes", 42}});
  EXPECT_EQ(client.activeMinutes(at(-600), T), 42.0);
  auto q = fake.requests("/activity-summary").at(0).query;
  for (const char* key : {"include_key_texts", "include_snippets", "include_memories",
                          "include_windows", "include_guidance"}) {
    EXPECT_EQ(q.at(key), "false") << key;
  }
  fake.queue("/activity-summary", FakeReply::json({{"total_active_minutes", 12.5}}, 500));
  EXPECT_EQ(client.activeMinutes(at(-600), T), 12.5);  // the status is not looked at
  fake.setActivitySummary({{"apps", Json::array()}});
  EXPECT_FALSE(client.activeMinutes(at(-600), T));
  fake.setActivitySummary({{"total_active_minutes", "42"}});
  EXPECT_FALSE(client.activeMinutes(at(-600), T));
}

// An empty home, a PATH without programs and an unset key keep a token of the machine running the
// test from being found. Reads that return an optional come back empty, while frameJPG has no
// empty result and throws.
TEST(RecorderActivity, WithoutATokenThereIsNothingToRead) {
  testkit::TempDir empty;
  testkit::ScopedEnv home("HOME", empty.path().string());
  testkit::ScopedEnv path("PATH", "/nonexistent");
  testkit::ScopedEnv key("SCREENPIPE_LOCAL_API_KEY", std::nullopt);
  testkit::TempSupport support;
  FakeRecorder fake;
  ScreenpipeClient client(fake.config(std::nullopt));
  EXPECT_EQ(client.health().status, "healthy");
  EXPECT_FALSE(client.activitySummary(at(-600), T));
  EXPECT_FALSE(client.activeMinutes(at(-600), T));
  EXPECT_FALSE(client.frameText(1, T, 60));
  try {
    client.frameJPG(1);
    // Reached only if frameJPG returned, in which case the test stops here.
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::noScreenpipeToken);
  }
  EXPECT_EQ(fake.requests().size(), 1u);  // only the health probe went out
}

// The file under the support folder is also the cache: its presence decides whether the recorder
// is asked. File and folder are open to their owner alone, 0600 and 0700.
TEST(RecorderFrames, AFrameIsSavedOnceAsADecodableJpeg) {
  testkit::TempSupport support;
  FakeRecorder fake;
  const std::string original = FakeRecorder::jpeg(64, 48);
  fake.setFrame(7, original);
  ScreenpipeClient client(fake.config());
  const std::filesystem::path file = client.frameJPG(7);
  EXPECT_EQ(file, support / "frames/7.jpg");
  const std::string saved = testkit::readFile(file);
  std::optional<Image> image = Jpeg::decode(saved);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 64);
  EXPECT_EQ(image->height, 48);
  EXPECT_NE(saved, original);  // re-encoded at the frame quality
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Whatever the recorder says now, the saved frame is not asked for again.
  fake.setFrame(7, "gone");
  EXPECT_EQ(client.frameJPG(7), file);
  EXPECT_EQ(fake.requests("/frames/7").size(), 1u);
  EXPECT_EQ(testkit::readFile(file), saved);
}

// A frame is kept at the size the pages show it at most, decoded at a scale near it.
TEST(RecorderFrames, ALargeFrameIsSavedAtTheSizeItIsShown) {
  testkit::TempSupport support;
  FakeRecorder fake;
  fake.setFrame(7, FakeRecorder::jpeg(4000, 3000));
  fake.setFrame(8, FakeRecorder::jpeg(1000, 3000));
  ScreenpipeClient client(fake.config());
  struct Case {
    int64_t id;
    int width;
    int height;
  } cases[] = {{7, Bound::kFrameSide, 1200}, {8, 533, Bound::kFrameSide}};
  for (const Case& c : cases) {
    std::optional<Image> image = Jpeg::decode(testkit::readFile(client.frameJPG(c.id)));
    ASSERT_TRUE(image) << c.id;
    EXPECT_EQ(image->width, c.width) << c.id;
    EXPECT_EQ(image->height, c.height) << c.id;
  }
}

// A file left behind here would be served as the frame on every later call, so the picture must
// decode before it is stored. All four bad answers give the same error, naming the frame.
TEST(RecorderFrames, WhatIsNotAPictureIsNeverSaved) {
  testkit::TempSupport support;
  FakeRecorder fake;
  std::string truncated = FakeRecorder::jpeg(64, 48);
  // Half of a real JPEG still begins like one, so a look at its first bytes would not be enough to
  // refuse it.
  truncated.resize(truncated.size() / 2);
  fake.setFrame(2, "<html><body>Frame not found</body></html>");
  fake.setFrame(3, "");
  fake.setFrame(4, truncated);
  ScreenpipeClient client(fake.config());
  for (int64_t id : {1, 2, 3, 4}) {  // 1 is a 404
    try {
      client.frameJPG(id);
      ADD_FAILURE() << id;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.description(), "screenpipe: frame " + std::to_string(id) + " unavailable");
    }
    EXPECT_FALSE(std::filesystem::exists(support / ("frames/" + std::to_string(id) + ".jpg")));
  }
  EXPECT_TRUE(std::filesystem::is_empty(support / "frames"));  // no temporary left either

  // A broken connection is told apart from a missing picture: it surfaces as TransportError and
  // not as the EngineError above.
  fake.queue("/frames/5", FakeReply::cutConnection());
  EXPECT_THROW(client.frameJPG(5), TransportError);
}

// The period is 60 seconds to each side of T, so the row at 200 is out and the row of frame 6 is
// skipped. The texts of frame 5 are joined newest first.
TEST(RecorderFrames, TheTextOfAFrameIsCollectedUntilTheWindowEnds) {
  FakeRecorder fake;
  fake.addItems({OcrItem{at(-20), "Code", "w", "first", 5}.item(),
                 OcrItem{at(-10), "Code", "w", "other", 6}.item(),
                 OcrItem{at(10), "Code", "w", "second", 5}.item(),
                 OcrItem{at(200), "Code", "w", "too late", 5}.item()});
  testkit::RecordedSleep sleep;
  ScreenpipeClient client(fake.config());
  // Replaces the real wait, so the busy reply costs no time and the number of waits can be
  // counted.
  client.sleep = sleep.fn();
  fake.queue("/search", FakeReply::busy());  // waited out like any search page
  EXPECT_EQ(client.frameText(5, T, 60), "second\nfirst");
  EXPECT_EQ(sleep.waits().size(), 1u);
  auto q = fake.requests("/search").back().query;
  // This is the last request. The first page brought three rows, so the next starts at offset 3,
  // and its being empty ends the search.
  EXPECT_EQ(q, (std::map<std::string, std::string>{{"content_type", "all"},
                                                   {"end_time", "2026-03-04T12:01:00Z"},
                                                   {"limit", "20"},
                                                   {"max_content_length", "100000"},
                                                   {"offset", "3"},
                                                   {"start_time", "2026-03-04T11:59:00Z"}}));
  EXPECT_FALSE(client.frameText(7, T, 60));  // no row of that frame

  // An override answers before any request is made, as the unchanged count shows.
  client.frameTextOverride = [](int64_t id, Date) { return "override " + std::to_string(id); };
  const size_t before = fake.requests().size();
  EXPECT_EQ(client.frameText(5, T, 60), "override 5");
  EXPECT_EQ(fake.requests().size(), before);
}

// The 120 rows reach back 59.5 seconds, all inside the period, but five pages of 20 cover only
// 100. With the end not reached, the result is empty and not the part found so far.
TEST(RecorderFrames, FrameTextGivesUpAfterFiveFullPagesOrABadPage) {
  FakeRecorder fake;
  for (int i = 0; i < 120; ++i) fake.add(OcrItem{at(-i * 0.5), "Code", "w", "t", 5}.item());
  ScreenpipeClient client(fake.config());
  EXPECT_FALSE(client.frameText(5, T, 60));
  EXPECT_EQ(fake.requests("/search").size(), 5u);

  for (const FakeReply& bad : {FakeReply::json(Json::object()), FakeReply::error(500, "x"),
                               FakeReply{200, "nope", "text/plain"}}) {
    FakeRecorder small;
    small.add(OcrItem{T, "Code", "w", "t", 5}.item());
    // The first page is left to the fake and holds a matching row; each later page is the bad one.
    // That row is given up too, so a text is never returned incomplete. The reply is captured by
    // reference, which holds because it outlives small.
    small.addRule([&](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
      if (r.query.at("offset") != "0") return bad;
      return std::nullopt;
    });
    EXPECT_FALSE(ScreenpipeClient(small.config()).frameText(5, T, 60)) << bad.body;
  }
}

}  // namespace
}  // namespace tidewell
