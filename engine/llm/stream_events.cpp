/*
 * Reads streamed events leniently: malformed or wrong-typed input yields nothing, while passing a
 * size limit throws. object() wraps event() for callers that want nothing in both cases.
 */
#include "llm/stream_events.h"

#include <algorithm>

#include "common/json_io.h"
#include "common/transport_error.h"

namespace tidewell::StreamEvents {

void ReplyLimits::fit(size_t held, size_t more) const {
  // Subtracting avoids the overflow of held + more, and min() keeps the difference from wrapping.
  // With a bound of 100 and 90 held, 10 more fit and 11 throw.
  if (more > replyBytes - std::min(held, replyBytes)) throw LimitReached::size(replyBytes);
}

std::optional<Json> object(std::string_view text) {
  try {
    return event(text);
  } catch (const LimitReached&) {
    return std::nullopt;
  }
}

std::optional<Json> event(std::string_view line) {
  Json value;
  try {
    value = JsonIO::parse(line, kEventBounds);
  } catch (const JsonTooLarge&) {
    throw LimitReached::values(kEventBounds.values);
  } catch (const JsonShapeError&) {
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  return value;
}

std::optional<std::string> text(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> deltaText(const Json& event) {
  if (text(event, "type") != "content_block_delta") return std::nullopt;
  auto delta = event.find("delta");
  if (delta == event.end()) return std::nullopt;
  // text() also covers a delta that is not an object.
  return text(*delta, "text");
}

}  // namespace tidewell::StreamEvents
