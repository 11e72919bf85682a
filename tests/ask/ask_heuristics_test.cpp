/*
 * Pins the word and text tables the ask code filters with, by probing entries that must be in and
 * near misses that must stay out.
 */
#include "ask/ask_heuristics.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

TEST(AskHeuristics, Tables) {
  const auto& stop = AskHeuristics::stop();
  // Changing the list means changing this count. Entries are stored without accents: "ete" is
  // found and "été" is not, so a word has to lose its accents before the lookup.
  EXPECT_EQ(stop.size(), 216u);
  for (const char* word : {"ete", "deja", "apres-midi", "aujourd'hui", "ou", "the", "n"}) {
    EXPECT_TRUE(stop.contains(word)) << word;
  }
  EXPECT_FALSE(stop.contains("été"));
  EXPECT_FALSE(stop.contains("budget"));
  for (const char* app : {"warp", "terminal", "iterm2", "alacritty", "gnome-terminal", "konsole"}) {
    EXPECT_TRUE(AskHeuristics::terminals().contains(app)) << app;
  }
}

TEST(AskHeuristics, OwnPanelText) {
  const auto& ui = AskHeuristics::tidewellUI();
  for (const char* text :
       {"Search your day\u2026", "Search your days\u2026 x", "Copy context",
        "Unfinished 3  today · Running 2", "Demander \u00e0 ton historique", "Ask your history"}) {
    EXPECT_TRUE(ui.contains(text)) << text;
  }
  // Matching is exact on case and on the ellipsis character, and the gap between "Unfinished 3"
  // and "Running 2" may hold only a short stretch.
  for (const char* text : {"Search your day...", "copy context", "Unfinished 3 \u00b7 soon",
                           "Unfinished 3 and then a long stretch Running 2"}) {
    EXPECT_FALSE(ui.contains(text)) << text;
  }
}

}  // namespace
}  // namespace tidewell
