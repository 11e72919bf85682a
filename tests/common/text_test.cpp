#include "common/text.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

TEST(Text, CountsAndCutsUserPerceivedCharacters) {
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // regional indicators F R
  const std::string eAcute = "e\xCC\x81";                       // e + combining acute
  EXPECT_EQ(Text::count(""), 0u);
  EXPECT_EQ(Text::count("abc"), 3u);
  EXPECT_EQ(Text::count("a\r\nb\r\r\n\n"), 6u);  // CR LF is one character
  EXPECT_EQ(Text::count("a\r\n" + eAcute), 3u);
  EXPECT_EQ(Text::count(flag + eAcute + "x"), 3u);
  EXPECT_EQ(Text::prefix(flag + eAcute + "x", 2), flag + eAcute);
  EXPECT_EQ(Text::suffix(flag + eAcute + "x", 2), eAcute + "x");
  EXPECT_EQ(Text::prefix("ab", 5), "ab");
  EXPECT_EQ(Text::characters(flag + eAcute + "x"), (std::vector<std::string>{flag, eAcute, "x"}));
  EXPECT_TRUE(Text::characters("").empty());
  EXPECT_EQ(Text::prefix("ab", 0), "");
}

// A cut reads only the start of a long text, yet cuts where a cut of the whole text
// would: past a character longer than what it reads first, in a run of flags (whose
// pairs are counted from the start), between CR and LF.
TEST(Text, APrefixOfALongTextIsTheSameAsOfTheWhole) {
  const std::string flagLetter = "\xF0\x9F\x87\xAB";  // a regional indicator
  std::string longCluster = "e";
  for (int i = 0; i < 300; ++i) longCluster += "\xCC\x81";
  std::string flags;
  for (int i = 0; i < 301; ++i) flags += flagLetter;
  std::string crlf = "\xC3\xA9";
  for (int i = 0; i < 200; ++i) crlf += "\r\n";
  const std::vector<std::string> texts = {
      std::string(9, 'x') + longCluster + "y" + std::string(5000, 'z') + "\xC3\xA9",
      flags + "x",
      crlf,
  };
  for (const std::string& text : texts) {
    const std::vector<std::string> all = Text::characters(text);
    for (size_t n : {size_t{0}, size_t{1}, size_t{9}, size_t{10}, size_t{11}, size_t{150},
                     size_t{151}, size_t{200}, all.size() - 1, all.size(), all.size() + 5}) {
      std::string expected;
      for (size_t i = 0; i < n && i < all.size(); ++i) expected += all[i];
      EXPECT_EQ(Text::prefix(text, n), expected) << n;
    }
  }
}

// A cut within a number of bytes keeps the most whole characters that fit in them, at
// every number of bytes: never half a UTF-8 sequence, a combined character, a flag or a
// CR LF; the rest is counted in characters.
TEST(Text, ACutWithinBytesKeepsWholeCharactersAndCountsTheRest) {
  const std::string flagLetter = "\xF0\x9F\x87\xAB";  // a regional indicator
  const std::string texts[] = {
      "",
      "ab\r\ncd\r\r\n",
      "x" + flagLetter + flagLetter + flagLetter + "y",
      "e\xCC\x81\xCC\x81\xC3\xA9\r\n\xE2\x80\xA6z",
  };
  for (const std::string& text : texts) {
    const std::vector<std::string> all = Text::characters(text);
    for (size_t bytes = 0; bytes <= text.size() + 1; ++bytes) {
      size_t kept = 0;
      size_t characters = 0;
      while (characters < all.size() && kept + all[characters].size() <= bytes)
        kept += all[characters++].size();
      const Text::Cut cut = Text::cutWithin(text, bytes);
      EXPECT_EQ(cut.bytes, kept) << text << ", " << bytes;
      EXPECT_EQ(cut.restCharacters, all.size() - characters) << text << ", " << bytes;
    }
  }
}

TEST(Text, NormalisesLowersAndFolds) {
  EXPECT_EQ(Text::nfc("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(Text::lower("\xC3\x89LODIE"), "\xC3\xA9lodie");
  EXPECT_EQ(Text::fold("\xC3\x89lo\xC3\xAF"
                       "de"),
            "eloide");
  EXPECT_EQ(Text::fold("Stra\xC3\x9F"
                       "e"),
            "strasse");
  // Marks go, letter case stays.
  EXPECT_EQ(Text::stripMarks("\xC3\x89t\xC3\xA9 fran\xC3\xA7"
                             "ais"),
            "Ete francais");
}

TEST(Text, TrimsTheWhiteSpaceItNames) {
  EXPECT_EQ(Text::trimSpaces(" \t a b \n"), "a b \n");
  EXPECT_EQ(Text::trim(" \t a b \n\r\xC2\xA0"), "a b");
  EXPECT_EQ(Text::trim("   "), "");
}

TEST(Text, NumberCharactersIncludeOtherScripts) {
  EXPECT_TRUE(Text::isNumberChar('7'));
  EXPECT_TRUE(Text::isNumberChar(0x0663));  // Arabic-Indic three
  EXPECT_TRUE(Text::isNumberChar(0x00BD));  // vulgar fraction one half
  EXPECT_FALSE(Text::isNumberChar('x'));
}

TEST(Text, ConvertsToUtf8AndBackWithLoneSurrogatesReplaced) {
  const std::string mixed = "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80 \xE4\xB8\xAD";
  EXPECT_EQ(Text::toUtf8(Text::toUnicode(mixed)), mixed);
  EXPECT_EQ(Text::toUtf8(Text::toUnicode("")), "");
  icu::UnicodeString lone("a");
  lone.append(static_cast<UChar>(0xD800)).append(static_cast<UChar>(0x62));
  EXPECT_EQ(Text::toUtf8(lone),
            "a\xEF\xBF\xBD"
            "b");
  // A trail unit alone, and a lead unit at the very end.
  lone.append(static_cast<UChar>(0xDC00)).append(static_cast<UChar>(0xD83D));
  EXPECT_EQ(Text::toUtf8(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, RepairsInvalidUtf8) {
  EXPECT_EQ(Text::validUtf8("a\xFF"
                            "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Text, SplitsDroppingEmptyPieces) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Text::splitNonEmpty("", ':'), V{});
  EXPECT_EQ(Text::splitNonEmpty(":::", ':'), V{});
  EXPECT_EQ(Text::splitNonEmpty("js::cmd:a:b:", ':'), (V{"js", "cmd", "a", "b"}));
  EXPECT_EQ(Text::splitNonEmpty("/usr/bin", ':'), V{"/usr/bin"});
}

}  // namespace
}  // namespace tidewell
