#include "common/jpeg.h"

#include <gtest/gtest.h>

#include "fakes/fake_recorder.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;

TEST(Jpeg, DecodesScaledToTheSmallestSizeThatStillReachesTheWantedSide) {
  const std::string wide = FakeRecorder::jpeg(4000, 3000);
  struct Case {
    int minSide;
    int width;
    int height;
  } cases[] = {
      {0, 4000, 3000}, {1600, 2000, 1500}, {2001, 2500, 1875}, {1, 500, 375}, {5000, 4000, 3000}};
  for (const Case& c : cases) {
    const auto image = Jpeg::decode(wide, c.minSide);
    ASSERT_TRUE(image) << c.minSide;
    EXPECT_EQ(image->width, c.width) << c.minSide;
    EXPECT_EQ(image->height, c.height) << c.minSide;
    EXPECT_EQ(image->pixels.size(), static_cast<size_t>(c.width) * c.height * 3);
  }
  // A cut picture is no picture at any scale.
  EXPECT_FALSE(Jpeg::decode(wide.substr(0, wide.size() / 2), 1));
}

}  // namespace
}  // namespace tidewell
