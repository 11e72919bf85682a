// Evidence: one captured proof of an item (a quote, its time, app and frame).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_fwd.h"

namespace tidewell {

struct Evidence {
  std::optional<int64_t> frame_id;
  std::string t;  // "HH:mm"
  std::string app;
  std::string quote;
  std::optional<std::vector<double>> hl;
  std::optional<std::string> thumb;  // "frames/<id>.jpg" under the support folder

  static Evidence fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Evidence&) const = default;
};

}  // namespace tidewell
