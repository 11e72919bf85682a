// The first-minute planner, the record of read stretches and the day-file stamp.
#include "live/first_minute.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>

#include "day/paths.h"
#include "day/today_file.h"
#include "day/today_store.h"
#include "testkit/dates.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using testkit::readFile;
using testkit::ScopedEnv;
using testkit::TempSupport;
using testkit::writeFile;
using PlanKind = FirstMinute::Plan::Kind;

// Checks how a quiet recent window gets replaced by an earlier active stretch, and how finished
// reads are remembered so that the same stretch is not analysed again. The planning tests feed a
// scripted probe to FirstMinute::plan and compare both the plan and the questions asked on the way
// to it. The reads tests go through reads.json in a temporary support folder: recordRead writes
// it, loadReads filters it, and the planner takes such stretches as an argument. The last test
// stamps a stored day file. All of them use this fixed noon as the present, or pass an explicit
// time, so no result depends on the clock.
const Date kMinuteNow = testkit::utc("2026-03-04T12:00:00Z");

// A probe answering from scripted lists and noting every question in order.
struct ScriptedProbe {
  // Answers are handed out front to back, one per activity question: the first is for the current
  // window, the second for the earlier stretch.
  std::deque<std::optional<double>> minutes;
  std::optional<Date> capture;
  std::vector<std::string> asked;

  // Both callbacks hold a pointer to this script, so it must outlive the probe. That is why
  // planFor takes the script by reference: the caller can still read what was asked after
  // planning.
  FirstMinute::Probe probe() {
    return {[this](Date from, Date to) {
              asked.push_back("active " + Clock::isoPlain(from) + " " + Clock::isoPlain(to));
              // An exhausted list answers "unknown" instead of failing, so a surplus question
              // would go unnoticed by the result alone. The tests therefore also check the number
              // or text of the questions.
              std::optional<double> m = minutes.empty() ? std::nullopt : minutes.front();
              if (!minutes.empty()) minutes.pop_front();
              return m;
            },
            [this](Date from, Date to) {
              asked.push_back("capture " + Clock::isoPlain(from) + " " + Clock::isoPlain(to));
              return capture;
            }};
  }
};

// The default window, 08:00 to 09:00, lies after the 04:01 to 07:01 stretch used in the carry-over
// and half-read tests, so it adds no coverage there unless a test passes other times.
TodayFile previousFile(std::string status, const char* from = "2026-03-04T08:00:00Z",
                       const char* to = "2026-03-04T09:00:00Z") {
  TodayFile f;
  f.generated_at = "2026-03-04T09:00:00Z";
  f.now = "09:00";
  f.status = std::move(status);
  f.source.window = {from, to};
  return f;
}

Item runningItem(ItemKind kind) {
  Item i;
  i.id = "i1";
  i.status = "running";
  i.kind = kind;
  return i;
}

// The planner takes the previous file as a pointer, with null meaning there is none; the optional
// is turned into that here. The defaults describe a first run: a three-hour window, no day file
// and no reads.
FirstMinute::Plan planFor(ScriptedProbe& script, double hours = 3,
                          const std::optional<TodayFile>& previous = std::nullopt,
                          const std::vector<FirstMinute::Stretch>& reads = {}) {
  return FirstMinute::plan(kMinuteNow, hours, previous ? &*previous : nullptr, reads,
                           script.probe());
}

