/*
 * Checks when cited lines make MD::refusal return a reason instead of nothing. The helpers build
 * the input: a line is put into a copy of a segment, and MD::cite reduces the two to the you, from
 * and answered values that the refusal works on. The table pairs such citations with an item kind
 * and the author a model named, and the last test holds one citation fixed while the kind varies.
 * The tests share no state and can run in any order.
 */
#include "privacy/direction_refusal.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

namespace MD = MessageDirection;

// Leaving out an optional means unknown, which is not the same as false: you = nullopt credits the
// line to nobody, you = false says it is someone else's.
Timeline::Line line(std::string text, std::optional<bool> you = std::nullopt,
                    std::optional<std::string> from = std::nullopt,
                    std::optional<bool> answered = std::nullopt) {
  return {"f1", "10:00", std::move(text), you, std::move(from), answered};
}

// The last three fields are set only when asked for, so segment("chat") keeps their defaults
// instead of an empty list or an explicit false.
Timeline::Segment segment(std::optional<std::string> thread, std::vector<std::string> labels = {},
                          bool ownLabel = false, bool peerTyping = false) {
  Timeline::Segment s;
  s.id = "s1";
  s.app = "Slack";
  s.thread = std::move(thread);
  if (!labels.empty()) s.labels = std::move(labels);
  if (ownLabel) s.ownLabel = true;
  if (peerTyping) s.peerTyping = true;
  return s;
}

// The citation of one line found in a segment.
MD::Cited cited(const Timeline::Segment& s, const Timeline::Line& l) {
  Timeline::Segment with = s;
  with.lines.push_back(l);
  return MD::cite(l.text, with, {l});
}

TEST(DirectionRefusal, CitingSumsUpTheLines) {
  const auto s = segment("chat");
  // One line by the person decides the whole citation: neither Kevin's name nor his answered mark
  // survives beside it.
  auto c = MD::cite("q", s, {line("a", std::nullopt, "Kevin", true), line("b", true, "Ana")});
  EXPECT_TRUE(c.you);
  EXPECT_EQ(c.from, std::nullopt);
  EXPECT_FALSE(c.answered);
  // Without a line by the person, from is the first known author, Kevin, though Ana wrote too. The
  // unattributed line does not hold answered back, as both lines by others carry the mark.
  c = MD::cite("q", s, {line("a"), line("b", false, "Kevin", true), line("c", false, "Ana", true)});
  EXPECT_FALSE(c.you);
  EXPECT_EQ(c.from, "Kevin");
  EXPECT_TRUE(c.answered);
  // Ana's line has no answered mark, and for a known other author that counts as unanswered, so
  // Kevin's mark is not enough.
  c = MD::cite("q", s, {line("b", false, "Kevin", true), line("c", false, "Ana")});
  EXPECT_FALSE(c.answered);
  c = MD::cite("q", s, {line("a")});
  EXPECT_EQ(c.from, std::nullopt);
  EXPECT_FALSE(c.answered);
  EXPECT_EQ(c.quote, "q");
  EXPECT_EQ(c.segment, s);
}

