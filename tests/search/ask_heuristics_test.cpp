/*
 * Pins the word and app tables, the time labels and the text clean-up behind questions to the
 * history, all called directly, with no index to set up. The table tests try samples from both
 * sides of each rule, while the label and clean-up tests compare literal inputs with exact
 * outputs. Labels depend on the local time zone, so that test sets its own before it builds a
 * date.
 */
#include "search/ask_heuristics.h"

#include <gtest/gtest.h>

#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

TEST(AskHeuristics, Tables) {
  const auto& stop = AskHeuristics::stop();
  EXPECT_EQ(stop.size(), 216u);
  for (const char* word : {"ete", "deja", "apres-midi", "aujourd'hui", "ou", "the", "n"}) {
    EXPECT_TRUE(stop.contains(word)) << word;
  }
  // The table answers to "ete" but not to "été", so a word must be folded before it is looked up.
  EXPECT_FALSE(stop.contains("été"));
  EXPECT_FALSE(stop.contains("budget"));
  for (const char* app : {"warp", "terminal", "iterm2", "alacritty", "gnome-terminal", "konsole"}) {
    EXPECT_TRUE(AskHeuristics::terminals().contains(app)) << app;
  }
}

TEST(AskHeuristics, OwnPanelText) {
  const auto& ui = AskHeuristics::tidewellUI();
  for (const char* text :
       {"Search your day\u2026", "Search your days\u2026 x", "Copy context",
        "Unfinished 3  today · Running 2", "Demander \u00e0 ton historique", "Ask your history"}) {
    EXPECT_TRUE(ui.contains(text)) << text;
  }
  // Near misses: three dots for the ellipsis character, a lower-case first letter, no "Running"
  // part, and too long a stretch before it.
  for (const char* text : {"Search your day...", "copy context", "Unfinished 3 \u00b7 soon",
                           "Unfinished 3 and then a long stretch Running 2"}) {
    EXPECT_FALSE(ui.contains(text)) << text;
  }
}

TEST(AskHeuristics, TimeLabels) {
  testkit::ScopedEnv tz("TZ", "Europe/Paris");
  const Date now = *Clock::local("2026-03-04", "14:05");
  struct Case {
    const char* day;
    const char* hm;
    const char* lang;
    const char* label;
  };
  // The language is compared by exact case, so "FR" gets the English wording. Only the day before
  // has a word of its own; the day after is written out like older days.
  const std::vector<Case> cases = {
      {"2026-03-04", "00:00", "en", "00:00"},
      {"2026-03-04", "23:59", "fr", "23:59"},
      {"2026-03-03", "14:05", "fr", "hier 14:05"},
      {"2026-03-03", "00:10", "FR", "yesterday 00:10"},
      {"2026-03-02", "09:30", "en", "Mon 2 Mar 09:30"},
      {"2026-03-02", "09:30", "fr", "lun. 2 mars 09:30"},
      {"2026-03-05", "08:00", "en", "Thu 5 Mar 08:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AskHeuristics::label(*Clock::local(c.day, c.hm), now, c.lang), c.label)
        << c.day << " " << c.hm;
  }
  // Across the change to summer time the day before is still the calendar day.
  const Date afterChange = *Clock::local("2026-03-30", "01:00");
  // Only 90 minutes separate the two times, so "yesterday" has to come from the calendar date and
  // not from elapsed hours.
  EXPECT_EQ(AskHeuristics::label(*Clock::local("2026-03-29", "23:30"), afterChange, "en"),
            "yesterday 23:30");
}

TEST(AskHeuristics, ReadableDropsTheRecorderFraming) {
  struct Case {
    const char* text;
    const char* readable;
  };
  // Text without framing keeps its outer blanks. A truncation mark becomes one ellipsis, and one
  // that already follows it is not doubled.
  const std::vector<Case> cases = {
      {"  plain text\t ", "  plain text\t "},
      {"frame=42 window=Inbox | body: Hello", "Hello"},
      {" \tframe=42 app=A | body:  Hi (truncated 120 chars) … more\n", "Hi … more\n"},
      {"start (truncated 1 char)", "start …"},
      {"frame=x | body: kept", "frame=x | body: kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(AskHeuristics::readable(c.text), c.readable) << c.text;
}

}  // namespace
}  // namespace tidewell
