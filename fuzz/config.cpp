// The configuration file.
#include "day/config.h"
#include "fuzz_input.h"

using namespace tidewell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto j = fuzz::json(data, size);
  if (!j) return 0;
  try {
    // A std::exception thrown over the content is an accepted outcome; the configuration read is
    // discarded.
    Config::fromJson(*j);
  } catch (const std::exception&) {
  }
  return 0;
}
