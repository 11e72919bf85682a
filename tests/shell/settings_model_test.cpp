// The settings model over a real config.json, the fake recorder, a fake proxy and the
// fake recorder tool; the debounce runs on the manual loop's clock.
#include "shell/settings_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "fakes/fake_recorder.h"
#include "shell/app_config.h"
#include "shell/login_item.h"
#include "shell/platform/key_file_defaults.h"
#include "testkit/loopback_server.h"
#include "testkit/patience.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"
#include "tests/shell/fake_view.h"
#include "tests/shell/manual_loop.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using State = CheckRow::State;
using Kind = CheckRow::Kind;
using testkit::readFile;
using testkit::ScopedEnv;

// A manual loop that work from other threads can post to; settle() runs that work
// on the test's thread until a condition holds.
class PostedLoop : public testing::ManualLoop {
 public:
  void post(Task task) override {
    std::lock_guard lock(mutex_);
    inbox_.push_back(std::move(task));
  }
  bool settle(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + testkit::patience;
    while (std::chrono::steady_clock::now() < end) {
      std::vector<Task> tasks;
      {
        std::lock_guard lock(mutex_);
        tasks.swap(inbox_);
      }
      for (Task& t : tasks) t();
      if (tasks.empty() && done()) return true;
      if (tasks.empty()) std::this_thread::sleep_for(5ms);
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<Task> inbox_;
};

class SettingsModelTest : public ::testing::Test {
 protected:
  SettingsModelTest() {
    proxy.server().Get("/check", [this](const httplib::Request&, httplib::Response& res) {
      proxyCalls++;
      res.set_content(R"({"ok":true})", "application/json");
    });
    proxy.start();
    EXPECT_EQ(AppConfig::set("screenpipe_url", Json(recorder.base())), std::nullopt);
    EXPECT_EQ(AppConfig::set("proxy_url", Json(proxy.base())), std::nullopt);
  }

  std::unique_ptr<SettingsModel> make() { return make(defaults); }
  std::unique_ptr<SettingsModel> make(UserDefaults& defaults) {
    SettingsModel::Services s{loop, workers, defaults};
    s.hasCLI = [this] { return claudeTool; };
    s.warpInstalled = [] { return false; };
    s.prefsChanged = [this] { prefsPosts++; };
    s.shortcutChanged = [this] { registered.push_back(AppConfig::shortcut()); };
    s.hotKeyError = [this]() -> std::optional<std::string> {
      if (!registered.empty() && registered.back() == taken) return "Another app uses it.";
      return std::nullopt;
    };
    s.shortcutProblem = [](const Shortcut& sc) -> std::optional<std::string> {
      if (sc.modifiers == 0) return "Add a modifier.";
      return std::nullopt;
    };
    s.otherCopies = [this] { return anotherCopy; };
    s.hearShortcut = [this](std::function<void()> heard) { shortcutHeard = std::move(heard); };
    s.now = [this] { return Date{} + loop.now(); };
    s.keyLayout = [this](uint32_t x) -> std::optional<std::string> {
      if (x == 24) return letterAtQ;  // the X key code of US Q's place
      return std::nullopt;
    };
    return std::make_unique<SettingsModel>(std::move(s));
  }
  bool settled(SettingsModel& m) {
    return loop.settle([&] { return !m.checking() && !m.detecting; });
  }
  Json config() { return Json::parse(readFile(AppConfig::file())); }

  testkit::TempSupport support;
  ScopedEnv configHome{"XDG_CONFIG_HOME", (support.root() / "xdg").string()};
  fakes::FakeRecorder recorder;
  testkit::LoopbackServer proxy;
  std::atomic<int> proxyCalls = 0;
  PostedLoop loop;
  Workers workers;
  MemoryDefaults defaults;
  int prefsPosts = 0;
  std::vector<Shortcut> registered;
  std::function<void()> shortcutHeard;  // what the application runs on a press
  Shortcut taken{40, Shortcut::kCommand};
  bool anotherCopy = false;
  std::string letterAtQ = "Q";  // in the keyboard's layout
  bool claudeTool = false;      // whether the `claude` tool is on this computer
};

TEST_F(SettingsModelTest, FreshModelWithoutConfigFile) {
  std::filesystem::remove(AppConfig::file());
  auto m = make();
  EXPECT_EQ(m->window, "3h");
  EXPECT_EQ(m->claudeCommand, "claude");
  EXPECT_EQ(m->terminal, "terminal");
  EXPECT_EQ(m->invite, "");
  EXPECT_EQ(m->token, "");
  EXPECT_EQ(m->shortcut, Shortcut::defaultShortcut());
  EXPECT_EQ(m->route(), ClaudeRoute::none);
  EXPECT_EQ(m->checks, SetupCheck::pending());
  EXPECT_FALSE(m->launchAtLogin);
}

TEST_F(SettingsModelTest, ChecksRunOnceAfterTypingAndResetOnlyChangedRows) {
  auto m = make();
  m->runChecks(false);
  ASSERT_TRUE(settled(*m));
  EXPECT_EQ(m->checks[2].state, State::ok);
  EXPECT_EQ(m->checks[3].title, "Claude isn't connected");

  for (std::string typed : {"I", "IN", "INV", "INV-9"}) {
    m->invite = typed;
    m->saveInvite();
    m->scheduleChecks();
    loop.advance(300ms);
    EXPECT_EQ(config()["invite"], typed);
  }
  EXPECT_EQ(m->checks[3].state, State::bad);  // nothing ran yet
  loop.advance(600ms);
  EXPECT_EQ(m->checks[3].state, State::checking);
  EXPECT_TRUE(m->checks[3].actions.empty());
  EXPECT_EQ(m->checks[2].state, State::ok);  // the token row keeps its verdict
  ASSERT_TRUE(settled(*m));
  EXPECT_EQ(m->checks[3].title, "Connected to Tidewell (invite code)");
  EXPECT_EQ(proxyCalls, 1);

  // A blank around the token stores it trimmed again and checks nothing.
  m->token = "tok ";
  m->saveToken();
  m->token = "";
  m->saveToken();
  m->scheduleChecks();
  loop.advance(1s);
  EXPECT_FALSE(m->checking());
  // A backend that resolves to the same route checks nothing either.
  m->setBackend("proxy");
  m->scheduleChecks();
  loop.advance(1s);
  EXPECT_FALSE(m->checking());
  EXPECT_EQ(proxyCalls, 1);
}

TEST_F(SettingsModelTest, OnlyTheLatestRunReachesTheRowsAndTheLog) {
  auto m = make();
  ::testing::internal::CaptureStderr();
  m->runChecks(false);
  m->runChecks(false);
  ASSERT_TRUE(settled(*m));
  workers.close();  // the first run's late groups arrive, and are dropped
  loop.settle([] { return true; });
  std::string log = ::testing::internal::GetCapturedStderr();
  size_t first = log.find("Tidewell: setup check running=ok recording=bad token=ok claude=bad");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Tidewell: setup check running", first + 1), std::string::npos) << log;
}

TEST_F(SettingsModelTest, TheRouteLineAndTheCheckGiveOneVerdictOnTheClaudeRoute) {
  using Status = SettingsModel::RouteStatus;
  const Status invite{State::ok, "Using your Tidewell invite",
                      "Claude runs through the Tidewell proxy. No Anthropic account needed."};
  struct Case {
    std::string name;
    std::string backend, invite, key;
    Status status;  // before the check runs and once it has answered
  };
  for (const Case& c : {
           Case{"an invite with a hidden character",
                "proxy",
                "abc\u200bdef",
                "",
                {State::bad, "This invite code isn't valid",
                 "It has a hidden character. Copy it again."}},
           Case{"a key of the wrong form",
                "key",
                "",
                "key-123",
                {State::bad, "That doesn't look like an API key",
                 "An Anthropic key starts with sk-ant-."}},
           Case{"a key",
                "key",
                "",
                " sk-ant-1 ",
                {State::ok, "Using your Anthropic API key",
                 "Billed to your Anthropic account. Stored only on this computer."}},
           Case{"no route",
                "key",
                "INV",
                "",
                {State::warn, "Not connected yet", "Add an invite code or an API key to start."}},
           Case{"an invite the proxy takes", "proxy", "INV", "", invite},
       }) {
    auto m = make();
    m->backend = c.backend;
    m->invite = c.invite;
    m->apiKey = c.key;
    EXPECT_EQ(m->routeStatus(), c.status) << c.name;
    m->runChecks(false);
    ASSERT_TRUE(settled(*m)) << c.name;
    EXPECT_EQ(m->routeStatus(), c.status) << c.name;
    if (c.status.look == State::bad) {
      EXPECT_EQ(m->rows()[3].title, c.status.title) << c.name;
      EXPECT_EQ(m->rows()[3].detail, c.status.detail) << c.name;
    }
  }

  // A verdict only the proxy can give shows once it came, for the code it was about.
  testkit::LoopbackServer refusing;
  refusing.server().Get("/check", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"error":"invalid_invite"})", "application/json");
  });
  refusing.start();
  EXPECT_EQ(AppConfig::set("proxy_url", Json(refusing.base())), std::nullopt);
  auto m = make();
  m->backend = "proxy";
  m->invite = "OLD";
  EXPECT_EQ(m->routeStatus(), invite);
  m->runChecks(false);
  ASSERT_TRUE(settled(*m));
  const Status refused{State::bad, "This invite code isn't valid",
                       "Check it with the Tidewell team."};
  EXPECT_EQ(m->routeStatus(), refused);
  m->invite = "NEW";  // typed, not checked yet
  EXPECT_EQ(m->routeStatus(), invite);
  m->invite = " OLD\n";
  EXPECT_EQ(m->routeStatus(), refused);
}

