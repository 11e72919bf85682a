// How one /search item becomes a RawRow. Captured text is NFC-normalised here, once, and
// every text is cut to its bound before any rule reads it.
#include <charconv>
#include <cstdint>

#include "common/bounds.h"
#include "common/json_io.h"
#include "common/text.h"
#include "recorder/recorder_wire.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

// The value under `key` when it is a string other than "None", else empty; cut to
// its first `maxChars` characters.
std::string rowText(const Json& content, const char* key, size_t maxChars) {
  auto it = content.find(key);
  if (it == content.end() || !it->is_string()) return {};
  const std::string& value = it->get_ref<const std::string&>();
  if (value == "None") return {};
  return Text::nfc(RecorderWire::cut(value, maxChars));
}

// The value under `key` when it is an integer, or a string that is wholly a
// decimal integer with an optional sign.
std::optional<int64_t> number(const Json& content, const char* key) {
  auto it = content.find(key);
  if (it == content.end()) return std::nullopt;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return it->get<int64_t>();
  }
  if (!it->is_string()) return std::nullopt;
  std::string_view s = it->get_ref<const std::string&>();
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

std::string speakerOf(const Json& content, const std::string& device) {
  auto speaker = content.find("speaker");
  if (speaker != content.end() && speaker->is_object()) {
    // A name is taken as it is, "None" too.
    std::string name = Text::nfc(RecorderWire::text(*speaker, "name", Bound::kSpeakerNameChars));
    if (!name.empty()) return name;
  }
  return device == "input" ? "Mic" : "System audio";
}

void fillAudio(RawRow& row, const Json& c, size_t maxChars) {
  row.kind = RawRow::Kind::audio;
  row.app = "Conversation";
  row.text = rowText(c, "transcription", maxChars);
  if (row.text.empty()) row.text = rowText(c, "text", maxChars);
  row.device = Text::lower(rowText(c, "device_type", Bound::kRecorderWordChars));
  row.speaker = speakerOf(c, row.device);
}

void fillUi(RawRow& row, const Json& c, size_t maxChars) {
  row.kind = RawRow::Kind::ui;
  row.app = rowText(c, "app_name", Bound::kAppNameChars);
  row.window = rowText(c, "window_title", Bound::kWindowTitleChars);
  row.text = rowText(c, "text_content", maxChars);
  row.frameID = number(c, "frame_id");
  row.eventType = rowText(c, "event_type", Bound::kRecorderWordChars);
}

void fillScreen(RawRow& row, const Json& c, size_t maxChars) {
  row.kind = RawRow::Kind::screen;
  row.app = rowText(c, "app_name", Bound::kAppNameChars);
  row.window = rowText(c, "window_name", Bound::kWindowTitleChars);
  row.url = rowText(c, "browser_url", Bound::kUrlChars);
  row.text = rowText(c, "text", maxChars);
  row.frameID = number(c, "frame_id");
  row.textSource = Text::lower(rowText(c, "text_source", Bound::kRecorderWordChars));
}

}  // namespace

std::optional<RawRow> ScreenpipeClient::normalize(const Json& item, size_t maxChars) {
  if (!item.is_object()) return std::nullopt;
  auto type = item.find("type");
  auto content = item.find("content");
  if (type == item.end() || !type->is_string() || content == item.end() || !content->is_object())
    return std::nullopt;
  auto stamp = content->find("timestamp");
  if (stamp == content->end() || !stamp->is_string()) return std::nullopt;
  std::optional<Date> date = Clock::parse(stamp->get_ref<const std::string&>());
  if (!date) return std::nullopt;

  RawRow row;
  row.date = *date;
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "Audio")
    fillAudio(row, *content, maxChars);
  else if (kind == "Input" || kind == "UI")
    fillUi(row, *content, maxChars);
  else
    fillScreen(row, *content, maxChars);
  return row;
}

}  // namespace tidewell
