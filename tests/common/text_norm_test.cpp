#include <gtest/gtest.h>

#include "common/text.h"

namespace tidewell {
namespace {

TEST(TextNorm, NormalisesQuotesCaseAndSpaces) {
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

}  // namespace
}  // namespace tidewell
