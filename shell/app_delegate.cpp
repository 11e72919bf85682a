/*
 * Builds the shell's parts at start, then keeps both pages and the dot in step with the day file
 * and the recorder. A change in the store runs through pushData(), which builds one payload, hands
 * it to both pages, notes the running items and redraws the dot; a recorder probe takes the same
 * path or only redraws the dot. Messages from a page go the other way, through bridge() to the
 * Bridge. The order in start() matters: the engine comes before the pages, whose bridge refers to
 * it, and the pages before the dot, which needs their floating panels. Callbacks for timers and
 * late answers go through weakly(), so they do nothing after the delegate is gone.
 */
#include "shell/app_delegate.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "day/config.h"
#include "llm/claude_cli.h"
#include "shell/app_config.h"
#include "shell/app_paths.h"
#include "shell/claude_commands.h"
#include "shell/debug_hooks.h"
#include "shell/engine_factory.h"
#include "shell/shell_log.h"
#include "shell/stub_engine.h"

namespace tidewell {

// The two pages' panels until the floating panels take them over: the pages load and
// talk, nothing is shown.
class AppDelegate::HostPanels : public Panels {
 public:
  HostPanels(WebHost& drag, WebHost& cmd) : drag_(drag), cmd_(cmd) {}
  WebHost& dragHost() override { return drag_; }
  WebHost& cmdHost() override { return cmd_; }
  void hideDrag() override {}
  void showCommandBar(const std::optional<std::string>&, bool) override {}
  void hideCommandBar() override {}
  void setIslands(double, double) override {}
  // The flag is kept although nothing is shown, so a caller reads back what it last set.
  bool runView() const override { return runView_; }
  void setRunView(bool open) override { runView_ = open; }
  std::optional<std::string> setMode(const std::string&) override { return std::nullopt; }
  void setGlass(const Json&) override {}

 private:
  WebHost& drag_;
  WebHost& cmd_;
  bool runView_ = false;
};

// The two pages in floating panels over the platform's windows.
class AppDelegate::FloatingPanels : public Panels {
 public:
  FloatingPanels(WebHost& drag, WebHost& cmd, AppPlatform& platform)
      : dragWindow_(platform.panelWindow(drag)),
        cmdWindow_(platform.panelWindow(cmd)),
        drag_({drag, *dragWindow_, dragWindow_->glass(), platform.loop, platform.defaults,
               platform.monitors}),
        bar_({cmd, *cmdWindow_, platform.defaults, platform.monitors, platform.pointer}) {}

  WebHost& dragHost() override { return drag_.host(); }
  WebHost& cmdHost() override { return bar_.host(); }
  void hideDrag() override { drag_.hide(); }
  void showCommandBar(const std::optional<std::string>& id, bool run) override {
    bar_.show(id, run);
  }
  void hideCommandBar() override { bar_.hide(); }
  void setIslands(double top, double gap) override { bar_.setIslands(top, gap); }
  bool runView() const override { return bar_.runView(); }
  // The new run view is set before the resize, so the resize works from the new state.
  void setRunView(bool open) override {
    bar_.setRunView(open);
    bar_.resize();
  }
  std::optional<std::string> setMode(const std::string& mode) override {
    return bar_.setMode(mode);
  }
  void setGlass(const Json& message) override { drag_.setGlass(message); }

  DragController& drag() { return drag_; }
  CommandBarController& bar() { return bar_; }

