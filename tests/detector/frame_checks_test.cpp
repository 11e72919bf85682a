#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "common/files.h"
#include "day/config.h"
#include "day/paths.h"
#include "detector/frame_checks.h"
#include "detector/withheld.h"
#include "recorder/screenpipe_client.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

const std::string secretText = "token ghp_abcdefghijklmnopqrstuvwxyz0123456789AB here";

// Frame ids here are unique to each test and unused by the other detector tests:
// verdicts are remembered per process.
struct FrameCheck : ::testing::Test {
  testkit::TempSupport support;
  std::shared_ptr<ScreenpipeClient> client = std::make_shared<ScreenpipeClient>(Config{});
  std::map<int64_t, std::optional<std::string>> texts;
  std::vector<int64_t> lookedUp;
  Date clock = Clock::now();
  std::map<int64_t, Date> dates;
  TodayFile::Stats stats;

  FrameCheck() {
    client->frameTextOverride = [this](int64_t id, Date) {
      lookedUp.push_back(id);
      return texts[id];
    };
  }

  static Item cites(std::vector<int64_t> frames) {
    Item item;
    item.id = "item";
    for (int64_t id : frames) {
      Evidence e;
      e.frame_id = id;
      e.thumb = "frames/" + std::to_string(id) + ".jpg";
      item.evidence.push_back(e);
    }
    return item;
  }
  FrameChecks::Verdicts check(const std::vector<Item>& items, const Timeline& timeline,
                              const std::map<int64_t, Date>& frameDates, TodayFile::Stats& into) {
    return FrameChecks::check(items, timeline, frameDates, into, *client, [this] { return clock; });
  }
  void dated(std::vector<int64_t> ids) {
    for (int64_t id : ids) dates[id] = clock;
  }
};

TEST_F(FrameCheck, SortsFramesIntoSecretUnknownAndClean) {
  texts[111] = secretText;
  texts[112] = "just words";
  texts[113] = std::nullopt;
  dated({111, 112, 113});  // 114 has no capture date
  Timeline timeline;
  timeline.secretFrames = std::vector<int64_t>{115};
  const auto found = check({cites({111, 112, 113, 114, 115})}, timeline, dates, stats);
  EXPECT_EQ(found.secret, (std::set<int64_t>{111, 115}));
  EXPECT_EQ(found.unknown, (std::set<int64_t>{113, 114}));
  EXPECT_EQ(lookedUp, (std::vector<int64_t>{111, 112, 113}));
  EXPECT_EQ(stats.thumbs_withheld, 4);
  EXPECT_EQ(Withheld::remembered(112), false);
}

TEST_F(FrameCheck, RememberedVerdictsSpareTheLookup) {
  {
    std::lock_guard guard(Withheld::lock());
    Withheld::looked()[201] = false;
    Withheld::looked()[202] = true;
  }
  dated({201, 202});
  const auto found = check({cites({201, 202})}, Timeline{}, dates, stats);
  EXPECT_TRUE(lookedUp.empty());
  EXPECT_EQ(found.secret, (std::set<int64_t>{202}));
  EXPECT_EQ(stats.thumbs_withheld, 1);
}

TEST_F(FrameCheck, AfterTheDeadlineEveryRemainingFrameIsUnknown) {
  texts[301] = "clean";
  texts[302] = "clean";
  client->frameTextOverride = [this](int64_t id, Date) {
    lookedUp.push_back(id);
    clock += 21s;
    return texts[id];
  };
  dated({301, 302});
  const auto found = check({cites({301, 302})}, Timeline{}, dates, stats);
  EXPECT_EQ(lookedUp, (std::vector<int64_t>{301}));
  EXPECT_EQ(found.unknown, (std::set<int64_t>{302}));
}

