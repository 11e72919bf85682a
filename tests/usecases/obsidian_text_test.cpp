/*
 * Checks the text rules between captured words, a model's reply and the stored cache. oneLine,
 * plain and linkTarget clean single strings; checkLinks keeps a link when its name occurs in the
 * captured sources. validate applies such checks to a whole JSON reply and drops what was not
 * asked for or not found. The last test pins the hash and key that name a cache file, and shows
 * that a damaged file loads as an empty cache.
 */
#include "usecases/obsidian_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/json_io.h"
#include "fixtures.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using Obsidian::Cache;

TEST(ObsidianText, OneLineRedactsCollapsesAndCutsAtAWord) {
  // Both strings are 170 characters long. In word120 the last space before the limit is at 119, so
  // the cut falls there; in word50 it is at 50, which would lose too much, so the cut is made
  // inside the word at 160.
  const std::string word120 = std::string(119, 'a') + " " + std::string(50, 'b');
  const std::string word50 = std::string(50, 'a') + " " + std::string(119, 'b');
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  Reply to\n\tAna  ", "Reply to Ana"},
      {word120, std::string(119, 'a') + "…"},
      {word50, word50.substr(0, 160) + "…"},
      {std::string(160, 'x'), std::string(160, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(Obsidian::oneLine(c.in, 160), c.out) << c.in;
  // Only the absence of the address is checked, so the form of the mask can change without
  // breaking this test.
  const std::string masked = Obsidian::oneLine("Write to ana.perez@example.com", 160);
  EXPECT_EQ(masked.find("ana.perez@example.com"), std::string::npos) << masked;
}

TEST(ObsidianText, LinkTargetsAndPlainText) {
  EXPECT_EQ(Obsidian::linkTarget("Harbor/review"), "Harbor review");
  // Characters with a meaning inside a link act as separators, and the gaps they leave collapse:
  // what remains here is a, b and x.
  EXPECT_EQ(Obsidian::linkTarget(" [[a|b]]: #x^ "), "a b x");
  EXPECT_FALSE(Obsidian::linkTarget("a"));
  EXPECT_FALSE(Obsidian::linkTarget("[]|/:"));
  // The length limits apply after cleaning: a single letter is too short, 60 characters pass and
  // 61 do not.
  EXPECT_FALSE(Obsidian::linkTarget(std::string(61, 'n')));
  EXPECT_EQ(Obsidian::linkTarget(std::string(60, 'n')), std::string(60, 'n'));
  EXPECT_EQ(Obsidian::plain("#tag <b>bold</b> `code` ^id %%c%% [[x]]"),
            "\\#tag ‹b›bold‹/b› 'code' id %c% ((x))");
}

TEST(ObsidianText, CheckLinksKeepsOnlyNamesTheCaptureBearsOut) {
  const std::string sources = "Harbor review meeting, Chart of ZOE, Harbor review";
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Send the [[Harbor review|review]] notes and the [[Q3 plan]]",
       "Send the [[Harbor review]] notes and the Q3 plan"},
      {"See [[Harbor/review]]", "See [[Harbor review]]"},
      {"Open ![[Chart]] for [[Zoë]]", "Open [[Chart]] for [[Zoë]]"},
      {"  # [[x]] \x01"
       "0\x02 ",
       "\\# x 0"},
  };
  // An unsupported name such as "Q3 plan" loses its brackets but keeps its words. "Zoë" matches
  // "ZOE" without regard to case or accents and keeps its own spelling. In the last case the
  // literal is split so that the 0 is not read as part of the \x01 escape.
  for (const auto& c : cases) EXPECT_EQ(Obsidian::checkLinks(c.in, sources), c.out) << c.in;
  // The day's own Loose ends note and the piped link are left out of the names.
  EXPECT_EQ(Obsidian::linkNames("[[2026-03-04 Loose ends]] with [[Ana]] and [[a|b]] [[Bo]]"),
            (std::vector<std::string>{"Ana", "Bo"}));
}

