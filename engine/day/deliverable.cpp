/*
 * Converts a deliverable to and from a JSON object; only its markdown is optional.
 */
#include "day/deliverable.h"
#include "common/json_io.h"

namespace tidewell {

Deliverable Deliverable::fromJson(const Json& j) {
  JsonIO::object(j, "deliverable");
  // The values must stand in the order the struct declares its members, as the braces fill them by
  // position.
  return {JsonIO::required<std::string>(j, "type"), JsonIO::required<std::string>(j, "path"),
          JsonIO::required<std::string>(j, "preview"),
          JsonIO::optional<std::string>(j, "markdown")};
}

Json Deliverable::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "type", type);
  JsonIO::put(j, "path", path);
  JsonIO::put(j, "preview", preview);
  JsonIO::put(j, "markdown", markdown);
  return j;
}

}  // namespace tidewell
