/*
 * Converts a plan, its steps and its evidence to and from JSON under matching keys, so that a
 * stored plan can be read back. A new field has to be added to the struct and to both directions;
 * the defaulted comparison picks it up by itself.
 */
#include "day/agent_plan.h"

#include "common/json_io.h"

namespace tidewell {

AgentStep AgentStep::fromJson(const Json& j) {
  JsonIO::object(j, "step");
  // The values fill the struct by position, so their order must match the declaration. The first
  // four are all strings, and swapping two would still compile.
  return {JsonIO::required<std::string>(j, "server"), JsonIO::required<std::string>(j, "tool"),
          JsonIO::required<std::string>(j, "what"), JsonIO::required<std::string>(j, "why"),
          JsonIO::required<std::vector<std::string>>(j, "evidence_ids")};
}

Json AgentStep::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "server", server);
  JsonIO::put(j, "tool", tool);
  JsonIO::put(j, "what", what);
  JsonIO::put(j, "why", why);
  JsonIO::put(j, "evidence_ids", evidence_ids);
  return j;
}

AgentEvidence AgentEvidence::fromJson(const Json& j) {
  JsonIO::object(j, "evidence");
  // Also filled by position, with four strings in a row; only the frame number is optional.
  return {JsonIO::required<std::string>(j, "id"), JsonIO::required<std::string>(j, "t"),
          JsonIO::required<std::string>(j, "app"), JsonIO::required<std::string>(j, "quote"),
          JsonIO::optional<int64_t>(j, "frame_id")};
}

Json AgentEvidence::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "id", id);
  JsonIO::put(j, "t", t);
  JsonIO::put(j, "app", app);
  JsonIO::put(j, "quote", quote);
  JsonIO::put(j, "frame_id", frame_id);
  return j;
}

AgentPlan AgentPlan::fromJson(const Json& j) {
  JsonIO::object(j, "plan");
  // State and summary are both strings, so their order matters here too.
  return {JsonIO::required<std::string>(j, "state"), JsonIO::required<std::string>(j, "summary"),
          JsonIO::required<std::vector<AgentStep>>(j, "steps"),
          JsonIO::required<std::vector<AgentEvidence>>(j, "evidence"),
          JsonIO::optional<std::vector<std::string>>(j, "dropped")};
}

Json AgentPlan::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "state", state);
  JsonIO::put(j, "summary", summary);
  JsonIO::put(j, "steps", steps);
  JsonIO::put(j, "evidence", evidence);
  JsonIO::put(j, "dropped", dropped);
  return j;
}

}  // namespace tidewell