TEST(ObsidianText, ValidateKeepsWhatWasAskedAndFound) {
  const std::string sources =
      "Ana Lima wrote about the Harbor review. https://example.com/doc?id=1 "
      "http://intra.example.org:8080/x Bea Cruz Caio Dias Dana Eva Fabio Gil Hugo Ines Joao";
  const std::vector<Item> asked = {usecase_test::makeItem("m1"), usecase_test::makeItem("m2")};
  // The JSON sits between prose and a code fence, so it has to be found inside the reply first.
  const std::string reply = R"(Sure: ```json
{"open":[
  {"id":"m1","line":"Reply to [[Ana Lima]] about [[Budget]]","for":"Ana Lima"},
  {"id":"zz","line":"Not asked","for":"Ana Lima"},
  {"id":"m2","line":"   ","for":"X"},
  {"id":"m2","line":42}],
 "done":["09:00–09:30 [[Harbor review]]", "  ", 7, "b", "c", "d"],
 "seen":["Ana Lima","Bea Cruz","Caio Dias","Dana","Eva","Fabio","Gil","Hugo","Ines","Joao","Nobody"],
 "links":[{"label":"[Doc]","url":" https://example.com/doc?id=1 "},
          {"url":"http://intra.example.org:8080/x"},
          {"label":"case","url":"https://EXAMPLE.com/doc?id=1"},
          {"label":"scheme","url":"ftp://example.com"},
          {"label":"space","url":"https://example.com/a b"}]}
```)";
  const auto parsed = Obsidian::validate(reply, asked, sources);
  // "zz" was never asked for, and both m2 entries fail, one for a blank line and one for a number.
  // "Budget" is not in the sources, so it stays as plain text.
  EXPECT_EQ(parsed.lines,
            (std::map<std::string, std::string>{{"m1", "Reply to [[Ana Lima]] about Budget"}}));
  EXPECT_EQ(parsed.forWhom, (std::map<std::string, std::string>{{"m1", "Ana Lima"}}));
  EXPECT_EQ(parsed.done, (std::vector<std::string>{"09:00–09:30 [[Harbor review]]", "b"}));
  // Ines and Joao are in the sources too, but the list ends at eight names.
  EXPECT_EQ(parsed.seen, (std::vector<std::string>{"Ana Lima", "Bea Cruz", "Caio Dias", "Dana",
                                                   "Eva", "Fabio", "Gil", "Hugo"}));
  // A link without a label takes its host, without the port. The URL has to occur in the sources
  // exactly, so EXAMPLE.com is dropped although the host is the same.
  EXPECT_EQ(parsed.links,
            (std::vector<Cache::Link>{{"Doc", "https://example.com/doc?id=1"},
                                      {"intra.example.org", "http://intra.example.org:8080/x"}}));

  // The third reply mixes a number and a string in among the objects, and nothing of it survives,
  // not even the line for m1.
  for (const std::string& bad :
       {std::string("no json"), std::string("[1,2]"),
        std::string(R"({"open":[{"id":"m1","line":"Reply"}, 3],"links":[{"url":"x"}, "y"]})")})
    EXPECT_EQ(Obsidian::validate(bad, asked, sources), Obsidian::Parsed{}) << bad;
}

TEST(ObsidianCache, KeysHashesAndRoundTrip) {
  // Stored in the cache's key and its drafts: never changes (no leading zeros).
  EXPECT_EQ(Obsidian::stableHex(""), "cbf29ce484222325");
  EXPECT_EQ(Obsidian::stableHex("a"), "af63dc4c8601ec8c");
  // The result has fifteen hex digits, not sixteen: padding it would change names already stored
  // on disk.
  EXPECT_EQ(Obsidian::stableHex("draft 100"), "88bb0862b4849c7");
  EXPECT_EQ(Obsidian::cacheKey("2025-03-04", "/home/me/Work"),
            "2025-03-04-" + Obsidian::stableHex("/home/me/Work"));
  // The vault's path is part of the key, so two vaults do not share a cache for the same day.
  EXPECT_NE(Obsidian::cacheKey("2025-03-04", "/home/me/Other"),
            Obsidian::cacheKey("2025-03-04", "/home/me/Work"));

  testkit::TempSupport support;
  Cache cache;
  cache.lines = {{"m1", "Reply"}};
  cache.forWhom = {{"m1", "Ana"}};
  cache.done = {"09:00 x"};
  cache.seen = {"Ana"};
  cache.links = {{"Doc", "https://example.com"}};
  cache.drafts = {{"m1", {"2025-03-04 Reply", "abc"}}};
  cache.linked = std::vector<std::string>{"m1"};
  cache.snapshot = std::vector<Item>{usecase_test::makeItem("m1")};
  cache.summarized = true;
  // A key with no file yet loads as an empty cache rather than failing.
  EXPECT_EQ(Cache::load("2025-03-04-1"), Cache{});
  cache.save("2025-03-04-1");
  EXPECT_EQ(Cache::load("2025-03-04-1"), cache);
  struct stat st {};
  ASSERT_EQ(::stat((support / "obsidian/2025-03-04-1.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // linked and snapshot are optional, so a file without them still loads.
  Json json = cache.toJson();
  json.erase("linked");
  json.erase("snapshot");
  testkit::writeFile(support / "obsidian/k.json", json.dump());
  EXPECT_TRUE(Cache::load("k").summarized);
  // Without one of these fields the whole file counts as unreadable; the fields that are intact
  // are not kept.
  for (const char* broken : {"summarized", "lines"}) {
    Json j = cache.toJson();
    j.erase(broken);
    testkit::writeFile(support / "obsidian/k.json", j.dump());
    EXPECT_EQ(Cache::load("k"), Cache{}) << broken;
  }
  Json wrong = cache.toJson();
  wrong["done"] = "x";
  testkit::writeFile(support / "obsidian/k.json", wrong.dump());
  EXPECT_EQ(Cache::load("k"), Cache{});
}

}  // namespace
}  // namespace tidewell
