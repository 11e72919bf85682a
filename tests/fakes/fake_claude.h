// FakeClaude: a stand-in `claude` tool (fakes/claude.sh) reached through a link named
// "claude" in a fresh folder of its own. It records its arguments, standard input,
// working folder and environment, and plays a script of output lines and
// directives (see claude.sh).
//
// Making one sets CLAUDE_CONFIG_DIR for the test process when it is unset, so the
// tool's environment never runs the user's login shell in tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testkit/temp_support.h"

namespace tidewell::fakes {

class FakeClaude {
 public:
  FakeClaude();

  // The tool's path, ".../claude".
  std::string path() const { return (dir_.path() / "claude").string(); }
  const std::filesystem::path& folder() const { return dir_.path(); }

  // What the next run plays: output lines and directives, in order. Without
  // `finalNewline` the last line is printed without its newline.
  void play(const std::vector<std::string>& lines, bool finalNewline = true) const;

  // Whether the tool was started since it was made.
  bool ran() const;
  std::vector<std::string> args() const;
  std::string input() const;
  std::string cwd() const;
  std::map<std::string, std::string> env() const;
  pid_t pid() const;

  // Lines of the tool's stream-json output.
  static std::string init();
  static std::string delta(const std::string& text);
  static std::string result(const std::string& text);
  // An error result; without text, the "result" member is left out.
  static std::string errorResult(const std::optional<std::string>& text);

 private:
  std::string record(const char* name) const;
  testkit::TempDir dir_;
};

}  // namespace tidewell::fakes
