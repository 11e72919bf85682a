// The day file and its records, as read back from disk.
#include "day/today_file.h"
#include "fuzz_input.h"

using namespace tidewell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto j = fuzz::json(data, size);
  if (!j) return 0;
  try {
    const TodayFile file = TodayFile::fromJson(*j);
    // What was read writes back to a file that reads the same.
    fuzz::require(TodayFile::fromJson(file.toJson()) == file, "day file round trip");
  } catch (const std::exception&) {
  }
  try {
    Item::fromJson(*j);
  } catch (const std::exception&) {
  }
  return 0;
}
