// Jpeg: decoding and encoding of JPEG pictures through libturbojpeg.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell {

// A decoded picture: rows of RGB pixels, or of one grey byte each.
struct Image {
  int width = 0;
  int height = 0;
  bool gray = false;
  std::vector<unsigned char> pixels;
};

namespace Jpeg {

// The picture in `bytes`, or nothing when they are not a whole, sane JPEG (a
// truncated or corrupt one, another format, or a picture of absurd size: more pixels
// than two 8K screens, or one the decoder would hold whole (more than one scan) in
// more than 128 MB). The size is read from the header and refused before anything
// is decoded.
std::optional<Image> decode(std::string_view bytes);
// The same, decoded by the library's own scaling (1/8 to 1) to the smallest size
// whose longer side still reaches `minSide`; at full size when none does.
std::optional<Image> decode(std::string_view bytes, int minSide);

// The picture shrunk so that its longer side is `side` pixels, each output pixel the
// mean of the input pixels it covers.
Image shrink(const Image& in, int side);

// The picture as a JPEG at `quality` (1 to 100), or nothing when encoding fails.
std::optional<std::string> encode(const Image& image, int quality);

}  // namespace Jpeg
}  // namespace tidewell
