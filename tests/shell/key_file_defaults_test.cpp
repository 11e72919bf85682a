#include "shell/platform/key_file_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_view.h"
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

// A damaged file (one that is not a key file, or one past what its few choices take:
// 1 MiB here, a hole that takes no disk after valid choices) is never taken in part: its
// choices read as unset, said once while it stays as it is. Before the next choice
// writes a new file, it is kept as defaults.ini.bad, and the log says so.
TEST(KeyFileDefaults, ADamagedFileIsNamedOnceAndKeptAsideBeforeTheNextChoice) {
  testkit::TempDir dir;
  const auto file = dir / "Tidewell/defaults.ini";
  const auto bad = dir / "Tidewell/defaults.ini.bad";
  const std::string choices = "[defaults]\ncmdMode=compact\nhintShown=true\n";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string why;  // its start, as the log gives it
  } cases[] = {
      {"a line that is not a key-value pair before the group",
       [&] { testkit::writeFile(file, "cmdMode compact\n" + choices); },
       file.string() + " is not a key file ("},
      {"too large", [&] { testkit::sparseFile(file, 1 << 20, choices); },
       file.string() + " is too large (more than 65536 bytes)"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(bad);
    c.make();
    const std::string before = testkit::readFile(file);
    KeyFileDefaults defaults(file);
    std::vector<std::string> said = testing::logged([&] {
      EXPECT_EQ(defaults.string("cmdMode"), std::nullopt) << c.name;
      EXPECT_FALSE(defaults.boolean("hintShown")) << c.name;
      EXPECT_EQ(defaults.string("cmdMode"), std::nullopt) << c.name;
    });
    ASSERT_EQ(said.size(), 1u) << c.name << ": named once, not at each read";
    EXPECT_EQ(said[0].rfind("Tidewell: " + c.why, 0), 0u) << said[0];
    EXPECT_TRUE(said[0].ends_with(", the choices in it taken as unset")) << said[0];

    said =
        testing::logged([&] { EXPECT_EQ(defaults.setBool("pullHintSeen", true), std::nullopt); });
    ASSERT_EQ(said.size(), 1u) << c.name;
    EXPECT_EQ(said[0].rfind("Tidewell: " + c.why, 0), 0u) << said[0];
    EXPECT_TRUE(said[0].ends_with(", kept as defaults.ini.bad")) << said[0];
    EXPECT_EQ(testkit::readFile(file), "[defaults]\npullHintSeen=true\n") << c.name;
    EXPECT_EQ(testkit::readFile(bad), before) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(bad.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    EXPECT_TRUE(defaults.boolean("pullHintSeen")) << c.name;
  }
}

// A damage after an earlier one is kept beside the copy of the first, which stays, and
// the log names the copy made.
TEST(KeyFileDefaults, ASecondDamageIsKeptBesideTheFirst) {
  testkit::TempDir dir;
  const auto file = dir / "Tidewell/defaults.ini";
  const std::vector<std::string> kept = {"defaults.ini.bad", "defaults.ini.bad.1"};
  for (size_t i = 0; i < kept.size(); ++i) {
    testkit::writeFile(file, "damage " + std::to_string(i));
    KeyFileDefaults defaults(file);
    const std::vector<std::string> said =
        testing::logged([&] { EXPECT_EQ(defaults.setBool("pullHintSeen", true), std::nullopt); });
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].ends_with(", kept as " + kept[i])) << said[0];
  }
  for (size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(testkit::readFile(dir / "Tidewell" / kept[i]), "damage " + std::to_string(i));
}

// A defaults.ini linked to what is not a key file (a file of the user's elsewhere, a pipe)
// is kept aside as the link itself: what it leads to is never written into.
TEST(KeyFileDefaults, ALinkToWhatIsNotAKeyFileIsKeptAsideAsTheLink) {
  testkit::TempDir dir, outside;
  testkit::FifoTrap trap({outside / "pipe"});
  testkit::writeFile(outside / "notes.txt", "the user's notes");
  const auto file = dir / "defaults.ini";
  const auto bad = dir / "defaults.ini.bad";
  for (const char* target : {"notes.txt", "pipe"}) {
    std::filesystem::remove(file);
    std::filesystem::remove(bad);
    std::filesystem::create_symlink(outside / target, file);
    KeyFileDefaults defaults(file);
    const std::vector<std::string> said =
        testing::logged([&] { EXPECT_EQ(defaults.setBool("pullHintSeen", true), std::nullopt); });
    ASSERT_EQ(said.size(), 1u) << target;
    EXPECT_TRUE(said[0].ends_with(", kept as defaults.ini.bad")) << said[0];
    EXPECT_EQ(std::filesystem::read_symlink(bad), outside / target);
    EXPECT_EQ(testkit::readFile(file), "[defaults]\npullHintSeen=true\n") << target;
  }
  EXPECT_EQ(testkit::readFile(outside / "notes.txt"), "the user's notes");
  EXPECT_TRUE(std::filesystem::is_fifo(outside / "pipe"));
  EXPECT_EQ(trap.caught(), 0);
}

}  // namespace
}  // namespace tidewell
