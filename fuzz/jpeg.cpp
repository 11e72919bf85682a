// Frames as the recorder sends them: JPEG pictures and their orientation.
#include "common/jpeg.h"
#include "daystrip/orientation.h"
#include "fuzz_input.h"

using namespace tidewell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  // Read from the undecoded bytes, so it also runs on input that Jpeg::decode refuses.
  const int orientation = Orientation::read(bytes);
  if (auto image = Jpeg::decode(bytes, 64)) {
    // A colour picture of 64 by 48 must hold 64 * 48 * 3 = 9216 values, a gray one 3072.
    fuzz::require(image->pixels.size() ==
                      static_cast<size_t>(image->width) * image->height * (image->gray ? 1 : 3),
                  "decoded size");
    Orientation::apply(*image, orientation);
  }
  return 0;
}
