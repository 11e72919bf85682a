/*
 * Runs a command-line tool as a child process and feeds its output, line by line, to a callback
 * that can end the run early. Output chunks pass through a line buffer into `hand`, which turns
 * the callback's answer into a graceful stop or a kill. Errors and stops noticed during the run
 * are acted on only after the subprocess call has returned. The catalogue loader is one such
 * callback: it reads until a line parses as a catalogue, then stops the tool.
 */
#include "actions/agent_process.h"

#include <stdlib.h>

#include <optional>
#include <system_error>

#include "actions/agent_error.h"
#include "common/bounds.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/subprocess.h"
#include "common/text.h"
#include "common/transport_error.h"
#include "llm/claude_cli.h"
#include "llm/line_buffer.h"
#include "llm/process_box.h"
#include "llm/scrub.h"
#include "llm/stream_events.h"

namespace tidewell {
namespace AgentProcess {
namespace {

constexpr size_t kProcessErrorChars = 300;

// A fresh, empty folder of this run only, removed when the run ends.
class RunFolder {
 public:
  RunFolder() {
    // mkdtemp replaces the six X characters in this buffer with a unique suffix, so `pattern` must
    // be writable and holds the real path afterwards.
    std::string pattern = (ClaudeCLI::workFolder("agent") / "run-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw EngineError::llm("Could not make a private working folder for the claude CLI.");
    path_ = pattern;
  }
  ~RunFolder() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

Result run(const std::string& path, const std::vector<std::string>& args, const std::string& input,
           std::optional<double> timeout, const OnLine& onLine, std::stop_token stop) {
  Cancelled::check(stop);
  RunFolder folder;
  ProcessBox box(stop);
  std::stop_source kill;
  LineBuffer lines(Bound::kModelLineBytes, Bound::kModelStreamBytes);
  std::optional<LimitReached> overLong;
  bool reading = true;
  // Once the callback has answered stop or kill, `reading` stays false, so lines still buffered or
  // arriving are discarded.
  auto hand = [&](std::string_view line) {
    if (!reading) return;
    Next next = onLine(line);
    if (next == Next::read) return;
    reading = false;
    if (next == Next::kill)
      kill.request_stop();
    else
      box.cancel();
  };
  SubprocessOptions options;
  options.cwd = folder.path();
  options.env = ClaudeCLI::environment();
  options.input = input;
  options.timeout = timeout;
  options.grace = grace;
  options.kill = kill.get_token();
  // Gives 1200, room for 300 characters of up to four UTF-8 bytes each, before the text is
  // scrubbed and cut.
  options.maxError = kProcessErrorChars * 4;
  options.onOutput = [&](std::string_view chunk) {
    if (overLong) return;
    try {
      lines.feed(chunk, hand);
    } catch (const LimitReached& e) {
      // The error is held here and thrown after the subprocess call returns; later chunks are
      // ignored meanwhile.
      overLong = e;
      kill.request_stop();
    }
  };
  SubprocessResult result = Subprocess::run(path, args, options, box.token());
  // Tests the caller's token, not the box's: a stop asked for by `onLine` is a normal end and
  // returns a Result. A caller's stop also wins over an output limit.
  if (stop.stop_requested()) throw Cancelled();
  if (overLong) throw EngineError::limitReached(*overLong, "Claude");
  lines.finish(hand);
  // The time-out is tested first, so a tool ended by a signal after timing out still gives -1.
  // Otherwise signal 15 gives 15 and a plain exit gives its code.
  int status = result.timedOut ? -1 : result.signal ? result.signal : result.exitCode;
  return {status, LLMText::scrubPrefix(result.error, kProcessErrorChars)};
}

}  // namespace AgentProcess

namespace AgentCatalogLoader {

AgentCatalog load(const std::string& claude, const std::string& model, std::stop_token stop,
                  double seconds) {
  std::optional<AgentCatalog> found;
  const std::vector<std::string> args{
      "-p",        "--model", model, "--output-format",         "stream-json",
      "--verbose", "--tools", "",    "--no-session-persistence"};
  AgentProcess::Result result = AgentProcess::run(
      claude, args, "ok", seconds,
      [&](std::string_view line) {
        // Each line overwrites `found`, which works because the first match answers stop and no
        // later line can reset it.
        found = AgentCatalog::parse(line);
        return found ? AgentProcess::Next::stop : AgentProcess::Next::read;
      },
      stop);
  // The status is not consulted: a catalogue that was read counts even though the tool was then
  // stopped by a signal.
  if (!found) throw EngineError::llm("Could not list your MCP tools. " + result.error);
  if (found->tools.empty()) throw AgentError::noTools();
  return *found;
}

}  // namespace AgentCatalogLoader
}  // namespace tidewell
