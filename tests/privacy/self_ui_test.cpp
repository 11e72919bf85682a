/*
 * Checks how captured rows are recognised as showing the program's own panel. Texts are squashed
 * to bare letters and digits, cut into probes, and searched for in a row; the hits are counted as
 * groups, with those that come from items also counted apart as own. panelRows turns these counts
 * into row indexes, asking for more groups where isWorkOnCode holds or once the panel log has
 * begun. The tests go in that order, from squashing to whole lists of rows, and share the small
 * builders item and row.
 */
#include "privacy/self_ui.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using std::chrono::seconds;

const Date kSelfT0 = *Clock::parse("2026-03-04T08:00:00Z");

// Only the title is needed. The other arguments matter because a title or say that also occurs in
// the item's step, say or quotes gives no signature.
Item item(std::string title, std::string say = "", std::string step = "",
          std::vector<std::string> quotes = {}, ItemKind kind = ItemKind::message) {
  Item it;
  // Copies the title, so it has to come before the move two lines down, which leaves the parameter
  // unspecified.
  it.id = title;
  it.kind = kind;
  it.title = std::move(title);
  it.say = std::move(say);
  it.step = std::move(step);
  for (auto& q : quotes) {
    Evidence e;
    e.quote = std::move(q);
    it.evidence.push_back(std::move(e));
  }
  return it;
}

// The time is an offset in seconds from kSelfT0 and may be negative, so the order of rows in a
// list need not be their order in time.
RawRow row(int at, std::string text, std::string app = "Notes", std::string window = "Today",
           RawRow::Kind kind = RawRow::Kind::screen) {
  RawRow r;
  r.kind = kind;
  r.date = kSelfT0 + seconds(at);
  r.app = std::move(app);
  r.window = std::move(window);
  r.text = std::move(text);
  return r;
}

// Squashed, this is 30 characters and kSay is 59, above the limits of 14 and 40 tested below. The
// title does not occur in kSay, or it would be dropped as a signature.
const std::string kTitle = "Send the quarterly numbers to Kevin";
const std::string kSay = "Kevin asked twice for the quarterly numbers before Friday's board call";

TEST(SelfUI, SquashesToLowerAsciiLettersAndDigits) {
  EXPECT_EQ(SelfUI::squashBytes("Draft saved · nothing was sent"), "draftsavednothingwassent");
  // The accented letter is two bytes outside ASCII and vanishes altogether; it is not folded to
  // "e".
  EXPECT_EQ(SelfUI::squashBytes("\xC3\x89lodie, R2-D2!"), "lodier2d2");
  EXPECT_EQ(SelfUI::squashBytes(" -- "), "");
}

// With cutting on, a long text gives three probes of 28 characters at its start, middle and end:
// for 40 characters the last starts at 40 - 28 = 12 and the middle one at 6. A text below the
// minimum gives none, and one shorter than 28 is kept whole. With cutting off, even 40 characters
// stay in one piece.
TEST(SelfUI, ProbesOfLongTexts) {
  const std::string s39(39, 'a');
  EXPECT_TRUE(SelfUI::probes(s39, 40, true).empty());
  std::string s40;
  for (int i = 0; i < 40; ++i) s40.push_back(static_cast<char>('a' + i % 26));
  EXPECT_EQ(SelfUI::probes(s40, 40, true),
            (std::vector<std::string>{s40.substr(0, 28), s40.substr(6, 28), s40.substr(12, 28)}));
  EXPECT_EQ(SelfUI::probes("Hello, World!", 5, true), (std::vector<std::string>{"helloworld"}));
  EXPECT_EQ(SelfUI::probes(s40, 10, false), (std::vector<std::string>{s40}));
}

// Signs holds all groups found, then those from items or dropped titles. A title and its say are
// two groups, while the same title shown twice is still one.
TEST(SelfUI, CountsGroupsOfItemsAndFixedLabels) {
  const SelfUI ui({item(kTitle, kSay)}, {"A dropped title from this morning"});
  const std::pair<std::string, SelfUI::Signs> cases[] = {
      {kTitle + " Copy context", {2, 1}},
      {"Copy context · Tidewell is watching · Search your days", {3, 0}},
      {kTitle + "\n" + kSay, {2, 2}},
      {kTitle + " / " + kTitle, {1, 1}},
      {"a dropped title from this morning!", {1, 1}},
      {"SEND THE QUARTERLY NUMBERS TO KEVIN", {1, 1}},
      {"Open Tide", {0, 0}},
      {"Copy co", {0, 0}},  // under 8 squashed bytes: never scanned
  };
  for (const auto& [text, signs] : cases) EXPECT_EQ(ui.signs(text), signs) << text;
}

