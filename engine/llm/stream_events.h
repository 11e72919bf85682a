// StreamEvents: the fields the model backends read from streamed reply events,
// which the Messages API and the claude tool share. Lenient: a missing or
// wrong-typed field reads as nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/bounds.h"
#include "common/json_fwd.h"

namespace tidewell::StreamEvents {

// The bounds of the JSON of one event (a line of a stream), of a whole reply, and of
// the JSON a reply's text holds: an event holds a few values, a reply's items some
// thousands.
inline constexpr JsonIO::Bounds kEventBounds{Bound::kModelLineBytes, Bound::kReplyJsonValues};

// The bounds of one reply while it arrives: its text (for a reply that is one JSON
// document, its body), each line of a stream and the whole stream. Passing one is
// LimitReached.
struct ReplyLimits {
  size_t replyBytes = Bound::kModelLineBytes;
  size_t lineBytes = Bound::kModelLineBytes;
  size_t streamBytes = Bound::kModelStreamBytes;
  // Throws LimitReached unless `more` bytes of reply still fit beside the `held` ones.
  void fit(size_t held, size_t more) const;
};

// The event (or whole reply) when it is a JSON object within kEventBounds and the
// common nesting bound; nothing otherwise.
std::optional<Json> object(std::string_view text);

// The event of one line of a model's stream: object(), except that a line holding
// more values than kEventBounds allows ends the reading with LimitReached, as a line
// past its bytes does.
std::optional<Json> event(std::string_view line);

// The member `key` of an object when it is a string.
std::optional<std::string> text(const Json& object, const char* key);

// The text a "content_block_delta" event adds (its delta's "text").
std::optional<std::string> deltaText(const Json& event);

}  // namespace tidewell::StreamEvents
