#include "llm/stream_events.h"

#include "common/json_io.h"

namespace tidewell::StreamEvents {

std::optional<Json> object(std::string_view text) {
  std::optional<Json> value = JsonIO::tryParse(text, kMaxEventBytes);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

}  // namespace tidewell::StreamEvents
