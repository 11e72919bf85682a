// Day loading: the per-day cache, partial and final strips, one load at a time and
// the give-way to a running refresh.
#include <gtest/gtest.h>

#include <algorithm>

#include "live/engine_fixture.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testkit::EngineFixture;

// What one caller of loadDay received, in order.
struct Answers {
  std::mutex lock;
  std::vector<Json> texts;

  LiveEngine::Reply reply() {
    return [this](const std::string& json) {
      std::lock_guard guard(lock);
      texts.push_back(Json::parse(json));
    };
  }
  std::vector<Json> all() {
    std::lock_guard guard(lock);
    return texts;
  }
};

class EngineDays : public EngineFixture {
 protected:
  Date at(const std::string& day, const std::string& hm) { return *Clock::local(day, hm); }

  // Loads `day` at `t` and waits for its final strip; whether the recorder was read.
  bool load(const std::string& day, Date t, Answers& answers) {
    setClock(t);
    const int before = configReads;
    engine->loadDay(day, answers.reply());
    // Answers come only once the read holds the indexer; the final one before it lets go.
    EXPECT_TRUE(main.runUntil([&] { return !answers.all().empty() && !indexer->paused(); }));
    main.run();
    return configReads > before;
  }
};

TEST_F(EngineDays, TheCacheAnswersPastDaysForeverAndOtherDaysFor120Seconds) {
  struct Case {
    std::string day;
    Date first;
    Date second;
    bool readAgain;
  };
  const std::vector<Case> cases = {
      // A past day read after its end is final.
      {"2026-03-03", at("2026-03-04", "10:00"), at("2026-03-09", "10:00"), false},
      // Today, 100 s and 130 s later.
      {"2026-03-04", at("2026-03-04", "10:00"), at("2026-03-04", "10:00") + 100s, false},
      {"2026-03-04", at("2026-03-04", "10:00"), at("2026-03-04", "10:00") + 130s, true},
      // A past day read on the day itself is not final.
      {"2026-03-03", at("2026-03-03", "22:00"), at("2026-03-04", "10:00"), true},
      {"2026-03-03", at("2026-03-03", "22:00"), at("2026-03-03", "22:01"), false},
      // A day after today: only the 120 s rule.
      {"2026-03-05", at("2026-03-04", "10:00"), at("2026-03-04", "10:03"), true},
      // A failed load ("bad day") is answered but never kept.
      {"not-a-day", at("2026-03-04", "10:00"), at("2026-03-04", "10:00") + 1s, true},
  };
  for (const Case& c : cases) {
    start();
    Answers first, second;
    EXPECT_TRUE(load(c.day, c.first, first));
    ASSERT_FALSE(first.all().empty());
    EXPECT_EQ(load(c.day, c.second, second), c.readAgain) << c.day;
    ASSERT_FALSE(second.all().empty()) << c.day;
    EXPECT_EQ(second.all().back(), first.all().back()) << c.day;
    if (!c.readAgain) {
      EXPECT_EQ(second.all().size(), 1u) << c.day;
    }
    engine.reset();
    EXPECT_FALSE(indexer->paused());
  }
}

// A settings file that cannot be read leaves the recorder unread: the strip says so and
// is not kept, the log says why once, and once the file is mended the day is read.
TEST_F(EngineDays, AnUnreadableSettingsFileLeavesTheDayUnreadAndSaysSoOnce) {
  const Date t = at("2026-03-04", "10:00");
  recorder.add(fakes::OcrItem{at("2026-03-04", "09:00"), "Code", "a.cpp", "text", 1}.item());
  start();
  testkit::writeFile(support / "config.json", "{");
  const size_t read = recorder.requests().size();
  for (int i = 0; i < 2; ++i) {
    Answers answers;
    load("2026-03-04", t + std::chrono::seconds(i), answers);
    ASSERT_EQ(answers.all().size(), 1u);
    EXPECT_EQ(answers.all().back()["status"], "error");
    EXPECT_EQ(answers.all().back()["message"], "settings");
  }
  EXPECT_EQ(recorder.requests().size(), read);
  const auto lines = log();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 "Tidewell engine: day strip waits: " + Config::unreadableMessage("not JSON")),
      1);

  writeConfigFile();
  Answers answers;
  load("2026-03-04", t + 2s, answers);
  EXPECT_EQ(answers.all().back()["status"], "ok");
}

