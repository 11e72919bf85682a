#include "daystrip/thumbs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/bounds.h"
#include "common/jpeg.h"
#include "day/paths.h"
#include "day/today_store.h"
#include "fakes/fake_recorder.h"
#include "recorder/screenpipe_client.h"
#include "testkit/recorded_sleep.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;
using fakes::FakeReply;
namespace fs = std::filesystem;

std::string withTail(std::string bytes, size_t n) { return bytes + std::string(n, '\0'); }

TEST(ThumbsPicture, LooksComplete) {
  const std::string jpeg = FakeRecorder::jpeg();
  struct Case {
    const char* name;
    std::string bytes;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"whole", jpeg, true},
      {"end marker within the last 64 bytes", withTail(jpeg, 62), true},
      {"end marker just outside", withTail(jpeg, 63), false},
      {"cut", jpeg.substr(0, jpeg.size() - 2), false},
      {"not a JPEG", "\x89PNG\r\n\x1a\n\xff\xd9", false},
      {"too short", "\xff\xd8", false},
      {"just the marks", "\xff\xd8\xff\xd9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Thumbs::looksComplete(c.bytes), c.complete) << c.name;
}

TEST(ThumbsPicture, SmallWholePicturesStayAsTheyCameLargeOnesShrink) {
  const std::string small = FakeRecorder::jpeg(1200, 800);
  EXPECT_EQ(Thumbs::jpegData(small), small);

  const auto large = Thumbs::jpegData(FakeRecorder::jpeg(3000, 2000));
  ASSERT_TRUE(large);
  const auto image = Jpeg::decode(*large);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1600);
  EXPECT_EQ(image->height, 1067);

  const auto tall = Jpeg::decode(Thumbs::jpegData(FakeRecorder::jpeg(900, 2400)).value());
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->height, 1600);
  EXPECT_EQ(tall->width, 600);
}

TEST(ThumbsPicture, APictureThatDoesNotLookWholeIsReencodedAndNoPictureGivesNothing) {
  const std::string padded = withTail(FakeRecorder::jpeg(320, 200), 200);
  const auto again = Thumbs::jpegData(padded);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, padded);
  EXPECT_TRUE(Thumbs::looksComplete(*again));
  EXPECT_EQ(Jpeg::decode(*again)->width, 320);

  const std::string jpeg = FakeRecorder::jpeg(320, 200);
  EXPECT_FALSE(Thumbs::jpegData(jpeg.substr(0, jpeg.size() / 2)));
  EXPECT_FALSE(Thumbs::jpegData("<html>busy</html>"));
  EXPECT_FALSE(Thumbs::jpegData(""));
}

TEST(ThumbsPicture, IsValidJPEGWantsAWholeDecodableFile) {
  testkit::TempSupport support;
  const fs::path file = support / "a.jpg";
  EXPECT_FALSE(Thumbs::isValidJPEG(file));
  testkit::writeFile(file, FakeRecorder::jpeg());
  EXPECT_TRUE(Thumbs::isValidJPEG(file));
  // The right marks around a body that is not a picture.
  testkit::writeFile(file, "\xff\xd8\xff" + std::string(100, 'x') + "\xff\xd9");
  EXPECT_FALSE(Thumbs::isValidJPEG(file));
  // A whole picture, then a hole past the largest picture stored (no disk taken) and
  // its end mark: too large to be one of ours, never read.
  testkit::sparseFile(file, Bound::kFrameFileBytes + 1, FakeRecorder::jpeg(), "\xff\xd9");
  EXPECT_FALSE(Thumbs::isValidJPEG(file));
}

TEST(ThumbsFiles, Paths) {
  testkit::TempSupport support;
  EXPECT_EQ(Thumbs::fileURL(42), support / "frames" / "42.jpg");
  EXPECT_EQ(Thumbs::relativePath(42), "frames/42.jpg");
}

