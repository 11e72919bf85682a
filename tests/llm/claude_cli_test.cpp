#include "llm/claude_cli.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <stop_token>
#include <system_error>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/subprocess.h"
#include "fakes/fake_claude.h"
#include "llm/cut_short.h"
#include "llm/tool_scope.h"
#include "testkit/patience.h"
#include "testkit/ready_clock.h"

namespace tidewell {
namespace {

using fakes::FakeClaude;

// Makes a call that should fail and returns its error text, checking that the error is of the llm
// kind with code "claude". A call that succeeds returns "(no error)", which then fails the
// caller's comparison; exceptions other than EngineError pass through.
std::string failureText(const ClaudeCLI& cli, const std::string& system = "sys") {
  try {
    cli.complete(system, "prompt", {100, testkit::patienceSeconds});
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::llm);
    EXPECT_EQ(errorCode(e), "claude");
    return e.what();
  }
  return "(no error)";
}

TEST(ClaudeCLI, RunsTheToolWithItsArgumentsAndThePromptOnStdin) {
  ToolScope scope;
  FakeClaude tool;
  tool.play({FakeClaude::init(), FakeClaude::delta("A"), FakeClaude::delta("B"),
             FakeClaude::result("AB")});
  ClaudeCLI cli(tool.path(), "model-x");
  std::vector<std::string> seen;
  // A line break, quotes, a command substitution and a glob: they arrive unchanged only if no
  // shell interprets the argument on the way.
  std::string system = "Line one\nline \"two\" $(id) *";
  EXPECT_EQ(cli.complete(system, "the prompt ✓", {99999, testkit::patienceSeconds},
                         [&](const std::string& text) { seen.push_back(text); }),
            "AB");
  // The callback gets the whole text so far, not the new piece: deltas "A" and "B" are shown as
  // "A" and then "AB".
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "AB"}));
  EXPECT_EQ(tool.args(),
            (std::vector<std::string>{"-p", "--model", "model-x", "--output-format", "stream-json",
                                      "--verbose", "--include-partial-messages", "--tools", "",
                                      "--strict-mcp-config", "--no-session-persistence",
                                      "--system-prompt", system}));
  EXPECT_EQ(ClaudeCLI::arguments("model-x", system), tool.args());
  // The prompt travels on standard input and is missing from the arguments above, so the limit on
  // the system prompt's length does not apply to it.
  EXPECT_EQ(tool.input(), "the prompt ✓");
  EXPECT_EQ(tool.cwd(), (scope.runtime() / "Tidewell" / "llm").string());
  EXPECT_EQ(tool.env()["CLAUDE_CONFIG_DIR"], ClaudeCLI::environment().at("CLAUDE_CONFIG_DIR"));
  EXPECT_EQ(cli.name(), "cli:model-x");
}

TEST(ClaudeCLI, AWrongKeyAndASpentQuotaAreToldApartByTheToolsWords) {
  struct Case {
    std::string said;
    const char* code;
  } cases[] = {
      {"Invalid API key · Please run /login", "apikey"},
      {"Claude AI usage limit reached|1767225600", "quota"},
      {"API Error: 429 Too Many Requests", "quota"},
      {"error: rate_limit_error", "quota"},
      {"Monthly QUOTA reached", "quota"},
      {"invalid api key", "claude"},
      {"moderate answer", "claude"},
      {"code 4290", "claude"},
  };
  ToolScope scope;
  FakeClaude tool;
  ClaudeCLI cli(tool.path(), "m");
  // The last three cases are near misses that must keep the general code: the key message in lower
  // case, "rate" inside "moderate", and 429 inside "4290". Quota words are matched in any case, as
  // "QUOTA" shows, while the key message is not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    tool.play({FakeClaude::errorResult(c.said)});
    try {
      cli.complete("s", "p", {1, testkit::patienceSeconds});
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.description(), c.said);
      EXPECT_EQ(errorCode(e), c.code);
    }
  }
}

