/*
 * Checks the entries built for the status menu: which lines appear for a given state, how they
 * read, and what running them does. The fixture holds a state, the day's items and actions that
 * only append a word to a shared list. A test changes these, builds the menu anew, may run
 * entries, and compares labels or the list. Text from the day or the front application is expected
 * between U+2068 and U+2069, which a helper adds to the expected strings.
 */
#include "shell/status_menu.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using Marker = MenuEntry::Marker;

// Captured or model text as a menu line shows it: an isolate of its own.
std::string field(const std::string& text) { return "\u2068" + text + "\u2069"; }

// The callbacks capture this object, so they read and write its own members. The test framework
// makes a new fixture for each test, so the list of done actions starts empty.
class StatusMenuTest : public ::testing::Test {
 protected:
  StatusMenuTest() {
    // With a day file the sample-data line stays away, so the label lists and fixed positions in
    // the tests need not allow for it.
    state.dayFileExists = true;
    state.frontApp = [this] {
      ++frontAsked;
      return front;
    };
    actions.openScreenpipe = [this] { done.push_back("screenpipe"); };
    actions.openRun = [this](const std::optional<std::string>& id) {
      // A missing id is recorded as "none", which keeps a run opened without an id apart from one
      // opened with it.
      done.push_back("run " + id.value_or("none"));
    };
    actions.open = [this] { done.push_back("open"); };
    actions.unroll = [this] { done.push_back("unroll"); };
    actions.refresh = [this] { done.push_back("refresh"); };
    actions.settings = [this] { done.push_back("settings"); };
    actions.quit = [this] { done.push_back("quit"); };
    actions.closeWindow = [this] { done.push_back("close"); };
  }
  std::vector<MenuEntry> menu() {
    // Handed over at each build, so a test changes only the fixture's items and the next call
    // shows them; a value put straight into the state's items would be replaced.
    state.items = items;
    return StatusMenu::build(state, actions);
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const MenuEntry& e : menu()) out.push_back(e.separator ? "--" : e.label);
    return out;
  }
  // Gives the first entry with that label, or null. The pointer leads into the vector passed in,
  // so it is good only while that vector lives; calls on a temporary menu just test it for null.
  const MenuEntry* find(const std::vector<MenuEntry>& m, const std::string& label) {
    for (const MenuEntry& e : m)
      if (e.label == label) return &e;
    return nullptr;
  }

  StatusMenu::State state;
  std::vector<Json> items;  // the day's items the menu is built from
  StatusMenu::Actions actions;
  std::string front = "Firefox";
  int frontAsked = 0;
  std::vector<std::string> done;
};

TEST_F(StatusMenuTest, RecorderLineFollowsTheRecorder) {
  struct Case {
    RecorderLine recorder;
    std::string label;
    Marker marker;
    bool enabled;
  };
  const Case cases[] = {
      {RecorderLine::checking, "Checking screenpipe…", Marker::grey, false},
      {RecorderLine::recording, "Recording", Marker::recording, false},
      {RecorderLine::paused, "Paused — open screenpipe", Marker::grey, true},
      {RecorderLine::noSettings, "Can’t read the settings file — open Settings", Marker::grey,
       true},
  };
  for (const Case& c : cases) {
    state.recorder = c.recorder;
    // A copy, since the menu it comes from is a temporary that is gone after this statement.
    MenuEntry line = menu().front();
    EXPECT_EQ(line.label, c.label);
    EXPECT_EQ(line.marker, c.marker) << c.label;
    // An entry counts as enabled when it has something to run; there is no separate flag to
    // compare.
    EXPECT_EQ(bool(line.run), c.enabled) << c.label;
  }
  // Paused: the recorder opens; its settings unread: Settings, which says why.
  state.recorder = RecorderLine::paused;
  menu().front().run();
  state.recorder = RecorderLine::noSettings;
  menu().front().run();
  EXPECT_EQ(done, (std::vector<std::string>{"screenpipe", "settings"}));
}

TEST_F(StatusMenuTest, TheFixedCommandsWithTheirKeysAndActions) {
  state.recorder = RecorderLine::recording;
  // The whole list is compared, so an extra, missing or moved line fails. No items are set, so the
  // "Now" line falls back to the front application.
  EXPECT_EQ(labels(), (std::vector<std::string>{
                          "Recording", "Now: " + field("Firefox"), "--", "Tide Well Your Day",
                          "Open Tidewell", "Refresh now", "Settings…", "--", "Quit Tidewell"}));
  std::vector<MenuEntry> m = menu();
  for (const MenuEntry& e : m)
    if (!e.separator && e.run) e.run();
  // Of the nine entries two are separators and two, the recorder and "Now" lines, have nothing to
  // run. That leaves five actions, in menu order.
  EXPECT_EQ(done, (std::vector<std::string>{"unroll", "open", "refresh", "settings", "quit"}));
  // The test sets no shortcut of its own, and the key is that of Ctrl+Alt+P with its letter in
  // lower case.
  EXPECT_EQ(find(m, "Open Tidewell")->key, (MenuKey{"p", Shortcut::kCommand | Shortcut::kOption}));
  EXPECT_EQ(find(m, "Refresh now")->key, (MenuKey{"r", Shortcut::kCommand}));
  EXPECT_EQ(find(m, "Settings…")->key, (MenuKey{",", Shortcut::kCommand}));
  EXPECT_EQ(find(m, "Quit Tidewell")->key, (MenuKey{"q", Shortcut::kCommand}));
  EXPECT_FALSE(find(m, "Now: " + field("Firefox"))->run);
  for (const char* label :
       {"Tide Well Your Day", "Open Tidewell", "Refresh now", "Settings…", "Quit Tidewell"})
    EXPECT_FALSE(find(m, label)->icon.empty()) << label;
}

