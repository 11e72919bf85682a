#include "shell/app_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/bounds.h"
#include "day/config.h"
#include "fake_view.h"
#include "llm/claude_cli.h"
#include "shell/login_item.h"
#include "shell/platform/key_file_defaults.h"
#include "testkit/fifo_trap.h"
#include "testkit/lock_holder.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::readFile;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::TempSupport;
using testkit::writeFile;

// A support folder, a PATH with no claude tool and no Warp, and in-memory defaults.
class AppConfigTest : public ::testing::Test {
 protected:
  void writeConfig(const std::string& text) { writeFile(support / "config.json", text); }
  Json stored() { return Json::parse(readFile(support / "config.json")); }
  void installTool(const std::string& name, mode_t mode = 0755) {
    writeFile(tools / name, "#!/bin/sh\n");
    ::chmod((tools / name).c_str(), mode);
  }

  TempSupport support;
  TempDir tools;
  ScopedEnv path{"PATH", ":" + tools.path().string() + "::"};
  ScopedEnv home{"HOME", (tools / "home").string()};
  MemoryDefaults defaults;
};

TEST_F(AppConfigTest, WithoutAFileEveryReaderGivesItsDefault) {
  EXPECT_EQ(AppConfig::string("invite"), "");
  EXPECT_FALSE(AppConfig::boolean("onboarded"));
  EXPECT_EQ(AppConfig::shortcut(), Shortcut::defaultShortcut());
  EXPECT_EQ(AppConfig::shortcut().display(), "Ctrl+Alt+P");
  EXPECT_EQ(AppConfig::windowMode(defaults), "expanded");
  EXPECT_EQ(AppConfig::backend(), "proxy");
  EXPECT_EQ(
      AppConfig::prefs(defaults),
      Json({{"window_mode", "expanded"}, {"shortcut", "Ctrl+Alt+P"}, {"terminal", "terminal"}}));
  installTool("claude");
  installTool("warp-terminal");
  EXPECT_EQ(AppConfig::backend(), "cli");
  EXPECT_EQ(AppConfig::prefs(defaults)["terminal"], "warp");
}

TEST_F(AppConfigTest, ReadersTakeOnlyTheirOwnType) {
  writeConfig(
      R"({"onboarded": "true", "claude_command": 7, "terminal": "warp", "agent_mode": true})");
  EXPECT_FALSE(AppConfig::boolean("onboarded"));
  EXPECT_EQ(AppConfig::string("claude_command"), "");
  EXPECT_EQ(AppConfig::string("terminal"), "warp");
  EXPECT_TRUE(AppConfig::boolean("agent_mode"));
}

