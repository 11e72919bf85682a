#include <gtest/gtest.h>

#include <cstdlib>

#include "condenser/meetings.h"
#include "rows.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace testrows;

const std::string kFixtures = std::string(TIDEWELL_TEST_DIR) + "/fixtures/";

// Forty minutes of a morning: a chat thread, an AI chat, a terminal, a title-only
// messenger, a password manager, a call and some talk after it.
std::vector<RawRow> fixtureDay() {
  std::vector<RawRow> rows;
  int64_t frame = 1000;
  auto add = [&](double t, const char* app, const char* window, const std::string& text,
                 std::optional<std::string> url = std::nullopt) {
    rows.push_back(screen(t, app, window, text, ++frame, std::move(url)));
  };
  const std::string thread =
      "Kevin Osei 09:02\nCan you send me the Q3 deck before the board call?\n"
      "Ana Lopez 09:03\nI also need the revenue slide by noon\n"
      "Marie Dupont 09:04\nSure, I will send the deck after the standup\n";
  for (int i = 0; i < 4; ++i) add(60 + i * 30, "Slack", "#design - Acme", thread);
  add(180, "Slack", "#design - Acme",
      thread + "Kevin Osei 09:05\nThanks! Please include the churn numbers too\n");

  rows.push_back(typed(290, "ChatGPT", "how do I paginate a SQLite query with keyset"));
  const std::string chat =
      "You said: how do I paginate a SQLite query with keyset\n"
      "ChatGPT said: Use a WHERE clause on the last seen key instead of OFFSET.\n"
      "It keeps each page fast because the index is used directly.";
  for (int i = 0; i < 3; ++i)
    add(300 + i * 30, "ChatGPT", "Keyset pagination", chat, "https://chatgpt.com/c/abc");

  for (int i = 0; i < 10; ++i) {
    add(400 + i * 20, "gnome-terminal-server", "marie@laptop: ~/tidewell",
        "marie@laptop:~/tidewell$ cmake --build build -j8\n"
        "[ 42%] Building CXX object engine/condenser/condense.cpp.o\n"
        "test " +
            std::to_string(i) + " of the suite failed in condense_day_test.cpp line " +
            std::to_string(40 + i));
  }

  add(620, "Signal", "Mum", "Dinner on Sunday? Bring the kids please");
  add(660, "Signal", "Mum", "Dinner on Sunday? Bring the kids please");
  add(700, "KeePassXC", "Passwords.kdbx - KeePassXC", "bank login 4417 1234 5678 9113");
  add(760, "KeePassXC", "Passwords.kdbx - KeePassXC", "email account hunter2");

  // The call: 09:15 to 09:25 in Zoom; its talk is audio, the screen shows a doc.
  for (int i = 0; i < 8; ++i) {
    rows.push_back(audio(900 + i * 60,
                         "We agreed to move the launch review to Thursday, item " +
                             std::to_string(i) + " on the list",
                         i % 2 ? "Output" : "Input"));
    add(900 + i * 60, "Google Chrome", "Launch plan - Google Docs",
        "Launch plan draft\nOwner: Marie. Review moved to Thursday " + std::to_string(i),
        "https://docs.google.com/document/d/1x/edit");
  }
  // Talk after the call.
  for (int i = 0; i < 6; ++i) {
    rows.push_back(audio(1800 + i * 40,
                         "so the next step is to write the migration notes for the team "
                         "before friday, part " +
                             std::to_string(i)));
  }
  return rows;
}

std::vector<MeetingInfo> fixtureCalls() {
  MeetingInfo call;
  call.id = 812;
  call.start = at(890);
  call.end = at(1400);
  call.app = "zoom.us";
  call.title = "Weekly sync\nwith Acme";
  return {call};
}

Condenser fixtureSettings() {
  Condenser c;
  c.ownNames = {"marie", "dupont"};
  return c;
}

std::string goldenOf(const std::string& name, const std::string& actual) {
  if (std::getenv("TIDEWELL_UPDATE_GOLDEN")) testkit::writeFile(kFixtures + name, actual);
  return testkit::readFile(kFixtures + name);
}

TEST(CondenseDay, AFixtureDayMatchesItsGoldenTimeline) {
  testkit::ScopedEnv tz("TZ", "UTC");
  testkit::TempSupport support;
  const Timeline t = fixtureSettings().condense(fixtureDay(), at(0), at(2400), fixtureCalls());
  t.save();
  const std::string saved = testkit::readFile(support / "timeline.json");
  EXPECT_EQ(saved, goldenOf("day_timeline.json", saved));
  const std::string text = t.render();
  EXPECT_EQ(text, goldenOf("day_timeline.txt", text));
}

TEST(CondenseDay, TheSameInputGivesTheSameBytes) {
  testkit::ScopedEnv tz("TZ", "UTC");
  const Condenser c = fixtureSettings();
  const std::string first =
      JsonIO::compact(c.condense(fixtureDay(), at(0), at(2400), fixtureCalls()).toJson());
  const std::string second =
      JsonIO::compact(c.condense(fixtureDay(), at(0), at(2400), fixtureCalls()).toJson());
  EXPECT_EQ(first, second);
}

TEST(CondenseDay, ACallStartingWithAScreenSegmentComesAfterIt) {
  testkit::ScopedEnv tz("TZ", "UTC");
  MeetingInfo call;
  call.id = 7;
  call.start = at(0);
  call.end = at(120);
  const Timeline t =
      open().condense({screen(0, "Docs", "Agenda", "the agenda for the weekly call", 1),
                       audio(0, "good morning everyone, let us start with the agenda"),
                       screen(60, "Docs", "Agenda", "the agenda for the weekly call", 2)},
                      at(0), at(600), {call});
  ASSERT_EQ(t.segments.size(), 2u);
  EXPECT_EQ(t.segments[0].id, "s1");
  EXPECT_EQ(t.segments[0].app, "Docs");
  EXPECT_EQ(t.segments[1].id, "s2");
  EXPECT_EQ(t.segments[1].app, "Meeting");
}

}  // namespace
}  // namespace tidewell