struct FetchFixture : ::testing::Test {
  testkit::TempSupport support;
  FakeRecorder recorder;
  ScreenpipeClient client{recorder.config()};
  testkit::RecordedSleep sleeps;
  Thumbs thumbs{client};
  FetchFixture() { thumbs.sleep = sleeps.fn(); }
};

TEST_F(FetchFixture, SavesThePictureOwnerOnlyWithTheRecordersHeaders) {
  const std::string jpeg = FakeRecorder::jpeg(64, 48);
  recorder.setFrame(7, jpeg);
  EXPECT_EQ(thumbs.fetch(7), Thumbs::Fetch::saved);
  EXPECT_EQ(testkit::readFile(Thumbs::fileURL(7)), jpeg);
  EXPECT_EQ(fs::status(Thumbs::fileURL(7)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const auto sent = recorder.requests("/frames/7");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/frames/7");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");
  EXPECT_EQ(sent[0].header("x-screenpipe-client"), "api");
  EXPECT_EQ(sent[0].header("x-screenpipe-agent"), "tidewell");
  EXPECT_TRUE(sleeps.waits().empty());
}

TEST_F(FetchFixture, OutcomesByAnswer) {
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;
    Thumbs::Fetch outcome;
    size_t requests;
  };
  const std::string jpeg = FakeRecorder::jpeg();
  const std::vector<Case> cases = {
      {"busy then picture",
       {FakeReply::busy(), {200, jpeg, "image/jpeg"}},
       Thumbs::Fetch::saved,
       2},
      {"rate limited twice",
       {FakeReply::busy(std::nullopt, 429), FakeReply::busy(std::nullopt, 429)},
       Thumbs::Fetch::failed,
       2},
      {"not found", {FakeReply::error(404, "frame not found")}, Thumbs::Fetch::unavailable, 1},
      {"server error", {FakeReply::error(500, "boom")}, Thumbs::Fetch::unavailable, 1},
      {"refused token", {FakeReply::error(401, "no")}, Thumbs::Fetch::failed, 1},
      {"forbidden", {FakeReply::error(403, "no")}, Thumbs::Fetch::failed, 1},
      {"no picture", {{200, "<html></html>", "text/html"}}, Thumbs::Fetch::unavailable, 1},
      {"cut", {FakeReply::cutConnection()}, Thumbs::Fetch::failed, 1},
  };
  int64_t frame = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++frame;
    const std::string path = "/frames/" + std::to_string(frame);
    for (const FakeReply& r : c.replies) recorder.queue(path, r);
    EXPECT_EQ(thumbs.fetch(frame), c.outcome);
    EXPECT_EQ(recorder.requests(path).size(), c.requests);
    EXPECT_EQ(fs::exists(Thumbs::fileURL(frame)), c.outcome == Thumbs::Fetch::saved);
  }
  EXPECT_EQ(sleeps.waits(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1),
                                                                    std::chrono::seconds(1)}));
}

TEST_F(FetchFixture, UnreachableRecorderOrNoTokenFails) {
  testkit::TempDir empty;
  testkit::ScopedEnv home("HOME", empty.path().string());
  testkit::ScopedEnv path("PATH", "/nonexistent");
  testkit::ScopedEnv key("SCREENPIPE_LOCAL_API_KEY", std::nullopt);
  ScreenpipeClient noToken{recorder.config(std::nullopt)};
  Thumbs tokenless{noToken};
  recorder.setFrame(3, FakeRecorder::jpeg());
  EXPECT_EQ(tokenless.fetch(3), Thumbs::Fetch::failed);

  Config away = recorder.config();
  away.screenpipe_url = "http://127.0.0.1:1";
  ScreenpipeClient gone{away};
  Thumbs nowhere{gone};
  EXPECT_EQ(nowhere.fetch(3), Thumbs::Fetch::failed);
  EXPECT_TRUE(recorder.requests().empty());
}

}  // namespace
}  // namespace tidewell