// Ctrl+W closes the window that has the keyboard; the status menu has no such line.
TEST_F(StatusMenuTest, TheApplicationsKeysAreTheMenusCommandsAndCloseWindow) {
  std::vector<MenuEntry> keys = StatusMenu::applicationKeys(actions);
  std::vector<std::string> labels;
  for (const MenuEntry& e : keys) {
    labels.push_back(e.label);
    // Run without a check, so every entry in this list must carry an action.
    e.run();
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Refresh now", "Settings…", "Quit Tidewell",
                                              "Close Window"}));
  EXPECT_EQ(done, (std::vector<std::string>{"refresh", "settings", "quit", "close"}));
  EXPECT_EQ(keys.back().key, (MenuKey{"w", Shortcut::kCommand}));
  EXPECT_EQ(find(menu(), "Close Window"), nullptr);
}

TEST_F(StatusMenuTest, OpenKeyOnlyForOneCharacterKeyNames) {
  EXPECT_EQ(StatusMenu::openKey({49, Shortcut::kControl}), std::nullopt);   // "Space"
  EXPECT_EQ(StatusMenu::openKey({122, Shortcut::kCommand}), std::nullopt);  // "F1"
  // Key 43 is named ",", one character, so it gives a key. The extra 0x10000 bit is not among the
  // modifiers expected back and must be dropped.
  EXPECT_EQ(StatusMenu::openKey({43, Shortcut::kShift | Shortcut::kControl | 0x10000}),
            (MenuKey{",", Shortcut::kShift | Shortcut::kControl}));
  // The key at Q's place types "A" on a French keyboard: the menu shows that.
  Shortcut::Layout azerty = [](uint32_t x) {
    return x == 24 ? std::optional<std::string>("A") : std::nullopt;
  };
  // Key code 12 is X key code 24, the one this layout answers for. Its "A" comes back as "a", as
  // menu keys are written in lower case.
  EXPECT_EQ(StatusMenu::openKey({12, Shortcut::kCommand}, azerty),
            (MenuKey{"a", Shortcut::kCommand}));
}

TEST_F(StatusMenuTest, NowLineFromTheNowItemElseTheFrontApplication) {
  struct Case {
    const char* items;
    std::string front;
    std::optional<std::string> line;
  };
  // A "now" item's place wins over its title, and the title serves when there is no place. The
  // front application is used only when no item is "now", and an empty front name gives no line at
  // all. In the third case the place is the number 3, which is not text, and the later item's
  // title is not used instead.
  const Case cases[] = {
      {R"([{"status":"now","where":"Figma — Q3 deck","title":"Deck"}])", "Firefox",
       "Now: " + field("Figma — Q3 deck")},
      {R"([{"status":"now","title":"Deck"}])", "Firefox", "Now: " + field("Deck")},
      {R"([{"status":"now","where":3}, {"status":"now","title":"Later"}])", "Firefox",
       std::nullopt},  // the first "now" item decides, even with nothing to say
      {R"([{"status":"open","where":"Mail"}])", "Firefox", "Now: " + field("Firefox")},
      {R"([])", "", std::nullopt},
  };
  for (const Case& c : cases) {
    items = Json::parse(c.items).get<std::vector<Json>>();
    front = c.front;
    std::vector<MenuEntry> m = menu();
    std::optional<std::string> line;
    for (const MenuEntry& e : m)
      if (e.label.rfind("Now: ", 0) == 0) line = e.label;
    EXPECT_EQ(line, c.line) << c.items;
  }
}

