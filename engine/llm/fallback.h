// Fallback: a model backend that asks a second backend when the first fails on the
// network or with a server error (HTTP 5xx). Nothing is remembered between calls.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "common/subprocess.h"
#include "llm/llm_backend.h"

namespace tidewell {

class Fallback : public LLMBackend {
 public:
  // `now` is the clock of the budget's time.
  Fallback(std::shared_ptr<const LLMBackend> primary, std::shared_ptr<const LLMBackend> fallback,
           SteadyNowFn now = std::chrono::steady_clock::now);

  const LLMBackend& primary() const { return *primary_; }
  const LLMBackend& fallback() const { return *fallback_; }

  // "<primary>→<fallback>"
  std::string name() const override;

  // The primary's reply; the fallback's when the primary failed with a
  // TransportError or an EngineError::llm beginning "HTTP 5" and time of the budget is
  // left, which the fallback then gets. Cancelled when `stop` asked, without trying
  // the fallback. Every other failure is rethrown unchanged.
  std::string complete(const std::string& system, const std::string& prompt, const Budget& budget,
                       const OnText& onText = {}, std::stop_token stop = {}) const override;

 private:
  std::shared_ptr<const LLMBackend> primary_;
  std::shared_ptr<const LLMBackend> fallback_;
  SteadyNowFn now_;
};

}  // namespace tidewell
