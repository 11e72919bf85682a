/*
 * Checks how a day's items become the Markdown of its loose-ends note, from block ids and the
 * daily note's name up to the finished text. line() renders one item, and a Cache entry can
 * replace its title or add a draft link. sections() groups items into open, done and seen, and
 * body() turns that grouping into text. UTC is set wherever times or dates are rendered, since
 * links carry absolute timestamps.
 */
#include "usecases/obsidian_note.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "obsidian_fixture.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace usecase_test;
using Obsidian::Cache;

TEST(ObsidianNote, BlockIds) {
  // The é and the hyphen after it are one run of characters that an id does not keep, so together
  // they become a single hyphen.
  EXPECT_EQ(Obsidian::blockId("Mail: Ré-Q3 / Acme"), "tw-mail-r-q3-acme");
  EXPECT_EQ(Obsidian::blockId("?!/"), "tw-item");
  EXPECT_EQ(Obsidian::blockId(std::string(60, 'A')), "tw-" + std::string(40, 'a'));
  // The id is still found with a space after it, and group 1 leaves out the caret.
  const icu::UnicodeString line = Text::toUnicode("- [ ] x ^tw-mail-r-q3-acme ");
  auto m = Obsidian::blockRE().first(line);
  ASSERT_TRUE(m);
  EXPECT_EQ(Text::toUtf8(m->text(line, 1)), "tw-mail-r-q3-acme");
}

TEST(ObsidianNote, DailyNoteNames) {
  testkit::ScopedEnv tz("TZ", "UTC");
  testkit::TempDir dir;
  const Obsidian::Vault vault{dir.path().string(), "V"};
  EXPECT_EQ(Obsidian::dailyNoteName(vault, "2025-03-04"), "2025-03-04");
  struct Case {
    std::string format;
    std::string name;
  } cases[] = {
      {"YYYY/MM/YYYY-MM-DD", "2025-03-04"},
      {"Do MMMM YYYY", "2025-03-04"},
      {"[Day of YYYY-MM-DD", "2025-03-04"},
      {"DD.MM.YY", "04.03.25"},
      {"[Week] ww", "Week 10"},
      {"  ", "2025-03-04"},
  };
  // Each pass overwrites the same settings file. A format with folders gives just its last part,
  // while an ordinal day (Do), an unclosed bracket or a blank format falls back to the ISO date.
  for (const auto& c : cases) {
    testkit::writeFile(dir / ".obsidian/daily-notes.json", Json{{"format", c.format}}.dump());
    EXPECT_EQ(Obsidian::dailyNoteName(vault, "2025-03-04"), c.name) << c.format;
  }
  EXPECT_EQ(Obsidian::momentToICU("dddd, D MMMM YYYY"), "EEEE', 'd' 'MMMM' 'yyyy");
  // The apostrophe is doubled, as ICU literals require, and the space after the bracket joins the
  // same quoted run.
  EXPECT_EQ(Obsidian::momentToICU("[it's] YYYY"), "'it''s 'yyyy");
}

TEST(ObsidianNote, TaskLinesShowTheProofAndTheNextStep) {
  testkit::ScopedEnv tz("TZ", "UTC");
  Item item = openItem("m1", "Reply to #Ana", "13:05", "She said “yes” <b>");
  Cache cache;
  EXPECT_EQ(Obsidian::line(item, cache, "2026-03-04"),
            "- [ ] Reply to \\#Ana · “She said \"yes\" ‹b›” · 13:05 Mail · "
            "[see](screenpipe://timeline?timestamp=2026-03-04T13:05:00Z) · next: Send the reply "
            "^tw-m1");

  // The new 23:50 evidence is the one shown. It lies past the span's end at 13:05, and the line
  // dates it to the evening before. Its empty quote leaves no gap, and the draft link takes the
  // place of the next step.
  item.evidence.push_back({std::nullopt, "23:50", "Slack", "", std::nullopt, std::nullopt});
  item.span = {"13:05", "13:05"};
  cache.lines["m1"] = "Answer [[Ana]]";
  cache.drafts["m1"] = {"2026-03-04 Reply", "1"};
  EXPECT_EQ(Obsidian::line(item, cache, "2026-03-04"),
            "- [ ] Answer [[Ana]] · 2026-03-03 23:50 Slack · "
            "[see](screenpipe://timeline?timestamp=2026-03-03T23:50:00Z) · "
            "draft: [[2026-03-04 Reply]] ^tw-m1");

  // A time that cannot be read gives no line at all, even though the cache still holds a text and
  // a draft for m1.
  item.evidence = {{std::nullopt, "later", "Mail", "q", std::nullopt, std::nullopt}};
  EXPECT_FALSE(Obsidian::line(item, cache, "2026-03-04"));
}

