/*
 * Table-driven checks of text normalisation and of the FNV-1a hash, including hashing in pieces; a
 * failing case prints its input.
 */
#include <gtest/gtest.h>

#include "common/text.h"

namespace tidewell {
namespace {

TEST(TextNorm, NormalisesQuotesCaseAndSpaces) {
  // Runs of mixed white space shrink to one space and vanish at the ends, so input of white space
  // alone becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"Can’t SEND the ‘Draft’", "can't send the 'draft'"},
      {"“Quoted” text", "\"quoted\" text"},
      {"Wait…", "wait..."},
      {"  several \t spaces\nand\r\n lines  ", "several spaces and lines"},
      {"ÉTÉ À Paris", "été à paris"},
      {"", ""},
      {" \n\t ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Text::norm(in), out) << in;
}

TEST(TextNorm, Fnv1aGivesTheStandardValues) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
      {"draft 100", 0x088bb0862b4849c7ULL},
  };
  for (const auto& [in, hash] : cases) EXPECT_EQ(Text::fnv1a(in), hash) << in;
  // Bytes hashed a piece at a time, each piece from the hash of those before it.
  EXPECT_EQ(Text::fnv1a("bar", Text::fnv1a("foo")), 0x85944171f73967e8ULL);
  // An empty piece leaves the running hash unchanged, so empty chunks cannot alter a result built
  // up in steps.
  EXPECT_EQ(Text::fnv1a("", Text::fnv1a("foobar")), 0x85944171f73967e8ULL);
}

}  // namespace
}  // namespace tidewell
