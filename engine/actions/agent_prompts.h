// AgentPrompts: the texts the tool agent sends to Claude: the planner's system
// prompt and prompt, and the executor's system prompt and standard input. Captured
// text between the prompts' tags is untrusted data and is neutralised first.
#pragma once

#include <string>
#include <string_view>

#include "day/agent_plan.h"

namespace tidewell::AgentPrompts {

// "<" becomes "‹" and ">" becomes "›"; nothing else changes.
std::string neutralize(std::string_view text);

const std::string& planSystem();
// The planner's prompt: the tool list as given, the task and the memory
// neutralised, and the JSON the reply must be.
std::string plan(const std::string& task, const std::string& memory, const std::string& tools);

const std::string& executeSystem();
// The executor's standard input: the approved steps, the task and the plan's
// evidence; every captured or model-written part neutralised.
std::string execute(const AgentPlan& plan, const std::string& task);

// "[E1] 09:05 · App: \"quote\"" per evidence entry, joined by "\n".
std::string memoryLines(const std::vector<AgentEvidence>& evidence);

}  // namespace tidewell::AgentPrompts
