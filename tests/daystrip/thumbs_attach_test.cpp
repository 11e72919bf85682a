#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "day/paths.h"
#include "day/timeline.h"
#include "day/today_store.h"
#include "daystrip/thumbs.h"
#include "detector/withheld.h"
#include "fakes/fake_recorder.h"
#include "recorder/screenpipe_client.h"
#include "testkit/recorded_sleep.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;
using fakes::FakeReply;
namespace fs = std::filesystem;
using Thumb = std::optional<std::string>;

Evidence evidence(std::optional<int64_t> frame, std::string app = "Safari", Thumb thumb = {}) {
  Evidence e;
  e.frame_id = frame;
  e.t = "09:00";
  e.app = std::move(app);
  e.quote = "q";
  e.thumb = std::move(thumb);
  return e;
}

Item item(std::string id, std::vector<Evidence> evidence) {
  Item i;
  i.id = std::move(id);
  i.status = "unfinished";
  i.who = "me";
  i.evidence = std::move(evidence);
  return i;
}

void setAge(const fs::path& file, Date now, double seconds) {
  const auto at = std::chrono::duration_cast<std::chrono::seconds>(
      (now - std::chrono::seconds(static_cast<int64_t>(seconds))).time_since_epoch());
  struct utimbuf times {
    at.count(), at.count()
  };
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

struct AttachFixture : ::testing::Test {
  testkit::TempSupport support;
  TodayStore store{support / "today.json"};
  FakeRecorder recorder;
  ScreenpipeClient client{recorder.config()};
  testkit::RecordedSleep sleeps;
  Thumbs thumbs{client};
  std::vector<std::string> lines;
  AttachFixture() {
    thumbs.sleep = sleeps.fn();
    thumbs.log = [this](const std::string& l) { lines.push_back(l); };
  }
  void onDisk(int64_t frame) { testkit::writeFile(Thumbs::fileURL(frame), FakeRecorder::jpeg()); }

  void saveDay(std::vector<Item> items) {
    TodayFile f;
    f.generated_at = "2026-03-04T09:05:00+01:00";
    f.now = "09:05";
    f.status = "ok";
    f.items = std::move(items);
    store.save(f);
  }

  std::vector<Thumb> thumbsOf(const std::string& id) {
    std::vector<Thumb> out;
    const Item item = store.item(id).value();
    for (const Evidence& e : item.evidence) out.push_back(e.thumb);
    return out;
  }
};

TEST_F(AttachFixture, ChoosesTheFirstThreeOpenFramesOfEachItem) {
  for (int64_t f : {1, 2, 3, 4, 5, 9}) recorder.setFrame(f, FakeRecorder::jpeg());
  saveDay({item("a", {evidence(1), evidence(2), evidence(std::nullopt), evidence(4),
                      evidence(5, "Safari", "frames/5.jpg"), evidence(1)}),
           item("b", {evidence(9, "1Password"), evidence(0), evidence(2)})});
  const Thumbs::Report report = thumbs.attach(store);
  EXPECT_EQ(thumbsOf("a"),
            (std::vector<Thumb>{"frames/1.jpg", "frames/2.jpg", {}, {}, {}, "frames/1.jpg"}));
  EXPECT_EQ(thumbsOf("b"), (std::vector<Thumb>{{}, {}, "frames/2.jpg"}));
  EXPECT_EQ(report, (Thumbs::Report{2, 3, 3, 0, 0}));
  // A frame chosen by two items is downloaded once; other frames never.
  EXPECT_EQ(recorder.requests().size(), 2u);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "thumbs: 3/3 frames ready, 0 withheld (secret on screen), 0 old removed"});
}

TEST_F(AttachFixture, PicturesOnDiskNeedNoRequestAndMissingOnesAreFetchedAgain) {
  onDisk(1);
  recorder.setFrame(2, FakeRecorder::jpeg());
  saveDay({item("a", {evidence(1), evidence(2, "Safari", "frames/2.jpg")})});
  EXPECT_EQ(thumbs.attach(store).ready, 2);
  EXPECT_EQ(thumbsOf("a"), (std::vector<Thumb>{"frames/1.jpg", "frames/2.jpg"}));
  EXPECT_TRUE(recorder.requests("/frames/1").empty());
  EXPECT_EQ(recorder.requests("/frames/2").size(), 1u);
  EXPECT_TRUE(Thumbs::isValidJPEG(Thumbs::fileURL(2)));
}

