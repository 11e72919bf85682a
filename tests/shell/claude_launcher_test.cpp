/*
 * Follows an item on its way to a running Claude session: its id becomes a file name, its prompt a
 * private file, its folder and command a shell line, and that line the arguments of a terminal.
 * The early tests check these steps one at a time through ClaudeLaunch; the later ones go through
 * AppDesktop with stub programs on PATH, and cover the refusals too. The fixture gives them a
 * temporary HOME and support folder, so the settings written by one test do not reach another.
 */
#include "shell/claude_launcher.h"

#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>

#include "actions/session_tail.h"
#include "common/text.h"
#include "day/config.h"
#include "day/today_store.h"
#include "fakes/fake_claude.h"
#include "recording_desktop.h"
#include "testkit/background_process.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::TempSupport;
using testkit::writeFile;
using Args = std::vector<std::string>;

// Uses lstat, so a symbolic link reports its own mode and not its target's. A missing path gives
// 0, which fails a comparison with the expected mode.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

void executable(const std::filesystem::path& path, const std::string& script) {
  writeFile(path, script);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Members are built in this order and destroyed in reverse: `homeEnv` needs the path of `home`,
// and HOME is restored before that folder goes.
class Launcher : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path().string()};
  TempSupport support;
  void config(const Json& json) { writeFile(support / "config.json", json.dump()); }
};

TEST_F(Launcher, TheFileIdKeepsLettersNumbersAndHyphens) {
  // Letters and numerals outside ASCII stay. An id that is missing, not a string, or left with no
  // characters becomes "item", so "../.." cannot name a path outside the launch folder.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"id", "a b/c_d"}}, "abcd"}, {{{"id", "mail-2026-03-04"}}, "mail-2026-03-04"},
      {{{"id", "Zoë٣Ⅻ"}}, "Zoë٣Ⅻ"},  {{{"id", "../.."}}, "item"},
      {{{"id", 7}}, "item"},         {Json::object(), "item"},
  };
  for (const auto& [item, id] : cases) EXPECT_EQ(ClaudeLaunch::fileId(item), id) << item.dump();
}

TEST_F(Launcher, ThePromptIsTheGivenOneElseTheItemsWithTheAddedContext) {
  const Json item = {{"prompt", "Fix it"}, {"step", "Step"}};
  const std::string heading = "\n\n## Added by the person just now (follow it)\n";
  EXPECT_EQ(ClaudeLaunch::promptText(item, "ctx", "Given"), "Given");
  EXPECT_EQ(ClaudeLaunch::promptText(item, "  \n ", std::nullopt), "Fix it");
  // With no prompt the step stands in, and the context is trimmed before it goes under the
  // heading.
  EXPECT_EQ(ClaudeLaunch::promptText({{"step", "Step"}}, " ctx \n", std::nullopt),
            "Step" + heading + "ctx");
  // The context is cut at 2000 characters, and the heading is written even when the item offers no
  // text to put before it.
  EXPECT_EQ(ClaudeLaunch::promptText(Json::object(), std::string(3000, 'c'), std::nullopt),
            heading + std::string(2000, 'c'));
}

TEST_F(Launcher, ThePromptFileIsPrivate) {
  std::optional<std::filesystem::path> file = ClaudeLaunch::writePrompt("say 'hi'\n", "i1");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, support / "launch" / "i1.txt");
  EXPECT_EQ(testkit::readFile(*file), "say 'hi'\n");
  EXPECT_EQ(modeOf(*file), 0600u);
  EXPECT_EQ(modeOf(support / "launch"), 0700u);
  // An empty prompt makes no file, so the caller gets nullopt.
  EXPECT_FALSE(ClaudeLaunch::writePrompt("", "i2"));

  // A folder put there by someone else's link is not written into.
  std::filesystem::remove_all(support / "launch");
  std::filesystem::create_directory_symlink(home.path(), support / "launch");
  EXPECT_FALSE(ClaudeLaunch::writePrompt("x", "i3"));
  EXPECT_FALSE(std::filesystem::exists(home / "i3.txt"));
}

