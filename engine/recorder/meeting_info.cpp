/*
 * Turns a call-list reply into records, tolerating incomplete entries but not a malformed list.
 * Each object passes through meeting(), which demands an id and a readable start and fills the
 * other fields with defaults.
 */
#include "recorder/meeting_info.h"

#include "common/json_io.h"
#include "common/text.h"
#include "recorder/recorder_wire.h"

namespace tidewell::Meetings {
namespace {

std::optional<int64_t> idOf(const Json& object) {
  auto it = object.find("id");
  if (it == object.end()) return std::nullopt;
  // A value the codec refuses counts as no id, so one odd entry does not end the whole parse.
  try {
    return JsonIO::Codec<int64_t>::read(*it);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> textAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<MeetingInfo> meeting(const Json& object) {
  const std::optional<int64_t> id = idOf(object);
  const std::optional<std::string> start = textAt(object, "meeting_start");
  if (!id || !start) return std::nullopt;
  MeetingInfo m;
  m.id = *id;
  if (auto at = Clock::parse(*start)) {
    m.start = *at;
  } else {
    return std::nullopt;
  }
  // An end that cannot be parsed is left absent, so such a call looks like one still running.
  if (auto end = textAt(object, "meeting_end")) m.end = Clock::parse(*end);
  m.app = textAt(object, "meeting_app").value_or("");
  m.title = Text::trimSpaces(textAt(object, "title").value_or(""));
  return m;
}

}  // namespace

std::vector<MeetingInfo> parse(std::string_view body) {
  const Json reply = RecorderWire::parsed(body);
  std::vector<MeetingInfo> out;
  if (!reply.is_array()) return out;
  for (const Json& object : reply) {
    // One element that is no object discards the calls already gathered too.
    if (!object.is_object()) return {};
    if (auto m = meeting(object)) out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace tidewell::Meetings
