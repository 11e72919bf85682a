// AppDelegate: the one object that makes, owns and wires the shell's components on
// the main loop: the engine, the day-file watcher, the two pages and their bridge.
#pragma once

#include <memory>

#include "shell/bridge.h"
#include "shell/data_store.h"
#include "shell/engine_protocol.h"
#include "shell/main_loop.h"
#include "shell/page_payload.h"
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
};

class AppDelegate : public BridgeDelegate {
 public:
  explicit AppDelegate(AppPlatform platform);
  ~AppDelegate() override;

  // The start-up sequence, once the application has launched.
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

 private:
  class HostPanels;

  AppPlatform platform_;
  DataStore store_;
  std::unique_ptr<EngineProtocol> engine_;
  std::unique_ptr<WebHost> drag_;
  std::unique_ptr<WebHost> cmd_;
  std::unique_ptr<HostPanels> panels_;
  std::unique_ptr<Bridge> bridge_;
  PagePayload::Running running_;
};

}  // namespace tidewell