TEST(FirstMinutePlan, BusyOrSilentWindowsAreReadAsUsual) {
  // With no scripted answer the activity is unknown, which is not the same as quiet: the planner
  // stops after one question and reads the usual window.
  ScriptedProbe silent;
  EXPECT_EQ(planFor(silent), FirstMinute::Plan::normal());
  EXPECT_EQ(silent.asked,
            std::vector<std::string>{"active 2026-03-04T09:00:00Z 2026-03-04T12:00:00Z"});

  // Thirty active minutes are already enough, so the limit is inclusive and no capture is looked
  // up.
  ScriptedProbe enough{{30.0}};
  EXPECT_EQ(planFor(enough), FirstMinute::Plan::normal());
  EXPECT_EQ(enough.asked.size(), 1u);

  // The search for an earlier capture reaches back 24 hours from now. A 24-hour window starts at
  // that same point and leaves nothing to search, so the scripted capture is never requested.
  ScriptedProbe wholeDay{{0.0}, testkit::utc("2026-03-03T10:00:00Z")};
  EXPECT_EQ(planFor(wholeDay, 24), FirstMinute::Plan::normal());
  EXPECT_EQ(wholeDay.asked.size(), 1u);

  // The 40 is left unused: without a capture there is no stretch to measure, and planning ends
  // after the second question.
  ScriptedProbe noCapture{{0.0, 40.0}};
  EXPECT_EQ(planFor(noCapture), FirstMinute::Plan::normal());
  EXPECT_EQ(noCapture.asked.size(), 2u);

  // An earlier stretch must reach the same thirty minutes. Unknown activity and 29.9 both fall
  // back to the usual window, but only after the third question.
  for (std::optional<double> earlier : {std::optional<double>{}, std::optional<double>{29.9}}) {
    ScriptedProbe quietBefore{{0.0, earlier}, testkit::utc("2026-03-04T08:30:00Z")};
    EXPECT_EQ(planFor(quietBefore), FirstMinute::Plan::normal());
    EXPECT_EQ(quietBefore.asked.size(), 3u);
  }
}

TEST(FirstMinutePlan, QuietHoursReadTheLastActiveStretchBeforeThem) {
  // The capture at 07:41:10 rounds up to 07:42, and three hours back from there gives 04:42. Five
  // minutes count as quiet, and exactly thirty in the stretch are enough.
  ScriptedProbe script{{5.0, 30.0}, testkit::utc("2026-03-04T07:41:10Z")};
  EXPECT_EQ(planFor(script, 3, previousFile("error")),
            FirstMinute::Plan::earlier(testkit::utc("2026-03-04T04:42:00Z"),
                                       testkit::utc("2026-03-04T07:42:00Z")));
  // The order matters as much as the text: current activity first, then the newest capture between
  // 24 hours ago and the window start, then the activity of the stretch derived from that capture.
  EXPECT_EQ(script.asked, (std::vector<std::string>{
                              "active 2026-03-04T09:00:00Z 2026-03-04T12:00:00Z",
                              "capture 2026-03-03T12:00:00Z 2026-03-04T09:00:00Z",
                              "active 2026-03-04T04:42:00Z 2026-03-04T07:42:00Z",
                          }));
}

TEST(FirstMinutePlan, StretchEndsAtTheNextMinuteWithinTheWindowStart) {
  struct Case {
    double hours;
    const char* capture;
    const char* from;
    const char* to;
  };
  // A capture exactly on a minute still moves to the next one, so 07:41:00 ends at 07:42 and stays
  // inside the stretch. The one-hour case yields 07:31 to 10:31, which shows that a short window
  // still gets a three-hour stretch, while the five-hour window gets five.
  for (const Case& c : {
           Case{3, "2026-03-04T07:41:00Z", "2026-03-04T04:42:00Z", "2026-03-04T07:42:00Z"},
           Case{3, "2026-03-04T07:41:59.900Z", "2026-03-04T04:42:00Z", "2026-03-04T07:42:00Z"},
           Case{3, "2026-03-04T08:59:40Z", "2026-03-04T06:00:00Z", "2026-03-04T09:00:00Z"},
           Case{1, "2026-03-04T10:30:00Z", "2026-03-04T07:31:00Z", "2026-03-04T10:31:00Z"},
           Case{5, "2026-03-04T06:10:00Z", "2026-03-04T01:11:00Z", "2026-03-04T06:11:00Z"},
       }) {
    ScriptedProbe script{{0.0, 45.0}, testkit::utc(c.capture)};
    EXPECT_EQ(planFor(script, c.hours),
              FirstMinute::Plan::earlier(testkit::utc(c.from), testkit::utc(c.to)))
        << c.capture;
  }
}

