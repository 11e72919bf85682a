// ClaudeCodeLauncher: opens an interactive Claude Code session for a day item in the
// user's terminal: the prompt goes to a private file ("launch/<id>.txt", folder 0700,
// file 0600), and one command line changes into the item's folder and starts the
// `claude` tool (or the user's own command word) with a fresh session id and the
// prompt read from that file as one argument. The line runs in a new terminal window
// as `$SHELL -i -c '<line>; exec $SHELL -i'`, an argument vector that no other shell
// sees, or in a Warp tab through a launch configuration. The caller hands what was
// started to the engine, which follows the session.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_io.h"
#include "shell/app_config.h"
#include "shell/bridge.h"

namespace tidewell {

namespace ClaudeLaunch {

// `text` in shell single quotes: each ' becomes '\'' inside '…'.
std::string shellQuote(std::string_view text);
// `text` in YAML single quotes: each ' doubled, each line feed a blank.
std::string yamlQuote(std::string_view text);

// The prompt: `prompt` when given, else the item's "prompt", else its "step"; without
// a given prompt the trimmed `context` (its first 2000 characters) is appended under
// "## Added by the person just now (follow it)".
std::string promptText(const Json& item, const std::string& context,
                       const std::optional<std::string>& prompt);
// The item's "id" reduced to letters, numbers and "-"; "item" when nothing is left.
std::string fileId(const Json& item);
// Writes "launch/<id>.txt" in the support folder; nothing for an empty text or when
// the folder or file cannot be written.
std::optional<std::filesystem::path> writePrompt(const std::string& text, const std::string& id);
// The item's "cwd", else the "claude_folder" of `stored` ("~" expanded, existing
// folders only), else the home folder.
std::filesystem::path folder(const Json& item, const AppConfig::Stored& stored = AppConfig::read());
// "cd '<folder>' && <claude> [--session-id <uuid>] [--] ["$(cat '<file>')"]": a
// command word outside [A-Za-z0-9_.+-]{1,64} becomes "claude"; "--" comes before a
// prompt that starts with "-".
std::string command(const std::filesystem::path& folder, const std::string& claude,
                    const std::optional<std::filesystem::path>& promptFile,
                    const std::string& session, bool promptIsOptionLike = false);
// A new random session id: a version-4 UUID in lower case.
std::string newSessionId();
// Whether `id` is a UUID (8-4-4-4-12 hexadecimal digits).
bool isUuid(std::string_view id);

// The Warp launch configuration that runs `line` in `folder` in a tab titled `title`.
std::string warpConfig(const std::string& title, const std::filesystem::path& folder,
                       const std::string& line);
// The command that opens a terminal window of `program` (a path) in `folder`, titled
// `title`, running `shell -i -c '<line>; exec <shell> -i'`, in the argument form of
// the terminal the program is (x-terminal-emulator's own form for any other).
std::vector<std::string> terminalArgv(const std::string& program, const std::string& shell,
                                      const std::string& line, const std::filesystem::path& folder,
                                      const std::string& title);
// The terminal program: x-terminal-emulator, else the first known terminal on $PATH.
std::optional<std::string> terminalProgram();
// $SHELL when it is an absolute path to a program, else /bin/sh.
std::string userShell();

}  // namespace ClaudeLaunch

class ClaudeCodeLauncher {
 public:
  struct Hooks {
    // Opens a link with the desktop's handler (Warp's launch link); true on success.
    std::function<bool(const std::string& uri)> openUri;
    // Starts a program detached; true on success.
    std::function<bool(const std::vector<std::string>& argv, const std::filesystem::path& cwd)>
        spawn;
  };
  // Where a command line ran: "Warp" or "Terminal"; or why it could not run, as the
  // user reads it (no terminal found and what to do, or the one that did not start).
  struct Ran {
    std::string terminal;
    std::optional<std::string> failure;
  };
  explicit ClaudeCodeLauncher(Hooks hooks);

  // Opens the session of `item` and says what was started, or why nothing was.
  Desktop::ClaudeStart open(const Json& item, const std::string& context,
                            const std::optional<std::string>& prompt);
  // Runs `line` in Warp or a terminal window.
  Ran run(const std::string& line, const std::filesystem::path& folder, const std::string& title);
  // "Warp" when Warp is chosen and installed, else "Terminal".
  static std::string terminalName();

 private:
  bool openInWarp(const std::string& line, const std::filesystem::path& folder,
                  const std::string& title);
  // Why the terminal window did not open, or nothing.
  std::optional<std::string> openInTerminal(const std::string& line,
                                            const std::filesystem::path& folder,
                                            const std::string& title);
  Hooks hooks_;
};

}  // namespace tidewell
