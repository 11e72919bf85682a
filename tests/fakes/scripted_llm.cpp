#include "fakes/scripted_llm.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tidewell::fakes {

ScriptedLLM& ScriptedLLM::reply(std::string text) {
  std::lock_guard guard(lock_);
  steps_.push_back({std::move(text), nullptr});
  return *this;
}

ScriptedLLM& ScriptedLLM::push(std::exception_ptr error) {
  std::lock_guard guard(lock_);
  steps_.push_back({{}, std::move(error)});
  return *this;
}

std::string ScriptedLLM::complete(const std::string& system, const std::string& prompt,
                                  const Budget& budget, const OnText& onText,
                                  std::stop_token) const {
  Step step;
  {
    std::lock_guard guard(lock_);
    calls_.push_back({system, prompt, budget.maxTokens, static_cast<bool>(onText)});
    if (steps_.empty()) {
      ADD_FAILURE() << "ScriptedLLM: call " << calls_.size() << " has no scripted step";
      throw std::logic_error("ScriptedLLM: script exhausted");
    }
    step = std::move(steps_.front());
    steps_.pop_front();
  }
  if (step.error) std::rethrow_exception(step.error);
  if (onText) onText(step.text);
  return step.text;
}

std::vector<ScriptedLLM::Call> ScriptedLLM::calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

size_t ScriptedLLM::left() const {
  std::lock_guard guard(lock_);
  return steps_.size();
}

}  // namespace tidewell::fakes
