#include "day/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "common/bounds.h"
#include "common/json_io.h"
#include "day/paths.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempSupport;

TEST(Config, MissingOrInvalidFilesGiveTheDefaults) {
  TempSupport support;
  for (const char* text :
       {"", "not json", "[1]", R"({"anthropic_api_key": "sk-x", "agent_mode": "yes"})"}) {
    if (*text) testkit::writeFile(support / "config.json", text);
    Config c = Config::load();
    EXPECT_EQ(c, Config{}) << text;
    EXPECT_EQ(c.modelID(), "claude-sonnet-5-5");
    EXPECT_FALSE(c.key());
    EXPECT_EQ(c.windowHours(), 3);
    EXPECT_FALSE(c.agentMode());
    EXPECT_EQ(c.screenpipeURL(), "http://localhost:3030");
    EXPECT_EQ(c.proxyURL(), "https://proxy.tidewell.invalid");
  }
}

// A file that is there but cannot be read is told from a missing one, with why; one
// whose values are of the wrong type is read (the record then fails, as above).
TEST(Config, AFileThatCannotBeReadSaysWhy) {
  TempSupport support;
  const auto file = support / "config.json";
  EXPECT_EQ(Config::unreadable(), std::nullopt);
  struct Case {
    std::function<void()> make;
    std::optional<std::string> why;
  } cases[] = {
      {[&] { testkit::writeFile(file, R"({"invite": "x",})"); }, "not JSON"},
      {[&] { testkit::writeFile(file, "[1]"); }, "not a JSON object"},
      {[&] { testkit::sparseFile(file, Bound::kConfigBytes + 1, "{}"); },
       "too large (more than 1048576 bytes)"},
      {[&] { std::filesystem::create_directory(file); }, "not a regular file"},
      {[&] { testkit::writeFile(file, R"({"agent_mode": "yes"})"); }, std::nullopt},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(file);
    c.make();
    EXPECT_EQ(Config::unreadable(), c.why) << c.why.value_or("a value of the wrong type");
  }
  EXPECT_EQ(Config::unreadableMessage("not JSON"),
            "Tidewell can’t read its settings file " + file.string() +
                ": not JSON. Until it is fixed or removed, none of your settings is used and "
                "none is saved.");
}

TEST(Config, AccessorsTrimAndDefault) {
  TempSupport support;
  testkit::writeFile(support / "config.json", R"({
    "anthropic_api_key": "  ", "model": " claude-x\n", "screenpipe_url": "http://127.0.0.1:9",
    "proxy_url": "", "agent_mode": true, "shortcut": {"key_code": 49}, "backend": null})");
  Config c = Config::load();
  EXPECT_FALSE(c.key());
  EXPECT_EQ(c.modelID(), "claude-x");
  EXPECT_EQ(c.screenpipeURL(), "http://127.0.0.1:9");
  EXPECT_EQ(c.proxyURL(), "https://proxy.tidewell.invalid");
  EXPECT_TRUE(c.agentMode());
  EXPECT_FALSE(c.backend);
  c.model = "   ";
  EXPECT_EQ(c.modelID(), "claude-sonnet-5-5");
}

TEST(Config, WindowHoursFollowsTheSetting) {
  struct Case {
    const char* text;
    double hours;
  } cases[] = {{"90m", 1.5}, {"2h", 2},    {"2H", 2},  {"4", 4},    {"0.5h", 0.5},
               {"abc", 3},   {"xm", 0.05}, {"2 h", 3}, {"-1", -1},  {"0", 0},
               {" 6h ", 6},  {"", 3},      {"nan", 3}, {"infh", 3}, {"1e2m", 100.0 / 60}};
  for (const Case& c : cases) {
    Config config;
    config.analysis_window = c.text;
    EXPECT_DOUBLE_EQ(config.windowHours(), c.hours) << c.text;
  }
  ScopedEnv tz("TZ", "Europe/Paris");
  Config today;
  today.analysis_window = "Today";
  EXPECT_DOUBLE_EQ(today.windowHours(*Clock::local("2026-03-04", "10:30")), 10.5);
}

TEST(Config, SaveKeepsOtherKeysAndIsOwnerOnly) {
  TempSupport support;
  testkit::writeFile(support / "config.json", R"({"shortcut": {"key_code": 49}, "model": "old"})");
  Config::setApiKey("  sk-test-key \n");
  Config c = Config::load();
  EXPECT_EQ(c.anthropic_api_key, "sk-test-key");
  EXPECT_EQ(c.model, "old");
  Json stored = Json::parse(testkit::readFile(support / "config.json"));
  EXPECT_EQ(stored["shortcut"]["key_code"], 49);
  struct stat st {};
  ::stat((support / "config.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A damaged settings file holds the user's other settings: saving a key leaves it as
// it is for the user to mend, and says why.
TEST(Config, SaveLeavesADamagedFileAsItIs) {
  TempSupport support;
  const std::string damaged = R"({"shortcut": {"key_code": 49}, "model": "old",)";
  testkit::writeFile(support / "config.json", damaged);
  EXPECT_THROW(Config::setApiKey("sk-test-key"), JsonShapeError);
  EXPECT_EQ(testkit::readFile(support / "config.json"), damaged);
}

TEST(Paths, FollowTheEnvironmentAtEachUse) {
  ScopedEnv home("HOME", "/home/someone");
  ScopedEnv xdgData("XDG_DATA_HOME", std::nullopt);
  ScopedEnv deliver("TIDEWELL_DELIVERABLES_DIR", std::nullopt);
  {
    ScopedEnv support("TIDEWELL_SUPPORT_DIR", std::nullopt);
    EXPECT_EQ(Paths::support(), "/home/someone/.local/share/Tidewell");
    ScopedEnv data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(Paths::support(), "/data/Tidewell");
  }
  {
    ScopedEnv support("TIDEWELL_SUPPORT_DIR", "");
    EXPECT_EQ(Paths::support(), ".");
    EXPECT_EQ(Paths::today(), "./today.json");
  }
  ScopedEnv support("TIDEWELL_SUPPORT_DIR", "/tmp/tw");
  EXPECT_EQ(Paths::today(), "/tmp/tw/today.json");
  EXPECT_EQ(Paths::config(), "/tmp/tw/config.json");
  EXPECT_EQ(Paths::timeline(), "/tmp/tw/timeline.json");
  EXPECT_EQ(Paths::frames(), "/tmp/tw/frames");
  EXPECT_EQ(Paths::deliverables(), "/home/someone/Documents/Tidewell");
  {
    ScopedEnv empty("TIDEWELL_DELIVERABLES_DIR", "");
    EXPECT_EQ(Paths::deliverables(), "/home/someone/Documents/Tidewell");
  }
  ScopedEnv d("TIDEWELL_DELIVERABLES_DIR", "/out");
  EXPECT_EQ(Paths::deliverables(), "/out");
}

}  // namespace
}  // namespace tidewell
