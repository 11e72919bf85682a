// AppDelegate: the one object that makes, owns and wires the shell's components on
// the main loop: the engine, the day-file watcher, the two pages and their bridge.
#pragma once

#include <memory>
#include <optional>

#include "common/damage_note.h"
#include "common/serial_queue.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/command_bar.h"
#include "shell/data_store.h"
#include "shell/drag_controller.h"
#include "shell/engine_protocol.h"
#include "shell/hot_key.h"
#include "shell/main_loop.h"
#include "shell/notch_hint.h"
#include "shell/page_payload.h"
#include "shell/screenpipe_local.h"
#include "shell/settings_model.h"
#include "shell/status_dot.h"
#include "shell/status_menu.h"
#include "shell/user_defaults.h"
#include "shell/web_host.h"

namespace tidewell {

// What the delegate takes from the platform (or from a test).
struct AppPlatform {
  MainLoop& loop;
  UserDefaults& defaults;
  WatchFactory watch;
  WebHost::ViewFactory views;
  Desktop& desktop;
  // The display name of the Markdown application, when there is one.
  std::function<std::optional<std::string>()> markdownApp;
  // The icons of the applications the day's items name.
  std::function<Json(const std::vector<Json>&)> icons;

  // The floating panels and the dot. Without `panelWindow` the pages load unseen;
  // without `dot` there is no dot.
  std::function<std::unique_ptr<CommandBarWindow>(WebHost&)> panelWindow;
  std::function<std::unique_ptr<TrayDot>(DotPresses::Callbacks,
                                         std::function<std::vector<MenuEntry>()>)>
      dot;
  std::function<std::unique_ptr<HintNote>()> hintNote;
  std::function<Monitors()> monitors;
  std::function<Point()> pointer;
  std::function<void()> quit;

  // The global shortcut's grabs; without it no shortcut is registered.
  KeyGrabber* keys = nullptr;
  // Whether the grabs hear the keys pressed in any window (under Wayland they hear only
  // those of the application's own windows).
  bool keysEverywhere = true;
  // Whether a system tray or an indicator host runs, for the hidden dot's note.
  std::function<bool()> trayHost;
  // The user's keyboard layout, for the shortcut's key names.
  Shortcut::Layout keyLayout;
  // The name of the application in front, for the menu's "Now:" line.
  std::function<std::string()> frontApp;
  // The debug switches' platform side (DebugHooks::Parts).
  std::function<void(bool dark)> appearance;
  std::function<void(const std::string&, std::function<void(const std::string&)>)> listenDebug;
  // The settings and welcome windows; without them none is shown.
  std::function<void(const SettingsModel::Services&)> settingsWindow;
  std::function<void(const SettingsModel::Services&, std::function<void()> finish)> welcomeWindow;
  std::function<void()> closeWelcome;
  // Closes the settings or welcome window that has the keyboard, if one has.
  std::function<void()> closeWindow;
  // Whether one of the desktop's own shortcuts uses these keys.
  std::function<bool(const Shortcut&)> desktopTaken;
  // Runs a command line in a terminal (line, folder, tab title).
  std::function<std::optional<std::string>(const std::string&, const std::string&,
                                           const std::string&)>
      runInTerminal;
  // Opens a link with the desktop's handler of its scheme, detached, at once; false
  // when nothing opened it. The engine opens no link without it.
  std::function<bool(const std::string& uri)> openLink;
};

class DebugHooks;

class AppDelegate : public BridgeDelegate {
 public:
  explicit AppDelegate(AppPlatform platform);
  ~AppDelegate() override;

  // The start-up sequence, once the application has launched. Every step logs
  // what it did; the last line gives the time it took.
  void start();

  // The page payload at this moment.
  std::string payload();
  // Pushes the payload into both pages and updates the running state.
  void pushData();
  // Shows the recorder and the runs on the dot, and has its menu rebuilt.
  void showState();

  void bridge(WebHost& host, const Json& message) override;
  std::string currentPayload() override { return payload(); }

  EngineProtocol& engine() { return *engine_; }
  DataStore& store() { return store_; }
  WebHost& dragHost() { return *drag_; }
  WebHost& cmdHost() { return *cmd_; }
  const PagePayload::Running& running() const { return running_; }
  Panels& panels() { return *panels_; }
  // The floating panels' controllers; none without `panelWindow`.
  DragController* drag();
  CommandBarController* commandBar();
  TrayDot* dot() { return dot_.get(); }
  // The dot's status menu as it is at this moment.
  std::vector<MenuEntry> menu();
  // The commands whose keys work wherever the application has the keyboard.
  std::vector<MenuEntry> commands();
  // The recorder's last known state; the probe at start and every 30 s keeps it.
  const ScreenpipeStatus& screenpipe() const { return screenpipe_; }
  void recorderStatus(const ScreenpipeStatus& status);
  // The settings record a shortcut (the registration steps aside) or stopped.
  void shortcutRecording(bool on);

  // Registers the shortcut stored in the configuration, replacing the registration.
  void registerHotKey();
  // Drops the registration (while the settings record a new shortcut).
  void dropHotKey() { hotKey_.reset(); }
  HotKey* hotKey() { return hotKey_.get(); }
  // The shortcut's action: hides the drag panel and toggles the command bar.
  void toggleCommandBar();
  // Hides the command bar, then unrolls the drag panel from the dot 0.15 s later, as
  // if the user had pulled it.
  void unrollPull();
  DebugHooks* debugHooks() { return debug_.get(); }
  // Hides the panels and opens the settings window.
  void showSettings();
  // What a settings model gets from the application.
  SettingsModel::Services settingsServices();

 private:
  class HostPanels;
  class FloatingPanels;
  void makeEngine();
  void makePages();
  void startDot();
  void startDebugHooks();
  void startWelcome();
  void probeRecorder();
  RecorderLine recorderLine() const;
  // While config.json cannot be read (`stored`), what the day says of it; logged once
  // per change of the file or of why.
  std::optional<std::string> unreadableSettings(const AppConfig::Stored& stored);
  StatusMenu::Actions menuActions();
  void checkDotVisible();
  // `task` for the main loop: it does nothing once the delegate is gone.
  template <class Task>
  auto weakly(Task task) {
    return [alive = std::weak_ptr<int>(alive_), task = std::move(task)](auto&&... args) {
      if (alive.lock()) task(std::forward<decltype(args)>(args)...);
    };
  }

  AppPlatform platform_;
  SerialQueue dayReader_;  // where the store parses each day
  DataStore store_;
  std::unique_ptr<EngineProtocol> engine_;
  std::unique_ptr<WebHost> drag_;
  std::unique_ptr<WebHost> cmd_;
  std::unique_ptr<Panels> panels_;
  FloatingPanels* floating_ = nullptr;  // panels_, when the panels are shown
  std::unique_ptr<TrayDot> dot_;
  std::unique_ptr<HintNote> note_;
  std::unique_ptr<NotchHint> hint_;
  std::unique_ptr<Bridge> bridge_;
  PagePayload::Running running_;
  std::unique_ptr<HotKey> hotKey_;
  std::function<void()> shortcutHeard_;  // the settings' shortcut status, while it shows
  std::unique_ptr<DebugHooks> debug_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  ScreenpipeStatus screenpipe_;
  DamageNote settingsDamage_;  // what the log last said of an unreadable config.json
  // The Claude Code commands found, read once and again on a refresh; main loop only.
  std::optional<SettingsModel::Commands> claudeCommands_;
  Workers workers_;  // the settings windows' probes; last, so they end first
};

}  // namespace tidewell
