// The recorder's call list and the probe for a call's transcript. Neither throws:
// a recorder that cannot answer has no calls and no transcript.
#include <chrono>

#include "common/json_io.h"
#include "recorder/meeting_info.h"
#include "recorder/recorder_wire.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {

std::vector<MeetingInfo> ScreenpipeClient::meetings(int64_t limit) {
  try {
    Reply reply = get("/meetings", {{"limit", std::to_string(limit)}});
    if (reply.status == 200) return Meetings::parse(reply.body);
  } catch (const std::exception&) {
  }
  return {};
}

bool ScreenpipeClient::transcriptReaches(Date since, Date now) {
  // The span searched is wider than the one asked about: since 12:00:00 and now 12:05:00 search
  // from 11:59:50 to 12:06:00.
  const Query query{{"content_type", "audio"},
                    {"limit", "5"},
                    {"start_time", Clock::isoPlain(since - std::chrono::seconds(10))},
                    {"end_time", Clock::isoPlain(now + std::chrono::seconds(60))},
                    {"max_content_length", "100"}};
  try {
    // Sent through get, not page, so the busy waits of page do not apply and any status but 200 is
    // a plain no.
    Reply reply = get("/search", query);
    if (reply.status != 200) return false;
    const Json body = RecorderWire::parsed(reply.body);
    if (!body.is_object()) return false;
    auto data = body.find("data");
    if (data == body.end() || !data->is_array()) return false;
    // The loop runs on after a hit, because one element that is not an object voids the whole
    // answer. An item counts once normalize makes a row of it, even a row without text.
    bool reaches = false;
    for (const Json& item : *data) {
      if (!item.is_object()) return false;
      reaches = reaches || normalize(item).has_value();
    }
    return reaches;
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace tidewell
