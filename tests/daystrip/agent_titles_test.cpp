/*
 * Pins the text rules that turn an app name and a window title into an agent kind, a folder and
 * task, a session key and a short id. The functions are called directly on literal strings, with
 * no recorder or shared state. They build on each other: titles are cut into segments, segments
 * are tested for agent names and marks, and the key joins app, folder and task.
 */
#include <gtest/gtest.h>

#include "daystrip/day_strip.h"

namespace tidewell {
namespace {

using Kind = std::optional<std::string>;
using Task = std::optional<std::pair<std::string, std::string>>;

// A kind needs a terminal app plus either an agent name in some segment or a leading mark with
// text after it. So "repo — ✳" gives nothing, and neither do "(claude-3)" and "claude.md", where
// the name runs on into a longer word.
TEST(AgentTitles, KindOfAWindow) {
  struct Case {
    const char* app;
    const char* window;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"iTerm2.app", "✳ Fix the login bug", "claude"},
      {"Warp", "api-server — ✳ Add retry to uploads", "claude"},
      {"Terminal", "codex — fix tests", "codex"},
      {"Terminal", "build — node — 120x40", std::nullopt},
      {"Ghostty", "web — (claude)", "claude"},
      {"Ghostty", "web — (claude-3)", std::nullopt},
      {"Safari", "✳ Fix the login bug", std::nullopt},
      {"Terminal", "repo — zsh — claude — 80x24", "claude"},
      {"kitty", "repo - codex", "codex"},
      {"kitty", "repo ◂ codex", "codex"},
      {"kitty", "repo — Claude Code", "claude"},
      {"Alacritty", "⠋ thinking", "claude"},
      {"Alacritty", "claude.md — vim", std::nullopt},
      {"Alacritty", "Claude: review", "claude"},
      {"Konsole", "Codex", "codex"},
      {"GNOME-Terminal-Server", "x — codex", "codex"},
      {"Warp", "repo — ✳", std::nullopt},
      {"Warp", "   ", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DayStrip::agentKind(c.app, c.window), c.kind) << c.app << " / " << c.window;
}

// The first segment is the folder, and the task is the next one that is neither an agent name nor
// a window size: "repo — ◂ claude — Fix CI — 120 × 40" gives "repo" and "Fix CI". There is no pair
// when the first segment is itself an agent name or starts with a mark. The task keeps its mark
// here; the key drops it.
TEST(AgentTitles, FolderAndTask) {
  struct Case {
    const char* window;
    Task task;
  };
  const std::vector<Case> cases = {
      {"api-server — ✳ Add retry to uploads", std::pair{"api-server", "✳ Add retry to uploads"}},
      {"codex — fix tests", std::nullopt},
      {"✳ Fix the login bug", std::nullopt},
      {"✳ repo — task", std::nullopt},
      {"repo — zsh — claude — 80x24", std::pair{"repo", "zsh"}},
      {"repo — ◂ claude — Fix CI — 120 × 40", std::pair{"repo", "Fix CI"}},
      {"repo — 80x24", std::nullopt},
      {"repo—tight – loose", std::pair{"repo—tight", "loose"}},
  };
  for (const Case& c : cases) EXPECT_EQ(DayStrip::agentTask(c.window), c.task) << c.window;
}

TEST(AgentTitles, KeysIgnoreLeadingStatusMarks) {
  EXPECT_EQ(DayStrip::agentKey("Warp", "web — ✳ Fix tests"),
            DayStrip::agentKey("Warp", "web — ✻ Fix tests"));
  EXPECT_EQ(DayStrip::agentKey("Warp", "web — ✳ Fix tests"), "Warp|web|Fix tests");
  // Without a folder the middle part stays empty, so the key still has its two separators.
  EXPECT_EQ(DayStrip::agentKey("iTerm2.app", "✳ Fix the login bug"),
            "iTerm2.app||Fix the login bug");
  EXPECT_NE(DayStrip::agentKey("Warp", "web — ✳ Fix tests"),
            DayStrip::agentKey("kitty", "web — ✳ Fix tests"));
}

// A dash splits only with spaces around it, which keeps "d-e" whole, and empty segments are
// dropped.
TEST(AgentTitles, SegmentsNamesAndStableIDs) {
  EXPECT_EQ(DayStrip::titleSegments(" a — b – c - d-e "),
            (std::vector<std::string>{"a", "b", "c", "d-e"}));
  EXPECT_EQ(DayStrip::titleSegments("a —  — b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(DayStrip::titleSegments(" \n").empty());

  EXPECT_TRUE(DayStrip::named("codex", "codex"));
  EXPECT_TRUE(DayStrip::named("codex: fix", "codex"));
  EXPECT_FALSE(DayStrip::named("codex-cli", "codex"));
  EXPECT_FALSE(DayStrip::named("codex.md", "codex"));
  // The é must count as a letter continuing the word, so an ASCII-only check of the next character
  // would wrongly match here.
  EXPECT_FALSE(DayStrip::named("codexé", "codex"));
  EXPECT_FALSE(DayStrip::named("my codex", "codex"));

  // Literal results pin the hash itself: changing the algorithm would change the id of every
  // session.
  EXPECT_EQ(DayStrip::stableID("abc"), "3772q3");
  EXPECT_EQ(DayStrip::stableID(""), "45h");
  EXPECT_EQ(DayStrip::stableID("Warp|web|Fix tests"), DayStrip::stableID("Warp|web|Fix tests"));
}

// Adding or removing a mark means updating these counts, and a Claude mark must also be in the
// general set.
TEST(AgentTitles, Marks) {
  EXPECT_EQ(DayStrip::agentMarks().size(), 22u);
  EXPECT_EQ(DayStrip::claudeMarks().size(), 6u);
  for (UChar32 c : DayStrip::claudeMarks()) EXPECT_TRUE(DayStrip::agentMarks().count(c));
}

}  // namespace
}  // namespace tidewell