TEST(ClaudeCLI, TheReplyFollowsTheRunsLastEvents) {
  // Longer than the 300 characters an error text may keep, so the cut shows.
  std::string longError(400, 'e');
  struct Case {
    const char* name;
    std::vector<std::string> script;
    bool finalNewline;
    std::string expected;  // the reply, or the error text after "!"
  } cases[] = {
      {"result without trailing newline",
       {FakeClaude::delta("x"), FakeClaude::result("done")},
       false,
       "done"},
      {"result wins over the deltas",
       {FakeClaude::delta("x"), FakeClaude::result("final")},
       true,
       "final"},
      {"result printed, then a failing status", {FakeClaude::result("ok"), "@exit 2"}, true, "ok"},
      {"deltas only, status 0",
       {"banner", FakeClaude::delta("A"), FakeClaude::delta("B")},
       true,
       "AB"},
      {"deltas only, status 3",
       {FakeClaude::delta("A"), "@stderr crashed", "@exit 3"},
       true,
       "!claude CLI exited 3: crashed\n"},
      {"error result with text",
       {FakeClaude::delta("A"), FakeClaude::errorResult("Credit low")},
       true,
       "!Credit low"},
      {"error result without text", {FakeClaude::errorResult(std::nullopt)}, true, "!error"},
      {"error result cut to 300 characters",
       {FakeClaude::errorResult(longError)},
       true,
       "!" + longError.substr(0, 300)},
      {"only non-JSON lines, status 1",
       {"Welcome", "@stderr " + std::string(500, 'w'), "@exit 1"},
       true,
       "!claude CLI exited 1: " + std::string(300, 'w')},
      {"nothing at all, status 0", {}, true, "!claude CLI exited 0: "},
  };
  ToolScope scope;
  FakeClaude tool;
  ClaudeCLI cli(tool.path(), "m");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tool.play(c.script, c.finalNewline);
    // A leading "!" marks an expected failure, and the rest is the error's text. A printed result
    // decides the outcome by itself: "ok" is returned although the tool then exits with 2. Deltas
    // without a result count as the reply only at status 0; at status 3 the same kind of output is
    // an error that carries standard error.
    if (c.expected.starts_with("!"))
      EXPECT_EQ(failureText(cli), c.expected.substr(1));
    else
      EXPECT_EQ(cli.complete("s", "p", {1, testkit::patienceSeconds}), c.expected);
  }
}

TEST(ClaudeCLI, ALargePromptAndAChattyToolDoNotDeadlock) {
  ToolScope scope;
  FakeClaude tool;
  // The tool floods standard error before it reads its input.
  tool.play({"@stderr-flood 300000", "@stdin", FakeClaude::result("read")});
  // Both the prompt (204800 bytes) and the 300000 bytes on standard error exceed the usual 64 KB
  // pipe buffer. If the caller wrote all its input before reading standard error, each side would
  // block waiting for the other.
  std::string prompt(200 * 1024, 'p');
  EXPECT_EQ(ClaudeCLI(tool.path(), "m").complete("s", prompt, {1, testkit::patienceSeconds}),
            "read");
  // The tool saw the prompt to its last byte, so the input was not cut off while standard error
  // was being drained.
  EXPECT_EQ(tool.input().size(), prompt.size());
}

TEST(ClaudeCLI, AnOverlongSystemPromptFailsBeforeTheToolStarts) {
  ToolScope scope;
  FakeClaude tool;
  ClaudeCLI cli(tool.path(), "m");
  // One byte over the limit: 102400 + 1 = 102401, the number the message names.
  EXPECT_EQ(failureText(cli, std::string(ClaudeCLI::kMaxSystemBytes + 1, 's')),
            "The system prompt is too long for the claude CLI (102401 bytes, at most 102400).");
  EXPECT_FALSE(tool.ran());
  // Exactly the limit is still accepted, so the bound is inclusive.
  tool.play({FakeClaude::result("ok")});
  EXPECT_EQ(cli.complete(std::string(ClaudeCLI::kMaxSystemBytes, 's'), "p",
                         {1, testkit::patienceSeconds}),
            "ok");
}

