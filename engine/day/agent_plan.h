// AgentPlan: the tool agent's plan for one item, stored as `plan` in the item's run:
// which MCP tools it will call, in which order, why, and on which captured moments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_io.h"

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

  static AgentStep fromJson(const Json& j) {
    JsonIO::object(j, "step");
    return {JsonIO::required<std::string>(j, "server"), JsonIO::required<std::string>(j, "tool"),
            JsonIO::required<std::string>(j, "what"), JsonIO::required<std::string>(j, "why"),
            JsonIO::required<std::vector<std::string>>(j, "evidence_ids")};
  }
  Json toJson() const {
    Json j = Json::object();
    JsonIO::put(j, "server", server);
    JsonIO::put(j, "tool", tool);
    JsonIO::put(j, "what", what);
    JsonIO::put(j, "why", why);
    JsonIO::put(j, "evidence_ids", evidence_ids);
    return j;
  }
  bool operator==(const AgentStep&) const = default;
};

// One captured moment shown with a plan ("E1", "E2", ...).
struct AgentEvidence {
  std::string id;
  std::string t;
  std::string app;
  std::string quote;
  std::optional<int64_t> frame_id;

  static AgentEvidence fromJson(const Json& j) {
    JsonIO::object(j, "evidence");
    return {JsonIO::required<std::string>(j, "id"), JsonIO::required<std::string>(j, "t"),
            JsonIO::required<std::string>(j, "app"), JsonIO::required<std::string>(j, "quote"),
            JsonIO::optional<int64_t>(j, "frame_id")};
  }
  Json toJson() const {
    Json j = Json::object();
    JsonIO::put(j, "id", id);
    JsonIO::put(j, "t", t);
    JsonIO::put(j, "app", app);
    JsonIO::put(j, "quote", quote);
    JsonIO::put(j, "frame_id", frame_id);
    return j;
  }
  bool operator==(const AgentEvidence&) const = default;
};

struct AgentPlan {
  std::string state;  // "proposed", "running", "done", "failed" or "cancelled"
  std::string summary;
  std::vector<AgentStep> steps;
  std::vector<AgentEvidence> evidence;
  std::optional<std::vector<std::string>> dropped;  // absent when nothing was refused

  static AgentPlan fromJson(const Json& j) {
    JsonIO::object(j, "plan");
    return {JsonIO::required<std::string>(j, "state"), JsonIO::required<std::string>(j, "summary"),
            JsonIO::required<std::vector<AgentStep>>(j, "steps"),
            JsonIO::required<std::vector<AgentEvidence>>(j, "evidence"),
            JsonIO::optional<std::vector<std::string>>(j, "dropped")};
  }
  Json toJson() const {
    Json j = Json::object();
    JsonIO::put(j, "state", state);
    JsonIO::put(j, "summary", summary);
    JsonIO::put(j, "steps", steps);
    JsonIO::put(j, "evidence", evidence);
    JsonIO::put(j, "dropped", dropped);
    return j;
  }
  bool operator==(const AgentPlan&) const = default;
};

}  // namespace tidewell
