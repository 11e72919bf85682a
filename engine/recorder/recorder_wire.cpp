/*
 * Holds the shared steps for reading recorder replies and asking for search pages. A body goes
 * through parsed(), its rows are reached through items(), and the field readers then take bounded
 * texts from each row. Failures come back as null or empty values, not as exceptions of their own,
 * so callers must test for them.
 */
#include "recorder/recorder_wire.h"
#include "common/bounds.h"
#include "common/json_io.h"
#include "common/text.h"

#include <algorithm>

namespace tidewell::RecorderWire {

Json parsed(std::string_view body, std::string* why) {
  return JsonIO::tryParse(body, ScreenpipeClient::kReplyBounds, why).value_or(Json());
}

// The result points into `reply`, which must outlive it. An empty "data" array gives a valid
// pointer, so a page without rows differs from an unreadable one, while a single element that is
// no object refuses the whole page.
const Json* items(const Json& reply) {
  if (!reply.is_object()) return nullptr;
  auto data = reply.find("data");
  if (data == reply.end() || !data->is_array()) return nullptr;
  bool objects =
      std::all_of(data->begin(), data->end(), [](const Json& e) { return e.is_object(); });
  return objects ? &*data : nullptr;
}

std::string cut(std::string_view value, size_t maxChars) {
  // A text of no more bytes than the characters kept has no more characters either.
  return value.size() > maxChars ? Text::prefix(value, maxChars) : std::string(value);
}

std::string text(const Json& object, const char* key, size_t maxChars) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  // Taking a reference avoids copying a very long string just to keep its start.
  return cut(it->get_ref<const std::string&>(), maxChars);
}

std::string title(const Json& object, const char* key) {
  return text(object, key, Bound::kWindowTitleChars);
}

std::string app(const Json& object, const char* key) {
  return text(object, key, Bound::kAppNameChars);
}

std::string url(const Json& object) { return text(object, "browser_url", Bound::kUrlChars); }

// The page size is fixed, so a caller moves through the results by raising `offset`.
ScreenpipeClient::Query searchKeys(const std::string& contentType, Date start, Date end,
                                   int64_t offset, int64_t maxContentLength) {
  return {
      {"content_type", contentType},      {"limit", std::to_string(Bound::kRecorderPageItems)},
      {"offset", std::to_string(offset)}, {"start_time", Clock::isoPlain(start)},
      {"end_time", Clock::isoPlain(end)}, {"max_content_length", std::to_string(maxContentLength)}};
}

}  // namespace tidewell::RecorderWire
