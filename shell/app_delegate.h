// AppDelegate: the one object that makes, owns and wires the shell's components on
// the main loop: the engine, the day-file watcher, the two pages and their bridge.
#pragma once

#include <memory>

#include "shell/bridge.h"
#include "shell/command_bar.h"
#include "shell/data_store.h"
#include "shell/drag_controller.h"
#include "shell/engine_protocol.h"
#include "shell/main_loop.h"
#include "shell/notch_hint.h"
#include "shell/page_payload.h"
#include "shell/status_dot.h"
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
};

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
  // The dot's menu.
  std::vector<MenuEntry> menu();
  // Hides the command bar, then unrolls the drag panel from the dot 0.15 s later, as
  // if the user had pulled it.
  void unrollPull();

 private:
  class HostPanels;
  class FloatingPanels;
  void makeEngine();
  void makePages();
  void startDot();
  void checkDotVisible();
  // `task` for the main loop: it does nothing once the delegate is gone.
  template <class Task>
  std::function<void()> weakly(Task task) {
    return [alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
      if (alive.lock()) task();
    };
  }

  AppPlatform platform_;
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
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tidewell
