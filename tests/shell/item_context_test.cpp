/*
 * Pins the Markdown note that ContextMarkdown::build makes from an item's JSON. One test fills the
 * fields in and fixes the order of the lines; the other shows what drops out when fields are
 * missing, empty or mistyped. Both compare the whole text, so a changed blank line fails too.
 */
#include "shell/item_context.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

TEST(ContextMarkdown, AFullItemGivesEveryLineInOrder) {
  Json item = {{"id", "x"},
               {"title", "Reply to Ana"},
               {"say", "She asked for the deck."},
               {"span", {"09:10", "09:40"}},
               {"where", "Mail"},
               {"status", "unfinished"},
               {"step", "Send the deck"},
               {"est_min", 4.7},
               {"cwd", "~/work"},
               {"evidence",
                {{{"t", "09:12"}, {"app", "Mail"}, {"quote", "can you send it"}},
                 {{"t", "09:30"}, {"quote", 3}}}},
               {"deliverable", {{"path", "/d/x.md"}}},
               {"prompt", "Write the reply"}};
  // The 4.7 minutes are cut to 4, not rounded. The second evidence entry has no app and a number
  // as its quote, yet keeps its line with both left blank.
  EXPECT_EQ(ContextMarkdown::build(item),
            "# Reply to Ana\n\nShe asked for the deck.\n\n"
            "- **When:** 09:10\u201309:40\n- **Where:** Mail\n- **Status:** unfinished\n"
            "- **Next step:** Send the deck (~4 min)\n- **Folder:** ~/work\n\n"
            "## Evidence\n- 09:12 \u00b7 Mail: \u201ccan you send it\u201d\n"
            "- 09:30 \u00b7 : \u201c\u201d\n\n"
            "Deliverable: /d/x.md\n\n## Prompt\n\nWrite the reply");
}

TEST(ContextMarkdown, MissingEmptyOrMistypedFieldsLeaveTheirLinesOut) {
  struct Case {
    Json item;
    std::string note;
  };
  // A span counts only as exactly two strings. An estimate given as a string, or as 1e300, which
  // no integer type holds, loses its brackets while the step stays. An empty deliverable path
  // still prints its line; a numeric one does not.
  const std::vector<Case> cases = {
      {Json::object(), "# Moment\n"},
      {Json::array(), "# Moment\n"},
      {{{"title", ""}, {"say", ""}}, "# Moment\n"},
      {{{"span", {"09:00"}}}, "# Moment\n"},
      {{{"span", {"09:00", "10:00", "11:00"}}}, "# Moment\n"},
      {{{"span", {"09:00", 10}}}, "# Moment\n"},
      {{{"step", "Go"}, {"est_min", "5"}}, "# Moment\n\n- **Next step:** Go"},
      {{{"step", "Go"}, {"est_min", 1e300}}, "# Moment\n\n- **Next step:** Go"},
      {{{"step", "Go"}, {"est_min", 12}}, "# Moment\n\n- **Next step:** Go (~12 min)"},
      {{{"evidence", Json::array()}}, "# Moment\n"},
      {{{"evidence", {"text"}}}, "# Moment\n"},
      {{{"deliverable", {{"path", 1}}}}, "# Moment\n"},
      {{{"deliverable", {{"path", ""}}}}, "# Moment\n\n\nDeliverable: "},
  };
  for (const Case& c : cases) EXPECT_EQ(ContextMarkdown::build(c.item), c.note) << c.item.dump();
}

}  // namespace
}  // namespace tidewell
