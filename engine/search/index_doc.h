// IndexDoc: one document handed to the history index: captured screen text, an
// audio transcript or a note of the user's vault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "day/clock.h"

namespace tidewell {

struct IndexDoc {
  std::string kind;  // "screen", "audio" or "note"
  Date ts;           // capture time; for a note, its file's modification time
  std::string app;
  std::string window;
  std::string url;
  std::string text;
  std::optional<int64_t> frameID;
  std::string speaker;
  std::string path;  // a note's file

  bool operator==(const IndexDoc&) const = default;
};

}  // namespace tidewell
