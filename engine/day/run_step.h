// RunStep: one visible step of a run ("read", "sent", "tool", "saved", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_fwd.h"

namespace tidewell {

struct RunStep {
  std::string k;
  std::string label;
  std::optional<std::string> detail;
  std::optional<int64_t> frame_id;
  std::optional<std::string> app;
  std::string t;      // "HH:mm:ss"
  std::string state;  // "active", "done" or "error"
  std::optional<std::string> ref;
  std::optional<std::string> out;

  // A new step; without `t` it takes the current local "HH:mm:ss". `out` starts absent.
  static RunStep make(std::string k, std::string label, std::optional<std::string> detail = {},
                      std::optional<int64_t> frame_id = {}, std::optional<std::string> app = {},
                      std::optional<std::string> t = {}, std::string state = "active",
                      std::optional<std::string> ref = {});

  static RunStep fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const RunStep&) const = default;
};

}  // namespace tidewell
