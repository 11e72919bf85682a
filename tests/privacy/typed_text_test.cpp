/*
 * Checks how text typed by the user is told from text received. A line may carry a marker such as
 * "You:", or two sightings may show the same text growing. typed pairs a shorter text with a
 * later, longer one and keeps the shorter as a partial and a start of the longer as an opening;
 * covers then tests other texts against both.
 */
#include <gtest/gtest.h>

#include "privacy/message_direction.h"

namespace tidewell {
namespace {

namespace MD = MessageDirection;
using std::chrono::seconds;

const Date kTypedT0 = *Clock::parse("2026-03-04T10:00:00Z");
MD::TextAt seen(std::string text, int at) { return {std::move(text), kTypedT0 + seconds(at)}; }

TEST(TypedText, OwnMarkers) {
  for (const char* line : {"You: sounds good", "  vous : d'accord", "MOI: ok"}) {
    EXPECT_TRUE(MD::hasOwnMarker(line)) << line;
  }
  // A marker needs text after its colon and must be the whole of what stands before it, so "You
  // said:" and "Thank you:" do not count.
  for (const char* line : {"You:", "You said: yes", "Thank you: yes", "toi: non"}) {
    EXPECT_FALSE(MD::hasOwnMarker(line)) << line;
  }
}

// The longer text is listed first, yet pairing goes by time. The opening ends at a whole word,
// here 23 of 31 characters, and covers finds it even after "Sent: ". "can you send" is shorter
// than the partial and matches nothing.
TEST(TypedText, GrowingTextGivesPartialsAndOpenings) {
  const auto typed =
      MD::typed({seen("can you send the report tonight", 40), seen("can you send the", 0)});
  EXPECT_EQ(typed.partials, (std::set<std::string>{"can you send the"}));
  EXPECT_EQ(typed.openings, (std::set<std::string>{"can you send the report"}));
  EXPECT_TRUE(typed.covers("Can you send the"));
  EXPECT_TRUE(typed.covers("can  you send the report tonight"));
  EXPECT_TRUE(typed.covers("Sent: can you send the report tomorrow?"));
  EXPECT_FALSE(typed.covers("can you send"));
}

// Each pair breaks one condition and must leave both sets empty. "hello there" is one character
// short of the 12 needed, and "end" is a continuation of only three.
TEST(TypedText, WhatNeverPairs) {
  struct Case {
    const char* name;
    std::vector<MD::TextAt> rows;
  };
  const std::string long161(161, 'a');
  const Case cases[] = {
      {"91 seconds apart",
       {seen("can you send the", 0), seen("can you send the report tonight", 91)}},
      {"the longer one seen first",
       {seen("can you send the", 40), seen("can you send the report tonight", 0)}},
      {"a continuation with a clock time",
       {seen("meeting moved to", 0), seen("meeting moved to 10:30 ok", 10)}},
      {"a continuation under 4 characters",
       {seen("see you at the", 0), seen("see you at the end", 10)}},
      {"a continuation that starts with punctuation",
       {seen("see you at the", 0), seen("see you at the... later", 10)}},
      {"11 characters", {seen("hello there", 0), seen("hello there my friend", 10)}},
      {"161 characters", {seen(long161.substr(0, 100), 0), seen(long161, 10)}},
  };
  for (const auto& c : cases) EXPECT_EQ(MD::typed(c.rows), MD::Typed{}) << c.name;
}

// Case and curly apostrophes are evened out first, so the stored texts are the normalised ones and
// not what was seen.
TEST(TypedText, NormalisedBeforePairing) {
  auto typed = MD::typed({seen("Can you send the", 0), seen("can you send the report tonight", 5)});
  EXPECT_EQ(typed.partials, (std::set<std::string>{"can you send the"}));
  typed = MD::typed({seen("it\u2019s done and sent", 0), seen("it's done and sent to you", 5)});
  EXPECT_EQ(typed.partials, (std::set<std::string>{"it's done and sent"}));
  EXPECT_EQ(typed.openings, (std::set<std::string>{"it's done and sent to you"}));
}

TEST(TypedText, ShortOpeningsAreNotKept) {
  // The second word of the longer text runs to 33 letters, so no whole-word opening of useful
  // length is left; the partial is kept all the same.
  auto typed = MD::typed({seen("hello extraordinarily", 0),
                          seen("hello extraordinarilylongwordthatgoeson and on", 5)});
  EXPECT_EQ(typed.partials, (std::set<std::string>{"hello extraordinarily"}));
  EXPECT_TRUE(typed.openings.empty());
}

}  // namespace
}  // namespace tidewell
