// AgentStream: reads the executor's stream-json events, one at a time, into the
// item's run steps (what Claude said, each tool call and its result) and keeps the
// run's safety state: tool calls per tool against the plan's limits, refused calls,
// failed calls and how the run ended. Every text it puts into a step has its
// credentials hidden. Its steps are bounded: a call past the plan's limits ends the
// reading of its event, and past kMaxSays of what Claude said a text only becomes the
// last one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_fwd.h"
#include "day/agent_plan.h"
#include "day/clock.h"
#include "day/run_step.h"

namespace tidewell {

class AgentStream {
 public:
  // The most "say" steps of one run: far more than a run of its turns says, far fewer
  // than a stream of tiny texts would make of the item's run in the day file.
  static constexpr int kMaxSays = 200;

  AgentStream(std::vector<RunStep> steps, const AgentPlan& plan, NowFn now = Clock::now);

  // Applies one event; anything it does not know is skipped.
  void handle(const Json& event);

  const std::vector<RunStep>& steps() const { return steps_; }
  std::vector<RunStep>& steps() { return steps_; }
  // The last thing Claude said, or the final result's text.
  const std::string& lastText() const { return lastText_; }
  // Why the run ended badly, when its result event said so.
  const std::optional<std::string>& failure() const { return failure_; }
  bool finished() const { return finished_; }
  int tools() const { return tools_; }
  // The first tool called more often than the plan allows, as shown to the user.
  const std::optional<std::string>& exceeded() const { return exceeded_; }
  int denials() const { return denials_; }
  int toolErrors() const { return toolErrors_; }
  // What went wrong with the calls, in words for the user; nothing when all is well.
  std::optional<std::string> problem() const;

  // "server · tool" of a full MCP name; any other name as it is.
  static std::string displayName(const std::string& name);

 private:
  void text(const Json& block);
  void toolUse(const Json& block);
  void toolResult(const Json& block);
  void result(const Json& event);
  std::string clock() const;

  std::vector<RunStep> steps_;
  NowFn now_;
  std::string lastText_;
  std::optional<std::string> failure_;
  bool finished_ = false;
  int tools_ = 0;
  int says_ = 0;
  std::map<std::string, std::string> whatByTool_;
  std::map<std::string, int> limits_;
  std::map<std::string, int> calls_;
  std::optional<std::string> exceeded_;
  int denials_ = 0;
  int toolErrors_ = 0;
};

}  // namespace tidewell
