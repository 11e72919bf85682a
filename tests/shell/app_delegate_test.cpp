#include "shell/app_delegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "day/config.h"
#include "fake_panel.h"
#include "fake_view.h"
#include "manual_loop.h"
#include "shell/quiet_desktop.h"
#include "testkit/background_process.h"
#include "testkit/large_day.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempSupport;

// A desktop that finds the icon of one application and counts the recorder's openings.
struct IconDesktop : QuietDesktop {
  void openRecorder() override { ++recorderOpened; }
  Json icons(const std::vector<std::string>& apps) override {
    Json out = Json::object();
    for (const auto& a : apps)
      if (a == "Zed") out[a] = "data:image/png;base64,WkVE";
    return out;
  }
  int recorderOpened = 0;
};

class AppDelegateTest : public ::testing::Test {
 protected:
  TempSupport support;
  // The application's own folders beside the support folder, not the user's.
  ScopedEnv state{"XDG_STATE_HOME", (support.root() / "state").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (support.root() / "config").string()};
  ScopedEnv stub{"TIDEWELL_STUB", ""};
  ScopedEnv noRefresh{"TIDEWELL_NO_REFRESH", std::nullopt};
  ScopedEnv path{"PATH", ""};
  testing::ManualLoop loop;
  MemoryDefaults defaults;
  IconDesktop desktop;
  std::vector<testing::FakeView*> views;
  AppDelegate app{AppPlatform{loop, defaults, [](const auto&, auto) { return nullptr; },
                              [this](WebHost&) {
                                auto v = std::make_unique<testing::FakeView>();
                                views.push_back(v.get());
                                return v;
                              },
                              desktop, [] { return std::optional<std::string>(); }}};
};

TEST_F(AppDelegateTest, WithTheSampleEngineThePagesGetTheSampleDayUntilTheEngineWritesOne) {
  app.start();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]->loads.size(), 1u);
  ASSERT_TRUE(app.store().item("sample-reply-ana"));
  app.dragHost().navigationFinished();
  Json pushed = Json::parse(views[0]->ran.back().args.at("payload"));
  EXPECT_EQ(pushed["items"].size(), 17u);
  EXPECT_EQ(pushed["md_app"], "Text Editor");
  EXPECT_EQ(pushed["prefs"]["shortcut"], "Ctrl+Alt+P");
  EXPECT_EQ(app.running().count, 3u);

  app.engine().launch("sample-reply-ana");
  EXPECT_EQ((*app.store().item("sample-reply-ana"))["status"], "running");
  EXPECT_EQ(app.running().count, 4u);
  EXPECT_EQ(app.running().progress, 0.04);

  testkit::writeFile(support / "today.json", R"({"items":[]})");
  app.store().reload(false);
  pushed = Json::parse(views[0]->ran.back().args.at("payload"));
  EXPECT_TRUE(pushed["items"].empty());
  EXPECT_EQ(pushed["error"], "apikey");   // no invite, no key, no claude tool
  EXPECT_EQ(app.cmdHost().queued(), 1u);  // the page still loads: only the newest push waits
}

// A large day is read off the main loop: until it is taken, the pages are told that the
// day loads (not that it is empty, nor why an empty day would be), then they get the day.
TEST_F(AppDelegateTest, WhileTheDayIsReadThePagesAreToldItLoads) {
  testkit::writeFile(support / "today.json", testkit::dayOfSize(3, DataStore::kParseAtOnce * 2));
  app.start();
  ASSERT_TRUE(app.store().loading());
  app.dragHost().navigationFinished();
  Json pushed = Json::parse(views[0]->ran.back().args.at("payload"));
  EXPECT_EQ(pushed["status"], "loading");
  EXPECT_FALSE(pushed.contains("error"));  // no route to Claude here: an empty day would say so
  EXPECT_TRUE(pushed["items"].empty());
  ASSERT_TRUE(loop.runUntil([&] { return !app.store().loading(); }));
  pushed = Json::parse(views[0]->ran.back().args.at("payload"));
  EXPECT_EQ(pushed["items"].size(), 3u);
  EXPECT_NE(pushed.value("status", Json()), "loading");
}

