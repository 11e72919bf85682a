#include "daystrip/orientation.h"

#include <gtest/gtest.h>

#include "daystrip/thumbs.h"
#include "fakes/fake_recorder.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;

// An EXIF block whose first directory holds `entries` (tag, value) as shorts.
std::string exif(bool little, const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
  const auto put16 = [&](std::string& s, uint16_t v) {
    const char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v & 0xFF);
    s += little ? std::string{lo, hi} : std::string{hi, lo};
  };
  const auto put32 = [&](std::string& s, uint32_t v) {
    if (little) {
      put16(s, static_cast<uint16_t>(v & 0xFFFF));
      put16(s, static_cast<uint16_t>(v >> 16));
    } else {
      put16(s, static_cast<uint16_t>(v >> 16));
      put16(s, static_cast<uint16_t>(v & 0xFFFF));
    }
  };
  std::string tiff = little ? "II" : "MM";
  put16(tiff, 42);
  put32(tiff, 8);
  put16(tiff, static_cast<uint16_t>(entries.size()));
  for (const auto& [tag, value] : entries) {
    put16(tiff, tag);
    put16(tiff, 3);
    put32(tiff, 1);
    put16(tiff, value);
    put16(tiff, 0);
  }
  put32(tiff, 0);
  return std::string("Exif\0\0", 6) + tiff;
}

// The JPEG with an APP1 segment holding `block` right after its start marker.
std::string withApp1(const std::string& jpeg, const std::string& block) {
  const size_t length = block.size() + 2;
  const std::string segment = std::string{'\xFF', '\xE1', static_cast<char>(length >> 8),
                                          static_cast<char>(length & 0xFF)} +
                              block;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST(Orientation, ReadsTheExifTagInEitherByteOrder) {
  const std::string jpeg = FakeRecorder::jpeg(32, 16);
  EXPECT_EQ(Orientation::read(jpeg), 1);
  EXPECT_EQ(Orientation::read(withApp1(jpeg, exif(false, {{0x0110, 9}, {0x0112, 6}}))), 6);
  EXPECT_EQ(Orientation::read(withApp1(jpeg, exif(true, {{0x0112, 8}}))), 8);
  EXPECT_EQ(Orientation::read(withApp1(jpeg, exif(true, {{0x0112, 9}}))), 1);
  // A directory that claims more entries than the block holds.
  std::string cut = exif(false, {{0x0110, 1}});
  cut[15] = '\x40';
  EXPECT_EQ(Orientation::read(withApp1(jpeg, cut)), 1);
  EXPECT_EQ(Orientation::read(withApp1(jpeg, "Exif")), 1);
  EXPECT_EQ(Orientation::read("\xFF\xD8\xFF\xE1\xFF\xFF"), 1);
}

TEST(Orientation, TurnsThePictureUpright) {
  // 1 2
  // 3 4
  const Image in{2, 2, true, {1, 2, 3, 4}};
  const std::vector<std::pair<int, std::vector<unsigned char>>> cases = {
      {1, {1, 2, 3, 4}}, {2, {2, 1, 4, 3}}, {3, {4, 3, 2, 1}}, {4, {3, 4, 1, 2}},
      {5, {1, 3, 2, 4}}, {6, {3, 1, 4, 2}}, {7, {4, 2, 3, 1}}, {8, {2, 4, 1, 3}}};
  for (const auto& [orientation, pixels] : cases)
    EXPECT_EQ(Orientation::apply(in, orientation).pixels, pixels) << orientation;
  const Image wide{3, 1, true, {1, 2, 3}};
  const Image turned = Orientation::apply(wide, 6);
  EXPECT_EQ(turned.width, 1);
  EXPECT_EQ(turned.height, 3);
}

TEST(Orientation, LargePicturesAreShrunkUpright) {
  const std::string turned = withApp1(FakeRecorder::jpeg(3000, 2000), exif(false, {{0x0112, 6}}));
  const auto image = Jpeg::decode(Thumbs::jpegData(turned).value());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1067);
  EXPECT_EQ(image->height, 1600);
}

}  // namespace
}  // namespace tidewell
