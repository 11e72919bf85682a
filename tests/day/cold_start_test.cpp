/*
 * Checks that the cold-start minutes are taken from the environment only when the whole value is a
 * finite number, zero and negatives included; unset, empty, trailing-space or overflowing values
 * such as 1e999 give 30.
 */
#include <gtest/gtest.h>

#include "day/config.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

TEST(Config, ColdStartMinutesComeFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    double minutes;
  };
  for (const Case& c : {Case{std::nullopt, 30}, Case{"12.5", 12.5}, Case{"+8", 8}, Case{"0", 0},
                        Case{"-4", -4}, Case{"", 30}, Case{"ten", 30}, Case{"12 ", 30},
                        Case{"inf", 30}, Case{"nan", 30}, Case{"1e999", 30}}) {
    testkit::ScopedEnv env("TIDEWELL_COLD_START_MIN", c.value);
    EXPECT_EQ(Config::coldStartMinutes(), c.minutes) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tidewell