TEST_F(Launcher, TheFolderIsTheItemsElseTheConfiguredElseHome) {
  std::filesystem::create_directories(home / "proj");
  std::filesystem::create_directories(home / "default");
  EXPECT_EQ(ClaudeLaunch::folder({{"cwd", "~/proj"}}), home / "proj");
  // No folder is configured yet, so a missing one falls through to home; the same item gives the
  // configured folder once the settings are written below.
  EXPECT_EQ(ClaudeLaunch::folder({{"cwd", "~/missing"}}), home.path());
  config({{"claude_folder", "~/default"}});
  EXPECT_EQ(ClaudeLaunch::folder({{"cwd", "~/missing"}}), home / "default");
  EXPECT_EQ(ClaudeLaunch::folder({{"cwd", (home / "proj").string()}}), home / "proj");
}

TEST_F(Launcher, TheCommandLineQuotesTheFolderAndFileAndChecksTheCommandWord) {
  const std::string uuid = "0B6F3C1E-7D2A-4C59-9A8E-1F2D3C4B5A69";
  // A single quote cannot be escaped inside single quotes, so the quoting closes, adds \' and
  // opens again: it's becomes 'it'\''s'. The session id is put in lower case on the way.
  EXPECT_EQ(ClaudeLaunch::command("/w/it's", "claude", std::filesystem::path("/s/o'k.txt"), uuid),
            "cd '/w/it'\\''s' && claude --session-id 0b6f3c1e-7d2a-4c59-9a8e-1f2d3c4b5a69 "
            "\"$(cat '/s/o'\\''k.txt')\"");
  // An id that is not a UUID drops the --session-id option, and without a prompt file there is no
  // last argument.
  EXPECT_EQ(ClaudeLaunch::command("/w", "claude-work", std::nullopt, "not-a-uuid"),
            "cd '/w' && claude-work");
  // The final flag adds `--`, which ends the options, so a prompt that begins with a dash is still
  // read as text.
  EXPECT_EQ(ClaudeLaunch::command("/w", "cl", std::filesystem::path("/p"), "", true),
            "cd '/w' && cl -- \"$(cat '/p')\"");
  // A command word with a space, slash or shell character, an empty one, or one of 65 characters
  // is replaced by plain `claude` rather than quoted.
  for (const std::string& bad : Args{"rm -rf", "a/b", "x;y", "$(id)", std::string(65, 'c'), ""})
    EXPECT_EQ(ClaudeLaunch::command("/w", bad, std::nullopt, ""), "cd '/w' && claude") << bad;
}

TEST_F(Launcher, SessionIdsAreFreshLowerCaseUuids) {
  std::string a = ClaudeLaunch::newSessionId(), b = ClaudeLaunch::newSessionId();
  EXPECT_TRUE(ClaudeLaunch::isUuid(a)) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(a, Text::lower(a));
  // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen; it holds the UUID version, and 4
  // means random.
  EXPECT_EQ(a[14], '4');
}

TEST_F(Launcher, TheWarpConfigurationKeepsEveryValueOnOneQuotedLine) {
  // YAML escapes a single quote by doubling it, so the quotes already in the shell line are
  // doubled as well. The line break in the title becomes a space, which keeps the value on one
  // line.
  EXPECT_EQ(ClaudeLaunch::warpConfig("Ana's\nreply", "/w/it's", "cd '/w' && claude"),
            "---\nname: tidewell\nwindows:\n  - tabs:\n      - title: 'Ana''s reply'\n"
            "        layout:\n          cwd: '/w/it''s'\n"
            "          commands:\n            - exec: 'cd ''/w'' && claude'\n");
}