TEST(ClaudeCLI, ACancelledCallNeverStartsTheTool) {
  ToolScope scope;
  FakeClaude tool;
  tool.play({FakeClaude::result("ok")});
  std::stop_source stop;
  // The stop comes before the call, which therefore has to look at the token before it launches
  // anything.
  stop.request_stop();
  EXPECT_THROW(ClaudeCLI(tool.path(), "m")
                   .complete("s", "p", {1, testkit::patienceSeconds}, {}, stop.get_token()),
               Cancelled);
  EXPECT_FALSE(tool.ran());
}

// The tools below would run for an hour: that a call returns at all shows that it ended
// them.
TEST(ClaudeCLI, CancellingARunningCallEndsTheTool) {
  ToolScope scope;
  FakeClaude tool;
  tool.play({FakeClaude::delta("A"), "@sleep 3600", FakeClaude::result("late")});
  std::stop_source stop;
  // The stop is requested from inside the text callback, on the first delta, so the tool is known
  // to be running and to have written output by then.
  EXPECT_THROW(ClaudeCLI(tool.path(), "m")
                   .complete(
                       "s", "p", {1, 3600}, [&](const std::string&) { stop.request_stop(); },
                       stop.get_token()),
               Cancelled);
  ASSERT_TRUE(tool.ran());
  // Signal 0 sends nothing and only asks whether the process exists. ESRCH also shows that the
  // child was reaped, since a zombie would still be found.
  EXPECT_EQ(::kill(tool.pid(), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ClaudeCLI, AFailingTextCallbackEndsTheTool) {
  ToolScope scope;
  FakeClaude tool;
  tool.play({FakeClaude::delta("A"), "@sleep 3600"});
  // The caller's own exception comes out with its type, not turned into a model error, and the
  // tool is ended before it does.
  EXPECT_THROW(ClaudeCLI(tool.path(), "m")
                   .complete("s", "p", {1, 3600},
                             [](const std::string&) { throw std::runtime_error("caller failed"); }),
               std::runtime_error);
  ASSERT_TRUE(tool.ran());
  EXPECT_EQ(::kill(tool.pid(), 0), -1);
}

// The clock of the call's time starts once the tool has started (it records its
// arguments first thing): the time is the run's, however long a loaded machine takes to
// start it.
SteadyNowFn fromTheToolsStart(const FakeClaude& tool) {
  // The lambda holds the tool by reference, so the tool must outlive the backend that uses this
  // clock.
  return testkit::clockFromReady([&tool] { return tool.ran(); });
}

// Output that never ends, one endless line or many lines each within their bound is cut
// while it arrives; a run that outlasts the call's time is ended. Each is the model's
// error, and the tool is gone.
TEST(ClaudeCLI, ARunPastItsBoundsIsTheModelsError) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    double seconds;
    std::string text;
  } cases[] = {
      {"deltas for ever",
       {FakeClaude::delta("a"), "@forever " + FakeClaude::delta(std::string(900, 'x'))},
       testkit::patienceSeconds,
       "Claude sent more than 64 KB, so Tidewell stopped reading it. [reply size limit, 64 KB]"},
      {"one line for ever",
       {FakeClaude::delta("a"), "@flood 10000000"},
       testkit::patienceSeconds,
       "Claude sent more than 16 KB, so Tidewell stopped reading it. [line length limit, 16 KB]"},
      {"lines each within their bound, past the output's",
       std::vector<std::string>(20,
                                R"({"type":"system","pad":")" + std::string(15000, 'x') + R"("})"),
       testkit::patienceSeconds,
       "Claude sent more than 256 KB, so Tidewell stopped reading it. [stream total limit, 256 "
       "KB]"},
      {"a run that never ends",
       {FakeClaude::delta("a"), "@sleep 3600"},
       1,
       "Claude did not finish within 1 s, so Tidewell stopped waiting. [total time limit, 1 s]"},
  };
  // Each script crosses one bound of kSmallLimits first. One "a" and 72 deltas of 900 make 64801
  // bytes, and the 73rd passes 65536. The padded lines are 15026 bytes each, under the 16384 of a
  // line, but the 18th takes the stream past 262144. The sleeping tool writes almost nothing and
  // meets the one-second time limit instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tool for each case, so that ran() and pid() speak of this case's run and not of an
    // earlier one.
    ToolScope scope;
    FakeClaude tool;
    tool.play(c.script);
    EXPECT_EQ(
        cutShort(ClaudeCLI(tool.path(), "m", kSmallLimits, fromTheToolsStart(tool)), c.seconds),
        c.text);
    ASSERT_TRUE(tool.ran());
    EXPECT_EQ(::kill(tool.pid(), 0), -1);
  }
}

