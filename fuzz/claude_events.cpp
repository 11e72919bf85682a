// The claude tool's stream-json output read as it arrives. The first byte picks how
// the run ended (exit status, signal, whether its standard error holds the output
// too), the second how the output is cut into chunks; the rest is the output.
// However it is cut, the outcome is the same as when it arrives whole, and the text
// handed over while it grows only ever grows.
#include "common/engine_error.h"
#include "fuzz_input.h"
#include "llm/event_reader.h"

using namespace tidewell;

namespace {

std::string read(const SubprocessResult& run, const std::vector<std::string_view>& pieces) {
  std::string shown;
  LLMBackend::OnText onText = [&](const std::string& text) {
    fuzz::require(text.starts_with(shown), "the text handed over only grows");
    shown = text;
  };
  EventReader reader(onText);
  for (std::string_view piece : pieces) reader.feed(piece);
  reader.finish();
  try {
    return "reply " + reader.reply(run);
  } catch (const EngineError& e) {
    return "error " + std::to_string(static_cast<int>(e.kind())) + " " + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view output = fuzz::text(data + 2, size - 2);
  SubprocessResult run;
  run.exitCode = data[0] & 1 ? 1 : 0;
  if (data[0] & 2) {
    run.exitCode = -1;
    run.signal = 9;
  }
  if (data[0] & 4) run.error = std::string(output);
  fuzz::require(read(run, fuzz::chunks(output, data[1])) == read(run, {output}),
                "cutting the output changes nothing");
  return 0;
}
