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

// A file past what its few choices take (1 MiB here, a hole that takes no disk after
// valid choices) is damaged: never read, its choices unset, replaced by the next one.
TEST(KeyFileDefaults, AFileTooLargeForItsChoicesIsNeverRead) {
  testkit::TempDir dir;
  const auto file = dir / "Tidewell/defaults.ini";
  testkit::sparseFile(file, 1 << 20, "[defaults]\ncmdMode=compact\nhintShown=true\n");
  KeyFileDefaults defaults(file);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(defaults.string("cmdMode"), std::nullopt);
  EXPECT_FALSE(defaults.boolean("hintShown"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "Tidewell: " + file.string() +
      " is too large (more than 65536 bytes), the choices in it taken as unset\n";
  ASSERT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos)
      << "named once, not at each read";
  defaults.setString("cmdMode", "expanded");
  EXPECT_EQ(testkit::readFile(file), "[defaults]\ncmdMode=expanded\n");
  EXPECT_EQ(defaults.string("cmdMode"), "expanded");
}

}  // namespace
}  // namespace tidewell
