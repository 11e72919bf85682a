/*
 * Checks match positions, groups, ranges and replacement on ICU text. Offsets count UTF-16 units,
 * while captures are converted back to UTF-8 before they are compared with the expected strings.
 */
#include "common/regex.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace tidewell {
namespace {

TEST(Regex, FindsWithUtf16Offsets) {
  static const Regex word(R"(\p{L}+)");
  icu::UnicodeString text =
      Text::toUnicode("\xF0\x9F\x98\x80 caf\xC3\xA9");  // emoji is 2 UTF-16 units
  auto m = word.first(text);
  ASSERT_TRUE(m);
  // The emoji fills units 0 and 1 and the space unit 2, so the word starts at 3.
  EXPECT_EQ(m->start(), 3);
  EXPECT_EQ(Text::toUtf8(m->text(text)), "caf\xC3\xA9");
}

TEST(Regex, SupportsLookBehindCaseFoldingAndGroups) {
  static const Regex re(R"((?<=id=)(\d+)|(?i:token))");
  icu::UnicodeString text = Text::toUnicode("id=42 TOKEN");
  auto all = re.all(text);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Text::toUtf8(all[0].text(text, 1)), "42");
  // TOKEN matched through the second alternative, so group 1 took no part; unmatched differs from
  // empty.
  EXPECT_FALSE(all[1].groups[1].matched());
  EXPECT_EQ(re.count(text), 2u);
  EXPECT_EQ(re.replaceAll("id=42 token", "[x]"), "id=[x] [x]");
}

TEST(Regex, FirstHonoursItsRange) {
  static const Regex digit(R"(\d)");
  icu::UnicodeString text = Text::toUnicode("1a2b3");
  auto m = digit.first(text, 1, 4);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start(), 2);
  // The range end is exclusive: 3 to 4 holds only "b", and the digit at 4 stays out.
  EXPECT_FALSE(digit.first(text, 3, 4));
}

TEST(Regex, AllAtTriesOnlyTheGivenStartsAndMatchesLikeAll) {
  static const Regex re(R"((?<![a-z])(?:key|token)\s*[:=]\s*(\w+))", Regex::kCaseInsensitive);
  icu::UnicodeString text = Text::toUnicode("key=a1 monkey=b2 TOKEN : c3 key=");
  // Every place where "k" or "t" starts, case-insensitively.
  auto starts = [&](int32_t from) {
    // Returns the first candidate at or after `from`, or -1 when none is left.
    for (int32_t i = from; i < text.length(); ++i) {
      if (u_tolower(text[i]) == 'k' || u_tolower(text[i]) == 't') return i;
    }
    return -1;
  };
  auto found = re.allAt(text, starts);
  auto all = re.all(text);
  // The "k" in "monkey" is offered too, but the look-behind sees "n" and rejects it; the final
  // "key=" has no value to capture.
  ASSERT_EQ(found.size(), 2u);
  ASSERT_EQ(all.size(), found.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(found[i].start(), all[i].start());
    EXPECT_EQ(found[i].end(), all[i].end());
  }
  EXPECT_EQ(Text::toUtf8(found[1].text(text, 1)), "c3");
  // Places that are not given are not tried.
  EXPECT_TRUE(re.allAt(text, [](int32_t) { return -1; }).empty());
}

TEST(Regex, FullMatchAndBadPatterns) {
  EXPECT_TRUE(Regex("[a-z]+").fullMatch("abc"));
  EXPECT_FALSE(Regex("[a-z]+").fullMatch("abc1"));
  EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
}

}  // namespace
}  // namespace tidewell
