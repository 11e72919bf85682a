/*
 * Checks how MD::read turns the text lines of a window into chunks, each with an author, flags and
 * sometimes a label. A header such as "Kevin Osei 10:32" sets the author, who carries over to the
 * lines below until another header or a typing indicator. The arguments after the lines are the
 * person's own name tokens, the kind of place, the partner's tokens and the learned labels; the
 * first tests reach one expected result through different ones of these. The last test calls the
 * reader from several threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "privacy/message_direction.h"

namespace tidewell {
namespace MessageDirection {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Chunk; in the unnamed namespace below it would not be picked up for failure messages.
void PrintTo(const Chunk& c, std::ostream* os) {
  const char* who = c.who.kind == Who::Kind::you    ? "you"
                    : c.who.kind == Who::Kind::them ? "them"
                                                    : "unknown";
  *os << "{\"" << c.text << "\", " << who << "(" << c.who.name << ")" << (c.typing ? " typing" : "")
      << (c.answered ? " answered" : "") << (c.isExplicit ? " explicit" : "")
      << (c.label ? " label=" + *c.label : "") << "}";
}
}  // namespace MessageDirection

namespace {

namespace MD = MessageDirection;
using MD::Chunk;
using MD::Names;
using MD::Who;

const Names kMarieNames = {"marie", "dupont"};

// Typing is fixed to false here; the helper below builds the chunks that have it set.
Chunk chunk(std::string text, Who who, bool isExplicit = false,
            std::optional<std::string> label = std::nullopt, bool answered = false) {
  return {std::move(text), std::move(who), false, answered, isExplicit, std::move(label)};
}

Chunk typing(std::string text) { return {std::move(text), Who::unknown(), true, false, false, {}}; }

const std::vector<std::string> kThread = {"Kevin Osei 10:32", "can you send the deck?",
                                          "Marie Dupont 10:35", "sure, sending now"};
// Kevin's header and text are both answered because Marie, the person here, writes next. Her own
// chunks are not, and only the two header chunks are explicit and carry a label.
const std::vector<Chunk> kThreadChunks = {
    chunk("Kevin Osei 10:32", Who::them("Kevin Osei"), true, "Kevin Osei", true),
    chunk("can you send the deck?", Who::them("Kevin Osei"), false, std::nullopt, true),
    chunk("Marie Dupont 10:35", Who::you(), true, "Marie Dupont"),
    chunk("sure, sending now", Who::you()),
};

TEST(LineReader, ThreadWithOwnNames) {
  EXPECT_EQ(MD::read(kThread, kMarieNames, "chat", {}, {}), kThreadChunks);
}

// No own name is given. The partner's tokens match Kevin Osei, which leaves Marie Dupont as the
// person, so the result equals that of the test above.
TEST(LineReader, DirectMessageFindsTheSelfLabelFromThePartner) {
  EXPECT_EQ(MD::read(kThread, {}, "chat", {"kevin", "osei"}, {}), kThreadChunks);
}

// The learned label is in lower case while the window shows "Marie Dupont", so the match must
// ignore case.
TEST(LineReader, LearnedLabelsCountAsThePerson) {
  EXPECT_EQ(MD::read(kThread, {}, "chat", {}, {"marie dupont"}), kThreadChunks);
}

TEST(LineReader, MailIsNeverAnswered) {
  auto chunks = MD::read(kThread, kMarieNames, "mail", {}, {});
  // The size is asserted first because chunks[2] below would be out of range in a shorter result.
  ASSERT_EQ(chunks.size(), 4u);
  for (const auto& c : chunks) EXPECT_FALSE(c.answered);
  EXPECT_EQ(chunks[2].who, Who::you());
}

TEST(LineReader, Windows) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Names names;
    std::vector<Chunk> chunks;
  };
  // Two rows differ in one "!". In "hi! Marie Dupont 10:35" the mark ends the text before the
  // name, so the line splits and the first chunk keeps its trailing space. In "hi Marie Dupont
  // 10:35" the word would join the name, so the line stays whole and its author is unknown, even
  // though the label Kevin Osei is kept.
  const Case cases[] = {
      {"a near miss of the own name is not trusted",
       {"Alice Martin 10:32", "hello"},
       kMarieNames,
       {chunk("Alice Martin 10:32", Who::unknown(), true, "Alice Martin"),
        chunk("hello", Who::unknown())}},
      {"a header in mid-sentence stays text",
       {"see the note, Bob 9:05 said fine"},
       {},
       {chunk("see the note, Bob 9:05 said fine", Who::unknown())}},
      {"a lower-case header alone on its line",
       {"alice 10:32", "ok"},
       {},
       {chunk("alice 10:32", Who::unknown(), true, "alice"), chunk("ok", Who::unknown())}},
      {"a lower-case header inside a line is no author",
       {"ok alice 10:32 wrote"},
       {},
       {chunk("ok alice 10:32 wrote", Who::unknown())}},
      {"days and events are never authors",
       {"Tuesday 10:00", "Lunch 12:30"},
       {},
       {chunk("Tuesday 10:00", Who::unknown()), chunk("Lunch 12:30", Who::unknown())}},
      {"a colon form after a header at the line start",
       {"Alice 10:32", "hello there", "Alice: see above"},
       {},
       {chunk("Alice 10:32", Who::unknown(), true, "Alice"), chunk("hello there", Who::unknown()),
        chunk("Alice: see above", Who::them("Alice"), true, "Alice")}},
      {"typing indicators end the current author",
       {"Kevin Osei 10:32", "hi", "Bob is typing\u2026", "more text"},
       {},
       {chunk("Kevin Osei 10:32", Who::them("Kevin Osei"), true, "Kevin Osei"),
        chunk("hi", Who::them("Kevin Osei")), typing("Bob is typing\u2026"),
        chunk("more text", Who::unknown())}},
      {"blank lines give no chunk; white space is collapsed",
       {"   ", "\t", "a  \t b "},
       {},
       {chunk("a b ", Who::unknown())}},
      {"an own name glued to the word before it",
       {"\xF0\x9F\x98\x80 vu\xC3\x89lodie 10:35", "merci"},
       {"elodie"},
       {chunk("\xF0\x9F\x98\x80 vu", Who::unknown()),
        chunk("\xC3\x89lodie 10:35", Who::you(), true, "\xC3\x89lodie"),
        chunk("merci", Who::you())}},
      {"a word before a name joins the author",
       {"Kevin Osei 10:32 hi Marie Dupont 10:35 ok"},
       kMarieNames,
       {chunk("Kevin Osei 10:32 hi Marie Dupont 10:35 ok", Who::unknown(), true, "Kevin Osei")}},
      {"two headers on one line",
       {"Kevin Osei 10:32 hi! Marie Dupont 10:35 ok"},
       kMarieNames,
       {chunk("Kevin Osei 10:32 hi! ", Who::them("Kevin Osei"), true, "Kevin Osei", true),
        chunk("Marie Dupont 10:35 ok", Who::you(), true, "Marie Dupont")}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MD::read(c.lines, c.names, "chat", {}, {}), c.chunks) << c.name;
}

// Ana writes between Kevin and Marie, so Marie's reply answers Ana's two chunks and does not reach
// back to Kevin's.
TEST(LineReader, AnsweredStopsAtAnotherAuthor) {
  const std::vector<std::string> lines = {
      "Kevin Osei 10:32", "first", "Ana Lopez 10:33", "second", "Marie Dupont 10:35", "ok"};
  auto chunks = MD::read(lines, kMarieNames, "chat", {}, {});
  ASSERT_EQ(chunks.size(), 6u);
  EXPECT_FALSE(chunks[0].answered);
  EXPECT_FALSE(chunks[1].answered);
  EXPECT_TRUE(chunks[2].answered);
  EXPECT_TRUE(chunks[3].answered);
  EXPECT_FALSE(chunks[4].answered);
}

// A label made of letters only, different for every n.
std::string nameFor(int n) {
  std::string s = "Z";
  // Writes n in base 26 with the lowest digit first: 27 gives "Zbbaa". Four letters keep numbers
  // below 456976 distinct, far above the largest n used here.
  for (int i = 0; i < 4; ++i, n /= 26) s.push_back(static_cast<char>('a' + n % 26));
  return s;
}

TEST(LineReader, ColonPatternsAreSharedSafelyAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kWindows = 150;  // 1200 distinct patterns: the shared cache is emptied often
  std::vector<std::jthread> threads;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < kWindows; ++i) {
        // Every third window goes back to the thread's first name, which mixes repeated lookups
        // with new ones. Thread 1 uses numbers 150 to 299, so no two threads share a name.
        const std::string name = nameFor(t * kWindows + (i % 3 == 0 ? 0 : i));
        auto chunks = MD::read({name + " 10:32", "hi", name + ": see above"}, {}, "chat", {}, {});
        // The size check comes first so that chunks[2] is not read from a short result. Threads
        // count failures in the atomic, and the one assertion runs after they end.
        if (chunks.size() != 3 || chunks[2].who != Who::them(name)) ++wrong;
      }
    });
  }
  // Destroying a jthread joins it, so the count is final when it is read. The join also has to
  // happen here because wrong is declared after threads and would otherwise be destroyed while
  // they still use it.
  threads.clear();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tidewell
