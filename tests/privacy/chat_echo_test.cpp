#include "privacy/chat_echo.h"

#include <gtest/gtest.h>

#include <random>

#include "testkit/random_text.h"

namespace tidewell {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

const Date T0 = *Clock::parse("2026-03-04T10:00:00Z");

const std::string kAnswer =
    "The quarterly revenue grew by twelve percent compared to last year, driven by enterprise "
    "renewals and the new pricing.";

RawRow chatRow(Date at, std::string text, std::string source = "accessibility",
               std::string app = "Claude") {
  RawRow r;
  r.date = at;
  r.app = std::move(app);
  r.window = "Quarterly numbers";
  r.text = std::move(text);
  r.textSource = std::move(source);
  return r;
}

std::vector<bool> one(const ChatEcho& echo, const std::string& line, Date at) {
  return echo.flags({"an unrelated first line about lunch plans", line}, at);
}

TEST(ChatEcho, LearnsOnlyAssistantTextThatIsNotRecognisedFromFrames) {
  EXPECT_TRUE(ChatEcho({chatRow(T0, kAnswer, "ocr")}).isEmpty());
  EXPECT_TRUE(ChatEcho({chatRow(T0, kAnswer, "accessibility", "Notes")}).isEmpty());
  EXPECT_TRUE(ChatEcho({chatRow(T0, "Short reply")}).isEmpty());  // 10 squashed bytes
  RawRow audio = chatRow(T0, kAnswer);
  audio.kind = RawRow::Kind::audio;
  EXPECT_TRUE(ChatEcho({audio}).isEmpty());
  const ChatEcho empty({});
  EXPECT_EQ(empty.flags({kAnswer, "x"}, T0), (std::vector<bool>{false, false}));
  EXPECT_TRUE(empty.flags({}, T0).empty());

  RawRow browser = chatRow(T0, kAnswer, "accessibility", "Google Chrome");
  browser.window = "Numbers - Claude - Google Chrome";
  EXPECT_FALSE(ChatEcho({browser}).isEmpty());
}

TEST(ChatEcho, FlagsEchoesWithinTheTimeSpans) {
  const ChatEcho echo({chatRow(T0, kAnswer)});
  const std::string pasted = "the quarterly revenue grew by twelve percent, compared to last year";
  const std::pair<Date, bool> cases[] = {
      {T0 - seconds(90), true}, {T0 - seconds(120), true}, {T0 - seconds(121), false},
      {T0 + minutes(10), true}, {T0 + minutes(11), false},
  };
  for (const auto& [at, flagged] : cases) {
    EXPECT_EQ(one(echo, pasted, at), (std::vector<bool>{false, flagged})) << Clock::seconds(at, T0);
  }
  EXPECT_EQ(one(echo, "a completely different sentence about the garden fence", T0),
            (std::vector<bool>{false, false}));
}

TEST(ChatEcho, LearnsTheAssistantsSideOfATurn) {
  const std::string question = "please summarise the board meeting notes for tomorrow";
  // A line with both markers gives the assistant's part; the person's turn alone nothing.
  const ChatEcho echo({chatRow(T0, "You said: " + question + " Claude said: " + kAnswer),
                       chatRow(T0 + seconds(5), "You said: " + question)});
  EXPECT_EQ(one(echo, question, T0), (std::vector<bool>{false, false}));
  EXPECT_EQ(one(echo, kAnswer, T0), (std::vector<bool>{false, true}));
  EXPECT_TRUE(ChatEcho({chatRow(T0, "You said: " + question)}).isEmpty());
  // Lines without the person's marker are kept whole.
  const ChatEcho plain({chatRow(T0, "intro line\n" + question)});
  EXPECT_EQ(one(plain, question, T0), (std::vector<bool>{false, true}));
}

TEST(ChatEcho, SightingsMoreThanTwentyMinutesApartOpenNewSpans) {
  const std::string line = "compared to last year, driven by enterprise renewals and the new";
  const ChatEcho apart({chatRow(T0, kAnswer), chatRow(T0 + minutes(30), kAnswer)});
  EXPECT_EQ(one(apart, line, T0 + minutes(20)), (std::vector<bool>{false, false}));
  EXPECT_EQ(one(apart, line, T0 + minutes(29)), (std::vector<bool>{false, true}));
  const ChatEcho close(
      {chatRow(T0, kAnswer), chatRow(T0 + minutes(15), kAnswer + " Anything else?")});
  EXPECT_EQ(one(close, line, T0 + minutes(20)), (std::vector<bool>{false, true}));
  // The same text again extends the sighting without learning anything new.
  const ChatEcho repeated({chatRow(T0, kAnswer), chatRow(T0 + minutes(15), kAnswer)});
  EXPECT_EQ(one(repeated, line, T0 + minutes(20)), (std::vector<bool>{false, true}));
}

TEST(ChatEcho, ShortLinesCountTogether) {
  const ChatEcho echo({chatRow(T0, kAnswer)});
  // Short lines that together echo the answer: those of 12 bytes or more on their own
  // share, a neighbour of 3 to 11 bytes through the second pass, never one of 1 or 2.
  EXPECT_EQ(echo.flags({"The quarterly revenue grew by twelve", "percent",
                        "compared to last year, driven", "ok"},
                       T0),
            (std::vector<bool>{true, true, true, false}));
  // A single short line between unflagged lines is never flagged.
  EXPECT_EQ(echo.flags({"an unrelated first line about lunch plans and pizza",
                        "The quarterly revenue grew by twelve",
                        "another unrelated line about the weekend hike plan"},
                       T0),
            (std::vector<bool>{false, false, false}));
  // A run of short lines that does not echo as a whole flags nothing.
  EXPECT_EQ(echo.flags({"The quarterly revenue grew", "lunch at noon with sam and the team",
                        "weekend hike plans near the lake"},
                       T0),
            (std::vector<bool>{false, false, false}));
}

// Answers of random words, each its own text.
std::vector<std::string> answers(size_t count, size_t chars) {
  std::mt19937_64 rng(7);
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) out.push_back(testkit::randomWords(rng, chars));
  return out;
}

