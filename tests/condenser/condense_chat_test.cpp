#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rows.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using namespace testrows;

using testing::UnorderedElementsAreArray;

// "text [YOU|FROM x][ REPLIED]" of each line. Lines of one minute and frame come
// in the order they were picked, so tests compare them as sets.
std::vector<std::string> marked(const Timeline::Segment& s) {
  std::vector<std::string> out;
  for (const auto& l : s.lines) out.push_back(l.text + l.tag());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class CondenseChat : public testing::Test {
  testkit::ScopedEnv tz_{"TZ", "UTC"};
};

TEST_F(CondenseChat, AssistantChatsTellThePersonsTurns) {
  const std::string url = "https://chatgpt.com/c/42";
  const Timeline t = condense(
      open(), {
                  typed(0, "ChatGPT", "please also update the changelog entry"),
                  typed(0, "Notes", "remember to water the office plants"),
                  screen(10, "ChatGPT", "Keys",
                         "You said: how do I rotate the signing keys safely\n"
                         "Written for you said:\n"
                         "You said: fix the flaky test ChatGPT said: Sure, here is how to fix it\n"
                         "Here is a longer explanation of the fix\n"
                         "please also update the changelog entry",
                         1, url),
                  screen(20, "Notes", "todo", "remember to water the office plants", 2),
              });
  ASSERT_EQ(t.segments.size(), 2u);
  EXPECT_TRUE(t.segments[0].assistant);
  EXPECT_FALSE(t.segments[0].thread);
  EXPECT_THAT(marked(t.segments[0]),
              UnorderedElementsAreArray(std::vector<std::string>{
                  "You said: how do I rotate the signing keys safely YOU", "Written for you said:",
                  "You said: fix the flaky test YOU", "ChatGPT said: Sure, here is how to fix it",
                  "Here is a longer explanation of the fix",
                  "please also update the changelog entry YOU"}));
  // A place that is neither an AI chat nor a thread has no authors.
  EXPECT_FALSE(t.segments[1].assistant);
  EXPECT_EQ(marked(t.segments[1]),
            (std::vector<std::string>{"remember to water the office plants"}));
}

TEST_F(CondenseChat, LinesAreAdmittedByLengthAndKeyOncePerRow) {
  const Timeline t =
      condense(open(), {
                           screen(0, "Notes", "n",
                                  "hello world\nhello worlds\nab, cd, ef g\n"
                                  "ab, cd, ef gh\nthe meeting moved to thursday\n"
                                  "The meeting moved to Thursday!",
                                  1),
                           screen(120, "Notes", "n", "the meeting moved to thursday", 2),
                       });
  ASSERT_EQ(t.segments.size(), 1u);
  const auto& lines = t.segments[0].lines;
  ASSERT_EQ(
      sorted(texts(t.segments[0])),
      (std::vector<std::string>{"ab, cd, ef gh", "hello worlds", "the meeting moved to thursday"}));
  for (const auto& l : lines) EXPECT_EQ(l.ref, "f1");  // the first sighting
  EXPECT_EQ(lines[0].t, "09:00");
}

const char* const kThread =
    "Kevin Osei 10:32\ncan you send the deck today?\nMarie Dupont 10:35\nsure, sending it now\n"
    "You: I will look at the budget after lunch\nBob is typing\u2026";

TEST_F(CondenseChat, ThreadsCarryAuthorsAndReplies) {
  Condenser c = open();
  c.ownNames = {"marie", "dupont"};
  const Timeline t = condense(
      c, {screen(0, "Slack", "#design", kThread, 1), screen(60, "Slack", "#design", kThread, 2)});
  ASSERT_EQ(t.segments.size(), 1u);
  const auto& s = t.segments[0];
  EXPECT_EQ(s.thread, "chat");
  EXPECT_TRUE(s.peerTyping);
  EXPECT_TRUE(s.ownLabel);
  EXPECT_FALSE(s.labels);
  EXPECT_THAT(marked(s), UnorderedElementsAreArray(std::vector<std::string>{
                             "Kevin Osei 10:32 FROM Kevin Osei REPLIED",
                             "can you send the deck today? FROM Kevin Osei REPLIED",
                             "Marie Dupont 10:35 YOU",
                             "sure, sending it now YOU",
                             "You: I will look at the budget after lunch YOU",
                             "Bob is typing…",
                         }));
}

TEST_F(CondenseChat, AliasesLearnedInAThreadStayInThatThread) {
  const Timeline t = condense(
      open(),
      {
          screen(0, "Slack", "Kevin Osei (DM)", kThread, 1),
          // Two labels other than the partner's: only the learned alias tells.
          screen(60, "Slack", "Kevin Osei (DM)",
                 "Marie Dupont 11:02\nI pushed the fix to the branch\n"
                 "Ana Lopez 11:03\nthanks, I will test it soon",
                 2),
          screen(120, "Slack", "#general", "Marie Dupont 11:05\nwho owns the release notes", 3),
      });
  ASSERT_EQ(t.segments.size(), 2u);
  EXPECT_THAT(marked(t.segments[0]), testing::Contains("I pushed the fix to the branch YOU"));
  EXPECT_THAT(marked(t.segments[0]),
              testing::Contains("thanks, I will test it soon FROM Ana Lopez"));
  EXPECT_THAT(marked(t.segments[1]), UnorderedElementsAreArray(std::vector<std::string>{
                                         "Marie Dupont 11:05 FROM Marie Dupont",
                                         "who owns the release notes FROM Marie Dupont"}));
  EXPECT_EQ(t.segments[1].labels, (std::vector<std::string>{"Marie Dupont"}));
}

TEST_F(CondenseChat, TextSeenBeingTypedIsThePersons) {
  Condenser c = open();
  const Timeline t = condense(
      c,
      {
          screen(0, "Slack", "#ops",
                 "Kevin Osei 10:32\ncan you check the numbers?\nI will send the final report", 1),
          screen(20, "Slack", "#ops",
                 "Kevin Osei 10:32\ncan you check the numbers?\nI will send the final report by "
                 "friday",
                 2),
      });
  ASSERT_EQ(t.segments.size(), 1u);
  EXPECT_THAT(marked(t.segments[0]), UnorderedElementsAreArray(std::vector<std::string>{
                                         "Kevin Osei 10:32 FROM Kevin Osei",
                                         "can you check the numbers? FROM Kevin Osei",
                                         "I will send the final report YOU",
                                         "I will send the final report by friday YOU",
                                     }));
}

TEST_F(CondenseChat, ALabelOverTypedTextIsThePersons) {
  const std::string head = "Kevin Osei 10:32\ncan you check the numbers?\nAna Lopez 10:33\n";
  const Timeline t = condense(
      open(), {
                  screen(0, "Slack", "#ops", head + "let me draft the summary", 1),
                  screen(20, "Slack", "#ops", head + "let me draft the summary for the board", 2),
                  // The label stands before the typed text on one line.
                  screen(40, "Slack", "#ops",
                         "Kevin Osei 10:32\ncan you check the numbers?\n"
                         "Ana Lopez 10:33 let me draft the summary for the board today",
                         3),
              });
  ASSERT_EQ(t.segments.size(), 1u);
  EXPECT_TRUE(t.segments[0].ownLabel);
  EXPECT_FALSE(t.segments[0].labels);
  EXPECT_THAT(marked(t.segments[0]),
              UnorderedElementsAreArray(std::vector<std::string>{
                  "Kevin Osei 10:32 FROM Kevin Osei",
                  "can you check the numbers? FROM Kevin Osei",
                  "Ana Lopez 10:33 YOU",
                  "let me draft the summary YOU",
                  "let me draft the summary for the board YOU",
                  "Ana Lopez 10:33 let me draft the summary for the board today YOU",
              }));
}

TEST(Condenser, UnconfirmedAuthors) {
  const MessageDirection::Names bob = {"bob", "martin"};
  EXPECT_EQ(Condenser::unconfirmed({"Alice", "Bob Martin"}, bob, false),
            (std::vector<std::string>{"Alice"}));
  EXPECT_FALSE(Condenser::unconfirmed({"Alice", "Bob Martin"}, bob, true));
  EXPECT_FALSE(Condenser::unconfirmed({"Bob Martin", "bob"}, bob, false));
  EXPECT_FALSE(Condenser::unconfirmed({}, {}, false));
  EXPECT_EQ(Condenser::unconfirmed({"Bob Martin", "..."}, {}, false),
            (std::vector<std::string>{"...", "Bob Martin"}));
  std::set<std::string> many;
  for (char c = 'a'; c < 'a' + 13; ++c) many.insert(std::string("Name ") + c);
  auto first = Condenser::unconfirmed(many, {}, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 12u);
  EXPECT_EQ(first->front(), "Name a");
  EXPECT_EQ(first->back(), "Name l");
}

}  // namespace
}  // namespace tidewell