// Each case builds a SelfUI from one item and shows it a text; own is 1 only if the item's text
// became a signature. A title needs 14 squashed characters and a say 40. For the use-case kinds
// only the part before the first digit counts: "Loose ends for Obsidian: 4 notes" keeps 20
// characters, "Tidy 23 files" only 4, which is too few.
TEST(SelfUI, WhichItemTextsBecomeSignatures) {
  struct Case {
    const char* name;
    Item item;
    std::string shown;
    int own;
  };
  const Case cases[] = {
      {"title of 13 squashed characters", item("Call the banker"), "Call the banker", 0},
      {"title of 14 squashed characters", item("Call the bankers"), "Call the bankers", 1},
      {"title inside an evidence quote", item(kTitle, "", "", {kTitle + " please"}), kTitle, 0},
      {"title inside the say text", item(kTitle, "Remember: " + kTitle + " today"), kTitle, 0},
      {"title inside the step", item(kTitle, "", kTitle + "."), kTitle, 0},
      {"say of 39 squashed characters", item("x", std::string(39, 'q')), std::string(39, 'q'), 0},
      {"say of 40 squashed characters", item("x", std::string(40, 'q')), std::string(40, 'q'), 1},
      {"say probes inside a quote", item("x", kSay, "", {kSay}), kSay, 0},
      {"use-case title before its count",
       item("Loose ends for Obsidian: 4 notes", "", "", {}, ItemKind::obsidian),
       "loose ends for obsidian", 1},
      {"use-case title too short before its count",
       item("Tidy 23 files on your Desktop", "", "", {}, ItemKind::desktop),
       "Tidy 23 files on your Desktop", 0},
      {"use-case title starting with a digit",
       item("12 loose ends for Obsidian", "", "", {}, ItemKind::obsidian),
       "12 loose ends for Obsidian", 0},
  };
  for (const auto& c : cases) {
    const SelfUI ui({c.item}, {});
    EXPECT_EQ(ui.signs(c.shown).own, c.own) << c.name;
  }
}

TEST(SelfUI, ATextRegistersOnce) {
  // A fixed label equal to an item's title counts as the item's own group only.
  const SelfUI ui({item("Tidewell is reading your day"), item("Tidewell is reading your day")}, {});
  EXPECT_EQ(ui.signs("Tidewell is reading your day"), (SelfUI::Signs{1, 1}));
}

// Any one of application, window title or address is enough. For addresses the host must be the
// code site or a subdomain of it, so "notgithub.com" does not match although it ends in the same
// letters.
TEST(SelfUI, WorkOnCodePlaces) {
  struct Case {
    const char* app;
    const char* window;
    const char* url;
    bool code;
  };
  const Case cases[] = {
      {"Visual Studio Code", "", "", true},
      {"Cursor.app", "", "", true},
      {"Rio", "", "", true},
      {"Konsole", "", "", true},
      {"gnome-terminal-server", "", "", true},
      {"Safari", "PR 12", "https://github.com/a/b", true},
      {"Safari", "", "https://api.gitlab.com/x", true},
      {"Safari", "", "https://notgithub.com/x", false},
      {"Firefox", "My GitLab issues", "", true},
      {"Notes", "Tidewell plan", "", true},
      {"Claude", "", "", true},
      {"Notes", "Groceries", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SelfUI::isWorkOnCode(c.app, c.window, c.url), c.code) << c.app << " " << c.window;
  }
}

// A seed needs two groups, or three in an editor, and at least one must be own: row 5 has three
// labels and still fails. A row with any panel text then joins a seed of the same application up
// to 20 seconds away on either side, so 20 is in and 21 is out.
TEST(SelfUI, PanelRowsBeforeThePanelLog) {
  const SelfUI ui({item(kTitle, kSay)}, {});
  const std::vector<RawRow> rows = {
      row(0, kTitle + " Copy context"),                                // 0 seed
      row(20, "Tidewell is watching"),                                 // 1 neighbour at 20 s
      row(-21, "Tidewell is watching"),                                // 2 21 s before
      row(10, "Tidewell is watching", "Mail"),                         // 3 other application
      row(5, "an ordinary note about lunch"),                          // 4 no panel text
      row(100, "Copy context Search your days Tidewell is watching"),  // 5 labels only
      row(200, kTitle + " Copy context", "Code", "main.cpp"),          // 6 editor: needs 3
      row(300, kTitle + " Copy context Search your days", "Code"),     // 7 editor seed
      row(400, kTitle + " Copy context", "Notes", "Today",
          RawRow::Kind::audio),          // 8 any kind counts
      row(-20, "Tidewell is watching"),  // 9 neighbour at 20 s before
      row(21, "Tidewell is watching"),   // 10 21 s after
  };
  EXPECT_EQ(ui.panelRows(rows, std::nullopt), (std::set<size_t>{0, 1, 7, 8, 9}));
  EXPECT_TRUE(ui.panelRows({}, std::nullopt).empty());
  // Without a seed there is nothing to be a neighbour of, so labels alone never select each other.
  EXPECT_TRUE(ui.panelRows({rows[5], rows[1]}, std::nullopt).empty());
}

// From logFrom on, a seed needs one group more, three or four in an editor, and neighbours are no
// longer taken. Row 1 is 15 seconds after seed 0 but past the log's start, so it stays out, while
// row 2 at 95 is still before it and joins.
TEST(SelfUI, PanelRowsFromThePanelLogOn) {
  const SelfUI ui({item(kTitle, kSay)}, {});
  const Date logFrom = kSelfT0 + seconds(100);
  const std::vector<RawRow> rows = {
      row(90, kTitle + " Copy context"),                            // 0 seed before the log
      row(105, "Tidewell is watching"),                             // 1 after the log: never
      row(95, "Tidewell is watching"),                              // 2 neighbour of 0
      row(200, kTitle + " Copy context"),                           // 3 needs 3 groups now
      row(300, kTitle + " Copy context Search your days"),          // 4 seed after the log
      row(310, "Tidewell is watching"),                             // 5 no neighbours after
      row(400, kTitle + " Copy context Search your days", "Code"),  // 6 editor after: needs 4
      row(500, kTitle + "\n" + kSay + " Copy context Search your days", "Code"),  // 7 seed
  };
  EXPECT_EQ(ui.panelRows(rows, logFrom), (std::set<size_t>{0, 2, 4, 7}));
  // A row exactly at the log's first time is already under the stricter rule.
  EXPECT_TRUE(ui.panelRows({row(100, kTitle + " Copy context")}, logFrom).empty());
}

}  // namespace
}  // namespace tidewell