// A config.json that cannot be read tells nothing of onboarding or of the user's
// routes: no welcome window, and the day says what is wrong with the file, logged once
// while the file stays as it is. Once it reads again, the day is the day again. A welcome
// that opens (here on the sample engine) is told that the day shown is the sample's.
TEST_F(AppDelegateTest, ASettingsFileThatCannotBeReadIsNamedByTheDayInsteadOfTheWelcome) {
  ScopedEnv onboarding("TIDEWELL_SKIP_ONBOARDING", std::nullopt);
  const auto file = support / "config.json";
  const std::string cannot =
      "Tidewell: " + file.string() +
      " cannot be read (not JSON): none of its settings is used, and no change is saved, until "
      "it is fixed or removed";
  struct Case {
    const char* name;
    std::optional<std::string> config;
    bool welcome;
    std::vector<std::string> said;  // of the settings file
  } cases[] = {
      {"none", std::nullopt, true, {}},
      {"a trailing comma", R"({"onboarded": true, "invite": "code",})", false, {cannot}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(file);
    if (c.config) testkit::writeFile(file, *c.config);
    int welcomes = 0;
    bool sampleDay = false;
    std::vector<testing::FakeView*> pages;
    AppPlatform platform{loop,
                         defaults,
                         [](const auto&, auto) { return nullptr; },
                         [&](WebHost&) {
                           auto v = std::make_unique<testing::FakeView>();
                           pages.push_back(v.get());
                           return v;
                         },
                         desktop,
                         [] { return std::optional<std::string>(); }};
    platform.welcomeWindow = [&](const SettingsModel::Services& s, std::function<void()>) {
      ++welcomes;
      sampleDay = s.sampleDay;
    };
    AppDelegate withWelcome(std::move(platform));
    std::vector<std::string> said;
    for (const std::string& line : testing::logged([&] {
           withWelcome.start();
           for (int i = 0; i < 5; ++i) withWelcome.pushData();
         }))
      if (line.find("cannot be read") != std::string::npos) said.push_back(line);
    EXPECT_EQ(said, c.said) << c.name;
    EXPECT_EQ(welcomes, c.welcome ? 1 : 0) << c.name;
    EXPECT_EQ(sampleDay, c.welcome) << c.name;
    Json pushed = Json::parse(withWelcome.payload());
    EXPECT_EQ(pushed["items"].size(), 17u) << c.name;  // the sample day's items stay
    if (c.config) {
      EXPECT_EQ(pushed["status"], "error");
      EXPECT_EQ(pushed["error"], "settings");
      EXPECT_EQ(pushed["message"], Config::unreadableMessage("not JSON"));
      testkit::writeFile(file, R"({"onboarded": true, "invite": "code"})");
      pushed = Json::parse(withWelcome.payload());
    }
    EXPECT_NE(pushed.value("error", Json()), "settings") << c.name;
  }
}

TEST_F(AppDelegateTest, StartMakesTheOwnFilesPrivate) {
  testkit::writeFile(support / "today.json", R"({"items":[]})");
  testkit::writeFile(support.root() / "state/Tidewell/tidewell.log", "");
  for (const auto& path :
       {support.path(), support / "today.json", support.root() / "state/Tidewell",
        support.root() / "state/Tidewell/tidewell.log"})
    std::filesystem::permissions(path, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
  app.start();
  const auto mode = [](const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
  };
  using std::filesystem::perms;
  EXPECT_EQ(mode(support / "today.json"), perms::owner_read | perms::owner_write);
  EXPECT_EQ(mode(support.root() / "state/Tidewell"), perms::owner_all);
  EXPECT_EQ(mode(support.root() / "state/Tidewell/tidewell.log"),
            perms::owner_read | perms::owner_write);
  // The support folder here is one chosen with TIDEWELL_SUPPORT_DIR: left as it is.
  EXPECT_NE(mode(support.path()) & perms::others_read, perms::none);
}

TEST_F(AppDelegateTest, AWarmingUpDayShowsTheIconOfTheAppSeenLast) {
  app.start();
  app.dragHost().navigationFinished();
  testkit::writeFile(support / "today.json", R"({"items":[],"status":"warming_up",
      "first_look":{"apps":["Zed"],"last":{"t":"09:12","app":"Zed"}}})");
  app.store().reload(false);
  Json pushed = Json::parse(views[0]->ran.back().args.at("payload"));
  EXPECT_EQ(pushed["status"], "warming_up");
  EXPECT_EQ(pushed["icons"], Json({{"Zed", "data:image/png;base64,WkVE"}}));
}

struct FakeDot : TrayDot {
  void setLook(const DotLook& l) override { look = l; }
  bool hidden() const override { return isHidden; }
  Rect anchor() const override { return {1188, 0, 24, 22}; }
  void showMenu() override { ++menus; }
  void menuChanged() override { ++menuBuilds; }
  bool isHidden = false;
  int menus = 0;
  int menuBuilds = 0;
  DotLook look;
};

struct FakeNote : HintNote {
  void show(const std::string& t, std::function<void()> input) override {
    ++shown;
    text = t;
    onInput = std::move(input);
  }
  void fadeOut() override { ++faded; }
  int shown = 0;
  int faded = 0;
  std::string text;
  std::function<void()> onInput;
};

// Grabs whatever it is asked to, or nothing (another program holds every key).
struct GrantingGrabber : KeyGrabber {
  int grab(uint32_t, const Shortcut&) override { return refuse ? kTaken : 0; }
  void release(uint32_t) override {}
  bool refuse = false;
};

// The delegate with panels, a dot and a note of its own.
class AppPanelsTest : public AppDelegateTest {
 protected:
  AppPanelsTest() {
    AppPlatform platform{loop,
                         defaults,
                         [](const auto&, auto) { return nullptr; },
                         [this](WebHost&) {
                           auto v = std::make_unique<testing::FakeView>();
                           views.push_back(v.get());
                           return v;
                         },
                         desktop,
                         [] { return std::optional<std::string>(); }};
    platform.panelWindow = [this](WebHost&) {
      auto w = std::make_unique<testing::FakePanelWindow>();
      windows.push_back(w.get());
      return w;
    };
    platform.dot = [this](DotPresses::Callbacks on, std::function<std::vector<MenuEntry>()>) {
      presses = std::move(on);
      auto d = std::make_unique<FakeDot>();
      dot = d.get();
      return d;
    };
    platform.hintNote = [this] {
      auto n = std::make_unique<FakeNote>();
      note = n.get();
      return n;
    };
    platform.monitors = [] { return Monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}}; };
    platform.pointer = [] { return Point{10, 10}; };
    platform.frontApp = [] { return std::string("Firefox"); };
    platform.appearance = [this](bool dark) { appearance = dark ? "dark" : "light"; };
    platform.settingsWindow = [this](const SettingsModel::Services& s) {
      ++settingsShown;
      settings = std::make_unique<SettingsModel::Services>(s);
    };
    platform.quit = [this] { ++quits; };
    platform.closeWindow = [this] { ++closes; };
    platform.listenDebug = [this](const std::string& name, auto handler) {
      debugName = name;
      debug = std::move(handler);
    };
    withPanels = std::make_unique<AppDelegate>(std::move(platform));
  }

  std::vector<testing::FakePanelWindow*> windows;  // drag, command bar
  DotPresses::Callbacks presses;
  FakeDot* dot = nullptr;
  FakeNote* note = nullptr;
  std::string appearance;
  int settingsShown = 0;
  std::unique_ptr<SettingsModel::Services> settings;  // of the last window shown
  int quits = 0;
  int closes = 0;
  std::string debugName;
  std::function<void(const std::string&)> debug;
  std::unique_ptr<AppDelegate> withPanels;
};

