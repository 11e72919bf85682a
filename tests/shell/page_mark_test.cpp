// The mark a page draws in the frame that answers a hold, read from two of its pixels.
#include "shell/page_mark.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tidewell {
namespace {

TEST(PageMark, OnlyTwoOpaquePixelsOfComplementaryColoursAreAMark) {
  const uint32_t opaque = 0xff000000;
  struct Case {
    const char* what;
    uint32_t first, second;
    std::optional<uint32_t> mark;
  };
  const std::vector<Case> cases = {
      {"hold 3", opaque | 3, opaque | 0xfffffc, 3},
      {"hold 0", opaque, opaque | 0xffffff, 0},
      {"nothing drawn", 0, 0, std::nullopt},
      {"the glass's colour in both", opaque | 0xf7f7fa, opaque | 0xf7f7fa, std::nullopt},
      {"a page's black and white, not complementary", opaque, opaque | 0xfffffe, std::nullopt},
      {"translucent (premultiplied)", 0x80000003, 0x807f7f7c, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(PageMark::read(c.first, c.second), c.mark) << c.what;
  // A mark tells a hold's number modulo 2^24.
  EXPECT_EQ(PageMark::of(3), 3u);
  EXPECT_EQ(PageMark::of(3 + (uint64_t(1) << 24)), 3u);
}

}  // namespace
}  // namespace tidewell