TEST(FirstMinutePlan, OnlyUseCaseItemsMayBeCarriedOver) {
  for (ItemKind kind : {ItemKind::email, ItemKind::desktop, ItemKind::obsidian}) {
    TodayFile previous = previousFile("ok");
    previous.items.push_back(runningItem(kind));
    ScriptedProbe script{{0.0, 45.0}, testkit::utc("2026-03-04T07:00:00Z")};
    // A running email item in the previous file forces the usual read; running desktop and
    // obsidian items do not stand in the way of the earlier stretch.
    PlanKind expected = kind == ItemKind::email ? PlanKind::normal : PlanKind::earlier;
    EXPECT_EQ(planFor(script, 3, previous).kind, expected) << ItemKinds::rawValue(kind);
  }
}

// The first read is cut to 04:01 to 05:01, sixty minutes. The second overlaps it by thirty and
// adds thirty more, which makes 90 of 180. Adding the two up without removing the overlap would
// give 120.
TEST(FirstMinutePlan, AStretchHalfReadAlreadyIsNotReadAgain) {
  // The stretch is 04:01 to 07:01; reads cover exactly half of it.
  const std::vector<FirstMinute::Stretch> half = {
      {testkit::utc("2026-03-04T03:00:00Z"), testkit::utc("2026-03-04T05:01:00Z")},
      {testkit::utc("2026-03-04T04:31:00Z"), testkit::utc("2026-03-04T05:31:00Z")}};
  // This covers 89 minutes 59 seconds, one second short of half, so on its own it does not stop
  // the earlier read.
  const std::vector<FirstMinute::Stretch> less = {
      {testkit::utc("2026-03-04T04:01:00Z"), testkit::utc("2026-03-04T05:30:59Z")}};
  struct Case {
    std::optional<TodayFile> previous;
    std::vector<FirstMinute::Stretch> reads;
    PlanKind expected;
  };
  // Half coverage leads to alreadyRead only when a usable day file exists to be stamped; with a
  // failed or absent one the plan is the usual read. In the case with the window from 05:31 to
  // 07:01, the previous file adds 90 minutes to the recorded 89:59 and tips the result. The same
  // window in a file with status "error" is not counted.
  for (const Case& c : {
           Case{previousFile("ok"), half, PlanKind::alreadyRead},
           Case{previousFile("warming_up"), half, PlanKind::alreadyRead},
           Case{previousFile("error"), half, PlanKind::normal},
           Case{std::nullopt, half, PlanKind::normal},
           Case{previousFile("ok"), less, PlanKind::earlier},
           // The previous file's window counts when it was read; a reversed one covers nothing.
           Case{previousFile("ok", "2026-03-04T07:01:00Z", "2026-03-04T05:31:00Z"), less,
                PlanKind::earlier},
           Case{previousFile("ok", "2026-03-04T05:31:00Z", "2026-03-04T07:01:00Z"), less,
                PlanKind::alreadyRead},
           Case{previousFile("error", "2026-03-04T05:31:00Z", "2026-03-04T07:01:00Z"), less,
                PlanKind::earlier},
       }) {
    // Each case needs a fresh script because planning uses up the answers. The capture at 07:00:30
    // sets the end to 07:01.
    ScriptedProbe script{{0.0, 45.0}, testkit::utc("2026-03-04T07:00:30Z")};
    EXPECT_EQ(planFor(script, 3, c.previous, c.reads).kind, c.expected)
        << (c.previous ? c.previous->status + " " + c.previous->source.window[0] : "none");
  }
}

