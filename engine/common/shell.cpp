/*
 * Runs a tool through Subprocess::run with its output collected in memory, and turns the stop and
 * time-out flags of the result into exceptions. which() is built on the same run().
 */
#include "common/shell.h"

#include <utility>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/subprocess.h"
#include "common/text.h"

namespace tidewell::Shell {

std::string run(const std::string& path, const std::vector<std::string>& args,
                const std::optional<std::string>& input,
                const std::optional<std::filesystem::path>& cwd, double timeout,
                std::stop_token stop, SteadyNowFn now) {
  SubprocessOptions options;
  options.cwd = cwd ? *cwd : std::filesystem::temp_directory_path();
  options.input = input;
  options.timeout = timeout;
  options.now = std::move(now);
  SubprocessResult r = Subprocess::run(path, args, options, std::move(stop));
  if (r.stopped) throw Cancelled();
  if (r.timedOut) throw EngineError::llm(path + " timed out");
  // The exit status is not looked at: a failing tool that prints nothing gives an empty string,
  // which which() reads as not found.
  return Text::isUtf8(r.output) ? r.output : std::string();
}

std::optional<std::string> which(const std::string& name, std::stop_token stop) {
  try {
    std::string path =
        Text::trim(run("/usr/bin/env", {"which", name}, std::nullopt, std::nullopt, 5, stop));
    if (path.empty()) return std::nullopt;
    return path;
  } catch (const Cancelled&) {
    // Passed on so that a stop request is not mistaken for a missing tool by the handler below.
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tidewell::Shell