TEST_F(FrameCheck, StoredFramesWithoutDatesInTheWindow) {
  testkit::writeFile(Withheld::path(), R"({"secret":[401],"unknown":[402]})");
  // No frame dates at all: only the stored unknown stays unknown.
  auto found = check({cites({401, 402, 403})}, Timeline{}, {}, stats);
  EXPECT_TRUE(found.secret.empty());
  EXPECT_EQ(found.unknown, (std::set<int64_t>{402}));
  EXPECT_TRUE(lookedUp.empty());
  EXPECT_EQ(stats.thumbs_withheld, 1);
  // With dates, the stored secret is never re-read and not counted.
  texts[402] = "clean";
  texts[403] = "clean";
  dated({401, 402, 403});
  TodayFile::Stats fresh;
  found = check({cites({401, 402, 403})}, Timeline{}, dates, fresh);
  EXPECT_EQ(lookedUp, (std::vector<int64_t>{402, 403}));
  EXPECT_FALSE(fresh.thumbs_withheld.has_value());
}

TEST_F(FrameCheck, WithholdingRecordsAndRemovesThumbnailsOfEveryItem) {
  testkit::writeFile(Withheld::path(), R"({"secret":[501],"unknown":[509]})");
  for (int64_t id : {501, 502, 503, 504})
    testkit::writeFile(Paths::frames() / (std::to_string(id) + ".jpg"), "jpg");
  TodayFile day;
  day.items = {cites({501, 502}), cites({503, 504})};
  const std::set<int64_t> withheld = FrameChecks::withhold({{503}, {502}}, day, {});
  FrameChecks::removePictures(day, withheld);
  EXPECT_EQ(Withheld::stored(), (Withheld::Record{{501, 503}, {502}}));
  for (const Item& item : day.items)
    for (const Evidence& e : item.evidence) {
      const bool shown = *e.frame_id == 504;
      EXPECT_EQ(e.thumb.has_value(), shown) << *e.frame_id;
      EXPECT_EQ(std::filesystem::exists(Paths::frames() / (std::to_string(*e.frame_id) + ".jpg")),
                shown);
    }
}

TEST_F(FrameCheck, WithholdingReadsTheFileAsRecorded) {
  // Stored as unknown, read clean by this pass: no longer withheld.
  testkit::writeFile(Withheld::path(), R"({"secret":[],"unknown":[601,602]})");
  TodayFile day;
  day.items = {cites({601, 602})};
  EXPECT_EQ(FrameChecks::withhold({{}, {602}}, day, {}), (std::set<int64_t>{602}));
  EXPECT_EQ(day.items[0].evidence[0].thumb, "frames/601.jpg");
  EXPECT_FALSE(day.items[0].evidence[1].thumb);
}

// The file not written, this pass's frames are still withheld: in the day it strips, and
// by every reader of this process (the pictures a refresh fetches after its pass, the
// searches), which would otherwise show them.
TEST_F(FrameCheck, AFileThatCannotBeWrittenStillWithholdsThisPassesFrames) {
  // A file stands where the support folder belongs: nothing can be written in it.
  testkit::writeFile(support.path(), "in the way");
  TodayFile day;
  day.items = {cites({701, 702, 703})};
  std::vector<std::string> logged;
  const auto withheld = FrameChecks::withhold(
      {{701}, {702}}, day, [&](const std::string& line) { logged.push_back(line); });
  EXPECT_EQ(withheld, (std::set<int64_t>{701, 702}));
  EXPECT_FALSE(day.items[0].evidence[0].thumb);
  EXPECT_FALSE(day.items[0].evidence[1].thumb);
  EXPECT_TRUE(day.items[0].evidence[2].thumb);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("withheld frames: not written: ", 0), 0u) << logged[0];
  EXPECT_EQ(Withheld::known(), (std::set<int64_t>{701, 702}));
}

TEST(FrameDates, ScreenRowsWithFramesLaterRowWins) {
  const Date t0 = Clock::now();
  std::vector<RawRow> rows(4);
  rows[0].frameID = 7;
  rows[0].date = t0;
  rows[1].frameID = 7;
  rows[1].date = t0 + 5s;
  rows[2].kind = RawRow::Kind::audio;
  rows[2].frameID = 8;
  rows[3].date = t0;  // no frame id
  EXPECT_EQ(FrameChecks::frameDates(rows), (std::map<int64_t, Date>{{7, t0 + 5s}}));
}

}  // namespace
}  // namespace tidewell
