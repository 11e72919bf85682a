// StreamEvents: the fields the model backends read from streamed reply events,
// which the Messages API and the claude tool share. Lenient: a missing or
// wrong-typed field reads as nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_fwd.h"

namespace tidewell::StreamEvents {

// The largest event read: one line of a stream, or a whole reply.
inline constexpr size_t kMaxEventBytes = 16 << 20;

// The bounds of one reply while it arrives: its text (for a reply that is one JSON
// document, its body) and each line of a stream. Passing one is LimitReached.
struct ReplyLimits {
  size_t replyBytes = kMaxEventBytes;
  size_t lineBytes = kMaxEventBytes;
  // Throws LimitReached unless `more` bytes of reply still fit beside the `held` ones.
  void fit(size_t held, size_t more) const;
};

// The event (or whole reply) when it is a JSON object within kMaxEventBytes and the
// common nesting bound; nothing otherwise.
std::optional<Json> object(std::string_view text);

// The member `key` of an object when it is a string.
std::optional<std::string> text(const Json& object, const char* key);

// The text a "content_block_delta" event adds (its delta's "text").
std::optional<std::string> deltaText(const Json& event);

}  // namespace tidewell::StreamEvents
