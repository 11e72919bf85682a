// IndexRow: one result row of the history index: a document, or for a per-window
// row the newest of its window's matching documents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "day/clock.h"

namespace tidewell {

struct IndexRow {
  int64_t id = 0;
  std::string kind;
  Date ts;
  std::string app;
  std::string window;
  std::string url;
  std::optional<int64_t> frameID;
  std::string speaker;
  std::string text;
  int64_t n = 1;      // documents the row stands for
  std::string title;  // the window title as rows are grouped by, when already known

  bool operator==(const IndexRow&) const = default;
};

}  // namespace tidewell
