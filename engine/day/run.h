// Run: the last or current action on an item (a launch, an agent run or a followed
// Claude Code session) with its visible steps.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/json_fwd.h"
#include "day/agent_plan.h"
#include "day/run_step.h"
#include "day/terminal_run.h"

namespace tidewell {

struct Run {
  // How much of a prompt, a drafted text and its tail the day file keeps.
  static constexpr size_t kPromptChars = 24000;
  static constexpr size_t kTextChars = 16000;
  static constexpr size_t kTailChars = 600;

  double progress = 0;
  std::optional<double> left_min;
  std::optional<std::string> started;  // "HH:mm"
  std::optional<std::string> session_id;
  std::optional<std::string> error;
  std::optional<std::string> tail;
  std::optional<std::vector<RunStep>> steps;
  std::optional<std::string> prompt;
  std::optional<std::string> text;
  std::optional<std::string> via;    // "key", "proxy", "cli" or "claude-code"
  std::optional<std::string> ended;  // "HH:mm:ss"
  std::optional<bool> stopped;
  std::optional<TerminalRun> terminal;
  std::optional<AgentPlan> plan;

  static Run fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Run&) const = default;
};

}  // namespace tidewell
