// TerminalRun: the Claude Code session followed for an item.
#pragma once

#include <optional>
#include <string>

#include "common/json_fwd.h"

namespace tidewell {

// Identifies the terminal session tied to a run, with its folder and transcript when known; it
// stays an aggregate because make() and fromJson() fill it by position.
struct TerminalRun {
  std::string app;
  std::string session_id;
  std::optional<std::string> folder;
  std::optional<std::string> transcript;

  static TerminalRun make(std::string app, std::string session_id,
                          std::optional<std::string> folder = {}) {
    // The transcript starts absent, to be set later or read from JSON.
    return {std::move(app), std::move(session_id), std::move(folder), std::nullopt};
  }

  static TerminalRun fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const TerminalRun&) const = default;
};

}  // namespace tidewell
