// ScriptedLLM: a model backend for unit tests that plays a script: each call takes
// the next step, a reply text or an error to throw, in the order queued, and every
// call is recorded. A call past the end of the script fails the test and throws.
#pragma once

#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "llm/llm_backend.h"

namespace tidewell::fakes {

class ScriptedLLM : public LLMBackend {
 public:
  struct Call {
    std::string system;
    std::string prompt;
    int maxTokens = 0;
    bool streamed = false;  // an onText receiver was given
  };

  explicit ScriptedLLM(std::string name = "fake:model") : name_(std::move(name)) {}

  // Queues a reply.
  ScriptedLLM& reply(std::string text);
  // Queues an error, thrown as it is.
  template <class E>
  ScriptedLLM& fail(E error) {
    return push(std::make_exception_ptr(std::move(error)));
  }

  std::string name() const override { return name_; }
  std::string complete(const std::string& system, const std::string& prompt, const Budget& budget,
                       const OnText& onText = {}, std::stop_token stop = {}) const override;

  std::vector<Call> calls() const;
  // Steps not played yet.
  size_t left() const;

 private:
  struct Step {
    std::string text;
    std::exception_ptr error;
  };
  ScriptedLLM& push(std::exception_ptr error);

  std::string name_;
  mutable std::mutex lock_;
  mutable std::deque<Step> steps_;
  mutable std::vector<Call> calls_;
};

}  // namespace tidewell::fakes
