// StreamEvents: the fields the model backends read from streamed reply events,
// which the Messages API and the claude tool share. Lenient: a missing or
// wrong-typed field reads as nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json_fwd.h"

namespace tidewell::StreamEvents {

// The largest event read: one line of a stream, or a whole reply.
inline constexpr size_t kMaxEventBytes = 16 << 20;

// The event (or whole reply) when it is a JSON object within kMaxEventBytes and the
// common nesting bound; nothing otherwise.
std::optional<Json> object(std::string_view text);

// The member `key` of an object when it is a string.
inline std::optional<std::string> text(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The text a "content_block_delta" event adds (its delta's "text").
inline std::optional<std::string> deltaText(const Json& event) {
  if (text(event, "type") != "content_block_delta") return std::nullopt;
  auto delta = event.find("delta");
  if (delta == event.end()) return std::nullopt;
  return text(*delta, "text");
}

}  // namespace tidewell::StreamEvents
