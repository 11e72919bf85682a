// JSON found in a model's reply.
#include "fuzz_input.h"
#include "llm/json_extract.h"

using namespace tidewell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    JSONExtract::object(std::string(fuzz::text(data, size)));
  } catch (const std::exception&) {
  }
  return 0;
}