TEST(ObsidianNote, SectionsAndBody) {
  testkit::ScopedEnv tz("TZ", "UTC");
  EXPECT_EQ(Obsidian::body({}), "## Left open\nNothing left open.\n");
  EXPECT_EQ(Obsidian::properties("2026-03-04", 0),
            "---\ndate: \"[[2026-03-04]]\"\ncategories:\n  - \"[[Loose ends]]\"\nsource: "
            "tidewell\nopen: 0\n---\n");

  std::vector<Item> items = {openItem("late", "Late", "15:00", "q2"),
                             openItem("early", "Early", "09:00", "q1")};
  for (int i = 0; i < 5; ++i) {
    Item done = makeItem("d" + std::to_string(i), ItemKind::email, "Done " + std::to_string(i));
    done.status = "shipped";
    items.push_back(done);
  }
  items.back().who = "agent";
  items.push_back(useCaseItem("uc-obsidian-2026-03-04", ItemKind::obsidian, "found"));
  Cache cache;
  cache.lines = {{"early", "Call [[Ana]]"}};
  // "Ána" adds no second entry beside the [[Ana]] of the open line, whose spelling is the one
  // listed.
  cache.seen = {"Ána", "Bo"};
  cache.links = {{"Doc", "https://example.com"}};
  const auto s = Obsidian::sections(items, cache, "2026-03-04");
  ASSERT_EQ(s.open.size(), 2u);
  EXPECT_EQ(s.open[0].rfind("- [ ] Call [[Ana]] · “q1” · 09:00", 0), 0u);
  EXPECT_EQ(s.open[1].rfind("- [ ] Late · “q2” · 15:00", 0), 0u);
  EXPECT_EQ(s.done,
            (std::vector<std::string>{"- 09:00 Done 0", "- 09:00 Done 1", "- 09:00 Done 2"}));
  EXPECT_EQ(s.seen, (std::vector<std::string>{"[[Ana]]", "[[Bo]]", "[Doc](https://example.com)"}));
  const std::string text = Obsidian::body(s);
  EXPECT_NE(text.find("\n\n## Done (context)\n- 09:00 Done 0\n"), std::string::npos);
  EXPECT_NE(text.find("\n\n## Seen today\n[[Ana]] · [[Bo]] · [Doc](https://example.com)\n"),
            std::string::npos);
}

TEST(ObsidianNote, StripsPluginAndHtmlSyntax) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\n```dataview\nTABLE x\n```\nb", "a\n\nb"},
      {"a\n~~~ DataviewJS\nrun()\nnever closed", "a\n"},
      {"x `= this.file` y `$= dv.x` z `code`", "x  y  z `code`"},
      {"t <% tp.file.title %> u", "t  u"},
      {"<b>bold</b> <!-- c --> <3", "bold  <3"},
      {"```tasks\nnot done\n``` ok ```meta-bind-button\nx```", " ok "},
  };
  // An unclosed fence swallows the rest of the text, and fence languages match in any case.
  // Ordinary inline code and a lone "<3" stay.
  for (const auto& c : cases) EXPECT_EQ(Obsidian::stripPluginSyntax(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tidewell
