// AgentError: what stops the tool agent before or around a run; what() is the text
// the user sees in the item's run.
#pragma once

#include <exception>
#include <string>

namespace tidewell {

class AgentError : public std::exception {
 public:
  enum class Kind { badPlan, disabled, noTools, emptyPlan, notApproved };

  // The planner's reply is not a usable plan ("no JSON found", "no steps").
  static AgentError badPlan(const std::string& reason) {
    return {Kind::badPlan, "The plan was not valid JSON: " + reason};
  }
  static AgentError disabled() { return {Kind::disabled, "Agent mode is off."}; }
  static AgentError noTools() {
    return {Kind::noTools, "No MCP server is connected in your Claude Code config."};
  }
  static AgentError emptyPlan() {
    return {Kind::emptyPlan, "Nothing in the plan could be done with your connected tools."};
  }
  static AgentError notApproved() {
    return {Kind::notApproved, "There is no approved plan to run."};
  }

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  AgentError(Kind kind, std::string description)
      : kind_(kind), description_(std::move(description)) {}
  Kind kind_;
  std::string description_;
};

}  // namespace tidewell
