/*
 * Builds run steps and converts them to and from JSON. make() is for a step happening now and can
 * fill in the time itself, while fromJson() demands a stored time and never reads the clock. Both
 * conversions carry `out`, which make() does not set, so text added to a step afterwards survives
 * a save.
 */
#include "day/run_step.h"

#include "common/json_io.h"
#include "day/clock.h"

namespace tidewell {

RunStep RunStep::make(std::string k, std::string label, std::optional<std::string> detail,
                      std::optional<int64_t> frame_id, std::optional<std::string> app,
                      std::optional<std::string> t, std::string state,
                      std::optional<std::string> ref) {
  RunStep s;
  s.k = std::move(k);
  s.label = std::move(label);
  s.detail = std::move(detail);
  s.frame_id = frame_id;
  s.app = std::move(app);
  // Only an absent `t` falls back to the clock; an empty string counts as given and is kept.
  s.t = t ? std::move(*t) : Clock::formatter("HH:mm:ss").string(Clock::now());
  s.state = std::move(state);
  s.ref = std::move(ref);
  return s;
}

RunStep RunStep::fromJson(const Json& j) {
  JsonIO::object(j, "step");
  RunStep s;
  s.k = JsonIO::required<std::string>(j, "k");
  s.label = JsonIO::required<std::string>(j, "label");
  s.detail = JsonIO::optional<std::string>(j, "detail");
  s.frame_id = JsonIO::optional<int64_t>(j, "frame_id");
  s.app = JsonIO::optional<std::string>(j, "app");
  s.t = JsonIO::required<std::string>(j, "t");
  // Taken as it stands, with no check here against the known states, so code that reads it must
  // allow for other text.
  s.state = JsonIO::required<std::string>(j, "state");
  s.ref = JsonIO::optional<std::string>(j, "ref");
  s.out = JsonIO::optional<std::string>(j, "out");
  return s;
}

Json RunStep::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "k", k);
  JsonIO::put(j, "label", label);
  JsonIO::put(j, "detail", detail);
  JsonIO::put(j, "frame_id", frame_id);
  JsonIO::put(j, "app", app);
  JsonIO::put(j, "t", t);
  JsonIO::put(j, "state", state);
  JsonIO::put(j, "ref", ref);
  JsonIO::put(j, "out", out);
  return j;
}

}  // namespace tidewell
