// Helpers shared by the fuzz harnesses: the input as text and as JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/json_io.h"

namespace tidewell::fuzz {

inline std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input parsed as JSON, or nothing when it is not JSON.
inline std::optional<Json> json(const uint8_t* data, size_t size) {
  Json j = Json::parse(text(data, size), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Ends the run as a finding when a property of the parser does not hold.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace tidewell::fuzz
