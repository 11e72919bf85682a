#include "common/jpeg.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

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

// A progressive JPEG of flat grey, in full colour (no subsampling).
std::string progressive(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3, 128);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444,
                        50, TJFLAG_PROGRESSIVE),
            0);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

// `jpeg` with the size its frame header claims replaced.
std::string claiming(std::string jpeg, int width, int height) {
  const size_t frame = jpeg.find("\xFF\xC0");
  EXPECT_NE(frame, std::string::npos);
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xFF);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// A picture larger than any screen, or one the decoder would have to hold whole in
// too much memory, is refused from its header, at any scale.
TEST(Jpeg, AbsurdPicturesAreRefusedFromTheirHeader) {
  const std::string small = FakeRecorder::jpeg(64, 48);
  ASSERT_TRUE(Jpeg::decode(claiming(small, 64, 48), 1));
  // Two 8K screens side by side are the most a header may claim.
  EXPECT_FALSE(Jpeg::decode(claiming(small, 10000, 10000), 1));
  EXPECT_FALSE(Jpeg::decode(claiming(small, 65000, 65000), 1));
  // Progressive: held whole while decoded, two bytes a sample. A 4K screen's fits in
  // the bound, 24 million pixels in full colour do not.
  const auto fits = Jpeg::decode(progressive(3840, 2160), 1600);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->width, 1920);
  EXPECT_FALSE(Jpeg::decode(progressive(6000, 4000), 1600));
}

}  // namespace
}  // namespace tidewell
