/*
 * Chains two backends under one time budget, the second getting only the seconds the first has
 * left.
 */
#include "llm/fallback.h"

#include <chrono>
#include <utility>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/transport_error.h"

namespace tidewell {

Fallback::Fallback(std::shared_ptr<const LLMBackend> primary,
                   std::shared_ptr<const LLMBackend> fallback, SteadyNowFn now)
    : primary_(std::move(primary)), fallback_(std::move(fallback)), now_(std::move(now)) {}

std::string Fallback::name() const { return primary_->name() + "→" + fallback_->name(); }

std::string Fallback::complete(const std::string& system, const std::string& prompt,
                               const Budget& budget, const OnText& onText,
                               std::stop_token stop) const {
  const auto start = now_();
  Budget rest = budget;
  try {
    return primary_->complete(system, prompt, budget, onText, stop);
  } catch (const std::exception& e) {
    // The stop is tested first, since a stopped call may fail in a way that looks like a network
    // error.
    if (stop.stop_requested()) throw Cancelled();
    const auto* engine = dynamic_cast<const EngineError*>(&e);
    bool serverFailed = engine && engine->kind() == EngineError::Kind::llmServer;
    if (!serverFailed && !dynamic_cast<const TransportError*>(&e)) throw;
    // With 60 seconds and a primary that fails after 45, the fallback gets 15; with nothing left,
    // the primary's error is rethrown.
    rest.seconds -= std::chrono::duration<double>(now_() - start).count();
    if (rest.seconds <= 0) throw;
  }
  // onText may already hold text from the primary; the fallback's reply starts anew.
  return fallback_->complete(system, prompt, rest, onText, stop);
}

}  // namespace tidewell
