// Deliverable: the Markdown result saved for an item.
#pragma once

#include <optional>
#include <string>

#include "common/json_fwd.h"

namespace tidewell {

struct Deliverable {
  std::string type;  // always "markdown"
  std::string path;
  std::string preview;  // the first 300 characters
  std::optional<std::string> markdown;

  static Deliverable fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Deliverable&) const = default;
};

}  // namespace tidewell
