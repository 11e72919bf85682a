// ClaudeCommands: the commands that start Claude Code on this machine, for the
// settings: the `claude` tool itself, then the aliases and shell functions whose
// names begin with "claude" in the user's shell start-up files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "live/workers.h"
#include "shell/main_loop.h"

namespace tidewell::ClaudeCommands {

struct Entry {
  std::string name;    // the command word
  std::string detail;  // where it comes from: a path, "alias: …" or "function in ~/…"
  bool operator==(const Entry&) const = default;
};

// The list, read now: "claude" first (its path, or "alias: " and the value of an
// alias of that name), then each other alias and function in file order, once each.
std::vector<Entry> read();

// The list, read on one of `workers` and handed to `done` on `loop`, which must
// outlive the workers.
void detect(Workers& workers, MainLoop& loop, std::function<void(std::vector<Entry>)> done);

}  // namespace tidewell::ClaudeCommands
