// UseCase: the state of a use-case item (Desktop tidy, Obsidian loose ends), stored
// as `usecase` in the item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_fwd.h"

namespace tidewell {

struct UseCase {
  // One proposed Desktop folder.
  struct Group {
    std::string name;
    std::optional<std::string> why;
    std::vector<std::string> files;

    static Group fromJson(const Json& j);
    Json toJson() const;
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

  static UseCase fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const UseCase&) const = default;
};

}  // namespace tidewell
