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
  EXPECT_EQ(m->start(), 3);
  EXPECT_EQ(Text::toUtf8(m->text(text)), "caf\xC3\xA9");
}

TEST(Regex, SupportsLookBehindCaseFoldingAndGroups) {
  static const Regex re(R"((?<=id=)(\d+)|(?i:token))");
  icu::UnicodeString text = Text::toUnicode("id=42 TOKEN");
  auto all = re.all(text);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Text::toUtf8(all[0].text(text, 1)), "42");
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
  EXPECT_FALSE(digit.first(text, 3, 4));
}

TEST(Regex, FullMatchAndBadPatterns) {
  EXPECT_TRUE(Regex("[a-z]+").fullMatch("abc"));
  EXPECT_FALSE(Regex("[a-z]+").fullMatch("abc1"));
  EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
}

}  // namespace
}  // namespace tidewell
