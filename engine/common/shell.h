// Shell: runs short-lived command-line tools with a time-out and returns what they print.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tidewell::Shell {

// Runs `path` with `args`; returns its standard output (empty when not valid UTF-8),
// whatever its exit status. Throws std::system_error when it cannot start and
// EngineError::llm("<path> timed out") when it outlives `timeout` seconds (the
// child is then ended). The working folder defaults to the temporary folder.
std::string run(const std::string& path, const std::vector<std::string>& args,
                const std::optional<std::string>& input = std::nullopt,
                const std::optional<std::filesystem::path>& cwd = std::nullopt,
                double timeout = 10);

// The tool's path on the search path, or nothing.
std::optional<std::string> which(const std::string& name);

}  // namespace tidewell::Shell
