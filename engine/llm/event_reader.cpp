/*
 * handle() turns the lines into three pieces of state, the streamed text, a result and an error,
 * and reply() weighs them once the run is over.
 */
#include "llm/event_reader.h"

#include "common/engine_error.h"
#include "common/json_io.h"
#include "llm/scrub.h"
#include "llm/stream_events.h"

namespace tidewell {
// The tool tells a wrong key, a spent quota and a rate limit only in words, which
// errorCode() reads.
std::string EventReader::reply(const SubprocessResult& run) const {
  if (error_) throw EngineError::llm(LLMText::scrubPrefix(*error_));
  if (result_) return *result_;
  // Streamed text stands in for a missing result only after exit code 0, as a failed run may have
  // cut it short.
  if (!text_.empty() && run.exitCode == 0) return text_;
  int status = run.signal ? run.signal : run.exitCode;
  throw EngineError::llm("claude CLI exited " + std::to_string(status) + ": " +
                         LLMText::scrubPrefix(run.error));
}

void EventReader::handle(std::string_view line) {
  const std::optional<Json> parsed = StreamEvents::event(line);
  if (!parsed) return;
  const Json& event = *parsed;
  std::optional<std::string> type = StreamEvents::text(event, "type");
  if (type == "stream_event") {
    auto inner = event.find("event");
    if (inner == event.end()) return;
    if (std::optional<std::string> text = StreamEvents::deltaText(*inner)) {
      // The bound is tested before the text grows. onText_ gets all the text so far: after "Hel"
      // and "lo" it has seen "Hel", then "Hello".
      limits_.fit(text_.size(), text->size());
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