TEST_F(AttachFixture, WithheldFramesLoseTheirPicturesAndAreNeverFetched) {
  onDisk(6);
  onDisk(7);
  testkit::writeFile(Withheld::path(), R"({"secret":[6],"unknown":[7]})");
  recorder.setFrame(6, FakeRecorder::jpeg());
  recorder.setFrame(7, FakeRecorder::jpeg());
  saveDay(
      {item("a", {evidence(6, "Safari", "frames/6.jpg"), evidence(7)}), item("b", {evidence(6)})});
  const Thumbs::Report report = thumbs.attach(store);
  EXPECT_FALSE(fs::exists(Thumbs::fileURL(6)));
  EXPECT_FALSE(fs::exists(Thumbs::fileURL(7)));
  EXPECT_EQ(thumbsOf("a"), (std::vector<Thumb>{{}, {}}));
  EXPECT_EQ(report, (Thumbs::Report{2, 0, 0, 0, 2}));
  EXPECT_TRUE(recorder.requests().empty());
}

TEST_F(AttachFixture, FramesTheTimelineHeldBackAreNeverFetched) {
  onDisk(6);
  Timeline timeline;
  timeline.secretFrames = std::vector<int64_t>{6, 7};
  timeline.save();
  recorder.setFrame(7, FakeRecorder::jpeg());
  saveDay({item("a", {evidence(6, "Safari", "frames/6.jpg"), evidence(7)})});
  thumbs.attach(store);
  EXPECT_FALSE(fs::exists(Thumbs::fileURL(6)));
  EXPECT_EQ(thumbsOf("a"), (std::vector<Thumb>{{}, {}}));
  EXPECT_TRUE(recorder.requests().empty());
}

TEST_F(AttachFixture, ThreeFailuresInARowStopTheDownloads) {
  recorder.addRule([](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/frames/3") return FakeReply::error(404, "gone");
    if (r.path.starts_with("/frames/")) return FakeReply::busy(std::nullopt, 429);
    return std::nullopt;
  });
  saveDay({item("a", {evidence(1), evidence(2), evidence(3)}),
           item("b", {evidence(4), evidence(5), evidence(6)}), item("c", {evidence(7)})});
  thumbs.attach(store);
  // 1, 2 fail; 3 is unavailable, which resets the run; 4, 5, 6 fail; 7 is never tried.
  for (int64_t f : {1, 2, 3, 4, 5, 6})
    EXPECT_FALSE(recorder.requests("/frames/" + std::to_string(f)).empty()) << f;
  EXPECT_TRUE(recorder.requests("/frames/7").empty());
}

TEST_F(AttachFixture, NoDownloadStartsAfterTheDeadline) {
  Date clock = Clock::now();
  thumbs.now = [&] { return clock; };
  recorder.addRule([&](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path == "/frames/1") clock += std::chrono::seconds(46);
    return std::nullopt;
  });
  recorder.setFrame(1, FakeRecorder::jpeg());
  recorder.setFrame(2, FakeRecorder::jpeg());
  saveDay({item("a", {evidence(1), evidence(2)})});
  EXPECT_EQ(thumbs.attach(store).ready, 1);
  EXPECT_TRUE(recorder.requests("/frames/2").empty());
}

TEST_F(AttachFixture, NoDayFileNoRun) {
  onDisk(1);
  testkit::writeFile(Withheld::path(), R"({"secret":[1],"unknown":[]})");
  EXPECT_EQ(thumbs.attach(store), Thumbs::Report{});
  EXPECT_FALSE(fs::exists(Thumbs::fileURL(1)));
  EXPECT_TRUE(lines.empty());
}

TEST_F(AttachFixture, CleanUpRemovesOnlyOldUncitedPictures) {
  // Whole seconds, as the file times are set.
  const Date now = std::chrono::floor<std::chrono::seconds>(Clock::now());
  onDisk(1);
  EXPECT_EQ(Thumbs::cleanUp(store, now), 0) << "no day file";
  saveDay({item("a", {evidence(1, "Safari", "frames/1.jpg")})});
  for (int64_t f : {1, 2, 3}) onDisk(f);
  testkit::writeFile(Paths::frames() / "notes.txt", "x");
  setAge(Thumbs::fileURL(1), now, 900000);
  setAge(Thumbs::fileURL(2), now, 172800);
  setAge(Thumbs::fileURL(3), now, 172801);
  setAge(Paths::frames() / "notes.txt", now, 900000);
  EXPECT_EQ(Thumbs::cleanUp(store, now), 1);
  EXPECT_TRUE(fs::exists(Thumbs::fileURL(1)));
  EXPECT_TRUE(fs::exists(Thumbs::fileURL(2)));
  EXPECT_FALSE(fs::exists(Thumbs::fileURL(3)));
  EXPECT_TRUE(fs::exists(Paths::frames() / "notes.txt"));
}

}  // namespace
}  // namespace tidewell
