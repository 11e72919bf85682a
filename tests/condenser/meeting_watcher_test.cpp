// The call watcher: its polls, the wait for a call's transcript, its pauses and
// its start and stop.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/cancelled.h"
#include "condenser/meeting_watcher.h"
#include "fakes/fake_recorder.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::AudioItem;
using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::MeetingItem;
using std::chrono::milliseconds;
using std::chrono::seconds;

const Date kWatchT0 = *Clock::parse("2026-03-04T10:00:00Z");

// A clock that only moves when the watcher sleeps. From the `blockFrom`-th sleep on
// (counted from 1), a sleep holds until the watcher is stopped instead.
class Timekeeper {
 public:
  explicit Timekeeper(size_t blockFrom = SIZE_MAX) : blockFrom_(blockFrom) {}

  NowFn now() {
    return [this] {
      std::lock_guard lock(mutex_);
      return now_;
    };
  }
  SleepFn sleep() {
    return [this](milliseconds d, std::stop_token stop) {
      std::unique_lock lock(mutex_);
      waits_.push_back(d.count() / 1000.0);
      changed_.notify_all();
      if (waits_.size() >= blockFrom_) {
        changed_.wait(lock, stop, [] { return false; });
        ++cancelled_;
      } else {
        now_ += d;
      }
      lock.unlock();
      Cancelled::check(stop);
    };
  }
  // Waits until the watcher has begun `n` sleeps.
  void awaitSleeps(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waits_.size() >= n; });
  }
  std::vector<double> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  int cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  size_t blockFrom_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  Date now_ = kWatchT0;
  std::vector<double> waits_;
  int cancelled_ = 0;
};

// What the watcher told its owner, from any thread.
struct Owner {
  std::mutex mutex;
  std::vector<int64_t> ended;
  std::vector<std::string> lines;

  MeetingWatcher::OnEnded onEnded() {
    return [this](const MeetingInfo& m) {
      std::lock_guard lock(mutex);
      ended.push_back(m.id);
      lines.push_back("onEnded " + std::to_string(m.id));
    };
  }
  std::function<void(const std::string&)> log() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<int64_t> endedIDs() {
    std::lock_guard lock(mutex);
    return ended;
  }
};

struct Fixture {
  explicit Fixture(size_t blockFrom = SIZE_MAX) : clock(blockFrom) { watcher.log = owner.log(); }
  FakeRecorder fake;
  Timekeeper clock;
  Owner owner;
  MeetingWatcher watcher{[this] { return fake.config(); }, owner.onEnded(), clock.now(),
                         clock.sleep()};
};

TEST(MeetingWatcher, APollReportsACallOnceWhenItEnds) {
  Fixture f;
  const Date start = kWatchT0 - seconds(1800);
  EXPECT_FALSE(f.watcher.tick(kWatchT0));  // the recorder lists no call

  f.fake.setMeetings({{1, start, std::nullopt, "zoom.us"}});
  EXPECT_TRUE(f.watcher.tick(kWatchT0));
  EXPECT_TRUE(f.owner.endedIDs().empty());

  f.fake.add(AudioItem{kWatchT0 + seconds(1), "bye all"}.item());
  f.fake.setMeetings({{1, start, kWatchT0 - seconds(3600), "zoom.us"}});  // ended long ago
  EXPECT_TRUE(f.watcher.tick(kWatchT0));
  EXPECT_EQ(f.owner.endedIDs(), std::vector<int64_t>{1});  // it was seen running
  EXPECT_TRUE(f.watcher.tick(kWatchT0));
  EXPECT_EQ(f.owner.endedIDs(), std::vector<int64_t>{1});  // not again

  // An empty list changes nothing it remembers.
  f.fake.setMeetings({});
  EXPECT_FALSE(f.watcher.tick(kWatchT0));
  f.fake.setMeetings({{1, start, kWatchT0 - seconds(3600), "zoom.us"}});
  EXPECT_TRUE(f.watcher.tick(kWatchT0));
  EXPECT_EQ(f.owner.endedIDs(), std::vector<int64_t>{1});

  for (const auto& r : f.fake.requests("/meetings")) EXPECT_EQ(r.target, "/meetings?limit=20");
}

// A settings file that cannot be read: the watcher asks nothing of the recorder on
// defaults, says why once however often it polls, and polls the recorder the file names
// once it is mended.
TEST(MeetingWatcher, WaitsWhileTheSettingsCannotBeRead) {
  testkit::TempSupport support;
  FakeRecorder fake;
  Owner owner;
  MeetingWatcher watcher(Config::load, owner.onEnded());
  watcher.log = owner.log();
  fake.setMeetings({{1, kWatchT0 - seconds(900), std::nullopt, "zoom.us"}});
  testkit::writeFile(support / "config.json", "{");
  EXPECT_FALSE(watcher.tick(kWatchT0));
  EXPECT_FALSE(watcher.tick(kWatchT0));
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(owner.lines, std::vector<std::string>{"call watcher waits: " +
                                                  Config::unreadableMessage("not JSON")});

  testkit::writeFile(support / "config.json", fake.config().toJson().dump());
  EXPECT_TRUE(watcher.tick(kWatchT0));
  EXPECT_EQ(fake.requests("/meetings").size(), 1u);
}