// A settings file that cannot be read names no route: "Connect with" shows none, and
// the route line and the check's Claude row say that it was not checked and why, with
// the `claude` tool on this computer or without it, before the check and after it.
TEST_F(SettingsModelTest, ASettingsFileThatCannotBeReadNamesNoRouteAndChecksNone) {
  testkit::writeFile(AppConfig::file(), readFile(AppConfig::file()) + ",");
  const CheckRow notChecked{Kind::claude,
                            State::warn,
                            "Claude not checked",
                            "Tidewell can’t read its settings file: fix or remove it first.",
                            {}};
  const SettingsModel::RouteStatus line{State::warn, notChecked.title, notChecked.detail};
  for (bool tool : {true, false}) {
    claudeTool = tool;
    auto m = make();
    EXPECT_EQ(m->backend, "") << tool;
    EXPECT_EQ(m->claudeVerdict(), notChecked) << tool;
    EXPECT_EQ(m->routeStatus(), line) << tool;
    m->runChecks(false);
    ASSERT_TRUE(settled(*m)) << tool;
    EXPECT_EQ(m->rows()[3], notChecked) << tool;
    EXPECT_EQ(m->routeStatus(), line) << tool;
  }
  EXPECT_EQ(proxyCalls, 0);
}

TEST_F(SettingsModelTest, ASettingThatIsNotSavedSaysSoWhereItWasSetAndStaysForTheWindow) {
  auto m = make();
  m->runChecks(false);
  ASSERT_TRUE(settled(*m));
  const Json before = config();
  const std::string why = "Cannot write " + AppConfig::file().string() + ": File too large";
  const std::string kept = why + ". Kept here until you close this window.";
  {
    testkit::FileSizeLimit full(1);
    m->apiKey = "sk-ant-typed";
    m->setBackend("key");
    m->saveKey();
    m->token = "sp-typed";
    m->saveToken();
    m->setWindow("1h");
    m->setShortcut(Shortcut{2, Shortcut::kOption});
  }
  EXPECT_EQ(config(), before);
  EXPECT_EQ(m->apiKey, "sk-ant-typed");
  EXPECT_EQ(m->window, "1h");
  EXPECT_EQ(m->route(), ClaudeRoute::apiKey);
  EXPECT_EQ(m->saveNote({"window_mode", "analysis_window"}), "Not saved. " + kept);
  EXPECT_EQ(m->saveNote({"terminal"}), "");
  std::vector<CheckRow> rows = m->rows();
  EXPECT_EQ(rows[2], (CheckRow{Kind::token, State::bad, "screenpipe token not saved", kept, {}}));
  EXPECT_EQ(rows[3], (CheckRow{Kind::claude,
                               State::bad,
                               "Claude settings not saved",
                               kept,
                               {CheckRow::Action::editClaude}}));
  EXPECT_FALSE(m->allGreen());
  EXPECT_EQ(m->routeStatus(),
            (SettingsModel::RouteStatus{State::bad, "Claude settings not saved", kept}));
  // The shortcut stays the one registered.
  EXPECT_EQ(m->shortcut, Shortcut::defaultShortcut());
  EXPECT_EQ(m->shortcutNote, "Not saved. " + why + ".");
  EXPECT_TRUE(registered.empty());

  // Saved at last, each note goes.
  m->saveKey();
  EXPECT_EQ(m->routeStatus().title, "Claude settings not saved");  // "backend" still is not
  m->setBackend("key");
  EXPECT_EQ(m->routeStatus().title, "Using your Anthropic API key");
  m->saveToken();
  m->setWindow("1h");
  m->setShortcut(Shortcut{2, Shortcut::kOption});
  EXPECT_TRUE(m->unsaved.empty());
  EXPECT_EQ(m->rows(), m->checks);
  EXPECT_EQ(config()["anthropic_api_key"], "sk-ant-typed");
}

