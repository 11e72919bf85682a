// MessagesAPI: model calls over the Messages API, either the vendor's with the
// user's key or the hosted proxy with an invite code (same request). One streamed
// request per call; the growing text goes to the caller as the events arrive, and
// every refusal becomes EngineError::llm with a fixed text. A request ends after 300 s
// without a byte, or when the call's budget of time is spent, or when the reply passes
// its bounds.
#pragma once

#include <map>
#include <string>

#include "llm/llm_backend.h"
#include "llm/stream_events.h"

namespace tidewell {

class MessagesAPI : public LLMBackend {
 public:
  // The largest max_tokens ever sent.
  static constexpr int maxTokensCap = 4000;
  static constexpr const char* kVendorEndpoint = "https://api.anthropic.com/v1/messages";

  // `endpoint`: the full /v1/messages address; `headers`: the authentication header
  // ("x-api-key" or "X-Tidewell-Invite"); `label`: "key" or "proxy".
  MessagesAPI(std::string endpoint, std::map<std::string, std::string> headers, std::string model,
              std::string label, StreamEvents::ReplyLimits limits = {});

  const std::string& endpoint() const { return endpoint_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }
  const std::string& model() const { return model_; }
  const std::string& label() const { return label_; }

  std::string name() const override { return label_ + ":" + model_; }

  // Throws EngineError::llm for a refusal, a stream error event, a reply past its
  // bounds or the budget's time, TransportError when no complete answer arrives (no
  // connection, a cut stream, a stream without its closing event, a reply that is not
  // JSON), Cancelled when `stop` asks.
  std::string complete(const std::string& system, const std::string& prompt, const Budget& budget,
                       const OnText& onText = {}, std::stop_token stop = {}) const override;

 private:
  std::string endpoint_;
  std::map<std::string, std::string> headers_;
  std::string model_;
  std::string label_;
  StreamEvents::ReplyLimits limits_;
};

}  // namespace tidewell
