/*
 * Finds the EXIF orientation in a JPEG's header segments and rearranges decoded pixels to match
 * it. read() walks the segments up to the picture data and hands each APP1 payload to fromExif,
 * which searches the first TIFF directory through bounds-checked reads. Missing, cut-off or odd
 * data ends as orientation 1, and apply() returns the picture unchanged for that value. The
 * orientation has to be read from the original bytes, since a decoded Image does not hold it.
 */
#include "daystrip/orientation.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace tidewell::Orientation {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;

// Big- or little-endian reads within bounds of a TIFF block.
struct Tiff {
  // Begins at the TIFF header, after "Exif\0\0", because offsets inside the block count from
  // there.
  std::string_view bytes;
  bool little = false;

  std::optional<uint32_t> at(size_t offset, size_t width) const {
    // Comparing width with the bytes left, instead of adding it to offset, avoids a wrap-around on
    // huge offsets.
    if (offset > bytes.size() || width > bytes.size() - offset) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      // Bytes are taken from the most significant down: the pair 12 01 in little-endian order is
      // read as 01, then 12, giving 0x0112.
      const auto byte = static_cast<unsigned char>(bytes[offset + (little ? width - 1 - i : i)]);
      v = (v << 8) | byte;
    }
    return v;
  }
};

// The orientation in the first directory of an EXIF block ("Exif\0\0" + TIFF).
int fromExif(std::string_view exif) {
  // 14 bytes are the 6-byte signature and the 8-byte TIFF header.
  if (exif.size() < 14 || exif.substr(0, 6) != std::string_view("Exif\0\0", 6)) return 1;
  Tiff tiff{exif.substr(6), exif[6] == 'I'};
  if (exif.substr(6, 2) != "II" && exif.substr(6, 2) != "MM") return 1;
  const auto directory = tiff.at(4, 4);
  const auto entries = directory ? tiff.at(*directory, 2) : std::nullopt;
  if (!entries) return 1;
  for (uint32_t i = 0; i < *entries; ++i) {
    // A directory is a 2-byte count followed by 12-byte entries, with the value 8 bytes into each
    // entry.
    const size_t entry = *directory + 2 + static_cast<size_t>(i) * 12;
    const auto tag = tiff.at(entry, 2);
    if (!tag) return 1;
    if (*tag != kOrientationTag) continue;
    const auto value = tiff.at(entry + 8, 2);
    return value && *value >= 1 && *value <= 8 ? static_cast<int>(*value) : 1;
  }
  return 1;
}

}  // namespace

int read(std::string_view jpeg) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return 1;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
    const unsigned char marker = byte(at + 1);
    if (marker == 0xDA || marker == 0xD9) break;  // picture data or end: no more headers
    const size_t length = (static_cast<size_t>(byte(at + 2)) << 8) | byte(at + 3);
    // The length counts its own two bytes, so less than 2 is malformed. The payload is length - 2
    // bytes from at + 4.
    if (length < 2 || at + 2 + length > jpeg.size()) break;
    if (marker == 0xE1) {
      const int found = fromExif(jpeg.substr(at + 4, length - 2));
      // APP1 segments can also carry other data such as XMP, so a result of 1 lets the search go
      // on.
      if (found != 1) return found;
    }
    at += 2 + length;
  }
  return 1;
}

Image apply(const Image& in, int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  // Orientations 5 to 8 exchange rows and columns, hence width and height.
  const bool swaps = orientation >= 5;
  Image out;
  out.gray = in.gray;
  out.width = swaps ? in.height : in.width;
  out.height = swaps ? in.width : in.height;
  const size_t channels = in.gray ? 1 : 3;
  out.pixels.resize(in.pixels.size());
  const int w = in.width, h = in.height;
  // Walks the output and looks up the source of each pixel. For orientation 6 and a 3x2 input the
  // output is 2x3, and its top-left pixel comes from (0, 1), the input's bottom-left.
  for (int oy = 0; oy < out.height; ++oy) {
    for (int ox = 0; ox < out.width; ++ox) {
      int sx = ox, sy = oy;
      switch (orientation) {
        case 2:
          sx = w - 1 - ox;
          break;
        case 3:
          sx = w - 1 - ox;
          sy = h - 1 - oy;
          break;
        case 4:
          sy = h - 1 - oy;
          break;
        case 5:
          sx = oy;
          sy = ox;
          break;
        case 6:
          sx = oy;
          sy = h - 1 - ox;
          break;
        case 7:
          sx = w - 1 - oy;
          sy = h - 1 - ox;
          break;
        case 8:
          sx = w - 1 - oy;
          sy = ox;
          break;
      }
      const size_t from = (static_cast<size_t>(sy) * w + sx) * channels;
      const size_t to = (static_cast<size_t>(oy) * out.width + ox) * channels;
      for (size_t c = 0; c < channels; ++c) out.pixels[to + c] = in.pixels[from + c];
    }
  }
  return out;
}

}  // namespace tidewell::Orientation
