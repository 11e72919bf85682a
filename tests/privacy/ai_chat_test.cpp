/*
 * Checks the decisions AIChat makes about captured text. An app name, window title and URL tell
 * whether a place is an assistant; marker phrases tell whose turn a text belongs to; a comparison
 * with typed texts tells whether the person wrote it. The tests call each function directly and
 * share no state, so they can run in any order.
 */
#include "privacy/ai_chat.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

struct Place {
  const char* app;
  const char* window;
  const char* url;
  bool assistant;
};

TEST(AIChat, RecognisesAssistantPlaces) {
  // An app name can decide alone, as Claude does on example.com, and so can a URL in a browser.
  // Hosts match on whole labels: eu.gemini.google.com counts as a subdomain, while notclaude.ai
  // fails although it ends in claude.ai. Titles count only where the app is a terminal or browser,
  // so Notes with the title Claude stays false.
  const Place cases[] = {
      {"Claude", "", "", true},
      {"CLAUDE", "anything", "https://example.com", true},
      {"Claude Desktop", "", "", true},
      {"Le Chat", "", "", true},
      {"Google Chrome", "", "https://claude.ai/chat/1", true},
      {"Google Chrome", "", "https://eu.gemini.google.com/app", true},
      {"Google Chrome", "", "https://notclaude.ai/x", false},
      {"Google Chrome", "", "https://user@chatgpt.com:443/c/1", true},
      // Terminals: a bare shell title is never an assistant, even naming a tool.
      {"Terminal", "~/code — zsh", "", false},
      {"Terminal", "claude — ~/code — -zsh", "", false},
      {"iTerm2", "✳ Claude Code", "", true},
      {"Terminal", "codex cli | project", "", true},
      {"Ghostty", "aider", "", true},
      {"Terminal", "claudette", "", false},
      {"gnome-terminal-server", "opencode: repo", "", true},
      {"Konsole", "vim notes.txt", "", false},
      // Browsers: the title must end with an assistant name.
      {"Safari", "New chat - Claude", "", true},
      {"Google Chrome", "Trip ideas - ChatGPT - Google Chrome", "", true},
      {"Arc", "ChatGPT", "", true},
      {"Firefox", "Why Claude matters for teams", "", false},
      {"firefox-esr", "Perplexity | Firefox", "", true},
      // Neither assistant, terminal nor browser.
      {"Notes", "Claude", "https://example.com", false},
      {"Slack", "general - ChatGPT", "", false},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the three inputs are printed to identify a failing one.
    EXPECT_EQ(AIChat::isAssistant(c.app, c.window, c.url), c.assistant)
        << c.app << " / " << c.window << " / " << c.url;
  }
}

TEST(AIChat, HostOfUrl) {
  // The host comes back in lower case, without scheme, user part, port, path or query. A question
  // mark ends it even with no slash before it, and a URL with nothing between the slashes gives
  // nullopt, not an empty string.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://user:pw@Claude.AI:8443/chat?x=1#y", "claude.ai"},
      {"  HTTP://www.example.com", "www.example.com"},
      {"example.com:80/path", "example.com"},
      {"example.com?q=1", "example.com"},
      {"", std::nullopt},
      {"https:///only-path", std::nullopt},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(AIChat::host(url), host) << url;
}

TEST(AIChat, BareMarkers) {
  EXPECT_TRUE(AIChat::isBareMarker("You said:"));
  // Spaces after the marker still leave it bare, and words may come before it; a single word after
  // it, as in the hello case below, does not.
  EXPECT_TRUE(AIChat::isBareMarker("Pour vous avez dit :  "));
  EXPECT_TRUE(AIChat::isBareMarker("some words then tu as dit"));
  EXPECT_FALSE(AIChat::isBareMarker("You said: hello"));
  EXPECT_FALSE(AIChat::isBareMarker("hello"));
}

TEST(AIChat, MarkersFindTheTurns) {
  EXPECT_TRUE(AIChat::personMarker().contains("You said: fix the build"));
  EXPECT_TRUE(AIChat::personMarker().contains("Pour vous avez dit : bonjour"));
  // Other words before a phrase do not always rule it out: the French line above is found after
  // Pour, this one is not found after then.
  EXPECT_FALSE(AIChat::personMarker().contains("then you said: x"));
  EXPECT_TRUE(AIChat::answerMarker().contains("Claude responded: sure"));
  EXPECT_TRUE(AIChat::answerMarker().contains("L'assistant a répondu : oui"));
  // A name and a colon are not enough; the accepted lines also have a verb of answering.
  EXPECT_FALSE(AIChat::answerMarker().contains("Claude: sure"));
}

TEST(AIChat, MatchesTypedTexts) {
  // The lengths of 33, 9 and 14 characters each serve a different rule below: containing the
  // captured text, being too short, and covering most of it.
  const std::vector<std::string> typed = {"please refactor the parser module", "short one",
                                          "can you fix it"};
  EXPECT_FALSE(AIChat::matchesTyped("anything long enough", {}));
  // The captured text inside a longer typed text (20 characters or more).
  EXPECT_TRUE(AIChat::matchesTyped("Please  REFACTOR the parser", typed));
  // Too short once normalised (11 characters).
  EXPECT_FALSE(AIChat::matchesTyped("please refa", typed));
  // Typed text shorter than 12 characters is skipped.
  EXPECT_FALSE(AIChat::matchesTyped("xx short one", typed));
  // A typed text covering at least 80 % of the captured text.
  EXPECT_TRUE(AIChat::matchesTyped("Ok can you fix it", typed));
  // The typed text covers 14 of 25 characters, 56 %, where the line above has 14 of 17, 82 %.
  EXPECT_FALSE(AIChat::matchesTyped("Yesterday: can you fix it", typed));
  // Typographic quotes and ellipsis are made plain before comparing.
  EXPECT_TRUE(AIChat::matchesTyped("It\u2019s done\u2026 really ok", {"it's done... really ok"}));
}

}  // namespace
}  // namespace tidewell
