// ReplyReader: reads one Messages API reply as it arrives, in chunks cut anywhere: a
// refusal's body, an event stream, or a single JSON reply, chosen by the status and
// the content type. The growing text goes to the caller as the events arrive; a reply
// past its bounds ends with LimitReached as soon as it passes them.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "llm/line_buffer.h"
#include "llm/llm_backend.h"
#include "llm/stream_events.h"

namespace tidewell {

class ReplyReader {
 public:
  // Thrown by feed once enough of an error body has been read: the caller ends the
  // transfer and calls finish.
  struct EnoughRead {};

  // `label`: "key" or "proxy", which picks the words of a refusal.
  ReplyReader(std::string label, const LLMBackend::OnText& onText,
              StreamEvents::ReplyLimits limits = {});

  void begin(long status, const std::map<std::string, std::string>& headers);
  bool begun() const { return mode_ != Mode::none; }

  // Throws LimitReached when the reply passes its bounds (and EnoughRead, above).
  void feed(std::string_view chunk);

  // The whole reply text. Throws EngineError::llm for a refusal or a stream error
  // event, TransportError for a stream without its closing event or a reply that is
  // not JSON.
  std::string finish();

 private:
  enum class Mode { none, refusal, events, single };

  void errorLine(std::string_view line);
  void eventLine(std::string_view line);
  void grow(const std::string& piece);
  std::string singleReply();

  std::string label_;
  const LLMBackend::OnText& onText_;
  StreamEvents::ReplyLimits limits_;
  Mode mode_ = Mode::none;
  long status_ = 0;
  LineBuffer lines_;
  std::string errorText_;
  bool enough_ = false;
  std::string text_;
  bool complete_ = false;
  std::string body_;
};

}  // namespace tidewell
