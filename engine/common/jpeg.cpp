#include "common/jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace tidewell::Jpeg {
namespace {

// Far beyond any screen; a header claiming more is not trusted with an allocation.
constexpr long long kMaxPixels = 100LL * 1000 * 1000;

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

}  // namespace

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
  if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxPixels)
    return std::nullopt;
  const tjscalingfactor scale = scalingFor(width, height, minSide);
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

std::optional<std::string> encode(const Image& image, int quality) {
  Handle handle(tjInitCompress());
  const int format = image.gray ? TJPF_GRAY : TJPF_RGB;
  const size_t expected = static_cast<size_t>(image.width) * image.height * tjPixelSize[format];
  if (!handle || image.width <= 0 || image.height <= 0 || image.pixels.size() != expected)
    return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  int rc = tjCompress2(handle.get(), image.pixels.data(), image.width, 0, image.height, format,
                       &out, &outSize, image.gray ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (rc != 0 || !out) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out), outSize);
}

}  // namespace tidewell::Jpeg
