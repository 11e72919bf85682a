// Shell: runs short-lived command-line tools with a time-out and returns what they print.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/subprocess.h"

namespace tidewell::Shell {

// Runs `path` with `args`; returns its standard output (empty when not valid UTF-8),
// whatever its exit status. Throws std::system_error when it cannot start,
// EngineError::llm("<path> timed out") when it outlives `timeout` seconds and
// Cancelled when `stop` asks to stop (the child is ended in both cases). The
// working folder defaults to the temporary folder; `now` is the clock of the time-out.
std::string run(const std::string& path, const std::vector<std::string>& args,
                const std::optional<std::string>& input = std::nullopt,
                const std::optional<std::filesystem::path>& cwd = std::nullopt, double timeout = 10,
                std::stop_token stop = {}, SteadyNowFn now = std::chrono::steady_clock::now);

// The tool's path on the search path, or nothing.
std::optional<std::string> which(const std::string& name, std::stop_token stop = {});

}  // namespace tidewell::Shell
