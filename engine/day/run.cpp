/*
 * Converts a run to and from JSON, field by field under keys named like the members. The two
 * functions must stay in step: a field added to only one of them is lost between writing and
 * reading. The steps, terminal session and plan are read as their own types, so a change to those
 * formats also changes what a run accepts.
 */
#include "day/run.h"
#include "common/json_io.h"

namespace tidewell {

Run Run::fromJson(const Json& j) {
  JsonIO::object(j, "run");
  Run r;
  // The one field a run must have; the others may be absent and then stay empty, which differs
  // from being present with an empty text.
  r.progress = JsonIO::required<double>(j, "progress");
  r.left_min = JsonIO::optional<double>(j, "left_min");
  r.started = JsonIO::optional<std::string>(j, "started");
  r.session_id = JsonIO::optional<std::string>(j, "session_id");
  r.error = JsonIO::optional<std::string>(j, "error");
  r.tail = JsonIO::optional<std::string>(j, "tail");
  r.steps = JsonIO::optional<std::vector<RunStep>>(j, "steps");
  r.prompt = JsonIO::optional<std::string>(j, "prompt");
  r.text = JsonIO::optional<std::string>(j, "text");
  r.via = JsonIO::optional<std::string>(j, "via");
  r.ended = JsonIO::optional<std::string>(j, "ended");
  r.stopped = JsonIO::optional<bool>(j, "stopped");
  r.terminal = JsonIO::optional<TerminalRun>(j, "terminal");
  r.plan = JsonIO::optional<AgentPlan>(j, "plan");
  return r;
}

Json Run::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "progress", progress);
  JsonIO::put(j, "left_min", left_min);
  JsonIO::put(j, "started", started);
  JsonIO::put(j, "session_id", session_id);
  JsonIO::put(j, "error", error);
  JsonIO::put(j, "tail", tail);
  JsonIO::put(j, "steps", steps);
  JsonIO::put(j, "prompt", prompt);
  JsonIO::put(j, "text", text);
  JsonIO::put(j, "via", via);
  JsonIO::put(j, "ended", ended);
  JsonIO::put(j, "stopped", stopped);
  JsonIO::put(j, "terminal", terminal);
  JsonIO::put(j, "plan", plan);
  return j;
}

}  // namespace tidewell
