// The recorder's health, activity summaries, frames and the text around a frame.
// Except frameJPG, these never throw: their callers take the answers as optional.
#include <algorithm>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/jpeg.h"
#include "common/json_io.h"
#include "day/paths.h"
#include "recorder/recorder_wire.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

// Quality of the JPEG a frame is saved as.
constexpr int kFrameQuality = 70;

// The picture re-encoded as the frame file wants it, decoded at the size it is shown
// (at most Bound::kFrameSide on its longer side); the bytes as they came when they decode
// but cannot be re-encoded; nothing when they are not a picture.
std::optional<std::string> frameFileBytes(const std::string& body) {
  std::optional<Image> image = Jpeg::decode(body, Bound::kFrameSide);
  if (!image) return std::nullopt;
  if (std::max(image->width, image->height) > Bound::kFrameSide)
    image = Jpeg::shrink(*image, Bound::kFrameSide);
  if (auto jpeg = Jpeg::encode(*image, kFrameQuality)) return jpeg;
  return body;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

Health ScreenpipeClient::health() {
  Json reply;
  try {
    reply = RecorderWire::parsed(send("/health", {}, false).body);
  } catch (const std::exception&) {
    reply = Json();
  }
  if (!reply.is_object())
    return {"unreachable", std::nullopt, std::nullopt, "screenpipe is not running on " + base_};
  Health health{JsonIO::optionalString(reply, "status").value_or("unknown")};
  if (auto last = JsonIO::optionalString(reply, "last_frame_timestamp"))
    health.lastFrame = Clock::parse(*last);
  health.frameStatus = JsonIO::optionalString(reply, "frame_status");
  health.message = JsonIO::optionalString(reply, "message");
  return health;
}

std::optional<Json> ScreenpipeClient::activitySummary(Date from, Date to,
                                                      const std::optional<std::string>& q) {
  Query query{{"start_time", Clock::isoPlain(from)}, {"end_time", Clock::isoPlain(to)}};
  if (q && !q->empty()) query["q"] = *q;
  try {
    Reply reply = send("/activity-summary", query, true);
    if (reply.status != 200) return std::nullopt;
    Json object = RecorderWire::parsed(reply.body);
    if (object.is_object()) return object;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<double> ScreenpipeClient::activeMinutes(Date from, Date to) {
  Query query{{"start_time", Clock::isoPlain(from)}, {"end_time", Clock::isoPlain(to)}};
  for (const char* key : {"include_key_texts", "include_snippets", "include_memories",
                          "include_windows", "include_guidance"}) {
    query[key] = "false";
  }
  try {
    Json object = RecorderWire::parsed(send("/activity-summary", query, true).body);
    if (!object.is_object()) return std::nullopt;
    auto minutes = object.find("total_active_minutes");
    if (minutes != object.end() && minutes->is_number()) return minutes->get<double>();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::filesystem::path ScreenpipeClient::frameJPG(int64_t frameID) {
  const std::string id = std::to_string(frameID);
  const std::filesystem::path target = Paths::frames() / (id + ".jpg");
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) return target;
  Files::ensureDir(target.parent_path());
  Reply reply = send("/frames/" + id, {}, true);
  if (reply.status == 200 && !reply.body.empty()) {
    // An answer that is not a picture (an error page, a cut transfer) is never kept.
    if (auto bytes = frameFileBytes(reply.body)) {
      Files::writeAtomic(target, *bytes, Bound::kFrameFileBytes);
      return target;
    }
  }
  throw EngineError::screenpipe("frame " + id + " unavailable");
}

std::optional<std::string> ScreenpipeClient::frameText(int64_t frameID, Date about,
                                                       double seconds) {
  if (frameTextOverride) return frameTextOverride(frameID, about);
  const auto half =
      std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::string> texts;
  int64_t offset = 0;
  try {
    for (int n = 0; n < 5; ++n) {
      Reply reply = page(RecorderWire::searchKeys("all", about - half, about + half, offset,
                                                  Bound::kFrameTextChars));
      if (reply.status != 200) return std::nullopt;
      const Json body = RecorderWire::parsed(reply.body);
      const Json* items = RecorderWire::items(body);
      if (!items) return std::nullopt;
      if (items->empty()) return texts.empty() ? std::nullopt : std::optional(joinLines(texts));
      for (const Json& item : *items) {
        auto row = normalize(item, Bound::kFrameTextChars);
        if (row && row->frameID == frameID) texts.push_back(row->text);
      }
      offset += static_cast<int64_t>(items->size());
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace tidewell