TEST(MeetingWatcher, AtStartOnlyCallsEndedInTheLastTwoMinutesAreReported) {
  Fixture f;
  f.fake.add(AudioItem{kWatchT0, "bye all"}.item());
  f.fake.setMeetings({{1, kWatchT0 - seconds(900), kWatchT0 - seconds(119), "Teams"},
                      {2, kWatchT0 - seconds(900), kWatchT0 - seconds(121), "Meet"}});
  EXPECT_TRUE(f.watcher.tick(kWatchT0));
  EXPECT_EQ(f.owner.endedIDs(), std::vector<int64_t>{1});
}

TEST(MeetingWatcher, WaitsForTheTranscriptAtMost25SecondsThenSettles) {
  Fixture f;
  const Date end = kWatchT0 - seconds(5);
  f.fake.setMeetings({{812, kWatchT0 - seconds(600), end, "zoom.us", "Standup"}});
  EXPECT_TRUE(f.watcher.tick(kWatchT0));

  // Probes at 0, 3, … 24 s; the wait ends at 27 s, then 10 s of settling.
  std::vector<double> expected(9, 3.0);
  expected.push_back(10.0);
  EXPECT_EQ(f.clock.waits(), expected);
  EXPECT_EQ(f.owner.lines,
            (std::vector<std::string>{"meeting ended (zoom.us), waiting for its transcript",
                                      "meeting transcript ready after 37 s", "onEnded 812"}));
  const auto probes = f.fake.requests("/search");
  ASSERT_EQ(probes.size(), 9u);
  for (size_t i = 0; i < probes.size(); ++i) {
    EXPECT_EQ(probes[i].query,
              (std::map<std::string, std::string>{
                  {"content_type", "audio"},
                  {"end_time", Clock::isoPlain(kWatchT0 + seconds(60 + 3 * static_cast<int>(i)))},
                  {"limit", "5"},
                  {"max_content_length", "100"},
                  {"start_time", "2026-03-04T09:59:45Z"},
              }));
  }
}

TEST(MeetingWatcher, TwoCallsEndingTogetherAreReportedInListOrder) {
  Fixture f;
  f.fake.add(AudioItem{kWatchT0, "that's all"}.item());  // the transcript is there at once
  f.fake.setMeetings({{4, kWatchT0 - seconds(900), kWatchT0 - seconds(30), "Meet"},
                      {3, kWatchT0 - seconds(600), kWatchT0 - seconds(20), "Teams"}});
  EXPECT_TRUE(f.watcher.tick(kWatchT0));
  EXPECT_EQ(f.clock.waits(), (std::vector<double>{10, 10}));
  EXPECT_EQ(f.owner.lines,
            (std::vector<std::string>{"meeting ended (Meet), waiting for its transcript",
                                      "meeting transcript ready after 10 s", "onEnded 4",
                                      "meeting ended (Teams), waiting for its transcript",
                                      "meeting transcript ready after 10 s", "onEnded 3"}));
}

TEST(MeetingWatcher, EmptyPollsSlowTheWatcherDownToOnceAMinute) {
  Fixture f(9);
  const std::string running = Json::array({MeetingItem{1, kWatchT0}.item()}).dump();
  for (int i = 0; i < 4; ++i) f.fake.queue("/meetings", FakeReply::json(Json::array()));
  f.fake.queue("/meetings", {200, running});
  f.fake.queue("/meetings", FakeReply::error(500, "down"));  // a failed fetch is empty too
  f.watcher.start();
  f.clock.awaitSleeps(9);
  f.watcher.stop();
  EXPECT_EQ(f.clock.waits(), (std::vector<double>{8, 8, 60, 60, 8, 8, 8, 60, 60}));
  EXPECT_EQ(f.fake.requests("/meetings").size(), 9u);
}

TEST(MeetingWatcher, ALongerPollPauseIsNotShortened) {
  Fixture f(4);
  f.watcher.pollEvery = 90;
  f.watcher.start();
  f.clock.awaitSleeps(4);
  f.watcher.stop();
  EXPECT_EQ(f.clock.waits(), (std::vector<double>{90, 90, 90, 90}));
}

TEST(MeetingWatcher, AStopDuringTheTranscriptWaitReportsNothing) {
  Fixture f(1);  // the first pause, a transcript retry, lasts until the stop
  f.fake.setMeetings({{7, kWatchT0 - seconds(900), kWatchT0 - seconds(10), "zoom.us"}});
  f.watcher.start();
  f.clock.awaitSleeps(1);
  f.watcher.stop();
  EXPECT_EQ(f.owner.lines,
            std::vector<std::string>{"meeting ended (zoom.us), waiting for its transcript"});

  // Started again, the watcher remembers the call as ended and polls on.
  const size_t slept = f.clock.waits().size();
  f.watcher.start();
  f.clock.awaitSleeps(slept + 1);
  f.watcher.stop();
  EXPECT_EQ(f.fake.requests("/meetings").size(), 2u);
  EXPECT_TRUE(f.owner.endedIDs().empty());
}

TEST(MeetingWatcher, ASecondStartKeepsTheRunningWatcher) {
  Fixture f(1);
  f.watcher.start();
  f.clock.awaitSleeps(1);
  f.watcher.start();
  EXPECT_EQ(f.clock.cancelled(), 0);  // the first watcher still waits
  f.watcher.stop();
  EXPECT_EQ(f.clock.cancelled(), 1);
  EXPECT_EQ(f.fake.requests("/meetings").size(), 1u);
  f.watcher.stop();  // stopping twice is harmless
}

}  // namespace
}  // namespace tidewell