 private:
  // The windows are declared before the controllers because the controllers' initialisers
  // dereference them; members are also destroyed in reverse, so each window outlives its
  // controller.
  std::unique_ptr<CommandBarWindow> dragWindow_;
  std::unique_ptr<CommandBarWindow> cmdWindow_;
  DragController drag_;
  CommandBarController bar_;
};

// The store's arguments read platform_, not the parameter, which has been moved from by then. This
// relies on platform_ and dayReader_ being declared before store_.
AppDelegate::AppDelegate(AppPlatform platform)
    : platform_(std::move(platform)),
      store_(platform_.loop, dayReader_, AppPaths::support() / "today.json", platform_.watch) {}

// Defined here because the header only forward-declares DebugHooks, and destroying debug_ needs
// the complete type.
AppDelegate::~AppDelegate() = default;

void AppDelegate::start() {
  // A steady clock keeps the logged duration right even if the system time is changed during the
  // start.
  const auto began = std::chrono::steady_clock::now();
  for (const std::string& line : AppPaths::keepPrivate()) plog(line);
  makeEngine();
  makePages();
  startDot();
  // The handler is set before the store starts, so a change found while starting is not missed.
  store_.onChange = weakly([this] { pushData(); });
  store_.start();
  plog("Tidewell: watching " + (AppPaths::support() / "today.json").string());
  if (const auto linked = AppConfig::linkNote(AppConfig::read())) plog("Tidewell: " + *linked);
  platform_.loop.after(std::chrono::seconds(3), weakly([this] { checkDotVisible(); }));
  registerHotKey();
  // The settings' shortcut and display observers are the settings services below.
  probeRecorder();
  // Only the presence of the variable counts: set to an empty value, it still skips the first
  // refresh.
  if (std::getenv("TIDEWELL_NO_REFRESH") == nullptr) {
    plog("Tidewell: first refresh");
    engine_->refresh();
  }
  startWelcome();
  startDebugHooks();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  plog("Tidewell: started in " + std::to_string(ms.count()) + " ms (pid " +
       std::to_string(::getpid()) + ")");
}

// With the stub engine, the store also gets the stub's data as its fallback, and a change in the
// stub reloads the store. The fallback holds a plain pointer into engine_, so replacing the engine
// would need a new fallback as well.
void AppDelegate::makeEngine() {
  engine_ = EngineFactory::make(platform_.loop, platform_.openLink);
  if (auto* stub = dynamic_cast<StubEngine*>(engine_.get())) {
    store_.fallback = [stub]() -> std::optional<std::string> { return stub->data(); };
    stub->onChange = weakly([this] { store_.reload(false); });
  }
}

// Hosts come first, then the panels that refer to them, then the bridge that refers to the panels.
// Loading comes last, because a page may send a message once it runs and bridge() uses bridge_
// without a null check.
void AppDelegate::makePages() {
  std::filesystem::path web = AppPaths::resources() / "web";
  drag_ = std::make_unique<WebHost>("drag", "drag/index.html", "native=1", web, platform_.views);
  cmd_ = std::make_unique<WebHost>("cmd", "cmd/index.html", "native=1&v=1", web, platform_.views);
  drag_->delegate = this;
  cmd_->delegate = this;
  if (platform_.panelWindow) {
    auto floating = std::make_unique<FloatingPanels>(*drag_, *cmd_, platform_);
    // The typed pointer is taken before ownership moves to panels_. Both name the same object, and
    // floating_ stays null when the pages have no windows.
    floating_ = floating.get();
    panels_ = std::move(floating);
  } else {
    panels_ = std::make_unique<HostPanels>(*drag_, *cmd_);
  }
  bridge_ = std::make_unique<Bridge>(Bridge::Services{
      *engine_, *panels_, platform_.desktop, store_, platform_.defaults, [this] { pushData(); },
      [this] { showSettings(); }, [this] { return payload(); }});
  plog("Tidewell: loading the pages from " + web.string());
  drag_->load();
  cmd_->load();
}

// Runs once, three seconds after the start, and does nothing when there is no dot or the dot is
// visible.
void AppDelegate::checkDotVisible() {
  if (!dot_ || !dot_->hidden()) return;
  plog("Tidewell: the dot is hidden " + PanelGeometry::text(dot_->anchor()));
  if (!hint_) return;
  // A platform that gives no trayHost function counts as having no tray.
  NotchHint::Machine machine{.trayHost = platform_.trayHost && platform_.trayHost()};
  // The note gets the shortcut only when its keys are heard in any window; otherwise it would
  // advertise keys that do nothing while another application is in front.
  if (hotKey_ && platform_.keysEverywhere)
    machine.shortcut = hotKey_->shortcut().display(platform_.keyLayout);
  plog(hint_->showOnce(NotchHint::text(machine))
           ? "Tidewell: the hidden dot's note shown"
           : "Tidewell: the hidden dot's note was shown before");
}

void AppDelegate::startWelcome() {
  // A settings file that cannot be read says nothing of onboarding: the day says what
  // is wrong with it instead.
  const AppConfig::Stored stored = AppConfig::read();
  if (!platform_.welcomeWindow || !stored.object || stored.boolean("onboarded") ||
      std::getenv("TIDEWELL_SKIP_ONBOARDING") != nullptr)
    return;
  // Finishing closes the window and refreshes the engine whether or not the setting was saved; a
  // failed save is only logged.
  platform_.welcomeWindow(settingsServices(), [this] {
    // Not saved, the welcome window shows again at the next start.
    if (std::optional<std::string> why = AppConfig::set("onboarded", Json(true)))
      AppConfig::logUnsaved("onboarded", *why);
    if (platform_.closeWelcome) platform_.closeWelcome();
    engine_->refresh();
  });
}

// Without a settings window this returns before hiding anything, so the open panels stay as they
// are.
void AppDelegate::showSettings() {
  if (!platform_.settingsWindow) return;
  panels_->hideDrag();
  panels_->hideCommandBar();
  platform_.settingsWindow(settingsServices());
}

// Each call builds a new set of services, but what they share, such as the found commands and the
// shortcut listener, lives in the delegate. Most callbacks hold a plain `this`, so they must not
// be called after the delegate is gone.
SettingsModel::Services AppDelegate::settingsServices() {
  SettingsModel::Services s{platform_.loop, workers_, platform_.defaults};
  s.sampleDay = dynamic_cast<StubEngine*>(engine_.get()) != nullptr;
  s.prefsChanged = [this] {
    panels_->setMode(AppConfig::windowMode(platform_.defaults));
    pushData();
  };
  s.shortcutChanged = [this] { registerHotKey(); };
  s.hotKeyError = [] { return HotKey::lastError(); };
  // There is one listener slot: a new listener replaces the last, and an empty function ends the
  // hearing.
  s.hearShortcut = [this](std::function<void()> heard) { shortcutHeard_ = std::move(heard); };
  s.shortcutProblem = [this](const Shortcut& shortcut) {
    return shortcut.problem(platform_.desktopTaken && platform_.desktopTaken(shortcut),
                            platform_.keyLayout);
  };
  s.keyLayout = platform_.keyLayout;
  s.otherCopies = [] { return !HotKey::otherInstances().empty(); };
  // With a list already found and no refresh asked for, `done` runs before this call returns.
  // Otherwise a detection is started, and its result replaces the kept list before `done` gets it.
  s.claudeCommands = [this](bool refresh, std::function<void(SettingsModel::Commands)> done) {
    if (claudeCommands_ && !refresh) return done(*claudeCommands_);
    ClaudeCommands::detect(workers_, platform_.loop,
                           weakly([this, done](SettingsModel::Commands list) {
                             claudeCommands_ = list;
                             done(std::move(list));
                           }));
  };
  if (platform_.runInTerminal) s.runInTerminal = platform_.runInTerminal;
  s.openRecorder = [this] { platform_.desktop.openRecorder(); };
  return s;
}

// Stopping reads the shortcut from the configuration again, so a newly saved one takes effect and
// an abandoned recording brings the old one back.
void AppDelegate::shortcutRecording(bool on) {
  if (on) {
    dropHotKey();
  } else {
    registerHotKey();
  }
}

// Probes at once, then every 30 seconds. The outer guard covers a timer that fires late, the inner
// one an answer that arrives after the delegate is gone.
void AppDelegate::probeRecorder() {
  auto probe = weakly([this] {
    ScreenpipeLocal::health(workers_, platform_.loop,
                            weakly([this](ScreenpipeStatus s) { recorderStatus(s); }));
  });
  probe();
  platform_.loop.every(std::chrono::seconds(30), probe);
}

void AppDelegate::recorderStatus(const ScreenpipeStatus& status) {
  // Compared before the new status is stored, since payload() reads screenpipe_. An empty day gets
  // a full push when the status changes. With items present only the dot is redrawn, and the pages
  // learn of the recorder at the next push.
  bool changed = status != screenpipe_;
  screenpipe_ = status;
  if (changed && store_.items().empty()) {
    pushData();
  } else {
    showState();
  }
}

// Both down and degraded read as paused here, while the payload's recorderDown is true for down
// alone. Leaving out a default case lets the compiler warn when a new kind is not handled.
RecorderLine AppDelegate::recorderLine() const {
  switch (screenpipe_.kind) {
    case ScreenpipeStatus::Kind::checking:
      return RecorderLine::checking;
    case ScreenpipeStatus::Kind::recording:
      return RecorderLine::recording;
    case ScreenpipeStatus::Kind::noSettings:
      return RecorderLine::noSettings;
    case ScreenpipeStatus::Kind::down:
    case ScreenpipeStatus::Kind::degraded:
      break;
  }
  return RecorderLine::paused;
}

DragController* AppDelegate::drag() { return floating_ ? &floating_->drag() : nullptr; }

CommandBarController* AppDelegate::commandBar() { return floating_ ? &floating_->bar() : nullptr; }

// Must run after makePages(), which sets floating_. Without floating panels no dot is made, even
// if the platform offers one, because its callbacks use them unchecked.
void AppDelegate::startDot() {
  if (!platform_.dot || floating_ == nullptr) return;
  DotPresses::Callbacks on;
  on.dragBegin = [this](const Rect& dot, Point at) {
    floating_->bar().hide();
    floating_->drag().begin(dot, at);
  };
  on.dragMove = [this](Point at) { floating_->drag().move(at); };
  on.dragEnd = [this](Point at) { floating_->drag().end(at); };
  // Returns true only when the click closed an open drag panel; false says that nothing was
  // hidden.
  on.click = [this] {
    if (!floating_->drag().visible()) return false;
    floating_->drag().hide();
    return true;
  };
  dot_ = platform_.dot(std::move(on), [this] { return menu(); });
  // Installed only once dot_ exists, so the callback can dereference it without a check.
  floating_->drag().locateDot([this] { return dot_->anchor(); });
  showState();
  if (platform_.hintNote) {
    // The hint refers to the note, so the note is made first; its earlier declaration also makes
    // it outlive the hint.
    note_ = platform_.hintNote();
    hint_ = std::make_unique<NotchHint>(platform_.loop, platform_.defaults, *note_);
  }
}

void AppDelegate::unrollPull() {
  if (!floating_ || !dot_) return;
  floating_->bar().hide();
  // The dot's anchor is read when the delay ends, not when the pull is asked for, so a dot that
  // moved meanwhile is still met.
  platform_.loop.after(std::chrono::milliseconds(150),
                       weakly([this] { floating_->drag().unroll(dot_->anchor(), 360); }));
}

// Everything is gathered anew on each call, including whether the day file exists and which
// shortcut is stored, so the menu reflects changes made since it was last built.
std::vector<MenuEntry> AppDelegate::menu() {
  StatusMenu::State state{recorderLine(),
                          store_.items(),
                          std::filesystem::exists(AppPaths::support() / "today.json"),
                          AppConfig::shortcut(),
                          platform_.keyLayout,
                          platform_.frontApp};
  return StatusMenu::build(state, menuActions());
}

std::vector<MenuEntry> AppDelegate::commands() {
  return StatusMenu::applicationKeys(menuActions());
}

StatusMenu::Actions AppDelegate::menuActions() {
  StatusMenu::Actions actions;
  actions.openScreenpipe = [this] { platform_.desktop.openRecorder(); };
  actions.openRun = [this](const std::optional<std::string>& id) {
    panels_->hideDrag();
    panels_->showCommandBar(id, true);
  };
  actions.open = [this] {
    panels_->hideDrag();
    panels_->showCommandBar(std::nullopt, false);
  };
  actions.unroll = [this] { unrollPull(); };
  actions.refresh = [this] {
    plog("Tidewell: refresh now");
    engine_->refresh();
  };
  actions.settings = [this] { showSettings(); };
  actions.quit = platform_.quit;
  actions.closeWindow = platform_.closeWindow;
  return actions;
}

void AppDelegate::registerHotKey() {
  // The old registration goes first. Assigning alone would destroy it only after the new one was
  // made, and both would hold their keys for a moment.
  hotKey_.reset();
  if (platform_.keys == nullptr) return;
  Shortcut shortcut = AppConfig::shortcut();
  // The callback keeps its own copy of the shortcut, so the log names the keys that were
  // registered even if the configuration changes later.
  hotKey_ = HotKey::make(
      *platform_.keys, shortcut,
      [this, shortcut] {
        plog("Tidewell: hotkey " + shortcut.display(platform_.keyLayout) + " (pid " +
             std::to_string(getpid()) + ")");
        toggleCommandBar();
        // A copy is called because the listener may replace shortcutHeard_, which would destroy
        // the function while it runs.
        if (std::function<void()> heard = shortcutHeard_) heard();  // it may stop hearing
      },
      platform_.keyLayout);
  std::vector<pid_t> others = HotKey::otherInstances();
  if (others.empty()) return;
  std::string pids;
  // Joins the ids with commas: processes 412 and 977 give "412,977".
  for (pid_t pid : others) pids += (pids.empty() ? "" : ",") + std::to_string(pid);
  plog("Tidewell: " + std::to_string(others.size()) + " other Tidewell process(es) running (pid " +
       pids + "): they can catch the shortcut");
}

// Without floating panels there is no controller to ask, so this takes the show branch, which
// HostPanels ignores.
void AppDelegate::toggleCommandBar() {
  panels_->hideDrag();
  if (CommandBarController* bar = commandBar(); bar && bar->visible()) {
    panels_->hideCommandBar();
  } else {
    panels_->showCommandBar(std::nullopt, false);
  }
}

void AppDelegate::startDebugHooks() {
  // The hooks take references to the panels' controllers and the dot, so they are made only when
  // both exist.
  if (floating_ == nullptr || !dot_) return;
  debug_ = std::make_unique<DebugHooks>(DebugHooks::Parts{
      platform_.loop, *panels_, floating_->drag(), floating_->bar(), *dot_, platform_.monitors,
      [this] { showSettings(); }, platform_.appearance, platform_.listenDebug});
  debug_->handleFlags();
}

std::string AppDelegate::payload() {
  PayloadInputs in;
  std::optional<std::string> md = platform_.markdownApp ? platform_.markdownApp() : std::nullopt;
  in.mdApp = md ? *md : "Text Editor";
  in.recorderDown = screenpipe_.kind == ScreenpipeStatus::Kind::down;
  in.loading = store_.loadingFirst();
  // The settings are read once, so the damage message, the preferences and the route all describe
  // the same state of the file.
  const AppConfig::Stored stored = AppConfig::read();
  in.unreadableSettings = unreadableSettings(stored);
  in.prefs = AppConfig::prefs(platform_.defaults, platform_.keyLayout, stored);
  if (platform_.icons) in.icons = platform_.icons(store_.items());
  in.lookupIcons = [this](const std::vector<std::string>& apps) {
    return platform_.desktop.icons(apps);
  };
  // The settings are copied into the callback, so it does not depend on this function's locals,
  // and the Claude program is looked for only if the route is asked for.
  in.route = [stored] {
    return ClaudeRoutes::resolve(stored.string("backend"), stored.string("invite"),
                                 stored.string("anthropic_api_key"), ClaudeCLI::locate());
  };
  return PagePayload::build(store_.object(), store_.items(), store_.text(), in);
}

std::optional<std::string> AppDelegate::unreadableSettings(const AppConfig::Stored& stored) {
  if (stored.object) {
    // Forgetting the damage once the file reads well lets the same fault be logged again if it
    // returns. The message itself is returned on every call, logged or not.
    settingsDamage_.clear();
    return std::nullopt;
  }
  if (settingsDamage_.fresh(AppConfig::file(), stored.why))
    plog("Tidewell: " + AppConfig::file().string() + " cannot be read (" + stored.why +
         "): none of its settings is used, and no change is saved, until it is fixed or removed");
  return Config::unreadableMessage(stored.why);
}

void AppDelegate::pushData() {
  std::string text = payload();
  drag_->setData(text);
  cmd_->setData(std::move(text));
  // Updated before showState(), which draws the count and progress kept here rather than reading
  // the store.
  running_ = PagePayload::running(store_.items());
  showState();
}

void AppDelegate::showState() {
  if (!dot_) return;
  // Until the first probe answers, the dot shows the recorder as recording.
  bool recording = screenpipe_.kind == ScreenpipeStatus::Kind::recording ||
                   screenpipe_.kind == ScreenpipeStatus::Kind::checking;
  // With two runs under way and the recorder on, the look is true, 2 and their progress.
  dot_->setLook({recording, int(running_.count), running_.progress});
  dot_->menuChanged();
}

// Both pages report here; `host` tells the bridge which of them sent the message.
void AppDelegate::bridge(WebHost& host, const Json& message) { bridge_->handle(host, message); }

}  // namespace tidewell
