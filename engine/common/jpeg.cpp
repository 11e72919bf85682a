/*
 * Turns JPEG bytes into raw pixels and back, and reduces raw pixels by averaging. Decoding goes in
 * a fixed order: the header gives the size, sane() may refuse it, scalingFor() picks the library's
 * reduction, and only then is the pixel buffer allocated and filled. Compressed input that fails
 * at one of these steps yields nothing, not a partial picture. Each call makes its own library
 * handle, so calls share no state here.
 */
#include "common/jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "common/bounds.h"

namespace tidewell::Jpeg {
namespace {

// Frees the handle on every early return. A failed init gives null, which unique_ptr does not pass
// to its deleter.
struct HandleDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

// The library's scaling factor that gives the smallest picture whose longer side
// is at least `minSide`; 1/1 when none does.
tjscalingfactor scalingFor(int width, int height, int minSide) {
  tjscalingfactor best{1, 1};
  if (minSide <= 0) return best;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  // Starting from the full side with a strict "<" below keeps out the library's enlarging factors.
  // For 4000x3000 and a `minSide` of 900, 1/4 gives 1000 and wins, since 1/8 gives only 500.
  long long bestSide = std::max(width, height);
  for (int i = 0; factors && i < count; ++i) {
    const long long side = std::max(TJSCALED(width, factors[i]), TJSCALED(height, factors[i]));
    if (side >= minSide && side < bestSide) {
      best = factors[i];
      bestSide = side;
    }
  }
  return best;
}

// Whether the picture comes in more than one scan: a second start-of-scan marker
// (also one inside a header's data, which errs on the safe side).
bool manyScans(std::string_view jpeg) {
  constexpr std::string_view kScan = "\xFF\xDA";
  const size_t first = jpeg.find(kScan);
  return first != std::string_view::npos && jpeg.find(kScan, first + 2) != std::string_view::npos;
}

// Whether a picture of this size may be decoded at all.
bool sane(std::string_view jpeg, int width, int height, int colorspace) {
  // Widened before multiplying, as two large int sides can overflow an int.
  const long long pixels = static_cast<long long>(width) * height;
  if (width <= 0 || height <= 0 || pixels > Bound::kFramePixels) return false;
  const int samples = colorspace == TJCS_GRAY                              ? 1
                      : colorspace == TJCS_CMYK || colorspace == TJCS_YCCK ? 4
                                                                           : 3;
  // Two bytes a sample, with chroma counted at full resolution, is the upper estimate. A 6000x4000
  // colour picture comes to 144,000,000 bytes, so it passes only with a single scan. The marker
  // search runs only for pictures over the limit.
  return 2 * samples * pixels <= Bound::kFrameDecodeBytes || !manyScans(jpeg);
}

}  // namespace

// A `minSide` of 0 makes scalingFor() answer 1/1.
std::optional<Image> decode(std::string_view bytes) { return decode(bytes, 0); }

std::optional<Image> decode(std::string_view bytes, int minSide) {
  Handle handle(tjInitDecompress());
  if (!handle || bytes.empty()) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) !=
      0) {
    return std::nullopt;
  }
  if (!sane(bytes, width, height, colorspace)) return std::nullopt;
  const tjscalingfactor scale = scalingFor(width, height, minSide);
  // TJSCALED rounds up as the library does, so the buffer below matches the size tjDecompress2
  // picks for this width and height.
  width = TJSCALED(width, scale);
  height = TJSCALED(height, scale);
  Image image;
  image.width = width;
  image.height = height;
  image.gray = colorspace == TJCS_GRAY;
  const int format = image.gray ? TJPF_GRAY : TJPF_RGB;
  image.pixels.resize(static_cast<size_t>(width) * height * tjPixelSize[format]);
  // Any complaint, warnings included, means the bytes are not a whole picture.
  if (tjDecompress2(handle.get(), data, size, image.pixels.data(), width, 0, height, format,
                    TJFLAG_STOPONWARNING) != 0) {
    return std::nullopt;
  }
  return image;
}

Image shrink(const Image& in, int side) {
  // The input needs positive sides and a full pixel buffer. 4000x3000 at `side` 1000 scales by
  // 0.25 to 1000x750; 3000x2 at 300 would round its height to 0, so each side is kept at 1 or
  // more.
  const double scale = static_cast<double>(side) / std::max(in.width, in.height);
  Image out;
  out.gray = in.gray;
  out.width = std::max(1, static_cast<int>(std::lround(in.width * scale)));
  out.height = std::max(1, static_cast<int>(std::lround(in.height * scale)));
  const size_t channels = in.gray ? 1 : 3;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * channels);
  // The input range [a, b) behind output place i. Ten pixels into four give [0,2), [2,5), [5,7),
  // [7,10), with no gap or overlap. When the output is the larger side, a and b can be equal, and
  // a + 1 keeps one pixel so that the mean never divides by zero.
  const auto span = [](int i, int outSize, int inSize) {
    const int a = static_cast<int>(static_cast<int64_t>(i) * inSize / outSize);
    const int b = static_cast<int>(static_cast<int64_t>(i + 1) * inSize / outSize);
    return std::pair{a, std::max(b, a + 1)};
  };
  for (int y = 0; y < out.height; ++y) {
    const auto [y0, y1] = span(y, out.height, in.height);
    for (int x = 0; x < out.width; ++x) {
      const auto [x0, x1] = span(x, out.width, in.width);
      for (size_t c = 0; c < channels; ++c) {
        uint64_t sum = 0;
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx)
            sum += in.pixels[(static_cast<size_t>(sy) * in.width + sx) * channels + c];
        // Adding n / 2 rounds to the nearest value: a sum of 10 over 4 pixels gives 3, not 2.
        const uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
        out.pixels[(static_cast<size_t>(y) * out.width + x) * channels + c] =
            static_cast<unsigned char>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

std::optional<std::string> encode(const Image& image, int quality) {
  Handle handle(tjInitCompress());
  const int format = image.gray ? TJPF_GRAY : TJPF_RGB;
  const size_t expected = static_cast<size_t>(image.width) * image.height * tjPixelSize[format];
  // The library reads as many bytes as the sides call for, so a buffer of another length must not
  // reach it.
  if (!handle || image.width <= 0 || image.height <= 0 || image.pixels.size() != expected)
    return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  int rc = tjCompress2(handle.get(), image.pixels.data(), image.width, 0, image.height, format,
                       &out, &outSize, image.gray ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
  // With `out` null at the start the library allocates the buffer, which tjFree must release.
  // Taking ownership before looking at `rc` frees it on failure too.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (rc != 0 || !out) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out), outSize);
}

}  // namespace tidewell::Jpeg
