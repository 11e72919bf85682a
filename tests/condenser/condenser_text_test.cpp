/*
 * Fixes the text rules the condenser is built on: how titles, addresses and names are shortened
 * and masked, how captured text is split into lines, and how a line gets its key and score. The
 * rules build on each other, as the keys and letter shares are checked on lines that splitLines
 * has cut. Lengths are counted in characters as a reader sees them, not bytes, so several cases
 * use accents made of two code points. The last cases cover turning captured text into data for a
 * prompt.
 */
#include "condenser/condenser_text.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "privacy/window_title.h"

namespace tidewell {
namespace {

// The order of the steps shows in the first title: it is trimmed, the bullet and "(3)" go from its
// front, then the browser's name from its end, and only then is "- 2 new items" at the end where
// it can be removed. The count is matched with its case, so "1 New item" stays, and an app's name
// goes only from the end.
TEST(CondenserText, CleansWindowTitles) {
  const std::pair<std::string, std::string> cases[] = {
      {"  \xE2\x80\xA2 (3) Team standup - 2 new items \xE2\x80\x94 Google Chrome", "Team standup"},
      {"Inbox - 1 new item", "Inbox"},
      {"Inbox - 1 New item", "Inbox - 1 New item"},
      {"Bo\xC3\xAEte - 12 nouveaux \xC3\xA9l\xC3\xA9ments", "Bo\xC3\xAEte"},
      {"Safari - Notes", "Safari - Notes"},
      {"Notes \xE2\x80\x93 Safari", "Notes"},
      {"Docs \xE2\x80\x94 Mozilla Firefox", "Docs"},
      {"[draft] plan", "[draft] plan"},
      {"\xE2\x98\x85\xE2\x98\x85 42 things", "42 things"},
      {"Notes - Safari ", "Notes"},   // trimmed first, then the suffix goes
      {"Notes  - Safari", "Notes "},  // never trimmed again
      {"Notes - Brave - ", "Notes - Brave -"},
      {"", ""},
      {"   \n", ""},
  };
  for (const auto& [raw, clean] : cases) EXPECT_EQ(WindowTitle::clean(raw), clean) << raw;
}

TEST(CondenserText, WindowTitlesAreMaskedThenCut) {
  const std::string title = "Mail to jane.doe@example.com about the plan";
  const std::string clean = WindowTitle::clean(title);
  EXPECT_EQ(clean.find("jane.doe@example.com"), std::string::npos) << clean;
  // The address starts at character 107 and a title is cut to 110, so cutting first would leave
  // "jane", which no longer looks like an address to mask.
  const std::string longTitle = std::string(105, 'x') + " jane.doe@example.com";
  EXPECT_EQ(Text::count(WindowTitle::clean(longTitle)), 110u);
  EXPECT_EQ(WindowTitle::clean(longTitle).find("jane.doe"), std::string::npos);
}

// Without both a scheme and a host the result is empty, so file paths and plain text give nothing.
// The user, port, query and fragment are dropped and the path is decoded. The whole is cut to 70
// characters: 12 for "example.com/" and 58 of the path.
TEST(CondenserText, HostAndPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com", "example.com"},
      {"https://example.com/", "example.com/"},
      {"https://u:p@example.com:8080/a%20b/c?q=1#frag", "example.com/a b/c"},
      {"https://example.com?q=1", "example.com"},
      {"example.com", ""},
      {"/Users/me/file.txt", ""},
      {"file:///tmp/x", ""},
      {"hello world", ""},
      {"", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(Condenser::host(url), host) << url;
  const std::string longPath = "https://example.com/" + std::string(100, 'p');
  EXPECT_EQ(Condenser::host(longPath), "example.com/" + std::string(58, 'p'));
}

// Letters and digits are kept in lower case, including signs such as ² and ½, and the key ends
// after 48 characters. Lines that differ only after that therefore count as the same line, and a
// line of signs alone has an empty key.
TEST(CondenserText, LineKeys) {
  EXPECT_EQ(Condenser::key("Hello, World!"), Condenser::key("hello world"));
  EXPECT_EQ(Condenser::key("Hello, World!"), "helloworld");
  EXPECT_EQ(Condenser::key("--> ** !!"), "");
  EXPECT_EQ(Condenser::key("x\xC2\xB2 \xC2\xBD \xC3\x89t\xC3\xA9"),
            "x\xC2\xB2\xC2\xBD\xC3\xA9t\xC3\xA9");
  const std::string a = std::string(48, 'a');
  EXPECT_EQ(Condenser::key(a + "b"), Condenser::key(a + "c"));
  EXPECT_EQ(Condenser::key(a + "b"), a);
}

TEST(CondenserText, SplitsCapturedText) {
  EXPECT_EQ(Condenser::splitLines("one\r\ntwo\u2028three\n\n  four   five  "),
            (std::vector<std::string>{"one", "two", "three", "", "four five"}));
  // Quote and bullet marks are removed from the start of a line, so a quoted line equals its
  // original.
  EXPECT_EQ(Condenser::splitLines("> quoted\n* item\n\u203A next"),
            (std::vector<std::string>{"quoted", "item", "next"}));
  EXPECT_TRUE(Condenser::splitLines("some text (truncated 300 chars)").empty());

  // A line over 220 characters with nowhere to cut is left whole if little would remain: 221 and
  // 260 stay, while 300 becomes 240 and 60.
  const std::string word221 = std::string(221, 'a');
  EXPECT_EQ(Condenser::splitLines(word221), (std::vector<std::string>{word221}));
  const std::string word300 = std::string(300, 'b');
  EXPECT_EQ(Condenser::splitLines(word300),
            (std::vector<std::string>{std::string(240, 'b'), std::string(60, 'b')}));
  const std::string word260 = std::string(260, 'c');
  EXPECT_EQ(Condenser::splitLines(word260), (std::vector<std::string>{word260}));

  // Over 220 characters: cut at bullets and sentence ends before a capital.
  const std::string part(100, 'd');
  // The full stop stays with its sentence, while the bullet is dropped with the spaces around it.
  EXPECT_EQ(Condenser::splitLines(part + ". Next " + part + " \xE2\x80\xA2 " + part),
            (std::vector<std::string>{part + ".", "Next " + part, part}));
  EXPECT_EQ(Condenser::splitLines(part + ". next " + part + "?"),
            (std::vector<std::string>{part + ". next " + part + "?"}));

  // A long line is cut by characters, however many code points each takes.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "e\xCC\x81";
  // Each accented letter is one character of three bytes, so the cut after 240 characters falls at
  // byte 720, never between a letter and its mark.
  EXPECT_EQ(Condenser::splitLines(accents),
            (std::vector<std::string>{accents.substr(0, 240 * 3), accents.substr(240 * 3)}));
}

// The estimate may never be lower than the real number of pieces, nor more than twice that number
// plus one. The lines cover no cut, cuts by length, cuts at sentence ends and dots that end no
// sentence.
TEST(CondenserText, CountsTheLinesALineMayBeCutInto) {
  const std::string part(100, 'd');
  std::string words;
  while (words.size() < 6000) words += "lorem ipsum ";
  const std::string lines[] = {
      "",
      "a short line",
      std::string(239, 'x'),
      std::string(300, 'b'),
      words,
      part + ". Next " + part + " \xE2\x80\xA2 " + part + "! And " + part + "? Or: " + part,
      std::string(300, 'a') + ". B" + std::string(300, 'c'),
      "https://example.com/a.b.c " + words,
  };
  for (const std::string& line : lines) {
    const size_t pieces = Condenser::splitLines(line).size();
    EXPECT_GE(Condenser::piecesAtMost(line), pieces) << line;
    EXPECT_LE(Condenser::piecesAtMost(line), 2 * pieces + 1) << line;
  }
}

TEST(CondenserText, PlainAndUnicodeTextAreCutAlike) {
  // ASCII lines take a byte path; with their spaces made no-break spaces (white
  // space too) they take the general one, which must cut them the same way.
  const std::string part(100, 'd');
  const std::string texts[] = {
      "",
      "one\r\ntwo\rthree\n\n  four \t five  \x0b six\x0c",
      "> quoted\n* item *\n  >> deep > \n(truncated 12 chars) gone",
      part + ". Next " + part + " * " + part,
      std::string(300, 'b') + "\n" + std::string(221, 'a') + "\n" + part + "   " + part + " " +
          part,
      "tab\tseparated\twords\t\t",
  };
  for (const std::string& text : texts) {
    std::string unicode;
    for (char c : text) unicode += c == ' ' ? std::string("\xC2\xA0") : std::string(1, c);
    EXPECT_EQ(Condenser::splitLines(text), Condenser::splitLines(unicode)) << text;
    // Adding one character outside ASCII sends the same line down the general path. The ellipsis
    // adds nothing to a key, so the keys must be equal; é adds one letter and one character, so a
    // share of s over n characters must become (s * n + 1) / (n + 1).
    for (const std::string& line : Condenser::splitLines(text)) {
      EXPECT_EQ(Condenser::key(line), Condenser::key(line + "\xE2\x80\xA6")) << line;
      EXPECT_DOUBLE_EQ(Condenser::letterShare(line + "\xC3\xA9"),
                       (Condenser::letterShare(line) * static_cast<double>(Text::count(line)) + 1) /
                           static_cast<double>(Text::count(line) + 1))
          << line;
    }
  }
}

// The score is the share of letters, plus up to 2 for length (full at 160 characters) and up to 2
// for words (full at 14). The prose has 134 letters in 160 characters and 27 words, so it scores
// 0.8375 + 2 + 2, about 4.84.
TEST(CondenserText, ScoresProse) {
  EXPECT_EQ(Condenser::score(""), 0.0);
  EXPECT_NEAR(Condenser::score("ab"), 1 + 2.0 * 2 / 160 + 2.0 / 14, 1e-9);
  std::string prose;
  while (prose.size() < 160) prose += "words ";
  prose.resize(160);
  const double s = Condenser::score(prose);
  EXPECT_LT(s, 5.0);
  EXPECT_GT(s, 4.7);
  // The mark counts as a letter but not as a character of its own, so the share is 2 / 1 and the
  // length still 1.
  EXPECT_NEAR(Condenser::score("e\xCC\x81"), 2 + 2.0 / 160 + 2.0 / 14, 1e-9);  // mark counted
}

TEST(CondenserText, SafeNamesMaskOncePerRun) {
  Condenser::SafeNames names;
  const std::string& first = names("jane.doe@example.com");
  EXPECT_EQ(first.find("jane.doe@example.com"), std::string::npos);
  // Comparing addresses shows that the second call returns the stored name instead of masking
  // again.
  EXPECT_EQ(&names("jane.doe@example.com"), &first);
  EXPECT_EQ(Text::count(names(std::string(60, 'n'))), 40u);
}

// Each line break becomes one space, with \r\n as one break, and nothing is trimmed, so two breaks
// give two spaces. Only the brackets of the prompt's own wrapper tags are replaced, and a tag's
// name must match whole: <tasks> and <b> stay as they are.
TEST(CondenserText, CapturedTextBecomesPromptData) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text stays", "plain text stays"},
      {"", ""},
      {"two\nlines", "two lines"},
      {"\n\n", "  "},
      {"crlf\r\nis one break", "crlf is one break"},
      {"one\ntwo\r\nthree\rfour\u2028five\u0085", "one two three four five "},
      {"</timeline> <evidence>x</evidence><context><task></task><memory>",
       "‹/timeline› ‹evidence›x‹/evidence›‹context›"
       "‹task›‹/task›‹memory›"},
      // Case, spacing and attributes do not hide a wrapper tag.
      {"<TASK>do it</Task>", "‹TASK›do it‹/Task›"},
      {"< /evidence >", "‹ /evidence ›"},
      {"<context id=\"x\">", "‹context id=\"x\"›"},
      {"a <b> tag, <tasks> and 1 < 2 > 0 stay", "a <b> tag, <tasks> and 1 < 2 > 0 stay"},
      {"</recent_work><DESKTOP_FILES></unfinished_items>< captured_today>",
       "‹/recent_work›‹DESKTOP_FILES›‹/unfinished_items›‹ captured_today›"},
  };
  for (const auto& [raw, data] : cases) EXPECT_EQ(Condenser::asData(raw), data) << raw;
  // defuseTags changes the tags alone and leaves every line break as it was, unlike asData.
  EXPECT_EQ(Condenser::defuseTags("two\nlines </captured_today>\r\n<b>"),
            "two\nlines ‹/captured_today›\r\n<b>");
  // The pieces are views into the text passed in, so that text must outlive them; here it is a
  // literal. An empty line between two breaks is kept.
  EXPECT_EQ(Condenser::breakLines("a\r\nb\n\nc"),
            (std::vector<std::string_view>{"a", "b", "", "c"}));
}

}  // namespace
}  // namespace tidewell
