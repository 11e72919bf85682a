// RecorderWire: small facts of the recorder's API shared by the client's operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_fwd.h"
#include "day/clock.h"
#include "recorder/screenpipe_client.h"

namespace tidewell::RecorderWire {

// The window title under `key` of a recorder object (empty when it is no string), cut to
// Bound::kWindowTitleChars characters, whole characters only: past any title a window
// shows (a browser's page title and name, an editor's path), and the most the title
// rules (privacy, cleaning) read.
std::string title(const Json& object, const char* key = "window_name");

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
