// Streamed replies of the Messages API (server-sent events) and of the claude tool
// (one JSON event a line), cut into lines as they arrive in chunks.
#include "fuzz_input.h"
#include "llm/line_buffer.h"
#include "llm/scrub.h"
#include "llm/stream_events.h"

using namespace tidewell;

namespace {

void event(std::string_view line) {
  if (line.starts_with("data:")) line.remove_prefix(5);
  Json e = Json::parse(line, nullptr, false);
  if (!e.is_object()) return;
  StreamEvents::text(e, "type");
  StreamEvents::deltaText(e);
  if (auto inner = e.find("event"); inner != e.end()) StreamEvents::deltaText(*inner);
  if (auto result = StreamEvents::text(e, "result")) LLMText::scrubPrefix(*result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all = fuzz::text(data, size);
  // The first byte chooses the chunk length, so lines are cut anywhere.
  const size_t chunk = size ? 1 + static_cast<unsigned char>(all[0]) % 64 : 1;
  LineBuffer lines;
  std::string joined;
  auto onLine = [&](std::string_view line) {
    joined.append(line).push_back('\n');
    event(line);
  };
  for (size_t at = 0; at < all.size(); at += chunk) lines.feed(all.substr(at, chunk), onLine);
  lines.finish(onLine);
  return 0;
}
