/*
 * Drives the sample-data engine through launch, stop, refresh and its asynchronous replies, with
 * time supplied by a manual loop instead of the real clock. Each fixture test starts from a small
 * day file written to a temporary directory, acts on the engine, advances the loop, then reads the
 * state back by parsing the JSON that data() returns. A counter fed by onChange shows how often
 * the engine announced a change. The last test uses the sample day from the web folder instead,
 * checking that it decodes as a day file before and after its work is launched.
 */
#include "shell/stub_engine.h"

#include <gtest/gtest.h>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "day/today_file.h"
#include "manual_loop.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testkit::TempDir;
using testkit::writeFile;

const std::filesystem::path kSample =
    std::filesystem::path(TIDEWELL_SOURCE_WEB) / "sample-today.json";

class StubEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One item per case: "u" can launch and has an estimate, "plain" can launch without one, "r"
    // is already running with no left_min, and "s" is finished. The file must exist before the
    // engine below is pointed at it.
    writeFile(sample, R"({"status": "ok", "items": [
      {"id": "u", "status": "unfinished", "who": "me", "est_min": 6},
      {"id": "plain", "status": "unfinished", "who": "me"},
      {"id": "r", "status": "running", "who": "agent", "run": {"progress": 0.5, "started": "09:00"}},
      {"id": "s", "status": "shipped", "who": "agent"}]})");
    engine = std::make_unique<StubEngine>(loop, sample,
                                          [] { return *Clock::parse("2026-03-04T08:05:00Z"); });
    engine->onChange = [this] { ++changes; };
  }
  // Parses the day afresh on each call, so a result is a snapshot that later ticks do not alter.
  // An unknown id gives JSON null, which makes the caller's comparison fail.
  Json item(const std::string& id) {
    Json day = Json::parse(engine->data());
    for (const Json& it : day["items"])
      if (it.contains("id") && it["id"] == id) return it;
    return nullptr;
  }

  TempDir dir;
  std::filesystem::path sample = dir / "sample-today.json";
  // Declared before the engine so that it is destroyed after it.
  testing::ManualLoop loop;
  std::unique_ptr<StubEngine> engine;
  int changes = 0;
};

TEST_F(StubEngineTest, ALaunchTicksEveryOneAndAHalfSecondsAndShipsOnTheThirteenth) {
  // The fixture's clock gives 08:05 UTC and "started" is a local time of day, so the zone is
  // pinned before the launch.
  testkit::ScopedEnv tz("TZ", "UTC");
  engine->launch("u");
  Json run = item("u")["run"];
  EXPECT_EQ(item("u")["status"], "running");
  EXPECT_EQ(item("u")["who"], "agent");
  EXPECT_EQ(run["progress"], 0.04);
  EXPECT_EQ(run["left_min"], 6);
  EXPECT_EQ(run["started"], "08:05");
  EXPECT_TRUE(run["session_id"].is_null());
  loop.advance(1499ms);
  EXPECT_EQ(changes, 1);
  loop.advance(1ms);
  EXPECT_NEAR(item("u")["run"]["progress"].get<double>(), 0.12, 1e-9);
  EXPECT_EQ(item("u")["run"]["left_min"], 6);  // ceil(6 * 0.88)
  // Twelve ticks so far: 0.04 + 12 * 0.08 comes to 1.0 on paper, yet the item must still be
  // running with a minute left. Only the next tick ships it.
  loop.advance(1500ms * 11);
  EXPECT_EQ(item("u")["status"], "running");
  EXPECT_EQ(item("u")["run"]["left_min"], 1);
  loop.advance(1500ms);
  EXPECT_EQ(item("u")["status"], "shipped");
  EXPECT_EQ(item("u")["run"]["progress"], 1);
  EXPECT_EQ(item("u")["run"]["left_min"], 0);
  EXPECT_EQ(item("u")["run"]["started"], "08:05");
  EXPECT_EQ(loop.timers(), 0u);
  // One change for the launch and one for each of the thirteen ticks.
  EXPECT_EQ(changes, 14);
}

TEST_F(StubEngineTest, AnItemWithoutAnEstimateTakesTenMinutes) {
  engine->launch("plain");
  loop.advance(1500ms);
  // ceil(10 * 0.88) = 9 after the first tick.
  EXPECT_EQ(item("plain")["run"]["left_min"], 9);
}

TEST_F(StubEngineTest, OnlyUnfinishedItemsLaunch) {
  for (const char* id : {"r", "s", "nobody"}) engine->launch(id);
  // Long enough for six ticks, so a wrongly started run would show up in the count.
  loop.advance(10s);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(item("r")["run"]["progress"], 0.5);
}

