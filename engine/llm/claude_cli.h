// ClaudeCLI: model calls through the local `claude` command-line tool in print mode,
// once per call: the prompt on its standard input, the reply read as a stream of
// JSON events from its standard output. Also finds the tool and the environment its
// child processes get, for every caller that runs it.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/subprocess.h"
#include "llm/llm_backend.h"
#include "llm/stream_events.h"

namespace tidewell {

class ClaudeCLI : public LLMBackend {
 public:
  // The longest system prompt passed as an argument (the kernel refuses longer
  // single arguments than 128 KiB).
  static constexpr size_t kMaxSystemBytes = 100 * 1024;

  // `now` is the clock of the budget's time.
  ClaudeCLI(std::string path, std::string model, StreamEvents::ReplyLimits limits = {},
            SteadyNowFn now = std::chrono::steady_clock::now);

  const std::string& path() const { return path_; }
  const std::string& model() const { return model_; }
  std::string name() const override { return "cli:" + model_; }

  // The tool on the search path, else the first executable of ~/.local/bin/claude,
  // /opt/homebrew/bin/claude, /usr/local/bin/claude, ~/.claude/local/claude,
  // ~/.bun/bin/claude, ~/.npm-global/bin/claude, /usr/bin/claude. The one finder of
  // the engine and the shell; looked up afresh at every call.
  static std::optional<std::string> locate();

  // The environment of every child process of the tool: this process's environment,
  // completed once per process from the user's login shell (environmentFrom).
  static const std::map<std::string, std::string>& environment();
  // `base` unchanged when it holds CLAUDE_CONFIG_DIR; else CLAUDE_CONFIG_DIR and PATH
  // as the login shell ($SHELL, else /bin/zsh) sets them, when it answers in time.
  static std::map<std::string, std::string> environmentFrom(std::map<std::string, std::string> base,
                                                            double timeout = 8);

  // The tool's arguments for one plain completion (no tools, no MCP servers, no
  // saved session).
  static std::vector<std::string> arguments(const std::string& model, const std::string& system);

  // A private working folder of the tool, `name` under Paths::runtime(), created 0700
  // and checked, with its parent, to be a real folder owned by the user. Throws
  // EngineError::llm otherwise.
  static std::filesystem::path workFolder(const std::string& name = "llm");

  // The budget's tokens are ignored; its time ends the tool. Throws EngineError::llm
  // for an error result, a run without a usable reply, output past its bounds, a run
  // past the budget's time or a system prompt too long for an argument; Cancelled
  // when `stop` asks (the child is then never started or is ended);
  // std::system_error when the tool cannot start.
  std::string complete(const std::string& system, const std::string& prompt, const Budget& budget,
                       const OnText& onText = {}, std::stop_token stop = {}) const override;

 private:
  std::string path_;
  std::string model_;
  StreamEvents::ReplyLimits limits_;
  SteadyNowFn now_;
};

}  // namespace tidewell
