// UseCase: the state of a use-case item (Desktop tidy, Obsidian loose ends), stored
// as `usecase` in the item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_io.h"

namespace tidewell {

struct UseCase {
  // One proposed Desktop folder.
  struct Group {
    std::string name;
    std::optional<std::string> why;
    std::vector<std::string> files;

    static Group fromJson(const Json& j) {
      JsonIO::object(j, "group");
      return {JsonIO::required<std::string>(j, "name"), JsonIO::optional<std::string>(j, "why"),
              JsonIO::required<std::vector<std::string>>(j, "files")};
    }
    Json toJson() const {
      Json j = Json::object();
      JsonIO::put(j, "name", name);
      JsonIO::put(j, "why", why);
      JsonIO::put(j, "files", files);
      return j;
    }
    bool operator==(const Group&) const = default;
  };

  // "found", "planning", "planned", "applying", "applied", "undone", "failed", "written"
  std::string state;
  std::optional<std::string> target;
  std::optional<std::vector<Group>> groups;
  std::optional<std::string> manifest;
  std::optional<std::string> note;
  std::optional<int64_t> count;
  std::optional<std::string> vault;

  static UseCase fromJson(const Json& j) {
    JsonIO::object(j, "usecase");
    return {JsonIO::required<std::string>(j, "state"),
            JsonIO::optional<std::string>(j, "target"),
            JsonIO::optional<std::vector<Group>>(j, "groups"),
            JsonIO::optional<std::string>(j, "manifest"),
            JsonIO::optional<std::string>(j, "note"),
            JsonIO::optional<int64_t>(j, "count"),
            JsonIO::optional<std::string>(j, "vault")};
  }
  Json toJson() const {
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
  bool operator==(const UseCase&) const = default;
};

}  // namespace tidewell
