// AgentPlanParser: turns the planner's free-text reply into a proposed plan,
// keeping only steps that name a connected tool, say what they do and cite only
// evidence that exists. Nothing in the reply is repaired: a step that does not pass
// is refused and named in the plan's `dropped`.
#pragma once

#include <string>
#include <vector>

#include "day/agent_plan.h"

namespace tidewell::AgentPlanParser {

// Throws AgentError::badPlan("no JSON found") when the reply holds no JSON,
// AgentError::badPlan("no steps") when it is not an object with a list of objects
// under "steps", and AgentError::emptyPlan when no step is left.
AgentPlan parse(const std::string& reply, const std::vector<std::string>& available,
                const std::vector<AgentEvidence>& evidence);

}  // namespace tidewell::AgentPlanParser