TEST_F(AppPanelsTest, DotGesturesDriveThePanelsAndAHiddenDotGetsTheNote) {
  withPanels->start();
  ASSERT_EQ(windows.size(), 2u);
  testing::FakePanelWindow& drag = *windows[0];
  testing::FakePanelWindow& bar = *windows[1];
  withPanels->panels().showCommandBar(std::nullopt, false);
  EXPECT_TRUE(bar.visible());

  // A pull closes the command bar and unrolls the drag panel; a click then closes it.
  presses.dragBegin({1188, 0, 24, 22}, {1200, 30});
  EXPECT_FALSE(bar.visible());
  EXPECT_TRUE(drag.visible());
  presses.dragEnd({1200, 400});
  EXPECT_TRUE(drag.focused());
  // The click's press on the dot leaves the panel to the click, which closes it and
  // opens no menu.
  drag.presses({1200, 11});
  EXPECT_TRUE(drag.visible());
  EXPECT_TRUE(presses.click());
  EXPECT_FALSE(drag.visible());
  EXPECT_FALSE(presses.click());  // nothing open: the menu's turn

  // The bridge's "glass" reaches the drag panel's backdrop once the panel shows its page.
  presses.dragBegin({1188, 0, 24, 22}, {1200, 30});
  presses.dragEnd({1200, 400});
  drag.markedFrame();
  withPanels->panels().setGlass(Json::parse(R"({"x":0,"y":0,"w":100,"h":50,"a":1})"));
  EXPECT_EQ(drag.glassSurface.frame, (Rect{0, 0, 100, 50}));
  drag.presses({10, 700});  // a press elsewhere closes it
  EXPECT_FALSE(drag.visible());

  EXPECT_EQ(note->shown, 0);
  dot->isHidden = true;
  loop.advance(std::chrono::seconds(3));
  EXPECT_EQ(note->shown, 1);
  // A key press in another application dismisses it 1.5 s later.
  ASSERT_TRUE(note->onInput);
  note->onInput();
  loop.advance(std::chrono::milliseconds(1499));
  EXPECT_EQ(note->faded, 0);
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(note->faded, 1);
}