TEST(FirstMinuteCoverage, CountsTheUnionOfTheStretchesWithinTheSpan) {
  const Date ten = testkit::utc("2026-03-04T10:00:00Z"),
             thirteen = testkit::utc("2026-03-04T13:00:00Z");
  const FirstMinute::Stretch nineToEleven{testkit::utc("2026-03-04T09:00:00Z"),
                                          testkit::utc("2026-03-04T11:00:00Z")};
  const FirstMinute::Stretch halfPastTen{testkit::utc("2026-03-04T10:30:00Z"),
                                         testkit::utc("2026-03-04T12:00:00Z")};
  // The first stretch is cut to 10:00 to 11:00 and the second adds only 11:00 to 12:00, so two of
  // the three hours are covered. The next check swaps them, since input order must not matter.
  EXPECT_NEAR(FirstMinute::coverage(ten, thirteen, {nineToEleven, halfPastTen}), 2.0 / 3, 1e-12);
  EXPECT_NEAR(FirstMinute::coverage(ten, thirteen, {halfPastTen, nineToEleven}), 2.0 / 3, 1e-12);
  EXPECT_EQ(FirstMinute::coverage(ten, thirteen, {}), 0);
  // An empty or reversed span gives zero rather than a division by zero or a negative share.
  EXPECT_EQ(FirstMinute::coverage(ten, ten, {nineToEleven}), 0);
  EXPECT_EQ(FirstMinute::coverage(thirteen, ten, {nineToEleven}), 0);
  EXPECT_EQ(
      FirstMinute::coverage(ten, thirteen, {{testkit::utc("2026-03-04T08:00:00Z"), thirteen}}), 1);
  // Reversed and outside stretches add nothing; a stretch inside another adds nothing.
  EXPECT_NEAR(FirstMinute::coverage(
                  ten, thirteen,
                  {{thirteen, ten},
                   {testkit::utc("2026-03-04T14:00:00Z"), testkit::utc("2026-03-04T15:00:00Z")},
                   nineToEleven,
                   {testkit::utc("2026-03-04T10:10:00Z"), testkit::utc("2026-03-04T10:20:00Z")}}),
              1.0 / 3, 1e-12);
}

// The path is worked out on each call because every test sets up its own support folder first.
std::filesystem::path readsFile() { return Paths::support() / "reads.json"; }

TEST(FirstMinuteReads, LoadingKeepsWellFormedRecentStretches) {
  TempSupport support;
  EXPECT_TRUE(FirstMinute::loadReads(kMinuteNow).empty());
  // The first entry has no length: 09:00+01:00 is 08:00 UTC. A wrong number of strings, reversed
  // times or an unreadable date also drop just that entry, while the last three remain for the age
  // check.
  writeFile(readsFile(), R"([["2026-03-04T08:00:00Z","2026-03-04T09:00:00+01:00"],)"
                         R"(["2026-03-04T09:00:00Z","2026-03-04T10:00:00Z","x"],)"
                         R"(["2026-03-04T09:00:00Z"],)"
                         R"(["2026-03-04T10:00:00Z","2026-03-04T09:00:00Z"],)"
                         R"(["2026-03-04T09:00:00Z","nonsense"],)"
                         R"(["2026-03-03T23:00:00Z","2026-03-04T00:00:00Z"],)"
                         R"(["2026-03-04T00:00:00Z","2026-03-04T00:01:00.000Z"],)"
                         R"(["2026-03-05T11:00:00Z","2026-03-06T00:00:00.250Z"]])");
  const FirstMinute::Stretch endedAtMidnight{testkit::utc("2026-03-03T23:00:00Z"),
                                             testkit::utc("2026-03-04T00:00:00Z")};
  const FirstMinute::Stretch oneMinute{testkit::utc("2026-03-04T00:00:00Z"),
                                       testkit::utc("2026-03-04T00:01:00Z")};
  const FirstMinute::Stretch future{testkit::utc("2026-03-05T11:00:00Z"),
                                    testkit::utc("2026-03-06T00:00:00.250Z")};
  // Ended exactly 36 h before now: dropped; 35 h 59 min before: kept. Future ends stay.
  const Date now = testkit::utc("2026-03-05T12:00:00Z");
  EXPECT_EQ(FirstMinute::loadReads(now), (std::vector{oneMinute, future}));
  EXPECT_EQ(FirstMinute::loadReads(now - minutes(1)),
            (std::vector{endedAtMidnight, oneMinute, future}));
  // One minute later the limit has moved to 00:01, the exact end of the one-minute stretch, so
  // that one goes too.
  EXPECT_EQ(FirstMinute::loadReads(now + minutes(1)), (std::vector{future}));
}

// A wrong type is treated more strictly than a bad date: a number or null in one entry discards
// the whole file, including the valid stretch before it.
TEST(FirstMinuteReads, AnythingButAnArrayOfStringArraysReadsAsEmpty) {
  TempSupport support;
  for (const char* text : {"", "not json", "{}", R"(["2026-03-04T08:00:00Z"])",
                           R"([["2026-03-04T08:00:00Z","2026-03-04T09:00:00Z"],[1,"x"]])",
                           R"([["2026-03-04T08:00:00Z","2026-03-04T09:00:00Z"],null])"}) {
    writeFile(readsFile(), text);
    EXPECT_TRUE(FirstMinute::loadReads(kMinuteNow).empty()) << text;
  }
}

