#include "daystrip/day_strip.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

TEST(DayStrip, TerminalsKeepTheMacNamesAndAddLinuxOnes) {
  const auto& set = DayStrip::terminals();
  for (const char* name :
       {"warp", "terminal", "iterm2", "iterm", "ghostty", "kitty", "alacritty", "wezterm", "hyper",
        "tabby", "rio", "gnome-terminal", "konsole", "xterm", "tilix", "terminator"}) {
    EXPECT_TRUE(set.contains(name)) << name;
  }
  EXPECT_FALSE(set.contains("Terminal"));
  EXPECT_FALSE(set.contains("code"));
}

}  // namespace
}  // namespace tidewell