TEST_F(StatusMenuTest, RunningItemsInTheDaysOrder) {
  // The two sides of the limit: 44 characters stay whole, while 45 are cut to 43 and an ellipsis,
  // which makes 44 again.
  std::string title44(44, 'x'), title45 = std::string(44, 'y') + "z";
  // The finished item gives no line, so five items make four. The subtitle is the label of the
  // last step. The item with id 7 has a number for an id and no title, so it reads "Agent" and
  // opens no particular run. Its last step has a label, but the plain text before it leaves the
  // subtitle empty. The last title is a flag, 43 letters and a flag, 45 characters, so it is cut
  // to the flag, 42 letters and the ellipsis.
  items = {
      Json{{"id", "a"}, {"status", "running"}, {"title", title45}},
      Json{{"id", "b"}, {"status", "done"}, {"title", "Finished"}},
      Json{{"id", "c"},
           {"status", "running"},
           {"title", title44},
           {"run", {{"steps", {{{"label", "Read the thread"}}, {{"label", "Drafting reply"}}}}}}},
      Json{{"id", 7}, {"status", "running"}, {"run", {{"steps", {"text", {{"label", "x"}}}}}}},
      Json{{"status", "running"}, {"title", "🇫🇷" + std::string(43, 'e') + "🇫🇷"}},
  };
  std::vector<MenuEntry> m = menu();
  // These point into the menu built just above, which must stay unchanged while they are used.
  std::vector<const MenuEntry*> running;
  for (const MenuEntry& e : m)
    if (e.label.rfind("Running: ", 0) == 0) running.push_back(&e);
  // Stops the test on a wrong count, because the lines below index the list directly.
  ASSERT_EQ(running.size(), 4u);
  EXPECT_EQ(running[0]->label, "Running: " + field(std::string(43, 'y') + "…"));
  EXPECT_EQ(running[1]->label, "Running: " + field(title44));
  EXPECT_EQ(running[1]->subtitle, field("Drafting reply"));
  EXPECT_EQ(running[2]->label, "Running: " + field("Agent"));
  EXPECT_EQ(running[2]->subtitle, "");  // a step that is not an object
  // Characters, not bytes: a flag is one character.
  EXPECT_EQ(running[3]->label, "Running: " + field("🇫🇷" + std::string(42, 'e') + "…"));
  for (const MenuEntry* e : running) {
    EXPECT_EQ(e->marker, Marker::running);
    e->run();
  }
  EXPECT_EQ(done, (std::vector<std::string>{"run a", "run c", "run none", "run none"}));
}

// A text of the day in a menu line is an isolate whose direction controls are closed
// within it: an override, an isolate or an embedding it leaves open is closed at its end
// (and before a line break, where the line's direction starts again), a closing that
// matches nothing of its own is left out, and a mark stays where it is.
TEST_F(StatusMenuTest, TheDaysTextsAreIsolatesOfTheirOwn) {
  // In the fourth case U+2069 closes nothing and is dropped, while the open override gets U+202C
  // at the end. In the sixth, U+202C stands inside an isolate and cannot close the embedding begun
  // outside it, so it is dropped; U+2069 closes the isolate, and the embedding is closed at the
  // end. In the seventh, U+2069 closes the isolate together with the override inside it, so
  // nothing is added.
  struct Case {
    const char* text;
    const char* shown;  // between U+2068 and U+2069
  } cases[] = {
      {"invoice\u202Efdp.exe", "invoice\u202Efdp.exe\u202C"},
      {"Bidi \u2067end", "Bidi \u2067end\u2069"},
      {"Bidi \u200Fend", "Bidi \u200Fend"},
      {"a\u2069\u202Eb", "a\u202Eb\u202C"},
      {"a\u202C\u2069b", "ab"},
      {"\u202B\u2066a\u202Cb\u2069c", "\u202B\u2066ab\u2069c\u202C"},
      {"\u2067\u202Ea\u2069b", "\u2067\u202Ea\u2069b"},
      {"\u202Ea\nb\u2068c\u2029d", "\u202Ea\u202C\nb\u2068c\u2069\u2029d"},
      {"\u202Ea\u0085b", "\u202Ea\u202C\u0085b"},
      {"plain é 🇫🇷", "plain é 🇫🇷"},
      {"", ""},
  };
  // The outer pair is added in every case, even around an empty text.
  for (const Case& c : cases) EXPECT_EQ(StatusMenu::isolated(c.text), field(c.shown)) << c.text;

  // The same rule seen through the built menu: place, title and step label each leave a control
  // open, and each must be closed within its own text.
  items = {Json{{"status", "now"}, {"where", "Mail\u202E"}},
           Json{{"status", "running"},
                {"title", "invoice\u2069\u202Efdp.exe"},
                {"run", {{"steps", {{{"label", "Draft\u2067"}}}}}}}};
  // Not shown while an item is "now"; it comes into play once the items are cleared below.
  front = "Files\u202E";
  std::vector<std::string> shown = labels();
  // Position 0 is the recorder line, 1 the "Now" line and 2 the first running item.
  EXPECT_EQ(shown[1], "Now: " + field("Mail\u202E\u202C"));
  EXPECT_EQ(shown[2], "Running: " + field("invoice\u202Efdp.exe\u202C"));
  EXPECT_EQ(menu()[2].subtitle, field("Draft\u2067\u2069"));
  items.clear();
  EXPECT_EQ(labels()[1], "Now: " + field("Files\u202E\u202C"));
}

TEST_F(StatusMenuTest, SampleLineWithoutADayFile) {
  state.dayFileExists = false;
  std::vector<MenuEntry> m = menu();
  // Must stop on null, since the next line reads through the same lookup.
  ASSERT_TRUE(find(m, "Showing sample data"));
  EXPECT_FALSE(find(m, "Showing sample data")->run);
  // The same state with only this flag turned back: the next build must drop the line again.
  state.dayFileExists = true;
  EXPECT_FALSE(find(menu(), "Showing sample data"));
}

}  // namespace
}  // namespace tidewell
