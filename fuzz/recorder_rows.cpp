// Replies of the recorder's search and call lists, turned into rows.
#include "fuzz_input.h"
#include "recorder/recorder_wire.h"
#include "recorder/screenpipe_client.h"

using namespace tidewell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto j = fuzz::json(data, size);
  if (!j) return 0;
  try {
    if (const Json* items = RecorderWire::items(*j)) {
      if (items->is_array())
        for (const Json& item : *items) ScreenpipeClient::normalize(item);
    }
    ScreenpipeClient::normalize(*j);
  } catch (const std::exception&) {
  }
  return 0;
}
