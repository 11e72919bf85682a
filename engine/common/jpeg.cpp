#include "common/jpeg.h"

#include <turbojpeg.h>

#include <memory>

namespace tidewell::Jpeg {
namespace {

// Far beyond any screen; a header claiming more is not trusted with an allocation.
constexpr long long kMaxPixels = 100LL * 1000 * 1000;

struct HandleDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

}  // namespace

std::optional<Image> decode(std::string_view bytes) {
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