// Typing into a field whose setting cannot be saved fails at every key: the log says
// so once, and again only after the setting was saved in between.
TEST_F(SettingsModelTest, ASettingThatKeepsFailingIsLoggedOnce) {
  auto m = make();
  const std::string line =
      "Tidewell: \"screenpipe_token\" not saved: " + AppConfig::file().string() +
      " is not a regular file";
  auto type = [&](const std::string& text) {
    std::filesystem::rename(AppConfig::file(), AppConfig::file().string() + ".kept");
    std::filesystem::create_directory(AppConfig::file());  // a folder in its place
    std::vector<std::string> lines = testing::logged([&] {
      for (size_t n = 1; n <= text.size(); ++n) {
        m->token = text.substr(0, n);
        m->saveToken();
      }
    });
    std::filesystem::remove(AppConfig::file());
    std::filesystem::rename(AppConfig::file().string() + ".kept", AppConfig::file());
    return lines;
  };
  EXPECT_EQ(type("sp-typed"), std::vector<std::string>{line});
  EXPECT_EQ(type("sp-typed-on"), std::vector<std::string>{});  // still the same failure
  m->saveToken();                                              // saved at last
  EXPECT_TRUE(m->unsaved.empty());
  EXPECT_EQ(type("sp-again"), std::vector<std::string>{line});
}

