/*
 * Checks the Markdown that describes an item for pasting elsewhere, and the choice of the timeline
 * its captured text comes from. One sample item and one sample timeline feed the tests, and the
 * expected text is built from a shared head that ends at the folder line. Phone numbers and mail
 * addresses must come out masked in the title, the evidence and the captured lines alike. The
 * current time is passed in, so the day labels do not depend on when the tests run.
 */
#include <gtest/gtest.h>

#include "day/context.h"
#include "day/context_store.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using Line = Timeline::Line;
using Segment = Timeline::Segment;

const Date kNow = *Clock::parse("2026-03-02T11:00:00Z");
const std::string kQuote = "Call me at 06 12 34 56 78 or lea@example.fr";
// Masking keeps the last two digits of the phone number with its spacing, and the first letter and
// domain of the mail address.
const std::string kMaskedQuote = "Call me at ** ** ** ** 78 or l***@example.fr";

Segment place(std::string id, std::string app, std::string window, std::vector<Line> lines,
              const char* start, const char* end, double minutes) {
  Segment s;
  s.id = std::move(id);
  s.app = std::move(app);
  s.window = std::move(window);
  s.start = *Clock::parse(start);
  s.end = *Clock::parse(end);
  s.activeMin = minutes;
  s.lines = std::move(lines);
  return s;
}

// The title carries the phone number too, so the heading is checked for masking and not just the
// quote. The day goes through the same formatter as the label check, which makes it today in any
// time zone.
Item budgetItem() {
  Item item;
  item.id = "Reply-Budget";
  item.title = "Reply to Léa about the budget (06 12 34 56 78)";
  item.say = "Léa asked for the budget";
  item.where = "Mail · Budget 2026";
  item.span = {"14:03", "14:20"};
  item.step = "Send the figures";
  item.day = Clock::formatter("yyyy-MM-dd").string(kNow);
  item.evidence = {{std::nullopt, "14:03", "Mail", kQuote}};
  item.cwd = "/home/me/work";
  return item;
}

// The three segments hold the same quote at the same time and differ in app and kind. The ChatGPT
// one does not match the evidence's app, so it must be left out of the captured text. Drafts
// begins before the first segment and ends after it, which matters where the bounds are computed.
Timeline budgetTimeline() {
  Segment thread = place("s1", "Mail", "Budget 2026",
                         {{"f1", "14:03", kQuote, std::nullopt, "Léa", true},
                          {"f2", "14:10", "Sure", true, std::nullopt, std::nullopt}},
                         "2026-03-02T10:00:00Z", "2026-03-02T10:20:00Z", 12.5);
  thread.thread = "mail";
  Segment chat = place("s2", "ChatGPT", "Plan", {{"f3", "14:03", kQuote}}, "2026-03-02T10:05:00Z",
                       "2026-03-02T10:06:00Z", 1);
  Segment drafts =
      place("s3", "Mail", "Drafts", {{"f4", "14:03", kQuote, false, std::nullopt, std::nullopt}},
            "2026-03-02T09:00:00Z", "2026-03-02T10:40:00Z", 3.25);
  drafts.assistant = true;
  Timeline t;
  t.from = *Clock::parse("2026-03-02T08:00:00Z");
  t.to = *Clock::parse("2026-03-02T11:00:00Z");
  t.segments = {thread, chat, drafts};
  t.activeMin = 40;
  t.rows = 300;
  return t;
}

// This constant is built from the masked quote, so it must stay below it: globals in one source
// file are initialised from top to bottom.
const std::string kHead =
    "## Reply to Léa about the budget (** ** ** ** 78)\n"
    "**What I was doing:** Léa asked for the budget\n"
    "**Where:** Mail · Budget 2026\n"
    "**When:** 14:03–14:20 (today)\n"
    "**Next step:** Send the figures\n"
    "\n"
    "**Evidence (captured on screen):**\n"
    "- 14:03 · Mail: \"" +
    kMaskedQuote +
    "\"\n"
    "\n"
    "**Folder:** `/home/me/work`";

// Each matching segment gets its own section, with a note chosen by its kind: a thread is labelled
// a conversation, an assistant segment an AI chat. A line is marked YOU when its flag is true,
// while false and absent both leave the mark out.
TEST(Context, MarkdownFollowsTheLayoutMasked) {
  EXPECT_EQ(Context::markdown(budgetItem(), budgetTimeline(), true, kNow),
            kHead +
                "\n\n### Captured text · Mail · Budget 2026 · conversation (YOU = written by the "
                "person, FROM = by that other person)\n"
                "14:03 FROM Léa REPLIED | " +
                kMaskedQuote +
                "\n"
                "14:10 YOU | Sure\n"
                "\n\n### Captured text · Mail · Drafts · AI chat (written by the assistant unless "
                "marked YOU)\n"
                "14:03 | " +
                kMaskedQuote + "\n");
}