// The note names the way in that this machine has: the shortcut where its grab hears
// every window, else (no grab there, or the grab refused) a key bound to the toggle.
TEST_F(AppPanelsTest, TheHiddenDotsNoteSaysWhatTheUserCanDoHere) {
  GrantingGrabber grabber;
  auto noteOn = [&](bool keysEverywhere, bool trayHost, bool grabbed = true) {
    grabber.refuse = !grabbed;
    MemoryDefaults fresh;  // the note not shown yet
    AppPlatform platform{loop,
                         fresh,
                         [](const auto&, auto) { return nullptr; },
                         [](WebHost&) { return std::make_unique<testing::FakeView>(); },
                         desktop,
                         [] { return std::optional<std::string>(); }};
    platform.panelWindow = [](WebHost&) { return std::make_unique<testing::FakePanelWindow>(); };
    platform.dot = [](DotPresses::Callbacks, std::function<std::vector<MenuEntry>()>) {
      auto d = std::make_unique<FakeDot>();
      d->isHidden = true;
      return d;
    };
    FakeNote* note = nullptr;
    platform.hintNote = [&] {
      auto n = std::make_unique<FakeNote>();
      note = n.get();
      return n;
    };
    platform.monitors = [] { return Monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}}; };
    platform.keys = &grabber;
    platform.keysEverywhere = keysEverywhere;
    platform.trayHost = [trayHost] { return trayHost; };
    AppDelegate app(std::move(platform));
    app.start();
    loop.advance(std::chrono::seconds(3));
    return note->text;
  };
  EXPECT_EQ(noteOn(true, false),
            "No tray: add a status-icon area or extension.\nPress Ctrl+Alt+P to open Tidewell.");
  EXPECT_EQ(noteOn(false, true),
            "The tray hid the dot: make room in the panel.\nBind a key to tidewell "
            "--toggle-command-bar.");
  EXPECT_EQ(noteOn(true, false, false),
            "No tray: add a status-icon area or extension.\nBind a key to tidewell "
            "--toggle-command-bar.");
}

