#include "llm/event_reader.h"

#include <utility>

#include "common/engine_error.h"
#include "common/json_io.h"
#include "common/regex.h"
#include "llm/scrub.h"
#include "llm/stream_events.h"

namespace tidewell {
namespace {

// A failure the claude tool reported: it tells a wrong key, a spent quota and a rate
// limit only in words, so they are told apart here, where its words are read.
EngineError failure(std::string message) {
  static const Regex quota(
      R"(\bquotas?\b|\bquota_\w+|\brate\b|\bratelimit\b|\brate_limit\w*|\b429\b|too many requests|usage limit)",
      Regex::kCaseInsensitive);
  using Kind = EngineError::Kind;
  Kind kind = Kind::llm;
  if (message.starts_with("Invalid API key"))
    kind = Kind::apiKey;
  else if (quota.contains(message))
    kind = Kind::quota;
  return EngineError::llm(std::move(message), kind);
}

}  // namespace

std::string EventReader::reply(const SubprocessResult& run) const {
  if (error_) throw failure(LLMText::scrubPrefix(*error_));
  if (result_) return *result_;
  if (!text_.empty() && run.exitCode == 0) return text_;
  int status = run.signal ? run.signal : run.exitCode;
  throw failure("claude CLI exited " + std::to_string(status) + ": " +
                LLMText::scrubPrefix(run.error));
}

void EventReader::handle(std::string_view line) {
  const std::optional<Json> parsed = StreamEvents::object(line);
  if (!parsed) return;
  const Json& event = *parsed;
  std::optional<std::string> type = StreamEvents::text(event, "type");
  if (type == "stream_event") {
    auto inner = event.find("event");
    if (inner == event.end()) return;
    if (std::optional<std::string> text = StreamEvents::deltaText(*inner)) {
      text_ += *text;
      if (onText_) onText_(text_);
    }
  } else if (type == "result") {
    auto isError = event.find("is_error");
    if (isError != event.end() && *isError == true) {
      error_ = StreamEvents::text(event, "result").value_or("error");
    } else {
      result_ = StreamEvents::text(event, "result");
    }
  }
}

}  // namespace tidewell