TEST_F(EngineDays, PartialStripsComeBeforeTheFinalOne) {
  const Date t = at("2026-03-04", "10:00");
  for (int i = 0; i < 3; ++i) {
    recorder.add(fakes::OcrItem{at("2026-03-04", "09:00") + std::chrono::minutes(20 * i), "Code",
                                "main.cpp", "int main() {}", 10 + i}
                     .item());
  }
  start();
  Answers answers;
  load("2026-03-04", t, answers);
  const auto all = answers.all();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all.back()["status"], "ok");
  EXPECT_FALSE(all.back()["moments"].empty());
  EXPECT_EQ(all.front()["moments"], all.back()["moments"]);
  EXPECT_EQ(all.front()["day"], "2026-03-04");
}

TEST_F(EngineDays, ASecondCallerOfADayBeingLoadedGetsTheSameFinalStrip) {
  setClock(at("2026-03-04", "10:00"));
  recorder.add(fakes::OcrItem{at("2026-03-04", "09:00"), "Code", "a.cpp", "text", 1}.item());
  start();
  gate.close();
  Answers first, second;
  engine->loadDay("2026-03-04", first.reply());
  ASSERT_TRUE(gate.holding(1));
  engine->loadDay("2026-03-04", second.reply());
  gate.open();
  ASSERT_TRUE(settle());
  main.run();
  EXPECT_EQ(configReads, 1);
  ASSERT_GE(first.all().size(), 2u);
  ASSERT_EQ(second.all().size(), 1u);
  EXPECT_EQ(second.all().back(), first.all().back());
}

TEST_F(EngineDays, DaysAreReadOneAfterTheOther) {
  // Each read of the recorder notes its day and how many loads had begun by then (a
  // load begins with its read of the configuration).
  std::mutex readsLock;
  std::vector<std::pair<bool, int>> reads;  // second day?, loads begun
  const std::string secondDay = Clock::isoPlain(Clock::dayEnd("2026-03-02"));
  recorder.addRule([&](const fakes::LoggedRequest& r) -> std::optional<fakes::FakeReply> {
    if (const auto from = r.query.find("start_time"); from != r.query.end()) {
      std::lock_guard guard(readsLock);
      reads.emplace_back(from->second >= secondDay, configReads.load());
    }
    return std::nullopt;
  });
  setClock(at("2026-03-04", "10:00"));
  start();
  gate.close();
  Answers first, second;
  engine->loadDay("2026-03-02", first.reply());
  ASSERT_TRUE(gate.holding(1));
  engine->loadDay("2026-03-03", second.reply());
  gate.open();
  ASSERT_TRUE(main.runUntil([&] { return !second.all().empty() && !indexer->paused(); }));
  EXPECT_EQ(first.all().back()["day"], "2026-03-02");
  EXPECT_EQ(second.all().back()["day"], "2026-03-03");
  std::lock_guard guard(readsLock);
  ASSERT_FALSE(reads.empty());
  EXPECT_FALSE(reads.front().first);
  EXPECT_TRUE(reads.back().first);
  for (const auto& [later, begun] : reads)
    EXPECT_EQ(begun, later ? 2 : 1) << "the second day is read only once the first is";
}

TEST_F(EngineDays, ALoadWaitsAtMostNinetyPollsForARefresh) {
  setClock(at("2026-03-04", "10:00"));
  start();
  gate.close();
  engine->refresh();
  ASSERT_TRUE(gate.holding(1));
  Answers answers;
  engine->loadDay("2026-03-03", answers.reply());
  ASSERT_TRUE(gate.holding(2));  // the load gave up waiting and reads
  EXPECT_EQ(sleptFor(), 90s);
  gate.open();
  ASSERT_TRUE(main.runUntil([&] { return !answers.all().empty() && !indexer->paused(); }));
}

}  // namespace
}  // namespace tidewell
