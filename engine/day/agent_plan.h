// AgentPlan: the tool agent's plan for one item, stored as `plan` in the item's run:
// which MCP tools it will call, in which order, why, and on which captured moments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_fwd.h"

namespace tidewell {

// One planned tool call.
struct AgentStep {
  std::string server;
  std::string tool;
  std::string what;
  std::string why;
  std::vector<std::string> evidence_ids;

  // The tool's full name as the `claude` tool knows it.
  std::string name() const { return "mcp__" + server + "__" + tool; }

  static AgentStep fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const AgentStep&) const = default;
};

// One captured moment shown with a plan ("E1", "E2", ...).
struct AgentEvidence {
  std::string id;
  std::string t;
  std::string app;
  std::string quote;
  std::optional<int64_t> frame_id;

  static AgentEvidence fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const AgentEvidence&) const = default;
};

struct AgentPlan {
  std::string state;  // "proposed", "running", "done", "failed" or "cancelled"
  std::string summary;
  std::vector<AgentStep> steps;
  std::vector<AgentEvidence> evidence;
  std::optional<std::vector<std::string>> dropped;  // absent when nothing was refused

  static AgentPlan fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const AgentPlan&) const = default;
};

}  // namespace tidewell