TEST_F(Launcher, EachKnownTerminalGetsItsOwnArgumentForm) {
  executable(home / "konsole", "");
  // The generic name is a link here, so the form must come from the program it leads to: konsole
  // takes --workdir, not -T.
  std::filesystem::create_symlink(home / "konsole", home / "x-terminal-emulator");
  // Once the command ends, exec replaces the shell with an interactive one, so the window stays
  // usable.
  const Args run = {"/bin/sh", "-i", "-c", "L; exec '/bin/sh' -i"};
  const std::vector<std::pair<std::string, Args>> cases = {
      {"/usr/bin/gnome-terminal", {"--working-directory=/w", "--title=T", "--"}},
      {"/usr/bin/konsole", {"--workdir", "/w", "-e"}},
      {(home / "x-terminal-emulator").string(), {"--workdir", "/w", "-e"}},
      {"/usr/bin/xfce4-terminal", {"--working-directory=/w", "--title=T", "-x"}},
      {"/usr/bin/kitty", {"--directory", "/w", "--title", "T"}},
      {"/usr/bin/alacritty", {"--working-directory", "/w", "--title", "T", "-e"}},
      {"/usr/bin/wezterm", {"start", "--cwd", "/w", "--"}},
      {"/usr/bin/x-terminal-emulator", {"-T", "T", "-e"}},
      {"/opt/st", {"-T", "T", "-e"}},
  };
  for (const auto& [program, form] : cases) {
    Args expected = {program};
    expected.insert(expected.end(), form.begin(), form.end());
    expected.insert(expected.end(), run.begin(), run.end());
    EXPECT_EQ(ClaudeLaunch::terminalArgv(program, "/bin/sh", "L", "/w", "T"), expected) << program;
  }
}

// The whole way: a terminal on $PATH that runs what it is given, and the `claude` tool.
TEST_F(Launcher, ThePromptReachesClaudeAsOneArgumentAndTheSessionIsFollowed) {
  fakes::FakeClaude claude;
  TempDir bin;
  executable(bin / "x-terminal-emulator",
             "#!/bin/sh\n"
             "printf '%s\\0' \"$@\" > \"$(dirname \"$0\")/args\"\n"
             "while [ $# -gt 0 ]; do\n"
             "  case $1 in -T) shift 2 ;; -e) shift; exec \"$@\" ;; *) shift ;; esac\n"
             "done\n");
  // The stub's folder comes first so that it is found before an installed terminal; the system
  // folders supply tools such as cat and dirname.
  ScopedEnv path{"PATH", bin.path().string() + ":" + claude.folder().string() + ":/usr/bin:/bin"};
  ScopedEnv shell{"SHELL", "/bin/sh"};
  // An interactive sh reads the file named by ENV, so it is unset to keep the machine's own
  // start-up commands out of the run.
  ScopedEnv env{"ENV", std::nullopt};
  ScopedEnv supportDir{"TIDEWELL_SUPPORT_DIR", (home / "sup'port").string()};
  ScopedEnv zone{"TZ", "UTC"};
  TodayStore store{home / "sup'port" / "today.json"};
  std::filesystem::create_directories(home / "it's \"here\"");
  config({{"terminal", "terminal"}});

  Item item;
  item.id = "fix 'it'/now";
  item.status = "unfinished";
  item.who = "me";
  item.title = "Fix it";
  TodayFile day = TodayFile::empty("ok", std::nullopt, {}, std::nullopt);
  day.items = {item};
  store.save(day);

  // The text starts like an option and holds two substitutions, both kinds of quotes, a line break
  // and a tab. If a shell expanded it, the files x or y would appear in the working folder, which
  // is checked below.
  const std::string prompt = "--force $(touch x) `touch y` \"double\" 'single'\nline two\\n\n\tend";
  testing::RecordingDesktop platform;
  AppDesktop desktop(platform);
  Desktop::ClaudeStart start = desktop.openClaudeCode(
      {{"id", item.id}, {"title", "Fix it"}, {"cwd", (home / "it's \"here\"").string()}}, "",
      prompt);
  EXPECT_EQ(start.failure, std::nullopt);
  ASSERT_TRUE(start.session);
  const Desktop::ClaudeSession* started = &*start.session;
  EXPECT_EQ(started->terminal, "Terminal");
  EXPECT_EQ(started->folder, (home / "it's \"here\"").string());
  EXPECT_EQ(started->prompt, prompt);
  EXPECT_TRUE(ClaudeLaunch::isUuid(started->session));
  EXPECT_EQ(modeOf(home / "sup'port" / "launch" / "fixitnow.txt"), 0600u);

  // The terminal runs as a separate process, so the test waits until the tool has recorded its
  // arguments before it compares them.
  ASSERT_TRUE(testkit::eventually([&] { return claude.ran() && !claude.args().empty(); }));
  EXPECT_EQ(claude.args(), (Args{"--session-id", started->session, "--", prompt}));
  EXPECT_EQ(claude.cwd(), started->folder);
  EXPECT_FALSE(std::filesystem::exists(home / "it's \"here\"" / "x"));
  EXPECT_FALSE(std::filesystem::exists(home / "it's \"here\"" / "y"));
  // The length is given because a plain C string would end at the first NUL: 3 + 7 + 3 + 8 + 3 + 3
  // = 27 bytes. The shell line after -c is left out of the comparison.
  const std::string form("-T\0Fix it\0-e\0/bin/sh\0-i\0-c\0", 27);
  EXPECT_EQ(testkit::readFile(bin / "args").substr(0, form.size()), form);

  // What was started is what the engine follows.
  std::atomic<bool> expired = false;
  Date now = Clock::now();
  SessionTail::Hooks hooks;
  // Setting `expired` moves the clock on by an hour, which ends the following without a real wait.
  // The hooks hold references to locals, so the test must see the following end before it returns.
  hooks.now = [&] { return expired ? now + std::chrono::hours(1) : now; };
  hooks.pids = [](const std::string&) { return std::vector<int32_t>(); };
  SessionTail::start(item.id, started->session, started->terminal, started->folder, started->prompt,
                     store, hooks);
  ASSERT_TRUE(SessionTail::following(item.id));
  EXPECT_TRUE(testkit::eventually([&] {
    const std::optional<Item> followed = store.item(item.id);
    return followed && followed->run && followed->run->session_id == started->session;
  }));
  expired = true;
  EXPECT_TRUE(testkit::eventually([&] { return !SessionTail::following(item.id); }));
}

