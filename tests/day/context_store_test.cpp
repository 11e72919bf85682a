/*
 * Exercises the per-item store of captured segments: how an item id becomes a file name, how
 * evidence is matched to lines, how text is cut to a budget, and how fresh and stored segments
 * merge. The small builders give segments identical times, url and visits, so an equality check
 * turns on id, app, window, thread and lines alone. The store's functions are static and find
 * their folder through the temporary support folder, so a test that reads or writes files must
 * create that object before its first store call. Tests that only match, pick or cut segments work
 * in memory and need none.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "day/context_store.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using Line = Timeline::Line;
using Segment = Timeline::Segment;

// The frame id is fixed and the three optional fields stay absent, so two lines are equal exactly
// when their time and text are.
Line line(std::string t, std::string text) {
  return {"f1", std::move(t), std::move(text), std::nullopt, std::nullopt, std::nullopt};
}

// Segments built with the same app and window also share the url, and so count as the same place
// even when their ids differ. The update tests rely on this.
Segment place(std::string id, std::string app, std::string window, std::vector<Line> lines) {
  Segment s;
  s.id = std::move(id);
  s.app = std::move(app);
  s.window = std::move(window);
  s.url = "mail.example.com/inbox";
  s.start = *Clock::parse("2026-03-02T09:00:00Z");
  s.end = *Clock::parse("2026-03-02T09:30:00Z");
  s.visits = {{"10:00", "10:30"}};
  s.activeMin = 5;
  s.lines = std::move(lines);
  return s;
}

Item itemWith(std::vector<Evidence> evidence, std::string id = "reply-budget") {
  Item item;
  item.id = std::move(id);
  item.evidence = std::move(evidence);
  return item;
}

Evidence proof(std::string t, std::string app, std::string quote) {
  return {std::nullopt, std::move(t), std::move(app), std::move(quote)};
}

Timeline timelineOf(std::vector<Segment> segments) {
  Timeline t;
  t.segments = std::move(segments);
  return t;
}

// Letters are lowered, and a character outside plain letters, digits and hyphens becomes one
// underscore. The count goes by visible character, not by byte or code point: an e with a
// combining accent gives one underscore, as does a thumb with its skin tone. In "a/../b" the four
// characters between the letters give four underscores, so an id cannot leave the folder. The stem
// ends at 80 characters.
TEST(ContextStore, FileNamesFollowTheStemRule) {
  testkit::TempSupport support;
  const std::pair<std::string, std::string> cases[] = {
      {"Reply-To-Léa", "reply-to-l_a"},
      {"Reply-To-Le\u0301a", "reply-to-l_a"},
      {"ÉTÉ 2026", "_t__2026"},
      {"Fix bug.v2", "fix_bug_v2"},
      {"a/../b", "a____b"},
      {"👍🏽ok", "_ok"},
      {std::string(100, 'A'), std::string(80, 'a')},
      {std::string(80, 'x') + "-one", std::string(80, 'x')},
  };
  for (const auto& [id, stem] : cases) {
    EXPECT_EQ(ContextStore::file(id), support / "ctx" / (stem + ".json")) << id;
  }
  // Ids that differ only after the 80th character share one file, so saving one overwrites the
  // other.
  EXPECT_EQ(ContextStore::file(std::string(80, 'x') + "-two"),
            ContextStore::file(std::string(80, 'x') + "-one"));
}

TEST(ContextStore, SavesCompactOwnerOnlyFilesAndKeepsThemOnEmptySaves) {
  testkit::TempSupport support;
  std::vector<Segment> segments = {place("s1", "Mail", "Budget", {line("10:00", "Send it")})};
  // Sets an optional field as well, so that the read further down proves it survives the round
  // trip.
  segments[0].thread = "mail";
  ContextStore::save(segments, "Reply Budget");
  std::filesystem::path file = support / "ctx" / "reply_budget.json";
  // The word struct is required here, because the function of the same name hides the type.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = testkit::readFile(file);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Slashes are written escaped, which is valid JSON and reads back as a plain slash.
  EXPECT_NE(text.find(R"("mail.example.com\/inbox")"), std::string::npos);
  EXPECT_NE(text.find(R"("start":"2026-03-02T09:00:00Z")"), std::string::npos);
  EXPECT_EQ(ContextStore::read("Reply Budget"), segments);

  // Saving an empty list neither deletes nor empties the file, so what was captured earlier
  // outlives a run that found nothing.
  ContextStore::save({}, "Reply Budget");
  EXPECT_EQ(testkit::readFile(file), text);
}

// Case, curly quotes, the ellipsis character and runs of whitespace are levelled on both sides,
// then the quote must occur inside a line with the same time, in a segment of the same app. The
// third case fails although the words are in the segment, because they stand at 10:00 and not at
// 10:05. A blank quote matches nothing, though an empty string is contained in any text.
TEST(ContextStore, EvidenceMatchesAfterNormalisingBothSides) {
  const Segment s =
      place("s1", "Mail", "Budget",
            {line("10:00", "Léa: Can’t   make it… “tomorrow”?"), line("10:05", "ok")});
  const std::pair<Evidence, bool> cases[] = {
      {proof("10:00", "Mail", "can't make it... \"TOMORROW\""), true},
      {proof("10:00", "Mail", "  CAN’T MAKE\nIT "), true},
      {proof("10:05", "Mail", "can't make it"), false},
      {proof("10:00", "Slack", "can't make it"), false},
      {proof("10:00", "Mail", " \t "), false},
      {proof("10:00", "Mail", "make it later"), false},
  };
  for (const auto& [e, holds] : cases) {
    EXPECT_EQ(ContextStore::holdsEvidence(s, itemWith({e})), holds) << e.quote;
  }
  EXPECT_FALSE(ContextStore::holdsEvidence(s, itemWith({})));
}

// A line costs its text plus 8 characters, and evidence lines are paid for before the others.
// "Please sign the contract" has 24 characters and costs 32; a plain line costs 1113 + 8 = 1121.
// Eight of those bring the total to exactly 9000, which still fits, so nothing is left for the "x"
// that costs 9.
TEST(ContextStore, CutKeepsEvidenceLinesFirstWithinTheBudget) {
  const Item item = itemWith({proof("11:00", "Mail", "the contract")});
  // 9000 characters of plain lines, then the evidence line in a later segment.
  std::vector<Line> plain;
  for (int i = 0; i < 10; ++i) plain.push_back(line("10:00", std::string(1113, 'p')));
  std::vector<Segment> in = {
      place("s1", "Notes", "Plain", plain),
      place("s2", "Mail", "Contract",
            {line("11:00", "Please sign the contract"), line("11:01", "x")}),
      place("s3", "Code", "Empty", {line("12:00", "nothing fits here any more")}),
  };
  std::vector<Segment> out = ContextStore::cut(in, item);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].lines.size(), 1u);  // the evidence line, not the short one after it
  EXPECT_EQ(out[1].lines[0].text, "Please sign the contract");
  EXPECT_EQ(out[0].lines.size(), 8u);  // 32 + 8 × 1121 = 9000
  // A segment that loses its lines stays in the result, so positions still match the input.
  EXPECT_TRUE(out[2].lines.empty());
  EXPECT_EQ(out[2].id, "s3");

  // A line too long for what is left is skipped, a shorter one after it kept.
  std::vector<Segment> mixed = {place("s1", "Notes", "Long",
                                      {line("10:00", std::string(8980, 'a')),
                                       line("10:01", std::string(20, 'b')), line("10:02", "c")})};
  // The first line costs 8988 and leaves 12. The second would cost 28 and is passed over; "c"
  // costs 9 and fits.
  out = ContextStore::cut(mixed, item);
  ASSERT_EQ(out[0].lines.size(), 2u);
  EXPECT_EQ(out[0].lines[1].text, "c");
  EXPECT_TRUE(ContextStore::cut({}, item).empty());
}

// One matching piece of evidence is enough for a segment to be picked. The result follows the
// timeline, so Slack comes first although its evidence is listed second. The Code segment has the
// word "budget" but the wrong app and time.
TEST(ContextStore, SegmentsPicksTheItemsPlacesInTimelineOrder) {
  const Item item = itemWith({proof("10:00", "Mail", "budget"), proof("11:00", "Slack", "deck")});
  Timeline t = timelineOf({place("s1", "Slack", "General", {line("11:00", "Where is the deck?")}),
                           place("s2", "Code", "main", {line("10:30", "budget")}),
                           place("s3", "Mail", "Budget", {line("10:00", "The budget")})});
  std::vector<Segment> picked = ContextStore::segments(item, t);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0].id, "s1");
  EXPECT_EQ(picked[1].id, "s3");
}

// GoogleTest builds a new fixture for each test, so each starts with its own support folder and
// unchanged copies of these members.
class ContextUpdate : public testing::Test {
 protected:
  testkit::TempSupport support;
  Item item = itemWith(
      {proof("10:00", "Mail", "send the budget"), proof("11:00", "Slack", "review the deck")});
  Segment oldMail = place("s4", "Mail", "Budget",
                          {line("10:00", "Please send the budget"), line("10:01", "thanks")});
  Segment oldSlack = place("s5", "Slack", "Deck", {line("11:00", "Can you review the deck?")});
};

// With nothing stored yet, the result is just the matching segment, saved whole: "thanks" stays
// although no evidence points to it.
TEST_F(ContextUpdate, StartsFromTheFreshSegments) {
  ContextStore::update(item, timelineOf({oldMail, place("s9", "Code", "x", {line("10:00", "x")})}));
  EXPECT_EQ(ContextStore::read(item.id), std::vector<Segment>{oldMail});
}

TEST_F(ContextUpdate, CarriesSegmentsWhoseEvidenceLeftTheWindow) {
  ContextStore::save({oldMail, oldSlack}, item.id);
  Segment freshMail = place("s1", "Mail", "Budget", {line("10:00", "Please send the budget now")});
  ContextStore::update(item, timelineOf({freshMail}));
  // The mail evidence is held again, so its old segment is replaced; Slack is carried.
  EXPECT_EQ(ContextStore::read(item.id), (std::vector<Segment>{oldSlack, freshMail}));
}

TEST_F(ContextUpdate, DropsCarriedLinesThatTheSamePlaceShowsAgain) {
  Item invoice = itemWith(
      {proof("10:00", "Mail", "send the budget"), proof("10:30", "Mail", "the invoice")}, item.id);
  Segment old = place("s4", "Mail", "Budget",
                      {line("10:00", "Please send the budget"), line("10:30", "And the invoice"),
                       line("09:00", "hello")});
  ContextStore::save({old}, item.id);
  // The current segment of the same place holds the invoice but no longer the budget.
  Segment current =
      place("s1", "Mail", "Budget", {line("10:30", "And the invoice"), line("09:00", "hello")});
  // The budget line is missing from the current segment, so the old one is still needed for it.
  // The old segment gives up the two lines that the current one repeats and keeps its own id.
  ContextStore::update(invoice, timelineOf({current}));
  Segment carried = old;
  carried.lines = {line("10:00", "Please send the budget")};
  EXPECT_EQ(ContextStore::read(item.id), (std::vector<Segment>{carried, current}));
}

TEST_F(ContextUpdate, LeavesTheFileWhenNothingIsFoundOrCarried) {
  ContextStore::save({oldMail}, item.id);
  std::string before = testkit::readFile(ContextStore::file(item.id));
  ContextStore::update(item, timelineOf({oldMail}));
  // Without evidence or segments there is nothing to save, and the stored file must stay the same
  // byte for byte.
  ContextStore::update(itemWith({}, item.id), timelineOf({}));
  EXPECT_EQ(testkit::readFile(ContextStore::file(item.id)), before);
}

TEST(ContextStore, PruneDeletesOtherItemsJsonFilesOnly) {
  testkit::TempSupport support;
  ContextStore::prune({});  // no folder yet
  const std::vector<Segment> one = {place("s1", "Mail", "x", {line("10:00", "x")})};
  ContextStore::save(one, "Keep Me");
  ContextStore::save(one, "drop-me");
  testkit::writeFile(support / "ctx" / "notes.txt", "x");
  // The argument holds item ids, not file stems: "Keep Me" protects keep_me.json.
  ContextStore::prune({"Keep Me"});
  EXPECT_TRUE(std::filesystem::exists(support / "ctx" / "keep_me.json"));
  EXPECT_FALSE(std::filesystem::exists(support / "ctx" / "drop-me.json"));
  ContextStore::prune({});
  EXPECT_FALSE(std::filesystem::exists(support / "ctx" / "keep_me.json"));
  EXPECT_TRUE(std::filesystem::exists(support / "ctx" / "notes.txt"));
}

}  // namespace
}  // namespace tidewell
