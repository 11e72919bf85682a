/*
 * Finds when the recorder last captured the screen and offers that lookup, with the active
 * minutes, as a pair of callbacks. historyProbe ties both to this client; newestCapture has
 * newestScreenRows fetch one row of a span and captureTime read its stamp. A failed request, an
 * empty answer and a row without a readable time all end as no date.
 */
#include <algorithm>

#include "common/json_io.h"
#include "recorder/history_probe.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

// The "data" array when every element is an object, else no rows.
std::vector<Json> rowsOf(const Json& reply) {
  auto data = reply.find("data");
  if (data == reply.end() || !data->is_array()) return {};
  std::vector<Json> rows;
  for (const Json& row : *data) {
    if (!row.is_object()) return {};
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

namespace FirstMinute {

std::optional<Date> captureTime(const Json& row) {
  auto content = row.find("content");
  if (content == row.end() || !content->is_object()) return std::nullopt;
  auto stamp = content->find("timestamp");
  if (stamp == content->end() || !stamp->is_string()) return std::nullopt;
  return Clock::parse(stamp->get_ref<const std::string&>());
}

}  // namespace FirstMinute

// An exception gives no value, while a reply without a usable array gives an empty list. The limit
// is held to 1..20, so 0 asks for 1 and 50 for 20.
std::optional<std::vector<Json>> ScreenpipeClient::newestScreenRows(Date since, Date before,
                                                                    int64_t limit) {
  const Query query{{"content_type", "ocr"},
                    {"limit", std::to_string(std::clamp<int64_t>(limit, 1, 20))},
                    {"offset", "0"},
                    {"start_time", Clock::isoPlain(since)},
                    {"end_time", Clock::isoPlain(before)},
                    {"max_content_length", "1"}};
  try {
    return rowsOf(json("/search", query));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

FirstMinute::Probe ScreenpipeClient::historyProbe() {
  FirstMinute::Probe probe;
  // Both callbacks hold a bare this, so the probe must not be called once the client is gone.
  probe.activeMinutes = [this](Date from, Date to) { return activeMinutes(from, to); };
  probe.newestCapture = [this](Date from, Date to) -> std::optional<Date> {
    std::optional<std::vector<Json>> rows = newestScreenRows(from, to, 1);
    if (!rows || rows->empty()) return std::nullopt;
    return FirstMinute::captureTime(rows->front());
  };
  return probe;
}

}  // namespace tidewell
