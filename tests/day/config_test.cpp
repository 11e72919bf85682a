#include "day/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <vector>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/json_io.h"
#include "day/paths.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempSupport;

TEST(Config, AMissingFileGivesTheDefaults) {
  TempSupport support;
  Config c = Config::load();
  EXPECT_EQ(c, Config{});
  EXPECT_EQ(c.modelID(), "claude-sonnet-5-5");
  EXPECT_FALSE(c.key());
  EXPECT_EQ(c.windowHours(), 3);
  EXPECT_FALSE(c.agentMode());
  EXPECT_EQ(c.screenpipeURL(), "http://localhost:3030");
  EXPECT_EQ(c.proxyURL(), "https://proxy.tidewell.invalid");
}

// A file that is there but gives no settings is told from a missing one, with why, by
// the one read that would have given them: no reader takes the defaults in place of the
// user's settings, also when one setting is of the wrong type (the others count no more
// than it does).
TEST(Config, AFileThatCannotBeReadSaysWhyInPlaceOfTheSettings) {
  TempSupport support;
  const auto file = support / "config.json";
  EXPECT_EQ(Config::stored(), Json::object());
  struct Case {
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {[&] { testkit::writeFile(file, R"({"invite": "x",})"); }, "not JSON"},
      {[&] { testkit::writeFile(file, "[1]"); }, "not a JSON object"},
      {[&] { testkit::sparseFile(file, Bound::kConfigBytes + 1, "{}"); },
       "too large (more than 1048576 bytes)"},
      {[&] { std::filesystem::create_directory(file); }, "not a regular file"},
      {[&] { testkit::writeFile(file, R"({"anthropic_api_key": "sk-x", "agent_mode": "yes"})"); },
       "not valid (agent_mode: expected true or false)"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(file);
    c.make();
    try {
      Config::stored();
      ADD_FAILURE() << c.why;
    } catch (const JsonShapeError& e) {
      EXPECT_EQ(std::string(e.what()), c.why);
    }
    try {
      Config::load();
      ADD_FAILURE() << "defaults in place of the settings: " << c.why;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), EngineError::Kind::settings) << c.why;
      EXPECT_EQ(e.description(), Config::unreadableMessage(c.why));
    }
  }
  EXPECT_EQ(Config::unreadableMessage("not JSON"),
            "Tidewell can’t read its settings file " + file.string() +
                ": not JSON. Until it is fixed or removed, none of your settings is used and "
                "none is saved.");
}

// A reader that waits while the file cannot be read says why once, again when the
// reason changes, and again after the file was read in between.
TEST(Config, AWaitingReaderSaysWhyOncePerReason) {
  TempSupport support;
  const auto file = support / "config.json";
  std::vector<std::string> said;
  SettingsWait wait;
  const auto read = [&] {
    return wait.read(
        Config::load, [&](const std::string& line) { said.push_back(line); }, "waits: ");
  };
  struct Step {
    std::optional<std::string> text;  // config.json; nothing: none
    bool read;
    std::optional<std::string> says;
  } steps[] = {
      {"[1]", false, "not a JSON object"},
      {"[2]", false, std::nullopt},
      {"{", false, "not JSON"},
      {R"({"model": "m"})", true, std::nullopt},
      {std::nullopt, true, std::nullopt},
      {"{", false, "not JSON"},
  };
  for (const Step& step : steps) {
    std::filesystem::remove(file);
    if (step.text) testkit::writeFile(file, *step.text);
    said.clear();
    EXPECT_EQ(read().has_value(), step.read) << step.text.value_or("no file");
    EXPECT_EQ(said, step.says ? std::vector<std::string>{"waits: " +
                                                         Config::unreadableMessage(*step.says)}
                              : std::vector<std::string>{})
        << step.text.value_or("no file");
  }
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

// Another program writing the file between a change's read and its write (a hand edit
// saved, a sync tool, a second copy of Tidewell): the change is made again on what it
// wrote, and a file of theirs that cannot be read is left as it is, never replaced by
// the older version with the change.
TEST(Config, AChangeLandsOnlyOnTheFileItRead) {
  TempSupport support;
  const auto file = support / "config.json";
  struct Case {
    const char* theirs;
    std::optional<Json> after;  // nothing: theirs stays as it is
  } cases[] = {
      {R"({"note": 2, "invite": "i"})", Json{{"note", 2}, {"invite", "i"}, {"key", "mine"}}},
      {R"({"note": 2,)", std::nullopt},
      {R"({"note": 2, "agent_mode": "on"})", std::nullopt},
  };
  for (const Case& c : cases) {
    testkit::writeFile(file, R"({"note": 1})");
    int reads = 0;
    const auto change = [&](Json& j) {
      if (++reads == 1) testkit::writeFile(file, c.theirs);  // between the read and the write
      j["key"] = "mine";
    };
    if (c.after) {
      Config::rewrite(change);
      EXPECT_EQ(Json::parse(testkit::readFile(file)), *c.after) << c.theirs;
      EXPECT_EQ(reads, 2) << c.theirs;
    } else {
      EXPECT_THROW(Config::rewrite(change), JsonShapeError) << c.theirs;
      EXPECT_EQ(testkit::readFile(file), c.theirs);
    }
  }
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