TEST_F(AppPanelsTest, ClaudeCodeCommandsAreReadOnceAndAgainOnARefresh) {
  ScopedEnv home{"HOME", (support.root() / "home").string()};
  testkit::writeFile(support.root() / "home/.bashrc", "alias claude-one='claude'\n");
  withPanels->start();
  for (const MenuEntry& e : withPanels->menu())
    if (e.label == "Settings…") e.run();
  ASSERT_TRUE(settings);
  auto names = [&](bool refresh) {
    std::optional<SettingsModel::Commands> got;
    settings->claudeCommands(refresh, [&](SettingsModel::Commands list) { got = list; });
    testkit::eventually([&] {
      loop.drain();
      return got.has_value();
    });
    std::vector<std::string> out;
    for (const auto& entry : got.value_or(SettingsModel::Commands{})) out.push_back(entry.name);
    return out;
  };
  EXPECT_EQ(names(false), (std::vector<std::string>{"claude", "claude-one"}));
  testkit::writeFile(support.root() / "home/.bashrc", "alias claude-two='claude'\n");
  EXPECT_EQ(names(false), (std::vector<std::string>{"claude", "claude-one"}));
  EXPECT_EQ(names(true), (std::vector<std::string>{"claude", "claude-two"}));
}

TEST_F(AppPanelsTest, TheDotShowsTheRunsOfEveryPushAndItsMenuFollows) {
  withPanels->start();
  // The sample day runs three items.
  EXPECT_EQ(dot->look.runningAgents, 3);
  EXPECT_TRUE(dot->look.progress);
  int builds = dot->menuBuilds;
  EXPECT_GT(builds, 0);

  testkit::writeFile(support / "today.json",
                     R"({"items":[{"id":"a","status":"running","run":{"progress":0.6}},)"
                     R"({"id":"b","status":"running","run":{"progress":0.3}},)"
                     R"({"id":"c","status":"open"}]})");
  withPanels->store().reload(false);
  EXPECT_EQ(dot->look, (DotLook{true, 2, 0.3}));
  EXPECT_GT(dot->menuBuilds, builds);

  testkit::writeFile(support / "today.json", R"({"items":[{"id":"c","status":"done"}]})");
  withPanels->store().reload(false);
  EXPECT_EQ(dot->look, (DotLook{true, 0, std::nullopt}));
}

TEST_F(AppPanelsTest, ARecorderThatGoesDownGreysTheDotAndPushesOnlyAnEmptyDay) {
  withPanels->start();
  withPanels->dragHost().navigationFinished();
  auto pushes = [&] {
    return std::count_if(views[0]->ran.begin(), views[0]->ran.end(),
                         [](const PageScript& s) { return s.dataPush; });
  };
  // With items the payload does not carry the recorder: nothing is pushed.
  auto before = pushes();
  withPanels->recorderStatus(ScreenpipeStatus::down());
  EXPECT_FALSE(dot->look.recording);
  EXPECT_EQ(withPanels->menu().front().label, "Paused — open screenpipe");
  withPanels->menu().front().run();  // the application, else its web site
  EXPECT_EQ(desktop.recorderOpened, 1);
  EXPECT_EQ(pushes(), before);

  // An empty day says the recorder is down, once per change.
  testkit::writeFile(support / "today.json", R"({"items":[]})");
  withPanels->store().reload(false);
  withPanels->recorderStatus(ScreenpipeStatus::recording());
  EXPECT_TRUE(dot->look.recording);
  before = pushes();
  withPanels->recorderStatus(ScreenpipeStatus::down());
  ASSERT_EQ(pushes(), before + 1);
  Json pushed = Json::parse(views[0]->ran.back().args.at("payload"));
  EXPECT_EQ(pushed["error"], "screenpipe");
  withPanels->recorderStatus(ScreenpipeStatus::down());
  EXPECT_EQ(pushes(), before + 1);
}