TEST_F(AppConfigTest, AChangeKeepsUnknownKeysAndWritesAPrivateSortedFile) {
  writeConfig(R"({"zeta": {"nested": [1, 2]}, "model": "m", "invite": "old"})");
  ::chmod((support / "config.json").c_str(), 0644);
  EXPECT_EQ(AppConfig::set("invite", Json("new/code")), std::nullopt);
  EXPECT_EQ(stored(),
            Json({{"zeta", {{"nested", {1, 2}}}}, {"model", "m"}, {"invite", "new/code"}}));
  std::string text = readFile(support / "config.json");
  EXPECT_LT(text.find("\"invite\""), text.find("\"model\""));
  struct stat st {};
  ASSERT_EQ(::stat((support / "config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AppConfigTest, EmptyOrNoValueRemovesAKeyButBlanksAreStored) {
  writeConfig(R"({"invite": "x", "terminal": "warp"})");
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::optional<Json>>>{{"invite", Json("")},
                                                                {"terminal", std::nullopt},
                                                                {"claude_command", Json("  ")},
                                                                {"onboarded", Json(true)}})
    EXPECT_EQ(AppConfig::set(key, value), std::nullopt) << key;
  EXPECT_EQ(stored(), Json({{"claude_command", "  "}, {"onboarded", true}}));
}

TEST_F(AppConfigTest, AFileThatIsNotAnObjectIsNeverReplaced) {
  for (const std::string text : {"[1, 2]", "{\"invite\": ", "\"text\""}) {
    writeConfig(text);
    EXPECT_NE(AppConfig::set("invite", Json("code")), std::nullopt);
    EXPECT_EQ(readFile(support / "config.json"), text);
    EXPECT_EQ(AppConfig::string("invite"), "");
  }
}

// The reason is for the user, where the change was made ("Not saved. <why>. Kept here
// …"): a sentence for every reason the change can fail with, the file named first. The
// caller logs it, once.
TEST_F(AppConfigTest, AChangeThatIsNotSavedSaysWhy) {
  writeConfig(R"({"invite": "old"})");
  struct Case {
    std::string name;
    std::function<std::optional<std::string>()> change;
    std::string why;
  };
  const std::string path = AppConfig::file().string();
  TempDir elsewhere;
  writeFile(elsewhere / "file", "");
  const std::string unmade = (elsewhere / "file" / "support").string();
  // The change over what `make` puts in the file's place, the file put back after.
  auto over = [&](std::function<void()> make) {
    return [&, make] {
      std::filesystem::rename(path, path + ".kept");
      make();
      std::optional<std::string> why = AppConfig::set("invite", Json("new"));
      std::filesystem::remove_all(path);
      std::filesystem::rename(path + ".kept", path);
      return why;
    };
  };
  auto text = [&](const std::string& bytes) {
    return over([&, bytes] { writeFile(path, bytes); });
  };
  std::string values = "[";
  for (size_t n = 0; n < Bound::kConfigBytes / Bound::kFileBytesPerJsonValue; ++n) values += "0,";
  values += "0]";
  const std::string deep =
      std::string(Bound::kJsonDepth + 1, '[') + std::string(Bound::kJsonDepth + 1, ']');
  for (const Case& c : {
           Case{"a folder in the file's place",
                over([&] { std::filesystem::create_directory(path); }),
                path + " is not a regular file"},
           Case{"not JSON", text(R"({"invite": "x",})"), path + " is not JSON"},
           Case{"a list", text("[1, 2]"), path + " is not a JSON object"},
           Case{"past its bytes",
                over([&] { testkit::sparseFile(path, Bound::kConfigBytes + 1, "{}"); }),
                path + " is too large (more than 1048576 bytes)"},
           Case{"past its values", text(values), path + " is too large (more than 32768 values)"},
           Case{"nested too deep", text(deep), path + " is nested deeper than 128 levels"},
           Case{"a setting that is not a text", text(R"({"anthropic_api_key": 7})"),
                path + " is not valid (anthropic_api_key: expected a text)"},
           Case{"a flag that is not true or false", text(R"({"agent_mode": "yes"})"),
                path + " is not valid (agent_mode: expected true or false)"},
           Case{"a link that leads nowhere",
                over([&] { std::filesystem::create_symlink(elsewhere / "gone.json", path); }),
                path + " is a link to " + (elsewhere / "gone.json").string() +
                    ", which does not exist"},
           Case{"a file that cannot grow",
                [&] {
                  testkit::FileSizeLimit full(1);
                  return AppConfig::set("invite", Json("new"));
                },
                "Cannot write " + path + ": File too large"},
           Case{"a support folder that cannot be made (a home the user cannot write)",
                [&] {
                  ScopedEnv unwritable("TIDEWELL_SUPPORT_DIR",
                                       (elsewhere / "file" / "support").string());
                  return AppConfig::set("anthropic_api_key", Json("sk-ant-1"));
                },
                "Cannot create " + unmade + ": Not a directory"},
       }) {
    std::optional<std::string> why;
    EXPECT_EQ(testing::logged([&] { why = c.change(); }), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  EXPECT_EQ(stored(), Json({{"invite", "old"}}));
  EXPECT_EQ(AppConfig::set("invite", Json("new")), std::nullopt);
  writeConfig("[1, 2]");
  EXPECT_EQ(AppConfig::setShortcut(Shortcut{40, Shortcut::kCommand}),
            path + " is not a JSON object");
}

// A change its readers could not read back (past 1 MiB) is refused: written, the file
// would read as no settings at all.
// The shell saves on the main thread, which never waits for another writer: with the
// writers' lock of the file held by another program, each save goes on at once without
// its turn, says so, and is made.
TEST_F(AppConfigTest, SavesOnTheMainThreadNeverWaitForAnotherWriter) {
  const auto keysFile = support / "defaults.ini";
  KeyFileDefaults keys(keysFile);
  const struct {
    const char* name;
    std::filesystem::path file;
    std::function<std::optional<std::string>()> save;
    std::function<bool()> saved;
  } cases[] = {
      {"settings", AppConfig::file(), [] { return AppConfig::set("invite", Json("tw-one")); },
       [] { return AppConfig::string("invite") == "tw-one"; }},
      {"choices", keysFile, [&] { return keys.setString("cmdMode", "compact"); },
       [&] { return KeyFileDefaults(keysFile).string("cmdMode") == "compact"; }},
      {"launch at login", LoginItem::file(), [] { return LoginItem::set(true, "/bin/tidewell"); },
       [] { return LoginItem::enabled(); }},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(c.file.parent_path());
    const testkit::LockHolder other(
        c.file.parent_path() / ("." + c.file.filename().string() + ".lock"),
        testkit::LockHolder::Kind::posixWrite);
    ASSERT_TRUE(other.holds()) << c.name;
    const std::vector<std::string> said =
        testing::logged([&] { EXPECT_EQ(c.save(), std::nullopt) << c.name; });
    EXPECT_EQ(said, std::vector<std::string>{"Tidewell: " + c.file.string() +
                                             " is being saved by another writer: this save goes "
                                             "on without waiting for it"})
        << c.name;
    EXPECT_TRUE(c.saved()) << c.name;
  }
}

TEST_F(AppConfigTest, AChangeThatWouldMakeTheFileTooLargeToReadIsRefused) {
  writeConfig(Json({{"notes", std::string(Bound::kConfigBytes - 100, 'n')}}).dump());
  const std::string before = readFile(support / "config.json");
  EXPECT_EQ(AppConfig::set("invite", Json(std::string(200, 'i'))),
            AppConfig::file().string() + " would be too large (more than 1048576 bytes)");
  EXPECT_EQ(readFile(support / "config.json"), before);
  EXPECT_EQ(AppConfig::set("invite", Json("code")), std::nullopt);
  EXPECT_EQ(AppConfig::string("invite"), "code");
}

// A config.json kept in a dotfiles folder, linked from the support folder, is read and
// saved through its link: the linked file follows every change, and where it is kept is
// said; a link that leads nowhere makes a file that cannot be read, named as such. A link
// to what gives no settings (a pipe, a device) is not named as where changes are saved.
TEST_F(AppConfigTest, ALinkedFileIsReadAndSavedThroughItsLink) {
  EXPECT_EQ(AppConfig::linkNote(AppConfig::read()), std::nullopt);
  TempDir dotfiles;
  writeFile(dotfiles / "tidewell.json", R"({"invite": "code", "theme": "mine"})");
  std::filesystem::create_symlink(dotfiles / "tidewell.json", AppConfig::file());
  EXPECT_EQ(AppConfig::string("invite"), "code");
  EXPECT_EQ(AppConfig::set("invite", Json("other")), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(AppConfig::file()));
  EXPECT_EQ(Json::parse(readFile(dotfiles / "tidewell.json")),
            Json({{"invite", "other"}, {"theme", "mine"}}));
  EXPECT_EQ(AppConfig::linkNote(AppConfig::read()),
            "Your settings are kept in " + (dotfiles / "tidewell.json").string() +
                ": config.json links there, and every change is saved there.");
  std::filesystem::remove(dotfiles / "tidewell.json");
  const AppConfig::Stored stored = AppConfig::read();
  EXPECT_FALSE(stored.object);
  EXPECT_EQ(stored.why,
            "a link to " + (dotfiles / "tidewell.json").string() + ", which does not exist");
  EXPECT_EQ(AppConfig::linkNote(stored), std::nullopt);

  testkit::FifoTrap trap({dotfiles / "pipe"});
  std::filesystem::remove(AppConfig::file());
  std::filesystem::create_symlink(dotfiles / "pipe", AppConfig::file());
  EXPECT_EQ(AppConfig::linkNote(AppConfig::read()), std::nullopt);
  EXPECT_EQ(AppConfig::set("invite", Json("code")),
            AppConfig::file().string() + " is not a regular file");
  EXPECT_TRUE(std::filesystem::is_fifo(dotfiles / "pipe"));
  EXPECT_EQ(trap.caught(), 0);
  if (::geteuid() == 0) return;  // every folder takes root's saves
  // One in a folder where it cannot be saved is not named as where changes are saved.
  writeFile(dotfiles / "locked/tidewell.json", "{}");
  ::chmod((dotfiles / "locked").c_str(), 0500);
  std::filesystem::remove(AppConfig::file());
  std::filesystem::create_symlink(dotfiles / "locked/tidewell.json", AppConfig::file());
  EXPECT_EQ(AppConfig::linkNote(AppConfig::read()), std::nullopt);
  ::chmod((dotfiles / "locked").c_str(), 0700);
}

TEST_F(AppConfigTest, APipeUnderTheFilesNameIsTakenForADamagedFile) {
  testkit::FifoTrap trap({support / "config.json"});
  EXPECT_EQ(AppConfig::string("invite"), "");
  EXPECT_EQ(AppConfig::set("invite", Json("code")),
            (support / "config.json").string() + " is not a regular file");
  EXPECT_TRUE(std::filesystem::is_fifo(support / "config.json"));
  EXPECT_EQ(trap.caught(), 0);
}

TEST_F(AppConfigTest, ShortcutReadsOnlyWholeUnsigned32BitMembers) {
  struct Case {
    const char* stored;
    Shortcut expected;
  };
  const Case cases[] = {
      {R"({"key_code": 49, "modifiers": 4608})", {49, 4608}},
      {R"({"key_code": 49.0, "modifiers": 256})", {49, 256}},
      {R"({"key_code": 49})", Shortcut::defaultShortcut()},
      {R"({"key_code": "49", "modifiers": "256"})", Shortcut::defaultShortcut()},
      {R"({"key_code": 49.5, "modifiers": 256})", Shortcut::defaultShortcut()},
      {R"({"key_code": -1, "modifiers": 256})", Shortcut::defaultShortcut()},
      {R"({"key_code": 4294967296, "modifiers": 256})", Shortcut::defaultShortcut()},
      {R"({"key_code": 4294967295, "modifiers": 256})", {4294967295u, 256}},
      {R"([49, 256])", Shortcut::defaultShortcut()},
  };
  for (const Case& c : cases) {
    writeConfig(std::string("{\"shortcut\": ") + c.stored + "}");
    EXPECT_EQ(AppConfig::shortcut(), c.expected) << c.stored;
  }
}

TEST_F(AppConfigTest, SavingTheDefaultShortcutRemovesIt) {
  EXPECT_EQ(AppConfig::setShortcut({49, Shortcut::kControl | Shortcut::kShift}), std::nullopt);
  EXPECT_EQ(stored()["shortcut"],
            Json({{"key_code", 49}, {"modifiers", 4608}, {"display", "Shift+Super+Space"}}));
  EXPECT_EQ(AppConfig::prefs(defaults)["shortcut"], "Shift+Super+Space");
  EXPECT_EQ(AppConfig::setShortcut(Shortcut::defaultShortcut()), std::nullopt);
  EXPECT_FALSE(stored().contains("shortcut"));
}

TEST_F(AppConfigTest, DisplayNamesModifiersAndKeys) {
  EXPECT_EQ((Shortcut{122, Shortcut::kCommand}.display()), "Ctrl+F1");
  EXPECT_EQ((Shortcut{0, 0x1F00}.display()), "Ctrl+Alt+Shift+Super+A");
  EXPECT_EQ((Shortcut{200, Shortcut::kOption}.display()), "Alt+#200");
}

TEST_F(AppConfigTest, CommandBarModePrefersTheRememberedChoice) {
  writeConfig(R"({"window_mode": "compact"})");
  EXPECT_EQ(AppConfig::windowMode(defaults), "compact");
  defaults.setString("cmdMode", "expanded");
  EXPECT_EQ(AppConfig::windowMode(defaults), "expanded");
  defaults.setString("cmdMode", "tiny");
  EXPECT_EQ(AppConfig::windowMode(defaults), "expanded");
  EXPECT_EQ(AppConfig::setWindowMode("compact", defaults), std::nullopt);
  EXPECT_EQ(AppConfig::windowMode(defaults), "compact");
  EXPECT_EQ(stored()["window_mode"], "compact");
}

TEST_F(AppConfigTest, BackendShownFirstTakesOnlyTheThreeNamesThenTheCredentials) {
  struct Case {
    const char* config;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"backend": "cli"})", "cli"},
      {R"({"backend": "api", "anthropic_api_key": "k"})", "key"},
      {R"({"backend": "auto", "invite": " ", "anthropic_api_key": "k"})", "proxy"},
      {R"({"anthropic_api_key": "k"})", "key"},
      {R"({})", "proxy"},
  };
  for (const Case& c : cases) {
    writeConfig(c.config);
    EXPECT_EQ(AppConfig::backend(), c.expected) << c.config;
  }
  // A file that cannot be read names no route, not even that of the `claude` tool here.
  installTool("claude");
  writeConfig(R"({"backend": "key",)");
  EXPECT_EQ(AppConfig::backend(), "");
}

TEST(ClaudeRoutes, ChosenRouteFallsBackThroughItsCredentials) {
  const std::optional<std::string> cli = "/usr/bin/claude";
  struct Case {
    const char* backend;
    const char* invite;
    const char* key;
    std::optional<std::string> cli;
    ClaudeRoute expected;
  };
  const Case cases[] = {
      {"", "inv", "key", cli, ClaudeRoute::invite},
      {"auto", " \n", "key", cli, ClaudeRoute::apiKey},
      {"proxy", "", "", cli, ClaudeRoute::claudeCode},
      {"key", "inv", "", std::nullopt, ClaudeRoute::none},
      {"key", "inv", "", cli, ClaudeRoute::claudeCode},
      {"api", "inv", " k ", cli, ClaudeRoute::apiKey},
      {"cli", "inv", "key", std::nullopt, ClaudeRoute::none},
      {"other", "inv", "key", cli, ClaudeRoute::claudeCode},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClaudeRoutes::resolve(c.backend, c.invite, c.key, c.cli), c.expected)
        << c.backend << "/" << c.invite << "/" << c.key;
  }
}

TEST_F(AppConfigTest, ClaudeToolIsTheFirstExecutableOnThePath) {
  EXPECT_EQ(ClaudeCLI::locate(), std::nullopt);
  installTool("claude", 0644);
  EXPECT_EQ(ClaudeCLI::locate(), std::nullopt);
  writeFile(tools / "home/.local/bin/claude", "#!/bin/sh\n");
  ::chmod((tools / "home/.local/bin/claude").c_str(), 0755);
  EXPECT_EQ(ClaudeCLI::locate(), (tools / "home/.local/bin/claude").string());
  installTool("claude");
  EXPECT_EQ(ClaudeCLI::locate(), (tools / "claude").string());
}

}  // namespace
}  // namespace tidewell
