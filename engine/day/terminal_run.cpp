/*
 * Converts a followed session to and from JSON; the app and session id must be present, the folder
 * and transcript may be missing.
 */
#include "day/terminal_run.h"
#include "common/json_io.h"

namespace tidewell {

TerminalRun TerminalRun::fromJson(const Json& j) {
  JsonIO::object(j, "terminal");
  // Filled by position, so the order must match the members; swapping two strings would still
  // compile.
  return {JsonIO::required<std::string>(j, "app"), JsonIO::required<std::string>(j, "session_id"),
          JsonIO::optional<std::string>(j, "folder"),
          JsonIO::optional<std::string>(j, "transcript")};
}

Json TerminalRun::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "app", app);
  JsonIO::put(j, "session_id", session_id);
  JsonIO::put(j, "folder", folder);
  JsonIO::put(j, "transcript", transcript);
  return j;
}

}  // namespace tidewell
