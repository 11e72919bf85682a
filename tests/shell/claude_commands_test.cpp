/*
 * Checks the list of Claude commands gathered from shell start-up files. Both tests point HOME at
 * a temporary folder and empty PATH, so nothing of the machine's own enters the list, then compare
 * the whole vector, order included.
 */
#include "shell/claude_commands.h"

#include <gtest/gtest.h>

#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using ClaudeCommands::Entry;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::writeFile;

TEST(ClaudeCommands, AliasesAndFunctionsOfTheStartUpFilesFollowTheTool) {
  TempDir home;
  ScopedEnv h{"HOME", home.path().string()};
  ScopedEnv path{"PATH", ""};
  EXPECT_EQ(ClaudeCommands::read(), (std::vector<Entry>{{"claude", ""}}));

  // A name with a slash, an alias not named after claude, and a function written without
  // parentheses are all left out below.
  writeFile(home / ".zshrc",
            "export X=1\n"
            "alias claude='claude --model opus'\n"
            "  alias claude-work=\"claude --add-dir ~/work\"   # the work one\n"
            "alias claude-bad/name=x\n"
            "alias other=claude\n"
            "function claudefix() {\n  claude \"$@\"\n}\n"
            "function claudenope {\n}\n");
  writeFile(home / ".bashrc",
            "alias claude-work='something else'\n"
            "claude_review () { claude -p review; }\n"
            "alias claude=claude-latest # newer\n");
  writeFile(home / ".config/zsh/.zshrc", "claudefix() { :; }\n");
  // For `claude-work` the first file wins, but `claude` takes the alias of .bashrc, since the one
  // in .zshrc runs `claude` itself.
  EXPECT_EQ(ClaudeCommands::read(),
            (std::vector<Entry>{{"claude", "alias: claude-latest"},
                                {"claude-work", "alias: claude --add-dir ~/work"},
                                {"claudefix", "function in ~/.zshrc"},
                                {"claude_review", "function in ~/.bashrc"}}));
}

// A start-up file past what one holds (2 MiB here, a hole that takes no disk after an
// alias) is not looked into, and the log says so.
TEST(ClaudeCommands, AStartUpFileTooLargeIsNotRead) {
  TempDir home;
  ScopedEnv h{"HOME", home.path().string()};
  ScopedEnv path{"PATH", ""};
  // The alias stands at the very start, so reading just the first part of the file would still
  // list it; its absence shows the file is skipped whole.
  testkit::sparseFile(home / ".bashrc", 2 << 20, "alias claude-big='claude --big'\n");
  writeFile(home / ".zshrc", "alias claude-small='claude --small'\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ClaudeCommands::read(),
            (std::vector<Entry>{{"claude", ""}, {"claude-small", "alias: claude --small"}}));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Tidewell: " + (home / ".bashrc").string() +
                " is too large (more than 1048576 bytes), its Claude commands not listed\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tidewell
