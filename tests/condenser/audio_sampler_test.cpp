// Fitting transcript rows into a character budget.
#include <gtest/gtest.h>

#include "condenser/condenser_text.h"

namespace tidewell {
namespace {

// A row whose text is `text`; its position in `texts` is kept in `speaker` so the
// tests can name the rows that came back.
std::vector<RawRow> rows(const std::vector<std::string>& texts) {
  std::vector<RawRow> out;
  for (size_t i = 0; i < texts.size(); ++i) {
    RawRow r;
    r.kind = RawRow::Kind::audio;
    r.date = Clock::fromEpochSeconds(1'700'000'000.0 + static_cast<double>(i));
    r.app = "Conversation";
    r.text = texts[i];
    r.speaker = std::to_string(i);
    out.push_back(r);
  }
  return out;
}

std::vector<int> positions(const std::vector<RawRow>& sample) {
  std::vector<int> out;
  for (const RawRow& r : sample) out.push_back(std::stoi(r.speaker));
  return out;
}

std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// 100 characters, 20 words: costs 116.
const std::string kWordy = repeat("word ", 19) + "last!";
// 5 characters, 3 words: costs 21.
const std::string kShort = "a b c";

TEST(AudioSampler, WordMeasureCountsSpacesOrASixthOfTheCharacters) {
  struct Case {
    std::string text;
    int64_t words;
  } cases[] = {
      {"", 0},
      {"ok", 1},
      {"ok  yes ", 2},         // empty pieces do not count
      {"one\ttwo\nthree", 2},  // only the space separates; 13 characters give 2
      {repeat("x", 60), 10},
      {repeat("e\u0301", 60), 10},  // characters, not scalars
  };
  for (const Case& c : cases) EXPECT_EQ(Condenser::audioWords(c.text), c.words) << c.text;
}

TEST(AudioSampler, RowsThatFitComeBackUnchanged) {
  const auto in = rows({"ok", kShort, kWordy, "hm"});
  EXPECT_EQ(Condenser::sampleAudio(in, 1000), in);
  EXPECT_EQ(Condenser::sampleAudio({}, 0), std::vector<RawRow>{});
}

TEST(AudioSampler, RowCostCountsCharactersUpTo300AndSixteenMore) {
  // 200 decomposed "é" are 200 characters (400 scalars): 216; "ok" costs 18.
  const auto in = rows({repeat("e\u0301", 200), "ok"});
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 234)), (std::vector<int>{0, 1}));
  // Over budget the thin row goes, and the rest fits.
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 233)), (std::vector<int>{0}));

  const auto longRow = rows({repeat("w ", 500), "ok"});  // 1000 characters cost 316
  EXPECT_EQ(positions(Condenser::sampleAudio(longRow, 334)), (std::vector<int>{0, 1}));
  EXPECT_EQ(positions(Condenser::sampleAudio(longRow, 333)), (std::vector<int>{0}));
}

TEST(AudioSampler, WhenEveryRowIsThinAllRowsAreSampled) {
  // Eight rows of two words (22 each), budget 100: the anchors are trimmed from the
  // inside, the first block first on a tie, until they fit.
  const auto in = rows(std::vector<std::string>(8, "ok yes"));
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 100)), (std::vector<int>{0, 1, 6, 7}));
}

TEST(AudioSampler, OneBlockLosesItsMiddleRowsDownToTwo) {
  const auto in = rows({kWordy, kWordy, kWordy, kWordy});  // 464
  // 348 fits after the row at index 2 goes; then index 1 of the three left.
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 348)), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 347)), (std::vector<int>{0, 3}));
  // Two rows stay even when they do not fit.
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 10)), (std::vector<int>{0, 3}));
  // So does a lone row over budget, and a block of two.
  EXPECT_EQ(positions(Condenser::sampleAudio(rows({kWordy}), 10)), (std::vector<int>{0}));
  EXPECT_EQ(positions(Condenser::sampleAudio(rows({kWordy, kWordy}), 10)),
            (std::vector<int>{0, 1}));
}

TEST(AudioSampler, TwoAnchorsLoseRowsTowardsTheOutside) {
  const auto in = rows(std::vector<std::string>(8, kWordy));  // 928
  // A tie: the first block loses its last row.
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 812)), (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
  // Then the last block, now the larger, loses its first row.
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 811)), (std::vector<int>{0, 1, 2, 5, 6, 7}));
  // Down to one row each, which stay whatever the budget.
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 1)), (std::vector<int>{0, 7}));
  // A last block of one row: the first block gives up rows alone.
  const auto five = rows(std::vector<std::string>(5, kWordy));  // 580
  EXPECT_EQ(positions(Condenser::sampleAudio(five, 300)), (std::vector<int>{0, 4}));
}

TEST(AudioSampler, MiddleBlocksAreTakenAtTheRateOfTheBudget) {
  // Ten blocks of four 21-character rows (84 each); budget 252 over 840 gives a
  // ratio of 0.3: the first middle block is skipped (0.8), the second taken (1.1),
  // and from then on the budget is spent, so later blocks are skipped though due.
  const auto in = rows(std::vector<std::string>(40, kShort));
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 252)),
            (std::vector<int>{0, 1, 2, 3, 8, 9, 10, 11, 36, 37, 38, 39}));

  // A ratio of 0.6 takes the middle blocks 1, 3, 5 and 6; block 8 is due but the
  // budget is spent.
  std::vector<int> expected;
  for (int block : {0, 1, 3, 5, 6, 9}) {
    for (int i = 0; i < 4; ++i) expected.push_back(block * 4 + i);
  }
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 504)), expected);
}

TEST(AudioSampler, ThinRowsLeaveBeforeAnyBlockIsCut) {
  // The thin rows go; the wordy ones then fit.
  const auto in = rows({"uh", kWordy, "ok", kWordy, "mm hm", kWordy});
  EXPECT_EQ(positions(Condenser::sampleAudio(in, 348)), (std::vector<int>{1, 3, 5}));
  // Blocks are cut from the candidates, not from the rows given: [1 2 4 5] [6 7 8].
  const auto mixed = rows({"uh", kShort, kShort, "ok", kShort, kShort, kShort, kShort, kShort});
  EXPECT_EQ(positions(Condenser::sampleAudio(mixed, 120)), (std::vector<int>{1, 2, 6, 7, 8}));
}

}  // namespace
}  // namespace tidewell
