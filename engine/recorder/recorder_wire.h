// RecorderWire: small facts of the recorder's API shared by the client's operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_fwd.h"
#include "day/clock.h"
#include "recorder/screenpipe_client.h"

namespace tidewell::RecorderWire {

// `value` cut to its first `maxChars` characters, whole characters only (as Text::prefix
// cuts), reading only its start.
std::string cut(std::string_view value, size_t maxChars);

// The string under `key` of a recorder object (empty when it is no string), cut to
// `maxChars` characters.
std::string text(const Json& object, const char* key, size_t maxChars);

// The texts of a recorder object that rules read, each cut to its bound wherever the
// recorder's answers are read, before any rule reads it: its window title
// (Bound::kWindowTitleChars: past any title a window shows, a browser's page title and
// name, an editor's path), its application's name (Bound::kAppNameChars) and its
// browser's address (Bound::kUrlChars).
std::string title(const Json& object, const char* key = "window_name");
std::string app(const Json& object, const char* key = "app_name");
std::string url(const Json& object);

// A reply's JSON; null when it is not JSON, or passes ScreenpipeClient::kReplyBounds or
// the nesting bound, `why` (when given) then receiving the reason.
Json parsed(std::string_view body, std::string* why = nullptr);

// The recorder is busy and asks to be asked again.
inline bool isBusy(long status) { return status == 503 || status == 429; }

// The items of a /search reply: its "data" when that is an array of objects, else null.
const Json* items(const Json& reply);

// The query of one /search page (times in UTC to whole seconds).
ScreenpipeClient::Query searchKeys(const std::string& contentType, Date start, Date end,
                                   int64_t offset, int64_t maxContentLength);

}  // namespace tidewell::RecorderWire