// The default of 45 minutes is above the recording limit; passing no value leaves the stats unset,
// as in a file without activity figures.
TodayFile analysed(const char* from, const char* to, std::optional<double> active = 45) {
  TodayFile f = previousFile("ok", from, to);
  if (active) f.stats = TodayFile::Stats{.active_min = *active};
  return f;
}

TEST(FirstMinuteReads, RecordingAppendsTheWindowAsACompactArray) {
  TempSupport support;
  ScopedEnv tz("TZ", "Europe/Paris");
  // Times are written in local time with their offset and in whole seconds, so the .400
  // disappears. Paris is one hour ahead of UTC in early March.
  FirstMinute::recordRead(analysed("2026-03-04T08:00:00.400Z", "2026-03-04T09:00:00Z"), kMinuteNow);
  EXPECT_EQ(readFile(readsFile()),
            R"([["2026-03-04T09:00:00+01:00","2026-03-04T10:00:00+01:00"]])");
  struct stat st {};
  ASSERT_EQ(::stat(readsFile().c_str(), &st), 0);
  // The record can be read and written by its owner alone, and the folder around it is closed to
  // other users as well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  struct stat dir {};
  ASSERT_EQ(::stat(support.path().c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);

  FirstMinute::recordRead(analysed("2026-03-04T10:00:00Z", "2026-03-04T11:00:00Z"), kMinuteNow);
  EXPECT_EQ(FirstMinute::loadReads(kMinuteNow),
            (std::vector<FirstMinute::Stretch>{
                {testkit::utc("2026-03-04T08:00:00Z"), testkit::utc("2026-03-04T09:00:00Z")},
                {testkit::utc("2026-03-04T10:00:00Z"), testkit::utc("2026-03-04T11:00:00Z")}}));
}

TEST(FirstMinuteReads, OnlySuccessfulReadsOfEnoughActivityAreRecorded) {
  TempSupport support;
  // A file that is warming up is not recorded, although the planner accepts the same status as a
  // day file that can be stamped.
  TodayFile warming = analysed("2026-03-04T08:00:00Z", "2026-03-04T09:00:00Z");
  warming.status = "warming_up";
  TodayFile single = analysed("2026-03-04T08:00:00Z", "2026-03-04T09:00:00Z");
  single.source.window.pop_back();
  for (const TodayFile& f : {
           warming,
           analysed("2026-03-04T08:00:00Z", "2026-03-04T09:00:00Z", std::nullopt),
           analysed("2026-03-04T08:00:00Z", "2026-03-04T09:00:00Z", 29.9),
           analysed("2026-03-04T09:00:00Z", "2026-03-04T09:00:00Z"),
           analysed("2026-03-04T09:00:00Z", "2026-03-04T08:00:00Z"),
           analysed("2026-03-04T08:00:00Z", "later"),
           single,
       }) {
    FirstMinute::recordRead(f, kMinuteNow);
    EXPECT_FALSE(std::filesystem::exists(readsFile())) << f.toJson().dump();
  }
  // Exactly thirty minutes are recorded, the same inclusive limit the planner uses for a busy
  // window.
  FirstMinute::recordRead(analysed("2026-03-04T08:00:00Z", "2026-03-04T09:00:00Z", 30), kMinuteNow);
  EXPECT_EQ(FirstMinute::loadReads(kMinuteNow).size(), 1u);
}

TEST(FirstMinuteReads, TheLastStretchIsNotRecordedTwice) {
  TempSupport support;
  ScopedEnv tz("TZ", "UTC");
  // A stale entry would leave the file at the next write: it stays, so nothing was written.
  const std::string before = R"([["2026-03-01T08:00:00Z","2026-03-01T09:00:00Z"],)"
                             R"(["2026-03-04T08:00:00Z","2026-03-04T09:00:00Z"],)"
                             R"(["2026-03-04T10:00:00Z","2026-03-04T11:00:00Z"]])";
  writeFile(readsFile(), before);
  // Both ends are half a second off the last entry and still count as the same stretch, so the
  // comparison allows for small differences.
  FirstMinute::recordRead(analysed("2026-03-04T10:00:00.500Z", "2026-03-04T10:59:59.500Z"),
                          kMinuteNow);
  EXPECT_EQ(readFile(readsFile()), before);

  // An equal older entry does not stop the append.
  FirstMinute::recordRead(analysed("2026-03-04T08:00:00Z", "2026-03-04T09:00:00Z"), kMinuteNow);
  // Only the last entry is compared, so the repeated 08:00 stretch is appended. This write also
  // removes the entry from 1 March, which is past the 36-hour limit.
  EXPECT_EQ(readFile(readsFile()), R"([["2026-03-04T08:00:00Z","2026-03-04T09:00:00Z"],)"
                                   R"(["2026-03-04T10:00:00Z","2026-03-04T11:00:00Z"],)"
                                   R"(["2026-03-04T08:00:00Z","2026-03-04T09:00:00Z"]])");
}

TEST(FirstMinuteReads, KeepsTheNewest120Stretches) {
  TempSupport support;
  const Date first = testkit::utc("2026-03-04T00:00:00Z");
  for (int i = 0; i < 121; ++i) {
    TodayFile f = analysed("", "");
    // Neighbouring stretches share an end point but are neither merged nor taken for repeats. All
    // end by 02:01 on the same day, so age removes none of them and only the count limit applies.
    f.source.window = {Clock::isoFmt(first + minutes(i)), Clock::isoFmt(first + minutes(i + 1))};
    FirstMinute::recordRead(f, kMinuteNow);
  }
  std::vector<FirstMinute::Stretch> reads = FirstMinute::loadReads(kMinuteNow);
  ASSERT_EQ(reads.size(), 120u);
  EXPECT_EQ(reads.front().from, first + minutes(1));
  EXPECT_EQ(reads.back().to, first + minutes(121));
}

TEST(FirstMinuteReads, AFailedWriteIsSilent) {
  TempSupport support;
  // A plain file in the folder's place makes the write fail. Recording must not throw then, and
  // loading must still give an empty list.
  writeFile(support.root() / "support", "a file where the folder should be");
  EXPECT_NO_THROW(FirstMinute::recordRead(analysed("2026-03-04T08:00:00Z", "2026-03-04T09:00:00Z"),
                                          kMinuteNow));
  EXPECT_TRUE(FirstMinute::loadReads(kMinuteNow).empty());
}

TEST(FirstMinuteTouch, StampsTheDayFileAndNothingElse) {
  TempSupport support;
  ScopedEnv tz("TZ", "Europe/Paris");
  const std::filesystem::path day = support / "today.json";
  TodayStore store{day};
  // Without a day file there is nothing to stamp, and touch must not create one.
  FirstMinute::touch(store, kMinuteNow);
  EXPECT_FALSE(std::filesystem::exists(day));

  TodayFile f = analysed("2026-03-04T08:00:00Z", "2026-03-04T09:00:00Z");
  f.items.push_back(runningItem(ItemKind::email));
  store.save(f);
  FirstMinute::touch(store, kMinuteNow);
  // Only the two time fields may change. The window still ends at 09:00 UTC, three hours before
  // the new stamp, and the file is then recognised as an earlier stretch.
  TodayFile expected = f;
  expected.generated_at = "2026-03-04T13:00:00+01:00";
  expected.now = "13:00";
  EXPECT_EQ(store.load(), expected);
  EXPECT_TRUE(FirstMinute::isEarlierStretch(expected));

  const std::string before = readFile(day);
  {
    // The limit is one byte below the current size, so writing the file with a new stamp of equal
    // length cannot finish. The old content must survive whole, which rules out overwriting it in
    // place.
    testkit::FileSizeLimit limit(before.size() - 1);
    EXPECT_NO_THROW(FirstMinute::touch(store, kMinuteNow + minutes(5)));
  }
  EXPECT_EQ(readFile(day), before);
}

}  // namespace
}  // namespace tidewell