// A line of more values than an event may hold, however few its bytes, ends the run
// before it is all read.
TEST(ClaudeCLI, ALineOfTooManyValuesIsTheModelsError) {
  ToolScope scope;
  FakeClaude tool;
  // The line holds one number more than the bound on values, at two bytes each, which is far more
  // than kSmallLimits allows on a line. The backend below is therefore built with its default
  // limits; with the small ones the line length would end the run first. The sleep after it shows
  // that the call does not wait for the tool to finish.
  tool.play({FakeClaude::delta("a"), manyValues(), "@sleep 3600"});
  EXPECT_EQ(cutShort(ClaudeCLI(tool.path(), "m"), testkit::patienceSeconds),
            "Claude sent more than 131072 JSON values in one piece, so Tidewell stopped reading "
            "it. [JSON values limit, 131072 in one piece]");
  EXPECT_EQ(::kill(tool.pid(), 0), -1);
}

TEST(ClaudeCLI, AMissingToolIsALaunchFailure) {
  ToolScope scope;
  FakeClaude tool;
  // A path that does not exist fails at launch with std::system_error, so code that handles failed
  // calls has to expect more than the model's errors.
  EXPECT_THROW(ClaudeCLI((tool.folder() / "missing").string(), "m")
                   .complete("s", "p", {1, testkit::patienceSeconds}),
               std::system_error);
}

TEST(ClaudeCLI, TheWorkingFolderIsPrivate) {
  ToolScope scope;
  // The call creates the folder as well as naming it, which is why lstat finds it below.
  std::filesystem::path folder = ClaudeCLI::workFolder();
  EXPECT_EQ(folder, scope.runtime() / "Tidewell" / "llm");
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  // All access for group and others must be off, whatever the umask.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // From here the runtime folder is a new one whose "Tidewell" is a link to another folder. The
  // link must be refused, not followed, or the tool would work in a folder that someone else may
  // have chosen.
  testkit::TempDir elsewhere, runtime;
  testkit::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  std::filesystem::create_directory_symlink(elsewhere.path(), runtime / "Tidewell");
  EXPECT_THROW(ClaudeCLI::workFolder(), EngineError);
  FakeClaude tool;
  tool.play({FakeClaude::result("ok")});
  // A full call fails on the same check, and does so before the tool starts.
  EXPECT_THROW(ClaudeCLI(tool.path(), "m").complete("s", "p", {1, testkit::patienceSeconds}),
               EngineError);
  EXPECT_FALSE(tool.ran());
}

// A stand-in login shell: it prints `greeting`, sleeps, sets the two variables as given
// (unset when empty), then runs the command it was handed with -ilc.
std::string fakeShell(const testkit::TempDir& dir, const std::string& greeting,
                      const std::string& configDir, const std::string& path, int sleep = 0) {
  std::filesystem::path shell = dir / "shell";
  // Any first argument but -ilc ends the script with status 9. Each run adds a line to the file
  // "ran", which lets a test tell whether a shell was started at all.
  std::string script = "#!/bin/sh\n[ \"$1\" = -ilc ] || exit 9\necho ran >> " +
                       (dir / "ran").string() + "\nprintf '%s' '" + greeting + "'\n";
  script +=
      configDir.empty() ? "unset CLAUDE_CONFIG_DIR\n" : "CLAUDE_CONFIG_DIR='" + configDir + "'\n";
  // PATH is set after the sleep because sleep itself is looked up on the old PATH. The command
  // runs through eval in this same shell, so it sees both variables without an export.
  script += "sleep " + std::to_string(sleep) + "\nPATH='" + path + "'\neval \"$2\"\n";
  testkit::writeFile(shell, script);
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  return shell.string();
}

