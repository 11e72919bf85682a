#include "actions/agent_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <stop_token>
#include <string>

#include "actions/agent_error.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/text.h"
#include "fakes/fake_claude.h"
#include "llm/claude_cli.h"
#include "llm/cut_short.h"
#include "llm/tool_scope.h"
#include "testkit/patience.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeClaude;
using Next = AgentProcess::Next;
using Lines = std::vector<std::string>;

// A script run as the tool: /bin/sh with `body`.
std::string script(const testkit::TempDir& dir, const std::string& body) {
  auto path = dir / "tool";
  testkit::writeFile(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

TEST(AgentProcess, HandsOutEveryLineAndStopsWhenAsked) {
  ToolScope scope;
  testkit::TempDir dir;
  std::string tool = script(dir, "cat >/dev/null; printf 'a\\n\\nb\\r\\n'; sleep 0.2; printf 'c'");
  Lines seen;
  auto result = AgentProcess::run(tool, {}, "in", std::nullopt, [&](std::string_view line) {
    seen.emplace_back(line);
    return Next::read;
  });
  EXPECT_EQ(seen, (Lines{"a", "", "b", "c"}));
  EXPECT_EQ(result.status, 0);

  struct Case {
    Next answer;
    int status;
  };
  // The tool would run for an hour: its signal ends it.
  for (const Case& c : {Case{Next::stop, 15}, Case{Next::kill, 9}}) {
    seen.clear();
    tool = script(dir, "printf 'one\\ntwo\\nthree\\n'; sleep 3600");
    result = AgentProcess::run(tool, {}, "", std::nullopt, [&](std::string_view line) {
      seen.emplace_back(line);
      return c.answer;
    });
    EXPECT_EQ(seen, (Lines{"one"}));
    EXPECT_EQ(result.status, c.status);
  }
}

// Each tool that does not exit on its own would run for an hour.
TEST(AgentProcess, EndsWithinItsLimitsWhateverTheToolDoes) {
  ToolScope scope;
  testkit::TempDir dir;
  const std::string grandchild = (dir / "grandchild").string();
  auto none = [](std::string_view) { return Next::read; };
  auto stopAtOnce = [](std::string_view) { return Next::stop; };
  struct Case {
    std::string body;
    std::optional<double> timeout;
    AgentProcess::OnLine onLine;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           // Ignores SIGTERM: killed after the grace.
           {"trap '' TERM; echo up; while :; do sleep 0.1; done", std::nullopt, stopAtOnce, 9},
           // Silent past its time-out.
           {"sleep 3600", 0.5, none, -1},
           // Floods standard error while it works, then exits on its own.
           {"head -c 5000000 /dev/zero | tr '\\0' e >&2; exit 3", std::nullopt, none, 3},
           // Leaves a grandchild holding the output pipe.
           {"sleep 3600 & echo $! >" + grandchild + "; echo done; exit 0", std::nullopt, none, 0},
       }) {
    auto result = AgentProcess::run(script(dir, c.body), {}, "", c.timeout, c.onLine);
    EXPECT_EQ(result.status, c.status) << c.body;
    EXPECT_LE(result.error.size(), 300u);
  }
  EXPECT_EQ(::kill(std::stoi(testkit::readFile(grandchild)), SIGKILL), 0) << "no grandchild";
  auto flood =
      AgentProcess::run(script(dir,
                               "printf 'key sk-ant-api03-Xy9kQ2mN7pL4vR8tB3wZ6cF1hJ5dG0sA\\n' >&2; "
                               "head -c 1000 /dev/zero | tr '\\0' e >&2"),
                        {}, "", std::nullopt, none);
  EXPECT_EQ(flood.error.find("Xy9kQ2mN7pL4"), std::string::npos) << flood.error;
  EXPECT_EQ(Text::count(flood.error), 300u);
}

// Output past the bound of a whole stream, each of its lines within its own, ends the
// run as the model's error.
TEST(AgentProcess, OutputPastItsBoundIsTheModelsError) {
  ToolScope scope;
  testkit::TempDir dir;
  const std::string tool =
      script(dir, "x=$(head -c 1000000 /dev/zero | tr '\\0' x); while echo \"$x\"; do :; done");
  size_t lines = 0;
  try {
    AgentProcess::run(tool, {}, "", 60, [&](std::string_view) {
      ++lines;
      return Next::read;
    });
    ADD_FAILURE() << "read whole";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.description(), "Claude sent more than 64 MB, so Tidewell stopped reading it.");
  }
  EXPECT_LE(lines, 68u);
}