TEST(Context, WithoutFullTextTheTimelineDoesNotMatter) {
  const Item item = budgetItem();
  EXPECT_EQ(Context::markdown(item, budgetTimeline(), false, kNow), kHead);
  EXPECT_EQ(Context::markdown(item, std::nullopt, false, kNow), kHead);
  // Asking for the full text without a timeline adds nothing, not even an empty section.
  EXPECT_EQ(Context::markdown(item, std::nullopt, true, kNow), kHead);
}

// An empty span leaves two spaces before the day label, and an empty evidence list still keeps its
// heading. An absent day counts as today.
TEST(Context, OptionalPiecesAndSpans) {
  Item item = budgetItem();
  item.span.clear();
  item.evidence.clear();
  item.cwd = "";
  item.day.reset();
  EXPECT_EQ(Context::markdown(item, std::nullopt, false, kNow),
            "## Reply to Léa about the budget (** ** ** ** 78)\n"
            "**What I was doing:** Léa asked for the budget\n"
            "**Where:** Mail · Budget 2026\n"
            "**When:**  (today)\n"
            "**Next step:** Send the figures\n"
            "\n"
            "**Evidence (captured on screen):**\n"
            "\n"
            "**Folder:** ``");
  // With cwd absent, the folder line goes together with the blank line before it, and the text
  // ends at the evidence heading.
  item.cwd.reset();
  EXPECT_TRUE(Context::markdown(item, std::nullopt, false, kNow)
                  .ends_with("**Evidence (captured on screen):**"));
}

// Only today and yesterday get a word. An older date, or text that is no date, comes back
// unchanged.
TEST(Context, DayLabels) {
  const Clock::Formatter day = Clock::formatter("yyyy-MM-dd");
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "today"},
      {day.string(kNow), "today"},
      {day.string(kNow - std::chrono::hours(24)), "yesterday"},
      {"2026-02-27", "2026-02-27"},
      {"someday", "someday"},
  };
  for (const auto& [given, label] : cases) EXPECT_EQ(Context::dayLabel(given, kNow), label);
}

// The sources are tried in order: the item's own stored segments, then the last saved timeline,
// then nothing. An own file that is an empty list, or whose id has the wrong type, counts as
// having no segments, so the last timeline is returned whole.
TEST(Context, CapturedTimelinePrefersTheItemsOwnSegments) {
  testkit::TempSupport support;
  const Item item = budgetItem();
  EXPECT_FALSE(Context::capturedTimeline(item));

  Timeline last = budgetTimeline();
  last.save();
  EXPECT_EQ(Context::capturedTimeline(item), last);
  testkit::writeFile(ContextStore::file(item.id), "[]");
  EXPECT_EQ(Context::capturedTimeline(item), last);
  testkit::writeFile(ContextStore::file(item.id), "[{\"id\": 3}]");
  EXPECT_EQ(Context::capturedTimeline(item), last);

  std::vector<Segment> own = {last.segments[0], last.segments[2]};
  ContextStore::save(own, item.id);
  std::optional<Timeline> t = Context::capturedTimeline(item);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->segments, own);
  // The bounds are the earliest start and latest end among the item's segments, both from Drafts
  // here, not the 08:00 and 11:00 of the last timeline.
  EXPECT_EQ(t->from, *Clock::parse("2026-03-02T09:00:00Z"));
  EXPECT_EQ(t->to, *Clock::parse("2026-03-02T10:40:00Z"));
  // The minutes are summed: 12.5 + 3.25 = 15.75. The row count starts at zero instead of being
  // taken from the last timeline's 300.
  EXPECT_DOUBLE_EQ(t->activeMin, 15.75);
  EXPECT_EQ(t->rows, 0);
  EXPECT_TRUE(t->keptOut.empty());
  EXPECT_FALSE(t->secretRows);
  EXPECT_FALSE(t->secretFrames);
}

TEST(Context, CopyContextReadsTheLastTimelineWithoutCapturedText) {
  testkit::TempSupport support;
  EXPECT_EQ(Context::copyContext(budgetItem(), kNow), kHead);
  budgetTimeline().save();
  // A saved timeline changes nothing here, as the copied text never includes captured lines.
  EXPECT_EQ(Context::copyContext(budgetItem(), kNow), kHead);
}

}  // namespace
}  // namespace tidewell
