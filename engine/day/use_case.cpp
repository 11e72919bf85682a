/*
 * Turns the state of a use-case item into JSON and back, one key for each member. Reading and
 * writing use the same key strings, so a key renamed on one side only no longer survives a round
 * trip.
 */
#include "day/use_case.h"

#include "common/json_io.h"

namespace tidewell {

UseCase::Group UseCase::Group::fromJson(const Json& j) {
  JsonIO::object(j, "group");
  return {JsonIO::required<std::string>(j, "name"), JsonIO::optional<std::string>(j, "why"),
          JsonIO::required<std::vector<std::string>>(j, "files")};
}

Json UseCase::Group::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "name", name);
  JsonIO::put(j, "why", why);
  JsonIO::put(j, "files", files);
  return j;
}

UseCase UseCase::fromJson(const Json& j) {
  JsonIO::object(j, "usecase");
  // The values fill the struct by position, in the order use_case.h declares its members. Target,
  // manifest, note and vault share one type, so a swap among them would still compile.
  return {JsonIO::required<std::string>(j, "state"),
          JsonIO::optional<std::string>(j, "target"),
          JsonIO::optional<std::vector<Group>>(j, "groups"),
          JsonIO::optional<std::string>(j, "manifest"),
          JsonIO::optional<std::string>(j, "note"),
          JsonIO::optional<int64_t>(j, "count"),
          JsonIO::optional<std::string>(j, "vault")};
}

Json UseCase::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "state", state);
  JsonIO::put(j, "target", target);
  JsonIO::put(j, "groups", groups);
  JsonIO::put(j, "manifest", manifest);
  JsonIO::put(j, "note", note);
  JsonIO::put(j, "count", count);
  JsonIO::put(j, "vault", vault);
  return j;
}

}  // namespace tidewell
