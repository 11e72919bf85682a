// LLMBackend: the one interface for model calls. Every caller holds a backend for
// the length of one operation; backends are immutable and usable from any thread.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

namespace tidewell {

class LLMBackend {
 public:
  // Receives the whole reply text accumulated so far, each time it grows.
  using OnText = std::function<void(const std::string& text)>;

  // What one call may spend: the reply's length in tokens (the Messages API's
  // max_tokens; the claude tool ignores it) and the seconds from the call to the
  // reply's end, after which it fails with EngineError::llm. Each caller sets both.
  struct Budget {
    Budget(int tokens, double time) : maxTokens(tokens), seconds(time) {}
    int maxTokens;
    double seconds;
  };

  virtual ~LLMBackend() = default;

  // "proxy:<model>", "key:<model>" or "cli:<model>"; two names joined by "→" for a
  // backend with fallback.
  virtual std::string name() const = 0;

  // Sends one system prompt and one user prompt and returns the whole reply; the
  // returned text is authoritative (the last onText call need not equal it). Blocks
  // the calling thread. Throws EngineError (also for a reply past its size or the
  // budget's time), TransportError (no answer), Cancelled when `stop` asks, and
  // std::system_error when a tool cannot start.
  virtual std::string complete(const std::string& system, const std::string& prompt,
                               const Budget& budget, const OnText& onText = {},
                               std::stop_token stop = {}) const = 0;
};

}  // namespace tidewell