// "Opens as" is kept when the next start will open that way: the preferences file,
// read first, holds it, or config.json does when the preferences hold no mode. Only a
// mode lost for the next start says "Not saved".
TEST_F(SettingsModelTest, AWindowModeIsNotSavedOnlyWhenTheNextStartLosesIt) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "file", "");
  const std::filesystem::path writable = dir / "prefs" / "defaults.ini";
  const std::filesystem::path unwritable =
      dir / "file" / "prefs" / "defaults.ini";  // a file on the way
  struct Case {
    std::string name;
    bool configWritable;
    std::filesystem::path prefs;
    bool kept;
  };
  for (const Case& c : {Case{"config.json refused, preferences kept", false, writable, true},
                        Case{"preferences refused, config.json kept", true, unwritable, true},
                        Case{"both refused", false, unwritable, false}}) {
    std::filesystem::remove_all(dir / "prefs");
    KeyFileDefaults prefs(c.prefs);
    std::filesystem::remove(AppConfig::file());
    if (!c.configWritable) std::filesystem::create_directory(AppConfig::file());  // a folder
    auto m = make(prefs);
    m->setWindowMode("compact");
    std::string note = m->saveNote({"window_mode", "analysis_window"});
    if (!c.configWritable) std::filesystem::remove(AppConfig::file());  // readable again
    EXPECT_EQ(make(prefs)->windowMode, c.kept ? "compact" : "expanded") << c.name;  // next start
    if (c.kept) {
      EXPECT_EQ(note, "") << c.name;
    } else {
      EXPECT_EQ(note.rfind("Not saved. Cannot create " + (dir / "file" / "prefs").string(), 0), 0u)
          << c.name << ": " << note;
    }
  }
}

