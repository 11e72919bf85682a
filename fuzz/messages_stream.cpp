// Replies of the Messages API read as they arrive. The first byte picks the status,
// the content type and the account kind, the second how the body is cut into chunks;
// the rest is the body. However the body is cut, the outcome is the same as when it
// arrives whole, and the text handed over while it grows only ever grows.
#include <array>
#include <map>

#include "common/engine_error.h"
#include "common/transport_error.h"
#include "fuzz_input.h"
#include "llm/reply_reader.h"

using namespace tidewell;

namespace {

// A line longer than this is cut where its chunk ends when it belongs to an error
// body, so bodies this long may end differently when cut.
constexpr size_t kWholeLines = 60 * 1024;

std::string read(uint8_t mode, const std::vector<std::string_view>& pieces) {
  static constexpr std::array<long, 8> kStatus = {200, 200, 200, 200, 400, 401, 429, 529};
  std::string shown;
  LLMBackend::OnText onText = [&](const std::string& text) {
    fuzz::require(text.starts_with(shown), "the text handed over only grows");
    shown = text;
  };
  ReplyReader reader(mode & 0x10 ? "proxy" : "key", onText);
  reader.begin(kStatus[mode & 7], {{"content-type", mode & 8 ? "text/event-stream; charset=utf-8"
                                                             : "application/json"}});
  try {
    try {
      for (std::string_view piece : pieces) reader.feed(piece);
    } catch (const ReplyReader::EnoughRead&) {
    }
    std::string text = reader.finish();
    fuzz::require(text == shown, "the reply is the text handed over last");
    return "reply " + text;
  } catch (const EngineError& e) {
    return "error " + std::to_string(static_cast<int>(e.kind())) + " " + e.what();
  } catch (const TransportError& e) {
    return std::string("transport ") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view body = fuzz::text(data + 2, size - 2);
  const std::string cut = read(data[0], fuzz::chunks(body, data[1]));
  if (body.size() <= kWholeLines)
    fuzz::require(cut == read(data[0], {body}), "cutting the body changes nothing");
  return 0;
}