TEST(AgentProcess, RunsInAFreshPrivateFolderWithTheToolsEnvironment) {
  ToolScope scope;
  FakeClaude tool;
  tool.play({"hello"});
  auto result = AgentProcess::run(tool.path(), {"-p", ""}, "the input ✓", std::nullopt,
                                  [](std::string_view) { return Next::read; });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tool.args(), (Lines{"-p", ""}));
  EXPECT_EQ(tool.input(), "the input ✓");
  std::filesystem::path cwd = tool.cwd();
  EXPECT_EQ(cwd.parent_path(), scope.runtime() / "Tidewell" / "agent");
  EXPECT_FALSE(std::filesystem::exists(cwd));  // removed after the run
  struct stat st {};
  ASSERT_EQ(::lstat(cwd.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(tool.env()["PATH"], ClaudeCLI::environment().at("PATH"));

  // A runtime folder that is not the user's own: nothing runs.
  testkit::TempDir elsewhere, runtime;
  testkit::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  std::filesystem::create_directory_symlink(elsewhere.path(), runtime / "Tidewell");
  FakeClaude other;
  EXPECT_THROW(AgentProcess::run(other.path(), {}, "", std::nullopt,
                                 [](std::string_view) { return Next::read; }),
               EngineError);
  EXPECT_FALSE(other.ran());
}

TEST(AgentProcess, AStopEndsTheRunWithCancelled) {
  ToolScope scope;
  FakeClaude tool;
  std::stop_source stop;
  stop.request_stop();
  auto read = [](std::string_view) { return Next::read; };
  EXPECT_THROW(AgentProcess::run(tool.path(), {}, "", std::nullopt, read, stop.get_token()),
               Cancelled);
  EXPECT_FALSE(tool.ran());

  tool.play({"first", "@sleep 3600"});
  std::stop_source later;
  EXPECT_THROW(AgentProcess::run(
                   tool.path(), {}, "", std::nullopt,
                   [&](std::string_view) {
                     later.request_stop();
                     return Next::read;
                   },
                   later.get_token()),
               Cancelled);
}

std::string loadError(const FakeClaude& tool, double seconds = testkit::patienceSeconds) {
  try {
    AgentCatalogLoader::load(tool.path(), "model-x", {}, seconds);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

const std::string kStartUp =
    R"({"type":"system","subtype":"init","tools":["Read","mcp__notes__add"],)"
    R"("mcp_servers":[{"name":"notes","status":"connected"},{"name":"cal","status":"pending"}]})";

TEST(AgentCatalogLoader, ReadsTheStartUpEventAndStopsTheTool) {
  ToolScope scope;
  FakeClaude tool;
  tool.play({"not json", R"({"type":"system","subtype":"hook"})", kStartUp, "@sleep 3600"});
  AgentCatalog catalog =
      AgentCatalogLoader::load(tool.path(), "model-x", {}, testkit::patienceSeconds);
  EXPECT_EQ(catalog, (AgentCatalog{{"mcp__notes__add"}, {"notes"}, {"cal"}}));
  EXPECT_EQ(tool.args(), (Lines{"-p", "--model", "model-x", "--output-format", "stream-json",
                                "--verbose", "--tools", "", "--no-session-persistence"}));
  EXPECT_EQ(tool.input(), "ok");
}

TEST(AgentCatalogLoader, ExplainsWhyNoToolsCameBack) {
  ToolScope scope;
  FakeClaude tool;
  tool.play({R"({"type":"system","subtype":"init","tools":["Bash"],"mcp_servers":[]})"});
  EXPECT_EQ(loadError(tool), "No MCP server is connected in your Claude Code config.");

  tool.play({"@stderr Invalid API key", "@exit 1"});
  EXPECT_EQ(loadError(tool), "Could not list your MCP tools. Invalid API key\n");

  tool.play({"@sleep 3600"});
  EXPECT_EQ(loadError(tool, 0.5), "Could not list your MCP tools. ");

  // A line of more values than an event may hold ends the reading at once.
  tool.play({manyValues(), "@sleep 3600"});
  EXPECT_EQ(loadError(tool),
            "Claude sent more than 131072 JSON values in one piece, so Tidewell stopped reading "
            "it.");

  EXPECT_THROW(AgentCatalogLoader::load((tool.folder() / "missing").string(), "m"),
               std::system_error);
}

}  // namespace
}  // namespace tidewell