// With no terminal to run in, nothing starts and the user reads what to do: both for a
// session and for the settings' test of the command; a terminal that does not start
// is named.
TEST_F(Launcher, WithNoTerminalNothingStartsAndTheUserIsToldWhatToInstall) {
  ScopedEnv path{"PATH", (home / "bin").string()};  // `which` alone
  std::filesystem::create_directories(home / "bin");
  std::filesystem::create_symlink("/usr/bin/which", home / "bin" / "which");
  config({{"terminal", "terminal"}});
  testing::RecordingDesktop platform;
  AppDesktop desktop(platform);
  const std::string told =
      "No terminal application found. Install one (such as GNOME Terminal or Konsole), or set "
      "x-terminal-emulator to yours.";
  Desktop::ClaudeStart start = desktop.openClaudeCode({{"id", "a"}, {"title", "A"}}, "", "go");
  EXPECT_FALSE(start.session);
  EXPECT_EQ(start.failure, told);
  EXPECT_EQ(desktop.runInTerminal("cd '/' && claude --version", "/", "Tidewell test"), told);

  // An empty file has no format the system can execute and no #! line, so the start fails although
  // the permission is set.
  executable(home / "bin" / "x-terminal-emulator", "");  // empty: it cannot be run
  EXPECT_EQ(desktop.openClaudeCode({{"id", "a"}}, "", "go").failure,
            (home / "bin" / "x-terminal-emulator").string() + " did not start.");
}

// A settings file that cannot be read holds the user's Claude Code command and folder:
// nothing is started with the defaults in their place, and the item says why.
TEST_F(Launcher, AnUnreadableSettingsFileStartsNothing) {
  fakes::FakeClaude claude;
  TempDir bin;
  // The stub leaves a file named `ran` behind, so a terminal started by mistake would show.
  executable(bin / "x-terminal-emulator", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
  ScopedEnv path{"PATH", bin.path().string() + ":" + claude.folder().string() + ":/usr/bin:/bin"};
  // The text stops after the comma, so it does not parse even though the command can be read in
  // it.
  writeFile(support / "config.json", R"({"claude_command": "claude-work",)");
  testing::RecordingDesktop platform;
  AppDesktop desktop(platform);
  Desktop::ClaudeStart start = desktop.openClaudeCode({{"id", "a"}, {"title", "A"}}, "", "go");
  EXPECT_FALSE(start.session);
  EXPECT_EQ(start.failure, Config::unreadableMessage("not JSON"));
  EXPECT_FALSE(std::filesystem::exists(bin / "ran"));
  // No launch folder means the refusal came before the prompt was written to disk.
  EXPECT_FALSE(std::filesystem::exists(support / "launch"));
}

}  // namespace
}  // namespace tidewell
