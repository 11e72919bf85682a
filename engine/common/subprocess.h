// Subprocess: runs a child tool from an argument vector (never a shell string) in its
// own process group. Standard input is written while standard output and error are
// drained, so a large input or a chatty child never deadlocks. A time-out or a stop
// request ends the whole group: SIGTERM, then SIGKILL after a grace; the child is
// always reaped.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounds.h"

namespace tidewell {

// Where a child's time-out and grace are measured; tests hand in their own.
using SteadyNowFn = std::function<std::chrono::steady_clock::time_point()>;

struct SubprocessOptions {
  // Working folder; empty keeps the caller's.
  std::filesystem::path cwd;
  // The child's whole environment; nothing inherits the caller's.
  std::optional<std::map<std::string, std::string>> env;
  // Written to standard input, which is then closed; without it the child reads EOF.
  std::optional<std::string> input;
  // Called on the running thread with each chunk of standard output as it arrives.
  // When set, standard output is not collected in the result.
  std::function<void(std::string_view)> onOutput;
  // Seconds before the child is ended; nothing waits as long as it runs.
  std::optional<double> timeout;
  // Seconds between SIGTERM and SIGKILL.
  double grace = 2;
  // The clock of the time-out and the grace.
  SteadyNowFn now = std::chrono::steady_clock::now;
  // When it asks, the whole group gets SIGKILL at once, without the grace.
  std::stop_token kill;
  // Standard error kept at most (its first bytes).
  size_t maxError = Bound::kToolErrorBytes;
};

struct SubprocessResult {
  std::string output;  // standard output (empty when onOutput was given)
  std::string error;   // the start of standard error
  int exitCode = -1;   // exit status, or -1 when ended by a signal
  int signal = 0;      // the signal that ended it, or 0
  bool timedOut = false;
  bool stopped = false;  // ended because the stop token asked for it
};

namespace Subprocess {

// Runs `path` with `args` (without the program name). Blocks until the child has
// ended. Throws std::system_error when the child cannot be started.
SubprocessResult run(const std::string& path, const std::vector<std::string>& args,
                     const SubprocessOptions& options = {}, std::stop_token stop = {});

// The caller's environment as a map.
std::map<std::string, std::string> currentEnvironment();

// Ignores SIGPIPE for the process, so writing to a child that exited fails with EPIPE.
void ignoreSigpipe();

}  // namespace Subprocess
}  // namespace tidewell