class TokenDetectionTest : public SettingsModelTest {
 protected:
  void installTool(const std::string& out, int exit = 0) {
    auto tool = support.root() / "bin/screenpipe";
    std::filesystem::create_directories(tool.parent_path());
    std::filesystem::copy_file(std::string(TIDEWELL_FAKES_DIR) + "/screenpipe", tool,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(tool.c_str(), 0755);
    testkit::writeFile(tool.string() + ".out", out);
    status = std::make_unique<ScopedEnv>("FAKE_SCREENPIPE_STATUS", std::to_string(exit));
  }
  ScopedEnv home{"HOME", (support.root() / "home").string()};
  ScopedEnv path{"PATH", (support.root() / "bin").string() + ":/usr/bin:/bin"};
  std::unique_ptr<ScopedEnv> status;
};

TEST_F(TokenDetectionTest, NotesTellAMissingToolFromAMissingToken) {
  auto m = make();
  m->token = "keep me";
  m->findToken();
  EXPECT_TRUE(m->detecting);
  m->findToken();  // refused while one runs
  ASSERT_TRUE(settled(*m));
  EXPECT_EQ(m->detectNote, "screenpipe CLI not found. Paste the token from screenpipe → Settings.");
  EXPECT_EQ(m->token, "keep me");

  installTool("no token here\n", 1);
  m->findToken();
  ASSERT_TRUE(settled(*m));
  EXPECT_EQ(m->detectNote, "screenpipe didn't return a token. Is it running?");
}

TEST_F(TokenDetectionTest, AFoundTokenIsSavedAndTheWholeCheckRuns) {
  recorder.requireToken("sp-found");
  installTool("starting\nsp-found\n  ");
  auto m = make();
  m->findToken();
  ASSERT_TRUE(loop.settle([&] { return !m->detecting; }));
  EXPECT_EQ(m->detectNote, "Found and saved.");
  EXPECT_EQ(config()["screenpipe_token"], "sp-found");
  ASSERT_TRUE(settled(*m));
  EXPECT_TRUE(loop.settle([&] { return m->screenpipe == ScreenpipeStatus::recording(); }));
  EXPECT_EQ(m->checks[2].title, "screenpipe token is valid");
}

TEST_F(SettingsModelTest, ShortcutIsRefusedOrRolledBack) {
  Shortcut old{17, Shortcut::kCommand | Shortcut::kShift};
  EXPECT_EQ(AppConfig::setShortcut(old), std::nullopt);
  auto m = make();

  m->setShortcut(Shortcut{35, 0});
  EXPECT_EQ(m->shortcutNote, "Add a modifier.");
  EXPECT_TRUE(registered.empty());
  EXPECT_EQ(AppConfig::shortcut(), old);

  m->setShortcut(taken);
  EXPECT_EQ(AppConfig::shortcut(), old);
  EXPECT_EQ(m->shortcut, old);
  EXPECT_EQ(m->shortcutNote, "Another app uses it.");
  EXPECT_TRUE(m->shortcutOK);
  EXPECT_EQ(registered, (std::vector<Shortcut>{taken, old}));

  Shortcut fresh{2, Shortcut::kOption};
  m->setShortcut(fresh);
  EXPECT_EQ(AppConfig::shortcut(), fresh);
  EXPECT_EQ(m->shortcutNote, "");
  EXPECT_EQ(prefsPosts, 2);
}

TEST_F(SettingsModelTest, TheShortcutsStatusSaysWhetherItWorksWhyNotAndWhoElseMayCatchIt) {
  using Line = SettingsModel::ShortcutLine;
  using Look = Line::Look;
  using Lines = std::vector<Line>;
  const Line hint{Look::hint, "Press it anywhere to open the window. Try it now."};
  auto m = make();
  int changes = 0;
  m->onChange = [&] { ++changes; };
  EXPECT_EQ(m->shortcutLines(), Lines{hint});

  // A press says "Works" for 4 seconds, and the status is drawn again once they are over.
  m->shortcutPressed();
  EXPECT_EQ(m->shortcutLines(), (Lines{{Look::works, "Works. Pressed just now."}}));
  EXPECT_EQ(changes, 1);
  loop.advance(3999ms);
  EXPECT_EQ(m->shortcutLines(), (Lines{{Look::works, "Works. Pressed just now."}}));
  loop.advance(101ms);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(m->shortcutLines(), Lines{hint});

  // A refused shortcut's note comes first; a registration that failed says why.
  m->setShortcut(Shortcut{35, 0});
  EXPECT_EQ(m->shortcutLines(), (Lines{{Look::warning, "Add a modifier."}}));
  m->shortcutNote.clear();
  m->shortcutOK = false;
  EXPECT_EQ(m->shortcutLines(), (Lines{{Look::warning, "Not registered."}}));
  registered.push_back(taken);
  EXPECT_EQ(m->shortcutLines(), (Lines{{Look::warning, "Another app uses it."}}));
  m->shortcutPressed();  // a press of a shortcut that is not registered works nothing
  EXPECT_EQ(m->shortcutLines(), (Lines{{Look::warning, "Another app uses it."}}));

  // Another copy of the application may catch the shortcut first.
  anotherCopy = true;
  registered.clear();
  EXPECT_EQ(make()->shortcutLines(),
            (Lines{hint,
                   {Look::warning,
                    "Another copy of Tidewell is running and may catch the "
                    "shortcut. Quit it."}}));
}

// The views are told when a change of layout renames the shortcut, and only then (the
// keyboard's state also changes with every press of a modifier).
TEST_F(SettingsModelTest, TheViewsFollowTheShortcutsNameThroughALayoutSwitch) {
  EXPECT_EQ(
      AppConfig::setShortcut({12, Shortcut::kCommand | Shortcut::kOption}),  // at US Q's place
      std::nullopt);
  letterAtQ = "A";
  auto m = make();
  int changes = 0;
  m->onChange = [&] { ++changes; };
  EXPECT_EQ(m->shortcutText(), "Ctrl+Alt+A");
  m->layoutChanged();
  EXPECT_EQ(changes, 0);
  letterAtQ = "Q";
  m->layoutChanged();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(m->shortcutText(), "Ctrl+Alt+Q");
  m->layoutChanged();
  EXPECT_EQ(changes, 1);
}

TEST_F(SettingsModelTest, TheStatusHearsTheShortcutOnlyWhileItListens) {
  using Line = SettingsModel::ShortcutLine;
  auto m = make();
  m->hearShortcut(true);
  ASSERT_TRUE(shortcutHeard);
  shortcutHeard();  // a press of the global shortcut
  EXPECT_EQ(m->shortcutLines(),
            (std::vector<Line>{{Line::Look::works, "Works. Pressed just now."}}));
  m->hearShortcut(false);
  EXPECT_FALSE(shortcutHeard);

  m->hearShortcut(true);
  std::function<void()> late = shortcutHeard;
  m.reset();
  late();  // a press after the window went: nothing left to tell
}

TEST_F(SettingsModelTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
  auto m = make();
  m->setLaunchAtLogin(true);
  EXPECT_TRUE(m->launchAtLogin);
  EXPECT_EQ(m->loginNote, "");
  std::string entry = readFile(support.root() / "xdg/autostart/tidewell.desktop");
  EXPECT_NE(entry.find("Exec=\"" + LoginItem::binary().string() + "\"\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("Icon=dev.tidewell.Tidewell\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("TIDEWELL_"), std::string::npos);
  EXPECT_TRUE(make()->launchAtLogin);

  m->setLaunchAtLogin(false);
  EXPECT_FALSE(m->launchAtLogin);
  EXPECT_FALSE(std::filesystem::exists(support.root() / "xdg/autostart/tidewell.desktop"));

  std::filesystem::remove_all(support.root() / "xdg/autostart");
  testkit::writeFile(support.root() / "xdg/autostart", "a file where the folder goes");
  m->setLaunchAtLogin(true);
  EXPECT_FALSE(m->launchAtLogin);
  EXPECT_EQ(m->loginNote.rfind("Couldn't change it: ", 0), 0u) << m->loginNote;
}

// An entry far larger than ours (1 MiB, a hole that takes no disk after an enabled
// entry's lines) is damaged: never read, the switch shows off, and switching it on
// writes ours in its place.
TEST_F(SettingsModelTest, ALaunchAtLoginEntryTooLargeToBeOursReadsAsOff) {
  const auto file = support.root() / "xdg/autostart/tidewell.desktop";
  testkit::sparseFile(file, 1 << 20, LoginItem::entry("/usr/bin/tidewell"));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(LoginItem::enabled());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Tidewell: " + file.string() +
                " is too large (more than 65536 bytes), launch at login taken as off\n"),
            std::string::npos);
  auto m = make();
  EXPECT_FALSE(m->launchAtLogin);
  m->setLaunchAtLogin(true);
  EXPECT_TRUE(m->launchAtLogin);
  EXPECT_EQ(readFile(file), LoginItem::entry(LoginItem::binary()));
}