TEST(DirectionRefusal, Cases) {
  const auto chat = segment("chat");
  const auto mail = segment("mail");
  const auto twoLabels = segment("chat", {"Kevin", "Ana"});
  const auto mine = line("can you send me the slides?", true);
  const auto promise = line("I'll send the slides tomorrow", true);
  const auto lookInto = line("I'll look into it", true);
  const auto answered = line("Please review the draft", false, "Kevin", true);
  const auto open = line("Please review the draft", false, "Kevin", false);
  struct Case {
    const char* name;
    ItemKind kind;
    std::vector<MD::Cited> cited;
    std::optional<std::string> modelFrom;
    std::optional<std::string_view> refusal;
  };
  // Many rows differ from a neighbour in one input. Kevin's answered line gives nothingShowsWho in
  // a chat with two labels, but alreadyReplied once ownLabel is set. "Me " counts as the person
  // despite its capital and trailing space, while "me" with no citation refuses nothing.
  const Case cases[] = {
      {"the person's own request", ItemKind::message, {cited(chat, mine)}, {}, MD::writtenByYou},
      {"the person's own commitment", ItemKind::message, {cited(chat, promise)}, {}, {}},
      {"an answered mail", ItemKind::email, {cited(mail, answered)}, {}, MD::alreadyReplied},
      {"an open mail", ItemKind::email, {cited(mail, open)}, {}, {}},
      {"answered, with the person's commitment",
       ItemKind::email,
       {cited(mail, answered), cited(mail, lookInto)},
       {},
       {}},
      {"answered, with the person's question",
       ItemKind::other,
       {cited(mail, answered), cited(mail, line("could you resend it?", true))},
       {},
       MD::alreadyReplied},
      {"own ask beside a firm statement of someone else",
       ItemKind::message,
       {cited(mail, line("The deck is ready", false, "Kevin")), cited(chat, mine)},
       {},
       MD::writtenByYou},
      {"own ask beside a firm ask of someone else",
       ItemKind::message,
       {cited(mail, open), cited(chat, mine)},
       {},
       {}},
      {"no author where two labels were seen",
       ItemKind::message,
       {cited(twoLabels, line("the numbers are off"))},
       {},
       MD::nothingShowsWho},
      {"no author in a quiet chat",
       ItemKind::message,
       {cited(chat, line("numbers are off"))},
       {},
       {}},
      {"a chat with the partner typing",
       ItemKind::message,
       {cited(segment("chat", {}, false, true), line("numbers are off"))},
       {},
       MD::nothingShowsWho},
      {"an author in a doubtful chat is not firm",
       ItemKind::message,
       {cited(twoLabels, answered)},
       {},
       MD::nothingShowsWho},
      {"an author in a chat whose own label is known is firm",
       ItemKind::message,
       {cited(segment("chat", {"Kevin", "Ana"}, true), answered)},
       {},
       MD::alreadyReplied},
      {"the model names the person",
       ItemKind::message,
       {cited(chat, line("can we move the call?"))},
       "Me ",
       MD::writtenByYou},
      {"the model names someone else",
       ItemKind::message,
       {cited(chat, line("can we move the call?"))},
       "Kevin",
       {}},
      {"a question mark inside an address is no ask",
       ItemKind::message,
       {cited(chat, line("see https://x.example/a?b=1", true))},
       {},
       {}},
      {"a question mark outside an address is",
       ItemKind::message,
       {cited(chat, line("see https://x.example/a?b=1 ok?", true))},
       {},
       MD::writtenByYou},
      {"own ask cited only in mail, beside an unattributed line",
       ItemKind::message,
       {cited(mail, mine), cited(mail, line("hello"))},
       {},
       {}},
      {"no thread", ItemKind::message, {cited(segment(std::nullopt), mine)}, {}, {}},
      {"no citation", ItemKind::message, {}, "me", {}},
  };
  for (const auto& c : cases) {
    // An absent reason must stay an empty optional; turned into an empty string, it would no
    // longer equal "no refusal".
    auto expected = c.refusal ? std::optional<std::string>(*c.refusal) : std::nullopt;
    EXPECT_EQ(MD::refusal(c.kind, c.cited, c.modelFrom), expected) << c.name;
  }
}

TEST(DirectionRefusal, OnlyReplyKindsAreExamined) {
  // A message with this citation is refused, so a kind that gives no refusal was passed over for
  // its kind and not for the text.
  const std::vector cites = {cited(segment("chat"), line("can you send me the slides?", true))};
  for (ItemKind kind : ItemKinds::all) {
    const bool examined =
        kind == ItemKind::email || kind == ItemKind::message || kind == ItemKind::other;
    EXPECT_EQ(MD::refusal(kind, cites, std::nullopt).has_value(), examined)
        << ItemKinds::rawValue(kind);
  }
}

}  // namespace
}  // namespace tidewell