// While the settings file cannot be read the recorder it names is not asked: the menu's
// first line says why (not "Checking…" for good) and opens Settings, which names the
// file, and the dot does not show a recording it knows nothing of.
TEST_F(AppPanelsTest, ARecorderLeftUnaskedForTheSettingsIsExplainedByTheMenu) {
  testkit::writeFile(support / "config.json", R"({"screenpipe_url": "http://127.0.0.1:1",)");
  withPanels->start();
  const std::string why = "Can’t read the settings file — open Settings";
  ASSERT_TRUE(loop.runUntil([&] { return withPanels->menu().front().label == why; }));
  EXPECT_FALSE(dot->look.recording);
  withPanels->menu().front().run();
  EXPECT_EQ(settingsShown, 1);
}

// The page functions called on a view since `from`, by name.
std::vector<Json> calledSince(const testing::FakeView& view, size_t from, const std::string& name) {
  std::vector<Json> out;
  for (size_t i = from; i < view.ran.size(); ++i) {
    const PageScript& s = view.ran[i];
    if (!s.dataPush && s.args.count("name") && s.args.at("name") == name)
      out.push_back(Json::parse(s.args.at("args")));
  }
  return out;
}

TEST_F(AppPanelsTest, StatusMenuItemsDriveThePanels) {
  withPanels->start();
  testing::FakePanelWindow& drag = *windows[0];
  testing::FakePanelWindow& bar = *windows[1];
  auto choose = [&](const std::string& prefix) {
    for (const MenuEntry& e : withPanels->menu())
      if (e.label.rfind(prefix, 0) == 0) return e.run();
    FAIL() << "no menu item " << prefix;
  };
  std::vector<std::string> labels;
  for (const MenuEntry& e : withPanels->menu()) labels.push_back(e.label);
  EXPECT_EQ(labels[0], "Checking screenpipe…");
  EXPECT_EQ(labels[1], "Now: \u2068Firefox\u2069");  // the sample day has no "now" item
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Showing sample data"), labels.end());

  choose("Open Tidewell");
  EXPECT_TRUE(bar.visible());
  EXPECT_FALSE(withPanels->commandBar()->runView());

  // The unroll hides the bar at once and starts the pull 0.15 s later.
  choose("Tide Well Your Day");
  EXPECT_FALSE(bar.visible());
  loop.advance(std::chrono::milliseconds(140));
  EXPECT_FALSE(drag.visible());
  loop.advance(std::chrono::milliseconds(10));
  EXPECT_TRUE(drag.visible());

  choose("Running: ");
  EXPECT_FALSE(drag.visible());
  EXPECT_TRUE(bar.visible());
  EXPECT_TRUE(withPanels->commandBar()->runView());
}

TEST_F(AppPanelsTest, TheMenusKeyedCommandsActWithoutTheMenu) {
  withPanels->start();
  std::map<std::string, MenuEntry> commands;
  for (const MenuEntry& e : withPanels->commands()) commands[e.label] = e;
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands["Refresh now"].key, (MenuKey{"r", Shortcut::kCommand}));
  EXPECT_EQ(commands["Settings…"].key, (MenuKey{",", Shortcut::kCommand}));
  EXPECT_EQ(commands["Quit Tidewell"].key, (MenuKey{"q", Shortcut::kCommand}));
  EXPECT_EQ(commands["Close Window"].key, (MenuKey{"w", Shortcut::kCommand}));
  // The same commands as the menu's lines; closing a window is not in the menu.
  size_t matched = 0;
  for (const MenuEntry& line : withPanels->menu()) {
    auto command = commands.find(line.label);
    if (command != commands.end()) {
      EXPECT_EQ(line.key, command->second.key) << line.label;
      ++matched;
    }
  }
  EXPECT_EQ(matched, 3u);

  // A refresh of the sample engine reads the sample day again: the launch is undone.
  withPanels->engine().launch("sample-reply-ana");
  commands["Refresh now"].run();
  EXPECT_EQ((*withPanels->store().item("sample-reply-ana"))["status"], "unfinished");
  withPanels->panels().showCommandBar(std::nullopt, false);
  commands["Settings…"].run();
  EXPECT_EQ(settingsShown, 1);
  EXPECT_FALSE(windows[1]->visible());
  commands["Quit Tidewell"].run();
  EXPECT_EQ(quits, 1);
  commands["Close Window"].run();
  EXPECT_EQ(closes, 1);
}