TEST(LoginItemTest, TheEntryStartsTheInstalledProgramWhenThereIsOne) {
  testkit::TempDir dir;
  const std::filesystem::path running = "/home/me/tidewell/build-release/bin/tidewell";
  testkit::writeFile(dir / "bin/tidewell", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "bin/tidewell", std::filesystem::perms::owner_all);
  testkit::writeFile(dir / "plain/tidewell", "not a program");
  std::filesystem::permissions(dir / "plain/tidewell", std::filesystem::perms::owner_read);
  std::filesystem::create_directories(dir / "folder/tidewell");
  struct Case {
    std::filesystem::path installed, expected;
  };
  const Case cases[] = {
      {dir / "bin/tidewell", dir / "bin/tidewell"},  // installed
      {dir / "none/tidewell", running},              // not installed
      {dir / "plain/tidewell", running},             // not a program
      {dir / "folder/tidewell", running},            // not a file
  };
  for (const Case& c : cases)
    EXPECT_EQ(LoginItem::binaryAmong(c.installed, running), c.expected) << c.installed;
}

TEST(LoginItemTest, ExecQuotesReservedCharacters) {
  EXPECT_NE(LoginItem::entry("/opt/my apps/tide\"well$%\\x")
                .find("Exec=\"/opt/my apps/tide\\\\\"well\\\\$%%\\\\\\\\x\"\n"),
            std::string::npos);
}

