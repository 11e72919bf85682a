#include "shell/platform/key_file_defaults.h"

#include <gtest/gtest.h>

#include "testkit/fifo_trap.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

TEST(KeyFileDefaults, KeepsItsChoicesAndReplacesAPipeUnderItsName) {
  testkit::TempDir dir;
  const auto file = dir / "Tidewell/defaults.ini";
  KeyFileDefaults defaults(file);
  EXPECT_EQ(defaults.string("cmdMode"), std::nullopt);
  defaults.setString("cmdMode", "compact");
  defaults.setBool("hintShown", true);
  EXPECT_EQ(KeyFileDefaults(file).string("cmdMode"), "compact");
  EXPECT_TRUE(KeyFileDefaults(file).boolean("hintShown"));

  std::filesystem::remove(file);
  testkit::FifoTrap trap({file});
  EXPECT_EQ(defaults.string("cmdMode"), std::nullopt);
  EXPECT_FALSE(defaults.boolean("hintShown"));
  defaults.setString("cmdMode", "expanded");
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_EQ(defaults.string("cmdMode"), "expanded");
  EXPECT_EQ(trap.caught(), 0);
}

}  // namespace
}  // namespace tidewell