TEST_F(AppPanelsTest, DebugCommandsDriveTheRunningApplication) {
  ScopedEnv on("TIDEWELL_DEBUG", "");
  ScopedEnv tag("TIDEWELL_DEBUG_TAG", "two copies");
  ScopedEnv look("TIDEWELL_APPEARANCE", "Light");
  ScopedEnv openCmd("TIDEWELL_OPEN_CMD", "0");
  withPanels->start();
  withPanels->dragHost().navigationFinished();
  withPanels->cmdHost().navigationFinished();
  testing::FakePanelWindow& drag = *windows[0];
  testing::FakePanelWindow& bar = *windows[1];
  ASSERT_TRUE(debug);
  EXPECT_EQ(debugName, "dev.tidewell.debug.two_copies");
  EXPECT_EQ(appearance, "dark");  // only exactly "light" is light
  loop.advance(std::chrono::milliseconds(1499));
  EXPECT_FALSE(bar.visible());
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(bar.visible());

  debug("cmd");
  EXPECT_FALSE(bar.visible());
  debug("cmd");
  EXPECT_TRUE(bar.visible());
  debug("hide");
  EXPECT_FALSE(bar.visible());
  debug("menu");
  EXPECT_EQ(dot->menus, 1);
  debug("Menu");  // words are exact: logged as unknown, nothing done
  EXPECT_EQ(dot->menus, 1);

  // Scripts: everything after the target, colons included; any target but "cmd" is the
  // drag page; too few pieces do nothing.
  testing::FakeView& dragView = *views[0];
  testing::FakeView& cmdView = *views[1];
  size_t dragRan = dragView.ran.size(), cmdRan = cmdView.ran.size();
  debug("js:cmd:console.log('a:b')");
  ASSERT_EQ(cmdView.ran.size(), cmdRan + 1);
  EXPECT_EQ(cmdView.ran.back().body, "console.log('a:b')");
  debug("js:cmd");
  debug("js::cmd");
  EXPECT_EQ(cmdView.ran.size(), cmdRan + 1);
  EXPECT_EQ(dragView.ran.size(), dragRan);
  debug("js:pull:1+1");
  ASSERT_EQ(dragView.ran.size(), dragRan + 1);
  EXPECT_EQ(dragView.ran.back().body, "1+1");

  // "unroll:x" starts from a dot-sized place centred on x near the screen's top; a
  // word that is no number starts from the dot.
  size_t before = dragView.ran.size();
  debug("unroll:600");
  std::vector<Json> starts = calledSince(dragView, before, "drag");
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts[0][0]["x"].get<double>() + drag.frame().x, 600);
  EXPECT_EQ(starts[0][0]["y"].get<double>() + drag.frame().y, 19);
  before = dragView.ran.size();
  debug("unroll:left");
  starts = calledSince(dragView, before, "drag");
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts[0][0]["x"].get<double>() + drag.frame().x, 1200);
  loop.advance(std::chrono::seconds(1));
  debug("hide");

  // "drag" pulls 300 down in 24 steps 35 ms apart, drifting 7.2 to the left, and
  // leaves the panel pulling; with a third piece it lets go 0.9 s after the last step.
  before = dragView.ran.size();
  debug("drag");
  loop.advance(std::chrono::milliseconds(24 * 35));
  std::vector<Json> moves = calledSince(dragView, before, "drag");
  ASSERT_EQ(moves.size(), 25u);
  EXPECT_EQ(moves.back()[0]["phase"], "move");
  EXPECT_EQ(moves.back()[0]["y"].get<double>() - moves.front()[0]["y"].get<double>(), 300);
  EXPECT_EQ(moves.back()[0]["x"].get<double>() - moves.front()[0]["x"].get<double>(), -7);
  loop.advance(std::chrono::seconds(5));
  EXPECT_TRUE(withPanels->drag()->dragging());
  before = dragView.ran.size();
  debug("drag:120:go");
  loop.advance(std::chrono::milliseconds(24 * 35 + 899));
  EXPECT_TRUE(withPanels->drag()->dragging());
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(withPanels->drag()->dragging());
  moves = calledSince(dragView, before, "drag");
  EXPECT_EQ(moves.back()[0]["phase"], "end");
  EXPECT_EQ(moves.back()[0]["y"].get<double>() - moves.front()[0]["y"].get<double>(), 120);
}

TEST_F(AppPanelsTest, WorkLeftOnTheLoopDoesNothingOnceTheDelegateIsGone) {
  withPanels->start();
  withPanels->unrollPull();
  dot->isHidden = true;
  withPanels.reset();  // the dot, the note and the panels go with it
  // The unroll and the dot check find no delegate (a use after free otherwise).
  loop.advance(std::chrono::seconds(5));
}

}  // namespace
}  // namespace tidewell