TEST_F(SettingsModelTest, ClaudeCommandChoices) {
  EXPECT_EQ(AppConfig::set("claude_command", Json("cc")), std::nullopt);
  auto m = make();
  m->loadClaudeCommands(false);
  EXPECT_EQ(m->claudeCommands, (SettingsModel::Commands{{"cc", "not found in your shell"}}));
  m->claudeCommand = "claude";
  m->saveClaudeCommand();
  EXPECT_FALSE(config().contains("claude_command"));
  m->loadClaudeCommands(false);
  EXPECT_TRUE(m->claudeCommands.empty());

  EXPECT_EQ(SettingsModel::testLine("/home/u/Bob's work", "cc"),
            "cd '/home/u/Bob'\\''s work' && cc --version");
  EXPECT_EQ(SettingsModel::testLine("/w", "my cc"), "cd '/w' && claude --version");
  EXPECT_EQ(SettingsModel::testLine("/w", std::string(65, 'c')), "cd '/w' && claude --version");
  EXPECT_EQ(SettingsModel::testLine("/w", std::string(64, 'c')),
            "cd '/w' && " + std::string(64, 'c') + " --version");
}

TEST_F(SettingsModelTest, ModelGoneDropsLateAnswers) {
  auto m = make();
  m->runChecks(false);
  m->checkHealth();
  m->scheduleChecks();
  m.reset();
  loop.advance(1s);
  EXPECT_TRUE(loop.settle([] { return true; }));
}

}  // namespace
}  // namespace tidewell
