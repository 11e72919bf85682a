/*
 * Checks how items carried in the day file are tested again against the recorder's capture, ending
 * up retired, verified or left stale. A Capture stands in for the recorder: tests fill it with
 * rows, save a day file through the store, call recheckCarried, then inspect the two id sets and
 * the list of reads. The fixture wires the detector's harvester, clock and log to its own members,
 * so time moves only when a test lets a read advance it. One test judges quotes directly on
 * hand-made timelines, and another goes through a fake recorder instead.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>

#include "common/cancelled.h"
#include "day/today_store.h"
#include "detector/detector.h"
#include "detector/item_builders.h"
#include "fakes/fake_recorder.h"
#include "recorder/screenpipe_client.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace testkit;
using std::chrono::seconds;
using Ids = std::set<std::string>;

const std::string kRecheckDay = "2025-03-12";
// Long enough to be judged, unlike the 13-character quote in the judgement test, which is passed
// over. The three texts share no wording, so a match points to one item.
const std::string kQuote = "Please send the signed contract by Friday";
const std::string kQuote2 = "The budget review moved to next Tuesday";
const std::string kQuote3 = "The quarterly numbers are final now";

// Capture read back for the re-check, as the recorder's rows.
struct Capture {
  std::vector<RawRow> rows;
  // Holds each attempted stretch, including those that fail, so tests can check the windows asked
  // for and their number.
  std::vector<std::pair<Date, Date>> reads;
  std::set<Date> failing;  // stretch starts whose read fails
  Date* clock = nullptr;   // moved on by `step` at every read
  seconds step{0};

  // Screen text of one frame; in "ChatGPT" an AI-assistant chat.
  void add(const std::string& hm, const std::string& app, const std::string& text) {
    // Numbered from 1 by row count, which gives each screen row a frame of its own.
    int64_t frame = static_cast<int64_t>(rows.size() + 1);
    rows.push_back(*ScreenpipeClient::normalize(
        fakes::OcrItem{at(kRecheckDay, hm), app, app + " window", text, frame}.item()));
  }
  // Sound without screen text: the quote is in the capture, but no frame shows it.
  void addAudio(const std::string& hm, const std::string& text) {
    rows.push_back(
        *ScreenpipeClient::normalize(fakes::AudioItem{at(kRecheckDay, hm), text}.item()));
  }

  // The order matters: the read is noted and the clock moved on before a failure is thrown, so a
  // failing read also counts and takes time. Both ends of the stretch are inclusive.
  std::vector<RawRow> read(Date from, Date to) {
    reads.emplace_back(from, to);
    if (clock) *clock += step;
    if (failing.count(from)) throw std::runtime_error("recorder went away");
    std::vector<RawRow> out;
    for (const RawRow& r : rows) {
      if (r.date >= from && r.date <= to) out.push_back(r);
    }
    return out;
  }
};

class RecheckTest : public ::testing::Test {
 protected:
  // The detector is built without a recorder client, so the harvester set here is what supplies
  // its rows. The lambdas read the members at call time, which lets a test change the capture or
  // clock afterwards.
  RecheckTest() {
    detector_.harvester = [this](Date from, Date to) { return capture_.read(from, to); };
    detector_.clock = [this] { return clock_; };
    detector_.log = [this](const std::string& line) { log_.push_back(line); };
  }

  // A stale item of the day file with evidence at the given times.
  static Item stale(const std::string& id, const std::vector<std::string>& times,
                    const std::string& text = kQuote) {
    std::vector<Evidence> evidence;
    for (const std::string& t : times) evidence.push_back(quote(t, text));
    // Titles that name different people are never the same thing.
    std::string name = id;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    Item item = openItem(id, "Ask " + name, ItemKind::email, evidence);
    item.day = kRecheckDay;
    return item;
  }

  // The file is stamped one hour before now_, so it reads as saved earlier the same day.
  void saveDay(const std::vector<Item>& items) {
    store_.save(dayFile(items, Clock::isoFmt(now_ - std::chrono::hours(1))));
  }

  // The budget is in seconds on the detector's clock; the defaults suit tests that exclude nothing
  // and have no newly detected items.
  CarriedItems::Rechecked run(const std::vector<Item>& fresh = {}, const Ids& excluding = {},
                              double budget = 25) {
    return detector_.recheckCarried(fresh, excluding, now_, budget);
  }

  // Declaration order carries meaning: the zone must be set before now_ is worked out from a local
  // time, the store needs the temporary folder, and the detector needs the store.
  ScopedEnv tz_{"TZ", "Europe/Paris"};
  TempSupport support_;
  TodayStore store_{support_ / "today.json"};
  const Date now_ = at(kRecheckDay, "10:00");
  Date clock_ = now_;
  Capture capture_;
  std::vector<std::string> log_;
  Detector detector_{nullptr, nullptr, store_};
};

TEST(RecheckJudgement, ReadsQuotesAsTheirsAssistantsOrAbsent) {
  const Item item = openItem("a", "Send the contract", ItemKind::email,
                             {quote("09:00", kQuote), quote("09:05", kQuote2)});
  Item withShort = item;
  // Too short to be judged, so it neither supports an item nor lets it be blamed on an assistant.
  withShort.evidence.push_back(quote("09:06", "see you then!"));  // 13 characters
  Item onlyShort = openItem("b", "Short", ItemKind::email, {quote("09:00", "see you then!")});
  const Timeline mail = timeline({segment("s1", "Mail", {{"f1", "09:00", kQuote}})});
  const Timeline answer = timeline({assistantChat("s1", {{"f1", "09:00", "Sure: " + kQuote2}})});
  // The trailing true marks the line as the person's own. With a question mark it counts like
  // assistant text, without one it supports the item.
  const Timeline question = timeline({assistantChat("s1", {{"f1", "09:00", kQuote + "?", true}})});
  const Timeline statement = timeline({assistantChat("s1", {{"f1", "09:00", kQuote, true}})});
  const Timeline empty;
  // Passed as the second, raw timeline next to an empty first one: a quote found just there counts
  // as an echo of the chat.
  const Timeline echo = timeline({segment("s1", "Notes", {{"f1", "09:00", kQuote2}})});

  using R = CarriedItems::Support;
  struct Case {
    const char* name;
    const Item& item;
    const Timeline& in;
    const Timeline* raw;
    R expected;
  };
  // One supporting quote is enough, and a quote found nowhere does not prevent assistantOnly when
  // another stands in the assistant's answer. A quote too short to judge does prevent it: the same
  // answer then gives inconclusive, so the item is not retired on partial knowledge.
  const Case cases[] = {
      {"on an ordinary line", item, mail, nullptr, R::supported},
      {"in the assistant's answer", item, answer, nullptr, R::assistantOnly},
      {"in the person's question", item, question, nullptr, R::assistantOnly},
      {"typed as a statement", item, statement, nullptr, R::supported},
      {"nowhere", item, empty, nullptr, R::inconclusive},
      {"only as a chat echo", item, empty, &echo, R::assistantOnly},
      {"a short quote among them: the answer sinks nothing", withShort, answer, &echo,
       R::inconclusive},
      {"a short quote among them: still supported", withShort, statement, nullptr, R::supported},
      {"only short quotes", onlyShort, mail, nullptr, R::inconclusive},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CarriedItems::recheck(c.item, c.in, c.raw), c.expected) << c.name;
}

TEST_F(RecheckTest, DoesNothingWhenSwitchedOffOrWithoutADayFile) {
  // An assistant's text that could retire the item, so the empty results come from the missing
  // file and the switch, not from a lack of material.
  capture_.add("09:00", "ChatGPT", kQuote);
  EXPECT_TRUE(run().retired.empty());
  saveDay({stale("a", {"09:00"})});
  detector_.recheckStale = false;
  CarriedItems::Rechecked result = run();
  EXPECT_TRUE(result.retired.empty());
  EXPECT_TRUE(result.verified.empty());
  // Covers both runs, since the list was not cleared in between.
  EXPECT_TRUE(capture_.reads.empty());
}

TEST_F(RecheckTest, ExaminesOnlyStaleOpenItemsAndConfirmsThoseFoundAgain) {
  std::vector<Item> items;
  for (int i = 0; i < 10; ++i) items.push_back(stale("u" + std::to_string(i), {"09:00"}));
  Item current = stale("current", {"09:00"});
  // Each item up to "excluded" differs from a plain stale one in a single respect that keeps it
  // out: rules, status, kind, or its id in the excluded set.
  current.rules = 1;
  Item running = stale("running", {"09:00"});
  running.status = "running";
  Item shipped = stale("shipped", {"09:00"});
  shipped.status = "shipped";
  Item desktop = stale("desktop", {"09:00"});
  desktop.kind = ItemKind::desktop;
  Item obsidian = stale("obsidian", {"09:00"});
  obsidian.kind = ItemKind::obsidian;
  Item excluded = stale("excluded", {"09:00"});
  Item again = stale("again", {"09:00"});
  Item old = stale("old", {"09:00"});
  old.rules = 0;
  items.insert(items.begin(), {current, running, shipped, desktop, obsidian, excluded});
  items.push_back(again);
  items.push_back(old);
  saveDay(items);
  capture_.add("09:00", "Mail", kQuote);

  Item proposedAgain = again;  // today's detection found it again, under a new id
  proposedAgain.id = "fresh-1";
  CarriedItems::Rechecked result = run({proposedAgain}, {"excluded"});
  EXPECT_TRUE(result.retired.empty());
  // "again" is confirmed by its match with the fresh item and uses up no read. Of the others, the
  // eight from u0 to u7 are read; u8, u9 and old come too late and appear in neither set.
  EXPECT_EQ(result.verified, (Ids{"again", "u0", "u1", "u2", "u3", "u4", "u5", "u6", "u7"}));
  ASSERT_EQ(capture_.reads.size(), 8u);
  // A stretch reaches 480 seconds to either side of the evidence time: 08:52 to 09:08 for 09:00.
  EXPECT_EQ(capture_.reads[0], std::make_pair(at(kRecheckDay, "09:00") - seconds(480),
                                              at(kRecheckDay, "09:00") + seconds(480)));
}

TEST_F(RecheckTest, RetiresItemsThatRestOnAnAssistantInEveryStretchRead) {
  // Five evidence moments, out of order: the three earliest are read.
  saveDay({stale("a", {"09:40", "08:00", "08:20", "09:00", "08:00", "08:40"})});
  capture_.add("08:00", "ChatGPT", kQuote);
  capture_.add("08:20", "Mail", "nothing relevant here");
  capture_.add("08:40", "Mail", "still nothing relevant");
  capture_.add("09:40", "Mail", kQuote);  // beyond the three earliest moments

  CarriedItems::Rechecked result = run();
  EXPECT_EQ(result.retired, Ids{"a"});
  EXPECT_TRUE(result.verified.empty());
  ASSERT_EQ(capture_.reads.size(), 3u);
  EXPECT_EQ(capture_.reads[2].first, at(kRecheckDay, "08:40") - seconds(480));
  EXPECT_EQ(log_,
            std::vector<std::string>{"  recheck: an earlier item rests on an assistant's text"});

  // One stretch that cannot be read turns the same judgements into a confirmation.
  capture_.reads.clear();
  // Fails the stretch that starts at 08:12. With part of the evidence unread, the assistant's text
  // found at 08:00 no longer suffices to retire the item.
  capture_.failing.insert(at(kRecheckDay, "08:20") - seconds(480));
  result = run();
  EXPECT_TRUE(result.retired.empty());
  EXPECT_EQ(result.verified, Ids{"a"});
}

TEST_F(RecheckTest, TellsThePersonsStatementsFromQuestionsInAnAssistantChat) {
  // The evidence times lie half an hour apart, so the two stretches, 08:52 to 09:08 and 09:22 to
  // 09:38, do not overlap and each item meets its own chat.
  saveDay({stale("question", {"09:00"}, kQuote2), stale("typed", {"09:30"}, kQuote3)});
  capture_.add("09:00", "ChatGPT", "You said: " + kQuote2 + "?\nChatGPT said: It did.");
  capture_.add("09:30", "ChatGPT", "You said: " + kQuote3 + "\nChatGPT said: Noted.");
  CarriedItems::Rechecked result = run();
  EXPECT_EQ(result.retired, Ids{"question"});
  EXPECT_EQ(result.verified, Ids{"typed"});
}

TEST_F(RecheckTest, StretchesWithoutScreenTextOrTimeLeaveItemsStale) {
  // Neither time can be parsed, so there is no stretch to read and the item is confirmed as it
  // stands.
  Item unparsable = stale("unparsable", {"9h", "late"});
  Item audioOnly = stale("audio", {"08:00"});
  Item inconclusive = stale("inconclusive", {"09:00"});
  saveDay({unparsable, audioOnly, inconclusive});
  capture_.addAudio("08:00", kQuote);
  capture_.add("09:00", "Mail", "unrelated text");

  CarriedItems::Rechecked result = run();
  EXPECT_TRUE(result.retired.empty());
  // "audio" is missing from both sets: its stretch held no screen text, so nothing was decided and
  // it stays stale. "inconclusive" had screen text to search, and not finding the quote there
  // counts as a confirmation.
  EXPECT_EQ(result.verified, (Ids{"unparsable", "inconclusive"}));

  capture_.reads.clear();
  // With a budget of 0 no read starts. "unparsable" needs none and is still confirmed;
  // "inconclusive" now stays stale.
  result = run({}, {}, 0);
  EXPECT_TRUE(capture_.reads.empty());
  EXPECT_EQ(result.verified, Ids{"unparsable"});
}

TEST_F(RecheckTest, StopsStartingReadsOnceTheBudgetIsSpent) {
  saveDay({stale("a", {"08:00", "08:30"}), stale("b", {"09:00"})});
  capture_.add("08:00", "Mail", "unrelated text");
  capture_.add("08:30", "Mail", "unrelated text");
  capture_.add("09:00", "Mail", kQuote);
  // Ties reading to the clock the detector looks at: each read takes 20 seconds of its budget.
  capture_.clock = &clock_;
  capture_.step = seconds(20);
  CarriedItems::Rechecked result = run({}, {}, 25);
  // Two reads fit (the second starts at 20 s); the third would start at 40 s.
  EXPECT_EQ(capture_.reads.size(), 2u);
  // "b" stays undecided although its quote is in the capture, because its read never started.
  EXPECT_EQ(result.verified, Ids{"a"});
  EXPECT_TRUE(result.retired.empty());
}

TEST_F(RecheckTest, ReadsTheRecorderWhenNoHarvesterIsSet) {
  fakes::FakeRecorder recorder;
  recorder.add(fakes::OcrItem{at(kRecheckDay, "09:00"), "Mail", "Inbox", kQuote, 1}.item());
  recorder.add(
      fakes::OcrItem{at(kRecheckDay, "09:30"), "ChatGPT", "ChatGPT", "Sure. " + kQuote2, 2}.item());
  // No harvester is set on this detector, so rows have to come through the client from the fake
  // recorder; the last check confirms that searches reached it.
  Detector detector(std::make_shared<ScreenpipeClient>(recorder.config()), nullptr, store_);
  detector.clock = [this] { return clock_; };
  saveDay({stale("mail", {"09:00"}), stale("chat", {"09:30"}, kQuote2)});
  CarriedItems::Rechecked result = detector.recheckCarried({}, {}, now_, 25);
  EXPECT_EQ(result.verified, Ids{"mail"});
  EXPECT_EQ(result.retired, Ids{"chat"});
  EXPECT_FALSE(recorder.requests("/search").empty());
}

// An ordinary exception from a read is absorbed and just marks the stretch as unread, as the
// retirement test shows. Cancelled has to pass through, or a stop request would be taken for a
// recorder failure.
TEST_F(RecheckTest, AStopRequestEndsTheRecheck) {
  saveDay({stale("a", {"09:00"})});
  detector_.harvester = [](Date, Date) -> std::vector<RawRow> { throw Cancelled(); };
  EXPECT_THROW(run(), Cancelled);
}

TEST_F(RecheckTest, PlacesUndatedEvidenceBeforeTheLastSighting) {
  Item undated = stale("a", {"23:50", "09:10"});
  // Without a day the evidence has bare clock times, which are placed by the last sighting at
  // 09:30. 23:50 would lie after it and so belongs to the day before; 09:10 stays on the same day.
  // The reads then follow the real order, 23:42 on the 11th before 09:02 on the 12th.
  undated.day.reset();
  undated.last_seen = Clock::isoFmt(at(kRecheckDay, "09:30"));
  saveDay({undated});
  run({}, {}, 25);
  ASSERT_EQ(capture_.reads.size(), 2u);
  EXPECT_EQ(capture_.reads[0].first, at("2025-03-11", "23:50") - seconds(480));
  EXPECT_EQ(capture_.reads[1].first, at(kRecheckDay, "09:10") - seconds(480));
}

}  // namespace
}  // namespace tidewell
