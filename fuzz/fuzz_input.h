// Helpers shared by the fuzz harnesses: the input as text and as JSON.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_io.h"

namespace tidewell::fuzz {

inline std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input parsed as JSON the way the application reads outside JSON (nesting
// bounded), or nothing when it is not JSON or nests too deep.
inline std::optional<Json> json(const uint8_t* data, size_t size) {
  return JsonIO::tryParse(text(data, size), {size, size});
}

// `bytes` cut into chunks of 1 to 32 bytes, their lengths drawn from `seed`, the
// way a stream may arrive.
inline std::vector<std::string_view> chunks(std::string_view bytes, uint8_t seed) {
  std::vector<std::string_view> pieces;
  uint32_t state = seed * 2654435761u + 1;
  while (!bytes.empty()) {
    state = state * 1103515245u + 12345u;
    const size_t length = std::min<size_t>(bytes.size(), 1 + (state >> 16) % 32);
    pieces.push_back(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return pieces;
}

// Ends the run as a finding when a property of the parser does not hold.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace tidewell::fuzz
