// AgentProcess and AgentCatalogLoader: how the tool agent runs the `claude` tool.
// Each run works in a fresh private folder, gets the environment of the `claude`
// backend, writes a text to the tool's standard input and hands every line of its
// output to the caller as it arrives; the caller can stop the tool (SIGTERM to its
// group, SIGKILL after a grace) or kill it at once. The catalogue loader runs the
// tool just long enough to read its start-up event: the user's connected MCP tools.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "actions/agent_tools.h"

namespace tidewell {

namespace AgentProcess {

// What the caller wants after a line.
enum class Next { read, stop, kill };
using OnLine = std::function<Next(std::string_view line)>;

struct Result {
  int status = 0;     // exit code, the signal's number, or -1 after the time-out
  std::string error;  // the first 300 characters of standard error, credentials hidden
};

// Seconds between SIGTERM and SIGKILL when a run is stopped.
inline constexpr double grace = 1;

// Runs `path` with `args` in a fresh private folder (under ClaudeCLI::workFolder
// ("agent"), removed afterwards). `onLine` gets every line of standard output, in
// order, on the calling thread; after it answers stop or kill it gets no more.
// Throws Cancelled when `stop` asked (the tool is then never started, or ended),
// EngineError::llm when the private folder is not usable, a line of output passes
// Bound::kModelLineBytes or the whole output Bound::kModelStreamBytes (the
// tool is then killed), std::system_error when the tool cannot start.
Result run(const std::string& path, const std::vector<std::string>& args, const std::string& input,
           std::optional<double> timeout, const OnLine& onLine, std::stop_token stop = {});

}  // namespace AgentProcess

namespace AgentCatalogLoader {

inline constexpr double timeout = 25;

// The user's MCP tools. Throws AgentError::noTools when the start-up event lists
// none, EngineError::llm ("Could not list your MCP tools. " + the start of the tool's
// error output) when no start-up event came before the output ended or `seconds`
// ran out, and the runner's errors unchanged.
AgentCatalog load(const std::string& claude, const std::string& model, std::stop_token stop = {},
                  double seconds = timeout);

}  // namespace AgentCatalogLoader

}  // namespace tidewell
