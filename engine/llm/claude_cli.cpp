/*
 * Runs a model call as a child process. complete() checks the system prompt's size, prepares
 * folder and environment, and feeds the child's output to an EventReader as it arrives; a
 * ProcessBox carries both the caller's stop and a reading failure to the child. What went wrong
 * during the run is sorted out after it has ended, in a fixed order.
 */
#include "llm/claude_cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/shell.h"
#include "common/subprocess.h"
#include "common/text.h"
#include "common/transport_error.h"
#include "day/paths.h"
#include "llm/event_reader.h"
#include "llm/process_box.h"

namespace tidewell {
namespace {

constexpr std::string_view kMarker = "__TW__";
// The marker text must stay the same as kMarker. It sets the two values apart from whatever the
// shell's start files print.
constexpr const char* kShellCommand = "printf '__TW__%s__TW__%s' \"$CLAUDE_CONFIG_DIR\" \"$PATH\"";

// stat follows links, so a linked tool counts; the regular-file test is needed because a folder
// can pass X_OK too.
bool executableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// lstat does not follow links: a symbolic link in the folder's place is refused, even when it
// leads to a folder of the user.
bool ownFolder(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

ClaudeCLI::ClaudeCLI(std::string path, std::string model, StreamEvents::ReplyLimits limits,
                     SteadyNowFn now)
    : path_(std::move(path)), model_(std::move(model)), limits_(limits), now_(std::move(now)) {}

std::optional<std::string> ClaudeCLI::locate() {
  // The search path first, read here rather than through a `which` child.
  const char* pathVariable = std::getenv("PATH");
  for (const std::filesystem::path& dir : Files::folderList(pathVariable ? pathVariable : "")) {
    if (Files::isExecutableFile(dir / "claude")) return (dir / "claude").string();
  }
  const std::string home = Paths::home().string();
  for (const std::string& candidate :
       {home + "/.local/bin/claude", std::string("/opt/homebrew/bin/claude"),
        std::string("/usr/local/bin/claude"), home + "/.claude/local/claude",
        home + "/.bun/bin/claude", home + "/.npm-global/bin/claude",
        std::string("/usr/bin/claude")}) {
    if (executableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

const std::map<std::string, std::string>& ClaudeCLI::environment() {
  // The first call may wait for the login shell, and calls from other threads wait with it;
  // changes to the environment after that are not picked up.
  static const std::map<std::string, std::string> env =
      environmentFrom(Subprocess::currentEnvironment());
  return env;
}

std::map<std::string, std::string> ClaudeCLI::environmentFrom(
    std::map<std::string, std::string> base, double timeout) {
  // The key alone decides: a variable that is set but empty also keeps the shell from being asked.
  if (base.contains("CLAUDE_CONFIG_DIR")) return base;
  auto shell = base.find("SHELL");
  std::string output;
  try {
    output = Shell::run(shell != base.end() ? shell->second : "/bin/zsh", {"-ilc", kShellCommand},
                        std::nullopt, std::nullopt, timeout);
  } catch (const std::exception&) {
    return base;
  }
  // For the output `hi__TW__/c__TW__/a:/b`, the greeting is dropped, configDir is `/c` and path is
  // `/a:/b`. With fewer than two markers the base is returned as it came.
  size_t first = output.find(kMarker);
  if (first == std::string::npos) return base;
  std::string_view rest = std::string_view(output).substr(first + kMarker.size());
  size_t second = rest.find(kMarker);
  if (second == std::string_view::npos) return base;
  std::string_view configDir = rest.substr(0, second);
  std::string_view path = rest.substr(second + kMarker.size());
  // Without a third marker find() gives npos, and substr then keeps everything up to the end.
  path = path.substr(0, path.find(kMarker));
  if (!configDir.empty()) base["CLAUDE_CONFIG_DIR"] = std::string(configDir);
  if (std::string trimmed = Text::trim(path); !trimmed.empty()) base["PATH"] = trimmed;
  return base;
}

std::vector<std::string> ClaudeCLI::arguments(const std::string& model, const std::string& system) {
  return {"-p",
          "--model",
          model,
          "--output-format",
          "stream-json",
          "--verbose",
          "--include-partial-messages",
          "--tools",
          "",
          "--strict-mcp-config",
          "--no-session-persistence",
          "--system-prompt",
          system};
}

std::filesystem::path ClaudeCLI::workFolder(const std::string& name) {
  const std::filesystem::path base = Paths::runtime();
  const std::filesystem::path folder = base / name;
  try {
    Files::ensureDir(folder);
  } catch (const FileError&) {
    // Reported below as a folder that is not usable.
  }
  // The parent is checked as well, since its owner could rename or replace the folder inside it.
  // The test runs whether or not ensureDir succeeded.
  if (!ownFolder(base) || !ownFolder(folder)) {
    throw EngineError::llm("The claude CLI's working folder is not a private folder of yours: " +
                           folder.string());
  }
  return folder;
}

std::string ClaudeCLI::complete(const std::string& system, const std::string& prompt,
                                const Budget& budget, const OnText& onText,
                                std::stop_token stop) const {
  Cancelled::check(stop);
  // A system prompt of exactly 102400 bytes still passes. The other prompt needs no such bound, as
  // it goes through standard input.
  if (system.size() > kMaxSystemBytes) {
    throw EngineError::llm("The system prompt is too long for the claude CLI (" +
                           std::to_string(system.size()) + " bytes, at most " +
                           std::to_string(kMaxSystemBytes) + ").");
  }
  ProcessBox box(stop);
  EventReader reader(onText, limits_);
  std::exception_ptr readFailure;
  SubprocessOptions options;
  options.cwd = workFolder();
  options.env = environment();
  options.input = prompt;
  options.timeout = budget.seconds;
  options.now = now_;
  options.onOutput = [&](std::string_view chunk) {
    // After a failure the reader is not fed again, though chunks may still come before the child
    // ends; the first failure is the one kept.
    if (readFailure) return;
    try {
      reader.feed(chunk);
    } catch (...) {
      readFailure = std::current_exception();
      box.cancel();
    }
  };
  SubprocessResult run = Subprocess::run(path_, arguments(model_, system), options, box.token());
  // The kept failure is looked at before the box, because the callback cancelled the box on its
  // account and the call could otherwise be reported as Cancelled. Only LimitReached is translated
  // here; another exception, such as one thrown by onText, goes on unchanged.
  try {
    if (readFailure) std::rethrow_exception(readFailure);
  } catch (const LimitReached& e) {
    throw EngineError::limitReached(e, "Claude");
  }
  if (box.cancelled()) throw Cancelled();
  if (run.timedOut) throw EngineError::limitReached(LimitReached::time(budget.seconds), "Claude");
  // finish() can still pass lines to handle(), so the reply is judged only after it.
  reader.finish();
  return reader.reply(run);
}

}  // namespace tidewell