// A shell that answers is waited for as long as a loaded machine needs; a slow one would
// take an hour.
TEST(ClaudeCLI, TheEnvironmentIsCompletedFromTheLoginShell) {
  using Env = std::map<std::string, std::string>;
  testkit::TempDir dir;
  Env base = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/home/u"}};

  // The greeting imitates what a login profile may print. It ends up in front of the answer, and
  // neither its text nor its underscores may be taken for a value.
  base["SHELL"] = fakeShell(dir, "Hello __ there\n", "/home/u/.claude-alt", "/opt/x/bin:/usr/bin");
  Env expected = base;
  expected["CLAUDE_CONFIG_DIR"] = "/home/u/.claude-alt";
  expected["PATH"] = "/opt/x/bin:/usr/bin";
  EXPECT_EQ(ClaudeCLI::environmentFrom(base, testkit::patienceSeconds), expected);

  // An empty configDir makes the script unset the variable, and the result must then lack the key
  // instead of holding an empty value.
  base["SHELL"] = fakeShell(dir, "", "", "/opt/y/bin");
  expected = base;
  expected["PATH"] = "/opt/y/bin";
  EXPECT_EQ(ClaudeCLI::environmentFrom(base, testkit::patienceSeconds), expected)
      << "no config folder: only PATH";

  // The shell sleeps for 3600 s against a wait of 0.3 s. Neither "/c" nor "/p" may appear: the
  // base comes back whole, not half completed.
  base["SHELL"] = fakeShell(dir, "", "/c", "/p", 3600);
  EXPECT_EQ(ClaudeCLI::environmentFrom(base, 0.3), base) << "a slow shell changes nothing";

  // A shell that cannot be started is no error either; the base is returned as it was.
  base["SHELL"] = (dir / "no-such-shell").string();
  EXPECT_EQ(ClaudeCLI::environmentFrom(base), base);

  // The shells above have left this marker, and it has to go before its absence can prove
  // anything.
  std::filesystem::remove(dir / "ran");
  base["SHELL"] = fakeShell(dir, "", "/c", "/p");
  // A folder that is already set turns the whole lookup off, so PATH is not completed either.
  base["CLAUDE_CONFIG_DIR"] = "/mine";
  EXPECT_EQ(ClaudeCLI::environmentFrom(base), base);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran")) << "no shell runs when it is set";
}

TEST(ClaudeCLI, LocateFindsTheToolOnThePathFirst) {
  FakeClaude onPath;
  ToolScope scope(onPath.folder());
  // A second executable in a folder that is also searched; without it the test could not show that
  // the PATH comes first.
  testkit::writeFile(scope.home() / ".local/bin/claude", "#!/bin/sh\n");
  std::filesystem::permissions(scope.home() / ".local/bin/claude",
                               std::filesystem::perms::owner_all);
  EXPECT_EQ(ClaudeCLI::locate(), onPath.path());
}

TEST(ClaudeCLI, LocateFallsBackToTheUsualFolders) {
  if (ToolScope::systemHasTool()) GTEST_SKIP() << "a claude tool is installed on this machine";
  ToolScope scope;
  EXPECT_EQ(ClaudeCLI::locate(), std::nullopt);
  std::filesystem::path inClaude = scope.home() / ".claude/local/claude";
  testkit::writeFile(inClaude, "#!/bin/sh\n");
  // The file exists but has no execute permission yet, so it is passed over as if it were not
  // there.
  EXPECT_EQ(ClaudeCLI::locate(), std::nullopt) << "not executable";
  std::filesystem::permissions(inClaude, std::filesystem::perms::owner_all);
  EXPECT_EQ(ClaudeCLI::locate(), inClaude.string());
  std::filesystem::path inLocal = scope.home() / ".local/bin/claude";
  testkit::writeFile(inLocal, "#!/bin/sh\n");
  std::filesystem::permissions(inLocal, std::filesystem::perms::owner_all);
  // Both files are now executable, and .local/bin wins over .claude/local.
  EXPECT_EQ(ClaudeCLI::locate(), inLocal.string());
}

}  // namespace
}  // namespace tidewell