// A long chat kept on screen: every answer shown again in each half-hour, 20 s apart.
std::vector<RawRow> keptOnScreen(const std::vector<std::string>& texts, int halfHours) {
  std::vector<RawRow> rows;
  for (int h = 0; h < halfHours; ++h) {
    for (size_t i = 0; i < texts.size(); ++i) {
      rows.push_back(chatRow(T0 + minutes(30 * h) + seconds(20 * i), texts[i]));
    }
  }
  return rows;
}

TEST(ChatEcho, AChatSeenAllDayHoldsItsTextOnce) {
  const std::vector<std::string> texts = answers(20, 4000);
  const ChatEcho once(keptOnScreen(texts, 1));
  const ChatEcho day(keptOnScreen(texts, 48));
  EXPECT_LT(day.heldBytes(), once.heldBytes() * 3 / 2)
      << once.heldBytes() << " bytes seen once, " << day.heldBytes() << " seen all day";

  // Each sighting still answers for its own time, and only for it: the first answer
  // is seen at the start of every half-hour.
  const std::string pasted = texts[0].substr(100, 300);
  auto nearSighting = [](Date at) {
    for (int h = 0; h < 48; ++h) {
      const Date seen = T0 + minutes(30 * h);
      if (seen - seconds(120) <= at && at <= seen + seconds(600)) return true;
    }
    return false;
  };
  const seconds offsets[] = {seconds(-121),
                             seconds(-90),
                             seconds(0),
                             seconds(600),
                             seconds(601),
                             minutes(27),
                             minutes(28) + seconds(30)};
  for (int h = 0; h < 48; ++h) {
    for (const seconds offset : offsets) {
      const Date at = T0 + minutes(30 * h) + offset;
      EXPECT_EQ(one(day, pasted, at), (std::vector<bool>{false, nearSighting(at)}))
          << "half-hour " << h << ", " << offset.count() << " s";
    }
  }
}

TEST(ChatEcho, TextsSharingWordsKeepTheirOwnSightings) {
  // The second answer repeats the first one's opening, five minutes after it, in every
  // other half-hour only: that opening stays on screen longer then.
  const std::vector<std::string> texts = answers(2, 2000);
  const std::string opening = texts[0].substr(0, 1000);
  std::vector<RawRow> rows;
  for (int h = 0; h < 8; ++h) {
    rows.push_back(chatRow(T0 + minutes(30 * h), texts[0]));
    if (h % 2 == 0) rows.push_back(chatRow(T0 + minutes(30 * h + 5), opening + " " + texts[1]));
  }
  const ChatEcho echo(rows);
  const std::string fromOpening = opening.substr(200, 300);
  const std::string fromRest = texts[0].substr(1500, 300);
  for (int h = 0; h < 8; ++h) {
    const Date at = T0 + minutes(30 * h + 13);
    EXPECT_EQ(one(echo, fromOpening, at), (std::vector<bool>{false, h % 2 == 0})) << h;
    EXPECT_EQ(one(echo, fromRest, at), (std::vector<bool>{false, false})) << h;
    EXPECT_EQ(one(echo, fromRest, at - minutes(4)), (std::vector<bool>{false, true})) << h;
  }
}

}  // namespace
}  // namespace tidewell
