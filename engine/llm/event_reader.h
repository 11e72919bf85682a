// EventReader: reads the claude tool's stream-json output, one event per line, as it
// arrives in chunks cut anywhere: the text of the streamed deltas (handed to the
// caller as it grows), and the final result or error the run ends with. Output past
// its bounds (a line, or the streamed text) ends the reading with LimitReached.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/subprocess.h"
#include "llm/line_buffer.h"
#include "llm/llm_backend.h"
#include "llm/stream_events.h"

namespace tidewell {

class EventReader {
 public:
  explicit EventReader(const LLMBackend::OnText& onText, StreamEvents::ReplyLimits limits = {})
      : onText_(onText), limits_(limits), lines_(limits.lineBytes, limits.streamBytes) {}

  void feed(std::string_view chunk) {
    lines_.feed(chunk, [this](std::string_view line) { handle(line); });
  }
  void finish() {
    lines_.finish([this](std::string_view line) { handle(line); });
  }

  // The reply of a run that ended on its own. Throws EngineError::llm for an error
  // result or a run without a usable reply.
  std::string reply(const SubprocessResult& run) const;

 private:
  void handle(std::string_view line);

  const LLMBackend::OnText& onText_;
  StreamEvents::ReplyLimits limits_;
  LineBuffer lines_;
  std::string text_;
  std::optional<std::string> error_;
  std::optional<std::string> result_;
};

}  // namespace tidewell