TEST_F(StubEngineTest, StopMarksTheItemUnfinishedAndKeepsTheRestOfItsRun) {
  engine->launch("u");
  loop.advance(1500ms);
  engine->stop("u");
  loop.advance(10s);
  Json it = item("u");
  EXPECT_EQ(it["status"], "unfinished");
  EXPECT_EQ(it["who"], "me");
  EXPECT_EQ(it["run"]["progress"], 0);
  EXPECT_EQ(it["run"]["stopped"], true);
  // Left over from the tick before the stop; only progress is reset.
  EXPECT_EQ(it["run"]["left_min"], 6);
  engine->stop("r");  // not running here either: marked all the same
  EXPECT_EQ(item("r")["run"], Json({{"progress", 0}, {"started", "09:00"}, {"stopped", true}}));
}

TEST_F(StubEngineTest, RefreshCancelsLaunchesAndRestoresTheSampleDay) {
  engine->launch("u");
  // Drops the launch's own notification, so the count below is the refresh alone.
  changes = 0;
  engine->refresh();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(item("u")["status"], "unfinished");
  EXPECT_FALSE(item("u").contains("run"));
  EXPECT_EQ(loop.timers(), 0u);
}

TEST_F(StubEngineTest, RepliesArriveLaterOnTheLoop) {
  std::vector<std::string> got;
  engine->ask(
      "what?", [&](const std::string& s) { got.push_back("progress " + s); },
      [&](const std::string& s) { got.push_back(s); });
  engine->search("budget", std::string("Mail"), [&](const std::string& s) { got.push_back(s); });
  engine->loadDay("2026-03-04", [&](const std::string& s) { got.push_back(s); });
  engine->copyContext("u", [&](const std::string& s) { got.push_back("context '" + s + "'"); });
  engine->askHistory([&](const std::string& s) { got.push_back("history " + s); });
  engine->clearAskHistory([&](const std::optional<std::string>& why) {
    got.push_back(why ? "not cleared: " + *why : "cleared");
  });
  EXPECT_TRUE(got.empty());
  loop.drain();
  // Six replies for six requests, in the order asked; the progress callback of ask() adds none.
  ASSERT_EQ(got.size(), 6u);
  Json answer = Json::parse(got[0]);
  EXPECT_EQ(answer["question"], "what?");
  EXPECT_EQ(answer["status"], "error");
  EXPECT_EQ(answer["error"], "Sample data: questions need screenpipe and the live engine.");
  EXPECT_EQ(Json::parse(got[1]), Json({{"q", "budget"},
                                       {"ms", 0},
                                       {"total", 0},
                                       {"fuzzy", false},
                                       {"people", Json::array()},
                                       {"apps", Json::array()},
                                       {"moments", Json::array()},
                                       {"icons", Json::object()},
                                       {"docs", 0}}));
  EXPECT_EQ(Json::parse(got[2]),
            Json::parse(R"({"day":"2026-03-04","status":"empty","moments":[],"agents":[]})"));
  EXPECT_EQ(got[3], "context ''");
  EXPECT_EQ(got[4], "history []");
  EXPECT_EQ(got[5], "cleared");
}

TEST_F(StubEngineTest, AMissingSampleFileGivesAnEmptyObject) {
  StubEngine empty(loop, dir / "none.json");
  EXPECT_EQ(empty.data(), "{}");
}

TEST(SampleDay, IsADayFileTheEngineReadsAndLaunchesWork) {
  std::optional<std::string> bytes = Files::read(kSample, Bound::kDayFileBytes);
  ASSERT_TRUE(bytes);
  TodayFile day = JsonIO::decode<TodayFile>(*bytes, JsonFile::bounds(Bound::kDayFileBytes));
  ASSERT_FALSE(day.items.empty());
  testing::ManualLoop loop;
  StubEngine engine(loop, kSample);
  for (const Item& it : day.items) {
    if (it.status == "unfinished") engine.launch(it.id);
  }
  // Thirteen ticks of 1.5 s take 19.5 s, so every launched run has time to finish.
  loop.advance(std::chrono::seconds(20));
  TodayFile after =
      JsonIO::decode<TodayFile>(engine.data(), JsonFile::bounds(Bound::kDayFileBytes));
  for (const Item& it : after.items) EXPECT_NE(it.status, "unfinished") << it.id;
}

}  // namespace
}  // namespace tidewell
